// Outbound packets and mail bundles: the packet of a route (its name from
// the clock, its header), the packets an earlier pass left waiting, and the
// archiving of EchoMail packets into the day's bundle of their destination
// with a bundle notice for each new bundle. The names are those of
// fido/outbound_names.h.
//
// A packet's name is taken at least one second after the last name given (in
// this run, or in an earlier one as kept in "pktname." + network in the data
// directory): a packet that went into a bundle leaves its name free, but the
// name must not come twice to the same system. While that name exists the
// name of the next second is taken, without waiting for it.
#pragma once

#include <cstdint>
#include <ctime>
#include <optional>
#include <string>
#include <string_view>

#include "fido/packet.h"
#include "fido/packet_kind.h"
#include "suite/msgbase.h"

namespace suite {
struct Runtime;
}

namespace fido {
struct Tables;
}

namespace tosser {

struct Tosser;

// The kinds of queued mail, and of the packets they are packed into
// (fido/packet_kind.h).
using fido::KindWord;
using fido::MailKind;

// A file of the network directory: OutboundDir + "\" + name.
std::string NetworkDirFile(const Tosser& tosser, std::string_view name);

// Makes a new packet for route `route` (1-based index of the routing
// table): takes a free name from the runtime's clock, writes the header (own address the SystemId of
// the network serving the via zone, destination the via address, password
// of its dialling entry), records the packet as ours, and gives the name to that route and every route
// with the same via address. Returns the name.
std::string CreatePacketForRoute(Tosser& tosser, int route);

using fido::WaitingPacketKind;

// At the start of a packing pass: every route's packet name is cleared; the
// record of our packets is tidied (fido/own_packets.h); "FAKEPKT*" packets
// and own packets shorter than 92 bytes are deleted; each own packet of the
// pass's kind is given to the route of its destination (a
// direct route is put in front when none leads there), so that it is
// continued.
void ReuseWaitingPackets(Tosser& tosser, MailKind kind);

// The notice queued for a new bundle: a file attach from "ARCmail" to
// "Sysop" at the bundle's destination, with the bundle as its file.
suite::MessageHeader BundleNotice(suite::Runtime& rt, const fido::PacketHeader& packet, std::string_view bundleName,
                                  std::string_view echoMailDir, const std::tm& now);

// After the EchoMail pass: every own EchoMail packet of the network
// directory, oldest first, is moved into its bundle in the EchoMail
// directory by the archiver, and a notice is appended to "ArcMail." + n for
// each bundle that the step made, exactly once (bundle_journal.h).
void ArchiveEchoMailPackets(Tosser& tosser);

// Whether a bundling step was broken off (its journal is there): the next
// run finishes it (bundle_journal.h).
bool BundlingLeftOver(Tosser& tosser);

}  // namespace tosser
