// The pass "Checking Tick Files": every TIC file in the network directory,
// oldest first, announces a file of a file area. Our own outgoing TIC files
// are left for the mailer. A received one files its file into the board's
// file area, is announced to the board (LOCAL.NET) and queued for
// forwarding, is listed for the board's upload list (NEWUPLDS.LST in the
// main directory), registers its magic name, and is deleted.
//
// A TIC file comes from another system, so before anything is filed:
//   - its File value must be a bare name of the network directory, no mail
//     or side file of ours (fido::RefusedTicFileName);
//   - its sender must be in the dialling list, and where that entry has an
//     AllFix password, the TIC's "Pw" must be it (any case);
//   - where it carries a "Crc", the file's CRC-32 must be that value.
// A TIC that fails is refused: a status line, a network log line, and the
// TIC file and its file are kept for the SysOp under NAME.BAD (NAME.BAD1 ...
// when that is taken); nothing else is touched. The file is copied into the
// area before the board hears of it; when the copy fails, the file and its
// TIC file stay where they are for the next run.
#include <string>
#include <vector>

#include "fido/address.h"
#include "fido/gateway.h"
#include "fido/magic_names.h"
#include "fido/tables.h"
#include "fido/tic_file.h"
#include "suite/board_paths.h"
#include "suite/console.h"
#include "suite/crc32.h"
#include "suite/dates.h"
#include "suite/files.h"
#include "suite/logs.h"
#include "suite/msgbase.h"
#include "suite/runtime.h"
#include "suite/text.h"
#include "tosser/bundler.h"
#include "tosser/outbound.h"
#include "tosser/passes.h"
#include "tosser/toss_routing.h"
#include "tosser/tosser.h"

namespace tosser {

namespace {

constexpr std::string_view kDeadMailArea = "DEADMAIL";

// A name from another system as it may be shown: control characters as "?".
std::string Shown(std::string_view name) {
  std::string out(name);
  for (char& c : out)
    if (static_cast<unsigned char>(c) < 32 || c == 127) c = '?';
  return out;
}

// The sender as the dialling list and the own addresses spell it: without a
// domain ("@fidonet") and without a point 0, as other software may write it.
std::string SenderAddress(const std::string& from) {
  const std::string bare = suite::Trim(suite::TextBefore(from, "@"));
  return IsFullAddress(bare) ? fido::FidoAddress::Parse(bare).Text() : from;
}

class TickPass {
 public:
  explicit TickPass(Tosser& tosser) : tosser_(tosser), rt_(tosser.rt), tables_(tosser.fido.tables) {}

  void Run() {
    suite::SectionTitle(rt_, "Checking Tick Files");
    for (const std::string& name : suite::ListNames(rt_, NetworkDirFile(tosser_, "*.TIC"), "DATE"))
      if (suite::SizeOfFile(rt_, NetworkDirFile(tosser_, name)) >= 0) Process(name);
    rt_.console.FullScreenView();
  }

 private:
  void Process(const std::string& ticName);
  // Refuses a TIC file: it, and the file it names when `file` is not empty,
  // are kept aside.
  void Refuse(const std::string& ticName, const std::string& file, const std::string& reason);
  // Renames a file of the network directory to NAME.BAD (NAME.BAD1 ...); the new name.
  std::string KeepAside(const std::string& name);
  // Reports a failure that leaves work for the next run or the SysOp.
  void Trouble(const std::string& line);
  std::string CheckSender(const fido::TicValues& values, const std::string& sender);

