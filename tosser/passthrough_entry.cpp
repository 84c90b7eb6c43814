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

std::string Shown(std::string_view text) {
  std::string s(text);
  for (char& c : s)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '?';
  return s;
}

}  // namespace

bool PassThroughRequests(Tosser& tosser, std::string_view kind) {
  suite::Runtime& rt = tosser.rt;
  const std::string robot(kind);
  const bool areaFix = robot == "AreaFix";
  const std::string network = suite::IntStr(rt.NetworkNumber);
  const std::string file = suite::DataFile(rt, robot + "." + network);
  suite::SectionTitle(rt, "Processing Pass Through " + robot + " Requests");

  const std::string server = suite::Trim(tosser.fido.config.ServerAddress);
  if (!IsFullAddress(server)) {
    suite::ShowAndLog(rt, "    *** No EchoMail server (server=) in the NET file: the " + robot +
                              " requests wait ***",
                      suite::kTossLogFile);
    suite::NetworkLog(rt, robot + " hub requests wait: no EchoMail server in the NET file");
    return false;
  }
  const suite::Result<std::string> text = suite::ReadWholeText(rt, file);
  if (!text) {
    suite::ShowAndLog(rt, "    *** " + text.message() + " ***", suite::kTossLogFile);
    rt.workLeft = true;
    return false;
  }
  std::vector<AddressAndTag> requests;
  for (const std::string& line : suite::TextLines(*text)) {
    const std::string l = suite::RTrim(line);
    if (l.empty()) continue;
    AddressAndTag r;
    if (ParseAddressAndTag(l, r))
      requests.push_back(r);
    else
      suite::ShowAndLog(rt, "    *** Not a request, passed over: " + Shown(l) + " ***", suite::kTossLogFile);
  }
  if (requests.empty()) return true;

  // The request to the server.
  const fido::DialEntry* entry = fido::FindDialEntry(tosser.fido.tables, server);
  suite::MessageHeader h =
      GatewayMessage(tosser, entry == nullptr ? "" : (areaFix ? entry->AreaFixPassword : entry->AllFixPassword));
  h.toName = robot;
  h.toAddress = server;
  h.toNetwork = rt.NetworkNumber;
  std::string tags = "---\r\n";
  for (const AddressAndTag& r : requests) {
    suite::ShowAndLog(rt, "  Pass Through " + robot + " " + r.Line() + " --> " + server, suite::kTossLogFile);
    tags = r.tag + "\r\n" + tags;
  }
  const suite::Bytes toServer = suite::QueueEntryBytes(h, tags);

  // The report to the SysOp.
  h.fromName = robot;
  h.toName = "SysOp";
  h.toAddress = rt.Network(1).SystemId;
  h.toNetwork = 1;
  h.messageId = rt.RandomMessageId();
  h.subject = areaFix ? "New Pass Through EchoMail Areas" : "New Pass Through Tick Areas";
  std::string report = std::string("The following new ") + (areaFix ? "EchoMail" : "Tick") +
                       " Areas have been set up and configured as\r\n" + "as Pass Through as a result of " + robot +
                       " requests from your clients.\r\n\r\n";
  for (const AddressAndTag& r : requests) report += r.Line() + "\r\n";
  const suite::Bytes toSysop = suite::QueueEntryBytes(h, report);

  const std::vector<suite::Append> appends = {{suite::DataFile(rt, "PENDING." + network), toServer},
                                              {suite::DataFile(rt, "LOCAL.NET"), toSysop}};
  if (suite::Status s = suite::AppendBatch(rt, appends); !s) suite::StopWorkLeft(rt, s.message());

  AreaMaker maker(tosser, areaFix ? 'M' : 'F');
  maker.EnsureGroup();
  for (const AddressAndTag& r : requests)
    maker.NewArea(rt.NetworkNumber, r.tag, "P/T", network + "=" + r.tag + " " + server + " " + r.address);
  maker.FinishGroup();
  tosser.ReconfigureRequested = true;
  return true;
}

}  // namespace tosser
