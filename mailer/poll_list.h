// Which systems a poll calls: immediate-call markers (base + ".IMM") made
// from the call methods of the dialling list, and the sorted poll list
// "fidopoll.tmp" in the network directory, ended by "-1:-1/-1.-1".
#pragma once

#include <string>

#include "fido/config.h"
#include "suite/runtime.h"

namespace mailer {

// Writes or deletes the .IMM markers of the outbound packets by the call
// methods of the dialling list.
void MarkImmediatePackets(suite::Runtime& rt, fido::FidoNet& fido);
// Writes fidopoll.tmp from the .IMM markers (stale markers deleted), sorted;
// its name as a board file name.
std::string WritePollList(suite::Runtime& rt, fido::FidoNet& fido);

}  // namespace mailer
