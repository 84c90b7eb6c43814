// Packing a Tick record: like EchoMail, one delivery per linked system, but
// each as a TIC file with the file it describes, sent with that system's
// packet.

#include "fido/address.h"
#include "fido/tables.h"
#include "suite/files.h"
#include "suite/logs.h"
#include "suite/runtime.h"
#include "suite/text.h"
#include "tosser/outbound.h"
#include "tosser/tick_entry.h"
#include "tosser/tosser.h"

namespace tosser {

void PackingPass::PackTick(Record& r) {
  const std::string area = r.Area();
  const std::string tag = fido::FidoTagForArea(rt_, tosser_.fido.tables, area);
  const EchoRecipients to = EchoMailRecipients(rt_, tosser_.fido.tables, r.header, AreaLinks(area), MailKind::Tick);
  if (to.targets.empty()) {
    ShowProgress();
    suite::ShowAndLog(rt_, "    {" + area + "} --> No Other Subscribers", suite::kTossLogFile);
    return;
  }
  const Record queued = r;
  const bool forwarded = suite::InStrNoCase(r.header.fromAddress, " via ") > 0;
  const std::string file = FieldText(r.header.attachedName);

  bool sent = false;
  for (const std::string& target : AddressWords(to.targets)) {
    Rewind(r);
    if (!IsFullAddress(target)) {
      ShowProgress();
      suite::ShowAndLog(rt_, "    {" + area + "} " + file + " --> " + target + " *** no full address: left out ***",
                        suite::kTossLogFile);
      continue;
    }
    r.header.toAddress = target;
    const int route = DirectRoute(fido::FidoAddress::Parse(target));
    ShowProgress();
    suite::ShowAndLog(rt_, "    {" + area + "} " + file + " --> " + target, suite::kTossLogFile);
    UsePacket(route);
    OpenListFile(openPacket_);
    CountBytes(r);
    fido::PackContext ctx = Context(true);
    sent = WriteTicFile(tosser_, journal_, ctx, r.header, tag, to.seenBy, forwarded) || sent;
    CloseListFile();
    CloseOpenPacket();
  }
  // Written for no system at all: the file announcement is kept, not lost.
  if (!sent) HoldRecord(queued, "no TIC file written");
}

}  // namespace tosser
