// Areas asked for by linked systems that the board does not carry: the
// AreaFix and AllFix requests queued in "AreaFix." + n and "AllFix." + n
// (data directory; lines "<address> <TAG>") go to the network's EchoMail
// server ("server=" of the NET file) as one NetMail to its robot, the tags
// one a line, the last requested first, then a tear line; the subject is
// the robot's password of the server's dialling entry (empty without one).
// The SysOp is told, and each line becomes a pass-through area of the
// network at once (before the server has answered) whose subscribers are
// the server and the requester, so that the area's mail flows between them.
// Each line makes its own area, also when two systems ask for one tag.
//
// The file is claimed first: renamed to "AreaFix.w" + n ("AllFix.w" + n).
// The two messages are appended together, and the line "*sent" is added to
// the claimed file once both are on disk; each area made adds "*made " +
// its name. The claimed file goes when all is done. A run that broke off
// leaves it, and the next run goes on where it stopped: the messages are not
// sent twice, no area is made twice.
#include "tosser/passthrough_entry.h"

#include <string>
#include <vector>

#include "fido/tables.h"
#include "suite/append_batch.h"
#include "suite/board_paths.h"
#include "suite/console.h"
#include "suite/files.h"
#include "suite/logs.h"
#include "suite/runtime.h"
#include "suite/text.h"
#include "tosser/new_areas.h"
#include "tosser/outbound.h"
#include "tosser/tosser.h"

namespace tosser {

namespace {

constexpr std::string_view kSentMark = "*sent";
constexpr std::string_view kMadeMark = "*made ";

std::string Shown(std::string_view text) {
  std::string s(text);
  for (char& c : s)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '?';
  return s;
}

std::string RequestFile(suite::Runtime& rt, std::string_view kind) {
  return suite::DataFile(rt, std::string(kind) + "." + suite::IntStr(rt.NetworkNumber));
}
std::string ClaimedFile(suite::Runtime& rt, std::string_view kind) {
  return suite::DataFile(rt, std::string(kind) + ".w" + suite::IntStr(rt.NetworkNumber));
}

class HubRequests {
 public:
  HubRequests(Tosser& tosser, std::string_view robot, std::string server)
      : t_(tosser), rt_(tosser.rt), robot_(robot), areaFix_(robot == "AreaFix"), server_(std::move(server)),
        claimed_(ClaimedFile(rt_, robot)) {}

  // Handles the claimed file; false when it could not be read or removed.
  bool Run();

 private:
  void Send(const std::vector<AddressAndTag>& requests);
  void Mark(std::string_view line);

