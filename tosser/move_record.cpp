// Records that do not belong to the pass that meets them: moved whole to the
// queue of their kind (NetMail for another network readdressed to that
// network's gateway on the way), kept whole in "unsent." + n when they
// cannot be packed, and the bytes of a damaged entry kept in "damaged." + n.
// All of them wait in one batch that the next checkpoint appends.

#include <algorithm>
#include <cerrno>

#include "fido/tables.h"
#include "suite/board_paths.h"
#include "suite/files.h"
#include "suite/host.h"
#include "suite/logs.h"
#include "suite/runtime.h"
#include "suite/text.h"
#include "tosser/outbound.h"
#include "tosser/queue_entry.h"
#include "tosser/tosser.h"

namespace tosser {

namespace {

constexpr std::size_t kCopyBlock = 64 * 1024;

void Report(suite::Runtime& rt, const std::string& line) {
  suite::ShowAndLog(rt, line, suite::kTossLogFile);
  suite::NetworkLog(rt, suite::Trim(line));
}

// Copies bytes [at, at + count) of a file into a text.
void CopyBytes(suite::OpenedFile& from, std::int64_t at, std::int64_t count, EntryText& into) {
  from.Seek(at);
  for (std::int64_t left = count; left > 0;) {
    const std::string block = from.ReadText(static_cast<std::size_t>(std::min<std::int64_t>(left, kCopyBlock)));
    if (block.empty()) break;
    into.Add(block);
    left -= static_cast<std::int64_t>(block.size());
  }
}

}  // namespace

QueueBatch& PackingPass::Moved() {
  if (!moved_) {
    moved_ = std::make_unique<QueueBatch>(rt_);
    movedText_ = std::make_unique<EntryText>(rt_);
  }
  return *moved_;
}

void PackingPass::MoveRecord(Record& r, MailKind kind) {
  std::string prefix;
  if (kind_ == MailKind::EchoMail && suite::EqualNoCase(r.Area(), "EMAIL") &&
      r.header.toNetwork != rt_.NetworkNumber && !GatewayReaddress(r, prefix))
    return;
  // Kept with the other moved records and appended, each queue file's in one
  // write, with the next checkpoint.
  QueueBatch& batch = Moved();
  EntryText& text = *movedText_;
  text.Begin();
  text.Add(prefix);
  CopyBytes(rt_.files[queueFile_], r.textAt, r.textLength, text);
  suite::MessageHeader header = r.header;
  header.textPosition = 0;
  header.textLength = static_cast<std::int32_t>(text.Length());
  batch.Add(QueueFileOf(rt_, kind), header.Encode(), text);
}

bool PackingPass::GatewayReaddress(Record& r, std::string& prefix) {
  suite::MessageHeader& h = r.header;
  const std::string gatewayName = "GATEWAY." + suite::IntStr(h.toNetwork);
  const std::string gatewayFile = suite::DataFile(rt_, gatewayName);
  std::string line;
  if (suite::FileExists(rt_, gatewayFile)) {
    const int number = rt_.files.NextFree();
    suite::OpenFile(rt_, gatewayFile, "INPUT", "READ", number, 0).ReadLine(line);
    rt_.files.Close(number);
  }
  const std::size_t at = line.find('@');
  if (at == std::string::npos || line.find('*', at) == std::string::npos) {
    HoldRecord(r, "no gateway in " + gatewayName);
    return false;
  }

  const std::string subjectLine = suite::RTrim("Subject: " + h.subject);
  prefix = subjectLine + "\r\n" + std::string(subjectLine.size(), '=') + "\r\n\r\n";
  h.subject = suite::RTrim(h.toName) + "@" + suite::RTrim(h.toAddress);
  h.toName = suite::RTrim(rt_.Network(h.toNetwork).NetName) + " Gateway";
  h.toAddress = suite::TextBetween(line, "@", "*");
  h.toNetwork = suite::Int16Value(suite::TextAfter(line, "*"));
  return true;
}

void PackingPass::HoldRecord(const Record& r, std::string_view reason) {
  const std::string held = "unsent." + suite::IntStr(rt_.NetworkNumber);
  QueueBatch& batch = Moved();
  EntryText& text = *movedText_;
  text.Begin();
  CopyBytes(rt_.files[queueFile_], r.textAt, r.textLength, text);
  suite::MessageHeader header = r.header;
  header.textPosition = 0;
  header.textLength = static_cast<std::int32_t>(text.Length());
  batch.Add(suite::DataFile(rt_, held), header.Encode(), text);
  Report(rt_, "    *** {" + r.Area() + "} " + std::string(reason) + ": kept in " + held + " ***");
}

void PackingPass::KeepDamaged(std::int64_t at, std::int64_t end, std::string_view what) {
  const std::string kept = "damaged." + suite::IntStr(rt_.NetworkNumber);
  suite::OpenedFile& queue = rt_.files[queueFile_];
  const bool rest = end >= queue.Length();
  QueueBatch& batch = Moved();
  EntryText& text = *movedText_;
  text.Begin();
  CopyBytes(queue, at, end - at, text);
  batch.Add(suite::DataFile(rt_, kept), {}, text);
  Report(rt_, "    *** " + suite::DosNamePart(queueName_) + " damaged at byte " + std::to_string(at) + " (" +
                  std::string(what) + "): " +
                  (rest ? std::string("the rest") : std::to_string(end - at) + " bytes") + " kept in " + kept + " ***");
}

}  // namespace tosser
