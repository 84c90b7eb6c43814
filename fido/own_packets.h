// Which packets in the network directory are ours. A packet is ours only
// because we wrote it, never because its header says so: every packet the
// packing passes create is recorded in "outpkt." + network number in the
// data directory, one line per packet:
//
//   06130522.PKT 2049 1835027 1794998722123456789
//
// its name, the device and inode numbers of the file, and the time the file
// was born in nanoseconds (0 where the file system does not tell; a file that
// took the inode of a deleted packet of ours is born later). A packet is ours
// when its name, device, inode (and birth) are recorded and its header's origin is one
// of our addresses; everything else in the network directory came from
// another system: it is tossed as incoming mail and never continued, deleted
// or bundled by the outbound run, nor sent on or marked for a call by the
// mailer.
#pragma once

#include <string>
#include <string_view>

#include "fido/packet.h"

namespace suite {
struct Runtime;
}

namespace fido {

struct Tables;

// "outpkt." + the selected network's number, in the data directory.
std::string OwnPacketsFile(suite::Runtime& rt);

// Records a packet file we have just created (its board path): the line is
// appended and synced. A record that cannot be written ends the run.
void RegisterOwnPacket(suite::Runtime& rt, std::string_view packetPath);

// Whether the packet file (board path) with this header is ours.
bool IsOwnPacket(suite::Runtime& rt, const Tables& tables, std::string_view packetPath, const PacketHeader& header);

// Rewrites the record (to a temporary name, renamed into place) without the
// entries whose file in `networkDir` is gone or is another file now.
void TidyOwnPackets(suite::Runtime& rt, std::string_view networkDir);

}  // namespace fido