  Tosser& t_;
  suite::Runtime& rt_;
  std::string robot_;
  bool areaFix_;
  std::string server_;
  std::string claimed_;
};

void HubRequests::Mark(std::string_view line) {
  if (suite::Status s = suite::AppendLine(rt_, claimed_, line); !s) suite::StopWorkLeft(rt_, s.message());
}

void HubRequests::Send(const std::vector<AddressAndTag>& requests) {
  // The request to the server.
  const fido::DialEntry* entry = fido::FindDialEntry(t_.fido.tables, server_);
  suite::MessageHeader h =
      GatewayMessage(t_, entry == nullptr ? "" : (areaFix_ ? entry->AreaFixPassword : entry->AllFixPassword));
  h.toName = robot_;
  h.toAddress = server_;
  h.toNetwork = rt_.NetworkNumber;
  std::string tags = "---\r\n";
  for (const AddressAndTag& r : requests) {
    suite::ShowAndLog(rt_, "  Pass Through " + robot_ + " " + r.Line() + " --> " + server_, suite::kTossLogFile);
    tags = r.tag + "\r\n" + tags;
  }
  const suite::Bytes toServer = suite::QueueEntryBytes(h, tags);

  // The report to the SysOp.
  h.fromName = robot_;
  h.toName = "SysOp";
  h.toAddress = rt_.Network(1).SystemId;
  h.toNetwork = 1;
  h.messageId = rt_.RandomMessageId();
  h.subject = areaFix_ ? "New Pass Through EchoMail Areas" : "New Pass Through Tick Areas";
  std::string report = std::string("The following new ") + (areaFix_ ? "EchoMail" : "Tick") +
                       " Areas have been set up and configured as\r\n" + "as Pass Through as a result of " + robot_ +
                       " requests from your clients.\r\n\r\n";
  for (const AddressAndTag& r : requests) report += r.Line() + "\r\n";
  const suite::Bytes toSysop = suite::QueueEntryBytes(h, report);

  const std::vector<suite::Append> appends = {
      {suite::DataFile(rt_, "PENDING." + suite::IntStr(rt_.NetworkNumber)), toServer},
      {suite::DataFile(rt_, "LOCAL.NET"), toSysop}};
  if (suite::Status s = suite::AppendBatch(rt_, appends, rt_.host.Resolve(claimed_).string(), kSentMark); !s)
    suite::StopWorkLeft(rt_, s.message());
}

bool HubRequests::Run() {
  const suite::Result<std::string> text = suite::ReadWholeText(rt_, claimed_);
  if (!text) {
    suite::ShowAndLog(rt_, "    *** " + text.message() + " ***", suite::kTossLogFile);
    rt_.workLeft = true;
    return false;
  }
  std::vector<AddressAndTag> requests;
  bool sent = false;
  std::size_t made = 0;
  for (const std::string& line : suite::TextLines(*text)) {
    const std::string l = suite::RTrim(line);
    AddressAndTag r;
    if (l == kSentMark)
      sent = true;
    else if (l.starts_with(kMadeMark))
      ++made;
    else if (ParseAddressAndTag(l, r))
      requests.push_back(r);
    else if (!l.empty())
      suite::ShowAndLog(rt_, "    *** Not a request, passed over: " + Shown(l) + " ***", suite::kTossLogFile);
  }

  if (!requests.empty()) {
    if (!sent) Send(requests);
    AreaMaker maker(t_, areaFix_ ? 'M' : 'F');
    maker.EnsureGroup();
    const std::string network = suite::IntStr(rt_.NetworkNumber);
    for (std::size_t i = made; i < requests.size(); ++i) {
      const AddressAndTag& r = requests[i];
      const std::string line = network + "=" + r.tag + " " + server_ + " " + r.address;
      // A run that broke off may have made this one without marking it.
      if ((sent || made > 0) && i == made && maker.LastAreaIs(r.tag, "P/T", line)) {
        Mark(std::string(kMadeMark) + "(found made)");
        continue;
      }
      Mark(std::string(kMadeMark) + maker.NewArea(rt_.NetworkNumber, r.tag, "P/T", line));
    }
    maker.FinishGroup();
    t_.ReconfigureRequested = true;
  }
  if (suite::Status s = suite::DeleteIfExists(rt_, claimed_); !s) {
    // Done, but still there: the next run would find it all done already.
    suite::ShowAndLog(rt_, "  " + s.message(), suite::kTossLogFile);
    rt_.workLeft = true;
    return false;
  }
  return true;
}

}  // namespace

bool HubRequestsWaiting(Tosser& tosser, std::string_view kind) {
  return suite::FileExists(tosser.rt, RequestFile(tosser.rt, kind)) ||
         suite::SizeOfFile(tosser.rt, ClaimedFile(tosser.rt, kind)) >= 0;
}

bool PassThroughRequests(Tosser& tosser, std::string_view kind) {
  suite::Runtime& rt = tosser.rt;
  const std::string robot(kind);
  suite::SectionTitle(rt, "Processing Pass Through " + robot + " Requests");

  const std::string server = suite::Trim(tosser.fido.config.ServerAddress);
  if (!IsFullAddress(server)) {
    suite::ShowAndLog(rt, "    *** No EchoMail server (server=) in the NET file: the " + robot +
                              " requests wait ***",
                      suite::kTossLogFile);
    suite::NetworkLog(rt, robot + " hub requests wait: no EchoMail server in the NET file");
    return false;
  }
  // What a run that broke off left first, then the new requests.
  const std::string claimed = ClaimedFile(rt, kind);
  if (suite::SizeOfFile(rt, claimed) >= 0 && !HubRequests(tosser, kind, server).Run()) return false;
  const std::string file = RequestFile(rt, kind);
  if (!suite::FileExists(rt, file)) return true;
  if (suite::Status s = suite::RenameFile(rt, file, claimed); !s) {
    suite::ShowAndLog(rt, "  " + s.message(), suite::kTossLogFile);
    rt.workLeft = true;
    return false;
  }
  return HubRequests(tosser, kind, server).Run();
}

}  // namespace tosser
