// The mail packet that the other side of a TSYNCH session sends first, and
// what it tells about the caller.
//
// The packet is received under the line's work name "recvfile." + the
// channel in three digits ("recvfile.001" on line 1), in the network
// directory, which the tosser does not take up (it tosses "*.PKT"), and is
// then moved for the tosser under a name of its own that no other line and
// no earlier session uses: "RC" + the channel in two digits + four hex
// digits + ".PKT" ("RC010000.PKT", then "RC010001.PKT" while that one still
// waits). A file shorter than a packet header is no packet and is deleted.
#pragma once

#include <string>
#include <string_view>

#include "fido/tables.h"
#include "mailer/mailer.h"
#include "suite/bytes.h"

namespace mailer {

// The work name, as a bare name and as a board path.
std::string ReceivedPacketWorkName(const Mailer& m);
std::string ReceivedPacketWorkPath(const Mailer& m);

// Moves what the work name holds (a whole reception, or one left by a run
// that broke off) to a fresh packet name for the tosser: that name, or empty
// when nothing (or no packet) was there. A file that cannot be moved is
// reported and stays under the work name.
std::string TakeUpReceivedPacket(Mailer& m);

// The calling system's address from the header of the packet it sent: the
// origin net and node, with the zone and point of the last routing entry
// whose route-to net and node are those; without one, the header's zone
// (the FTS-0001 zone field when the extended one is 0) and point. Fewer
// bytes than a header give "0:0/0".
std::string CallerAddress(suite::ByteView header, const fido::Tables& tables);

}  // namespace mailer
