// Records that do not belong to the pass that meets them: moved whole to the
// queue of their kind (NetMail for another network readdressed to that
// network's gateway on the way), kept whole in "unsent." + n when they
// cannot be packed, and the rest of a damaged queue file kept in
// "damaged." + n.

#include <algorithm>
#include <cerrno>

#include "fido/tables.h"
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

constexpr std::size_t kCopyBlock = 1024;
constexpr std::size_t kRestBlock = 64 * 1024;
constexpr std::int64_t kMovedBatchBytes = 16 * 1024 * 1024;

void Report(suite::Runtime& rt, const std::string& line) {
  suite::ShowAndLog(rt, line, suite::kTossLogFile);
  suite::NetworkLog(rt, suite::Trim(line));
}

// Appends header + prefix + the record's text to a queue file in one write.
void AppendWhole(suite::Runtime& rt, const std::string& queue, const suite::MessageHeader& header,
                 std::string_view prefix, suite::OpenedFile& from, std::int64_t textAt, std::int32_t textLength) {
  QueueEntryBuilder entry(rt);
  entry.Begin();
  entry.Add(prefix);
  from.Seek(textAt);
  std::int64_t left = textLength;
  while (left > 0) {
    const std::string block = from.ReadText(static_cast<std::size_t>(std::min<std::int64_t>(left, kCopyBlock)));
    if (block.empty()) break;
    entry.Add(block);
    left -= static_cast<std::int64_t>(block.size());
  }
  const suite::Status appended = entry.AppendTo(queue, header);
  entry.Finish();
  if (!appended) suite::FileErrorStop(rt, queue, ENOSPC);
}

}  // namespace

void PackingPass::MoveRecord(Record& r, MailKind kind) {
  std::string prefix;
  if (kind_ == MailKind::EchoMail && suite::EqualNoCase(r.Area(), "EMAIL") &&
      r.header.toNetwork != rt_.NetworkNumber && !GatewayReaddress(r, prefix))
    return;
  // Kept with the other moved records and appended, each queue file's in one
  // write, at the end of the pass (or when they grow large), before the
  // queue file goes.
  if (!moved_) {
    moved_ = std::make_unique<QueueBatch>(rt_);
    movedText_ = std::make_unique<EntryText>(rt_);
  }
  EntryText& text = *movedText_;
  text.Begin();
  text.Add(prefix);
  suite::OpenedFile& from = rt_.files[queueFile_];
  from.Seek(r.textAt);
  for (std::int64_t left = r.textLength; left > 0;) {
    const std::string block = from.ReadText(static_cast<std::size_t>(std::min<std::int64_t>(left, kCopyBlock)));
    if (block.empty()) break;
    text.Add(block);
    left -= static_cast<std::int64_t>(block.size());
  }
  suite::MessageHeader header = r.header;
  header.textPosition = 0;
  header.textLength = static_cast<std::int32_t>(text.Length());
  moved_->Add(QueueFileOf(rt_, kind), header.Encode(), text);
  if (moved_->Size() >= kMovedBatchBytes) AppendMovedRecords();
}

void PackingPass::AppendMovedRecords() {
  if (!moved_) return;
  if (suite::Status s = moved_->Flush(); !s) {
    suite::ShowAndLog(rt_, "  " + s.message(), suite::kTossLogFile);
    suite::FileErrorStop(rt_, queueName_, errno != 0 ? errno : EIO);  // the queue file stays for the next run
  }
  moved_->Finish();
  movedText_->Finish();
  moved_.reset();
  movedText_.reset();
}

bool PackingPass::GatewayReaddress(Record& r, std::string& prefix) {
  suite::MessageHeader& h = r.header;
  const std::string gatewayName = "GATEWAY." + suite::IntStr(h.toNetwork);
  const std::string gatewayFile = fido::DataFile(rt_, gatewayName);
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
  AppendWhole(rt_, fido::DataFile(rt_, held), r.header, "", rt_.files[queueFile_], r.textAt, r.textLength);
  Report(rt_, "    *** {" + r.Area() + "} " + std::string(reason) + ": kept in " + held + " ***");
}

void PackingPass::KeepDamagedRest(std::int64_t at, std::string_view what) {
  const std::string kept = "damaged." + suite::IntStr(rt_.NetworkNumber);
  const std::string keptFile = fido::DataFile(rt_, kept);
  suite::OpenedFile& queue = rt_.files[queueFile_];
  queue.Seek(at);
  for (;;) {
    const std::string block = queue.ReadText(kRestBlock);
    if (block.empty()) break;
    if (!suite::AppendEntry(rt_, keptFile, suite::ToBytes(block))) suite::FileErrorStop(rt_, keptFile, ENOSPC);
  }
  Report(rt_, "    *** " + suite::DosNamePart(queueName_) + " damaged at byte " + std::to_string(at) + " (" +
                  std::string(what) + "): the rest kept in " + kept + " ***");
}

}  // namespace tosser
