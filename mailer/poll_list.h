// Which systems a poll calls: immediate-call markers (base + ".IMM", the
// line "Immediate") made from the call methods of the dialling list, and the
// sorted poll list "fidopoll.tmp" in the network directory, one address a
// line, with the line "-1:-1/-1.-1" among them (it sorts first).
//
// Only packets we wrote get markers (fido/own_packets.h); a marker whose
// packet is gone, or is not ours any more, is stale and deleted.
#pragma once

#include <string>

#include "fido/config.h"
#include "suite/runtime.h"

namespace mailer {

// The line that ends the poll list as written (before the sort).
inline constexpr const char* kPollListEnd = "-1:-1/-1.-1";

// Writes or deletes the .IMM markers of the outbound packets by the call
// methods of the dialling list: "L" (daily) marks every packet, "P" (always)
// every packet that holds a message, "H" (hold) none; the marker of a packet
// without a message is deleted first.
void MarkImmediatePackets(suite::Runtime& rt, fido::FidoNet& fido);
// Writes fidopoll.tmp from the .IMM markers (stale markers deleted), sorted;
// its name as a board file name. A point of another system is called
// through its boss node.
std::string WritePollList(suite::Runtime& rt, fido::FidoNet& fido);

}  // namespace mailer