  Tosser& tosser_;
  suite::Runtime& rt_;
  fido::Tables& tables_;
};

void TickPass::Trouble(const std::string& line) {
  suite::ShowAndLog(rt_, "  " + line, suite::kTossLogFile);
  suite::NetworkLog(rt_, line);
  rt_.workLeft = true;
}

std::string TickPass::KeepAside(const std::string& name) {
  const suite::HostPath from = rt_.host.Resolve(NetworkDirFile(tosser_, name));
  for (int n = 0;; ++n) {
    const std::string kept = name + ".BAD" + (n == 0 ? std::string() : std::to_string(n));
    const suite::HostPath to = rt_.host.Resolve(NetworkDirFile(tosser_, kept));
    if (const auto there = rt_.host.disk().Stat(to, false); there && there->kind != suite::FileKind::None) continue;
    const suite::Status renamed = rt_.host.disk().RenameNoReplace(from, to);
    if (renamed) return kept;
    if (renamed.kind() == suite::StatusKind::Exists) continue;
    // Not kept aside: it stays where it is, and the next run refuses it again.
    Trouble("Tick File " + name + " could not be kept aside: " + renamed.message());
    return name;
  }
}

void TickPass::Refuse(const std::string& ticName, const std::string& file, const std::string& reason) {
  std::string kept = KeepAside(ticName);
  if (!file.empty() && suite::SizeOfFile(rt_, NetworkDirFile(tosser_, file)) >= 0)
    kept += " and " + KeepAside(file);
  Trouble("Tick File " + ticName + " refused (" + reason + "): kept as " + kept);
}

std::string TickPass::CheckSender(const fido::TicValues& values, const std::string& sender) {
  const fido::DialEntry* dial = fido::FindDialEntry(tables_, sender);
  if (dial == nullptr) return "sender " + Shown(sender) + " not in the dialling list";
  const std::string password = suite::Trim(dial->AllFixPassword);
  if (!password.empty() && !suite::EqualNoCase(password, values.password.value_or("")))
    return values.password ? "wrong password" : "no password";
  return "";
}

void TickPass::Process(const std::string& ticName) {
  const std::string ticPath = NetworkDirFile(tosser_, ticName);
  const suite::Result<std::string> ticText = suite::ReadWholeText(rt_, ticPath);
  if (!ticText.ok()) {
    Trouble("Tick File " + ticName + " could not be read: " + ticText.status().message());
    return;
  }
  const std::string sender = SenderAddress(fido::TicSender(*ticText));
  const std::int16_t network = fido::NetworkForZone(rt_, tables_, fido::AddressPart(sender, "ZONE"));
  if (fido::IsOwnAddress(tables_, sender)) {
    suite::ShowAndLog(rt_, "  Outgoing Tick File to " + suite::RTrim(rt_.Network(network).NetName),
                      suite::kTossLogFile);
    return;
  }

  const fido::TicValues values = fido::ReadTicValues(*ticText);
  suite::ShowAndLog(rt_, "  " + suite::PadRight(Shown(values.file), 12) + " {" + Shown(values.area) + "} " + Shown(sender),
                    suite::kTossLogFile);
  if (const std::string refused = fido::RefusedTicFileName(values.file); !refused.empty()) {
    Refuse(ticName, "", "File: " + refused);
    return;
  }
  if (const std::string refused = CheckSender(values, sender); !refused.empty()) {
    Refuse(ticName, values.file, refused);
    return;
  }

  const std::string place = NetworkDirFile(tosser_, values.file);
  std::string content;
  if (suite::SizeOfFile(rt_, place) > 0) {
    suite::Result<std::string> read = suite::ReadWholeText(rt_, place);
    if (!read.ok()) {
      Trouble("Tick File " + ticName + ": " + values.file + " could not be read: " + read.status().message());
      return;
    }
    content = std::move(*read);
  }
  if (values.crc && !content.empty()) {
    const std::optional<std::uint32_t> crc = fido::ParseTicCrc(*values.crc);
    if (!crc || *crc != suite::Crc32(std::string_view(content))) {
      Refuse(ticName, values.file, crc ? "CRC differs" : "CRC unreadable");
      return;
    }
  }

  const std::string area = fido::BoardAreaForTag(tables_, values.area, network);
  const bool deadMail = area == kDeadMailArea;
  const std::string directory = suite::PathNoSlash(fido::AreaDirectory(rt_, area));
  const std::string filed = directory.empty() ? place : directory + "\\" + values.file;
  const bool moves = !content.empty() && !suite::EqualNoCase(filed, place);
  if (moves) {
    if (suite::Status s = suite::ReplaceFile(rt_, filed, content); !s) {
      Trouble("Tick File " + ticName + ": " + values.file + " could not be copied to " + filed + " (" + s.message() +
              "): both stay for the next run");
      return;
    }
  }

  // The announcement.
  suite::MessageHeader h;
  const std::tm now = rt_.clock->Local();
  h.fromUser = 1;
  h.toUser = 0;
  h.fromName = "Tick";
  h.toName = "All";
  h.fromAddress = (values.origin.empty() ? sender : values.origin) + " via " + sender;
  h.fromNetwork = network;
  h.toAddress = suite::RTrim(rt_.Network(network).SystemId);
  h.toNetwork = network;
  h.writtenTime = suite::MessageStamp(suite::DateText(now), suite::TimeText(now));
  h.subject = values.description;
  h.dateText = suite::LongDateText(suite::DateText(now), suite::TimeText(now));
  h.attachedSize = static_cast<std::int32_t>(std::min<std::size_t>(content.size(), INT32_MAX));
  h.attachedName = values.file;
  h.attachedPath = filed;
  h.area = area;
  h.originNetwork = network;
  const std::string text = fido::StoredTicText(values, deadMail);

  std::vector<std::string> queues = {QueueFileName(tosser_, Queue::Local, network)};
  if (!deadMail) {
    fido::AreaFlags flags;
    fido::LookUpAreaFlags(tables_, area, flags);
    const bool yes = flags.ForwardFlag == fido::AreaFlag::Yes;
    if (flags.ModeFlag == fido::AreaFlag::Yes && (flags.GatewayFlag == fido::AreaFlag::Yes || yes))
      queues.push_back(QueueFileName(tosser_, Queue::Validate, network));
    else
      queues.push_back(QueueFileName(tosser_, yes ? Queue::Spool : Queue::Distrib, network));
  }
  for (const std::string& queue : queues)
    if (suite::Status s = suite::AppendEntry(rt_, queue, suite::QueueEntryBytes(h, text), true); !s)
      suite::FileErrorStop(rt_, queue, s);

  if (!content.empty()) {
    const std::string listed = suite::RTrim(area) + ",1," + values.file + "," + filed;
    if (suite::Status s = suite::AppendLine(rt_, suite::MainFile(rt_, "NEWUPLDS.LST"), listed); !s)
      Trouble("NEWUPLDS.LST: " + s.message());
    // Nodelists and nodediffs stay for the nodelist pass as well.
    const std::string upper = suite::Upper(values.file);
    const bool nodelist = upper.find("LIST.") != std::string::npos || upper.find("DIFF.") != std::string::npos;
    if (moves && !nodelist)
      if (suite::Status s = rt_.host.disk().Unlink(rt_.host.Resolve(place)); !s && !s.NotFound())
        Trouble(values.file + " filed, but not deleted from the network directory: " + s.message());
    if (!values.magic.empty())
      if (suite::Status s = fido::RegisterMagicName(rt_, values.magic, filed); !s)
        Trouble("magic name " + Shown(values.magic) + " not registered: " + s.message());
  }
  if (suite::Status s = rt_.host.disk().Unlink(rt_.host.Resolve(ticPath)); !s && !s.NotFound())
    Trouble("Tick File " + ticName + " done, but not deleted: " + s.message());
}

}  // namespace

void CheckTickFiles(Tosser& tosser) { TickPass(tosser).Run(); }

}  // namespace tosser
