// Packing a NetMail, ArcMail or Attached record: routing (crash mail, file
// attaches and file requests go straight to their addressee, other NetMail
// along its route), the immediate-call marker, the file request, and the
// packed message with the files it sends listed in the packet's ".LST".

#include <algorithm>
#include <cerrno>

#include "fido/address.h"
#include "fido/side_files.h"
#include "fido/tables.h"
#include "suite/files.h"
#include "suite/logs.h"
#include "suite/msgbase.h"
#include "suite/runtime.h"
#include "suite/text.h"
#include "tosser/outbound.h"
#include "tosser/tosser.h"

namespace tosser {

namespace {

// The blank before the plus sign is part of the marker: "Ann +c" becomes "Ann", while a bare "+c"
// stays. A name made up of markers alone comes out empty.
std::string WithoutMarkers(std::string name) {
  for (const char* marker : {" +c", " +C", " +f", " +F"}) name = suite::ReplaceAll(name, marker, "");
  return suite::Trim(name);
}

void WriteLineOrStop(suite::Runtime& rt, suite::OpenedFile& file, std::string_view line) {
  if (suite::Status s = file.WriteLine(line); !s) suite::FileErrorStop(rt, file.name(), s);
}

}  // namespace

// The address and name checks come first, so a held record leaves no route, packet or side file
// behind.
void PackingPass::PackNetMail(Record& r) {
  suite::MessageHeader& h = r.header;
  fido::Tables& tables = tosser_.fido.tables;
  const std::string area = r.Area();

  if (suite::InStrNoCase(h.toAddress, " via ") > 0) h.toAddress = suite::TextBefore(h.toAddress, " via ");
  const std::string to = suite::Trim(h.toAddress);
  if (!IsFullAddress(to)) {
    ShowProgress();
    HoldRecord(r, "to address \"" + to + "\" is no full address");
    return;
  }
  if (WithoutMarkers(h.toName).empty()) {
    ShowProgress();
    HoldRecord(r, "no to name");
    return;
  }

  // Mail from this system's own address takes its from name from the user number. ArcMail is left
  // out because that from name is what marks its kind.
  if (suite::RTrim(h.fromAddress) == suite::RTrim(rt_.Network(h.fromNetwork).SystemId) &&
      !suite::EqualNoCase(suite::RTrim(h.fromName), "ARCmail"))
    h.fromName = suite::UserNameOfNumber(rt_, h.fromUser, h.fromUser);

  const bool crash = suite::InStrNoCase(h.toName, " +c") > 0;
  const bool request = suite::InStrNoCase(h.toName, " +f") > 0;
  const bool direct = crash || request || !FieldText(h.attachedName).empty();

  const fido::FidoAddress toAddress = fido::FidoAddress::Parse(to);
  // Route numbers start at 1, and 0 means none was found. Crash mail to 1:105/3 whose route leads
  // via 1:105/1 gets a new direct route in front, number 1; ordinary NetMail keeps the route it
  // found.
  int i = fido::FindRoute(tables, to);
  if (i == 0 || (direct && tables.RouteTable[static_cast<std::size_t>(i - 1)].via != toAddress)) {
    fido::InsertDirectRoute(tables, to);
    i = 1;
  }
  const fido::FidoAddress via = tables.RouteTable[static_cast<std::size_t>(i - 1)].via;

  ShowProgress();
  std::string line = "    {" + area + "} --> " + to;
  if (via != toAddress) line += " via " + via.Text();
  suite::ShowAndLog(rt_, line, suite::kTossLogFile);

  UsePacket(i);
  if (crash) {
    // The marker's name comes from openPacket_, so UsePacket must have run before.
    const std::string imm = NetworkDirFile(tosser_, fido::ImmediateMarkerName(openPacket_));
    if (!suite::FileExists(rt_, imm)) {
      // The journal line goes ahead of the write, here as for the request file below.
      NoteWrite(imm);
      const int number = rt_.files.NextFree();
      WriteLineOrStop(rt_, suite::OpenFile(rt_, imm, "OUTPUT", "WRITE", number, 0), fido::kImmediateMarkerLine);
      rt_.files.Close(number);
    }
  }

  suite::OpenedFile& list = OpenListFile(openPacket_);
  if (request) {
    const std::string req = NetworkDirFile(tosser_, fido::RequestFileName(toAddress.net, toAddress.node));
    // Named by net and node of the addressee alone, so requests to its points share one file;
    // opening it for append keeps the earlier ones.
    WriteLineOrStop(rt_, list, req);
    NoteWrite(req);
    const int number = rt_.files.NextFree();
    suite::OpenedFile& wanted = suite::OpenFile(rt_, req, "APPEND", "WRITE", number, 0);
    const std::string subject = suite::RTrim(h.subject);
    std::size_t at = 0;
    while (at < subject.size()) {
      // Without a further blank, find gives npos and the end of the subject is used. Double blanks
      // yield empty pieces, which are skipped: "AB  CD" writes the two lines "AB" and "CD".
      const std::size_t end = std::min(subject.find(' ', at), subject.size());
      if (end > at) WriteLineOrStop(rt_, wanted, subject.substr(at, end - at));
      at = end + 1;
    }
    rt_.files.Close(number);
  }

  CountBytes(r);
  Rewind(r);
  fido::PackContext ctx = Context(true);
  if (suite::Status s = fido::WritePackedMessage(ctx, h, "", "", ""); !s) suite::StopWorkLeft(rt_, s.message());
  // The list stays open until here because the message writer also gets it through the context.
  CloseListFile();
}

}  // namespace tosser
