// The poll: every system with an immediate packet waiting is called once.
#include <string>

#include "fido/address.h"
#include "fido/tables.h"
#include "mailer/calls.h"
#include "mailer/poll_list.h"
#include "suite/files.h"
#include "suite/logs.h"
#include "suite/text.h"

namespace mailer {

namespace {
// The poll list's last line, never dialled.
constexpr std::string_view kEndOfList = "-1:-1/-1.-1";
}  // namespace

void Poll(Mailer& mailer) {
  suite::Runtime& rt = mailer.rt;
  MarkImmediatePackets(rt, mailer.fido);
  std::string list = WritePollList(rt, mailer.fido);
  if (list.empty()) list = mailer.fido.config.OutboundDir + "\\fidopoll.tmp";
  if (!suite::FileExists(rt, list)) return;

  // The list stays open while the calls run, so it takes a free file number instead of a fixed
  // one.
  const int file = rt.files.NextFree();
  suite::OpenedFile& in = suite::OpenFile(rt, list, "INPUT", "READ", file, 0);
  std::string line, previous;
  while (in.ReadLine(line)) {
    line = suite::RTrim(line);
    rt.NetworkNumber = fido::NetworkForZone(rt, mailer.fido.tables, fido::AddressPart(line, "ZONE"));
    // The list is sorted, so equal addresses are neighbours and a look at the line before is
    // enough: 1:100/1, 1:100/1, 1:100/2 makes two calls. The end line sorts to the front, which is
    // why it is skipped and does not end the loop.
    if (line != previous && line != kEndOfList) {
      SessionPreparation(mailer);
      CallAddress(mailer, line);
    }
    previous = line;
  }
  rt.files.Close(file);
  if (suite::Status s = suite::DeleteIfExists(rt, list); !s) suite::StopWorkLeft(rt, s.message());
}

}  // namespace mailer
