// Writing packets: a new packet file with its header, the place where the
// next packed message goes, and the end marker at the close of a pass.
#pragma once

#include <cstdint>
#include <string_view>

#include "fido/packet.h"
#include "suite/status.h"

namespace suite {
struct Runtime;
class OpenedFile;
}  // namespace suite

namespace fido {

// Creates (or empties) the packet file and writes its 58-byte header; the
// file then holds nothing else. The file is closed again.
void CreatePacketFile(suite::Runtime& rt, std::string_view name, const PacketHeader& header);

// Where a packed message begins in its packet.
struct AppendPoint {
  std::int64_t at = 0;
  bool overMarker = false;  // the message is written over the end marker
};

// Positions an open packet where the next packed message goes: over the end
// marker when the last two bytes are both NUL, else after the last byte.
// The header is never written over.
AppendPoint PositionForAppend(suite::OpenedFile& packet);

// Takes a message that could not be written whole back out of its packet:
// the packet ends where the message began, with its end marker again when it
// had one, so that it is whole (and a full disk has its room back).
suite::Status TakeBack(suite::OpenedFile& packet, AppendPoint point);

// Appends the end marker (two NULs) when the last two bytes are not both NUL.
suite::Status EndPacket(suite::OpenedFile& packet);
// The same for a packet file that is not open; a missing file is left alone.
void EndPacketFile(suite::Runtime& rt, std::string_view name);

}  // namespace fido
