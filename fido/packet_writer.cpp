// Writing packets: creation, the append position and the end marker.

#include "fido/packet_writer.h"

#include <array>
#include <cerrno>

#include "suite/files.h"
#include "suite/runtime.h"

namespace fido {

namespace {

// True when the file ends with two NUL bytes that lie behind the header.
bool EndsWithMarker(suite::OpenedFile& packet) {
  const std::int64_t length = packet.Length();
  // A header may itself end in two NULs. Without this length test a packet of only its 58 bytes
  // would then count as marked, and the next message would begin at 56, inside the header. The
  // shortest packet that can have a marker is 60 bytes long.
  if (length < static_cast<std::int64_t>(PacketHeader::kSize) + 2) return false;
  std::array<std::byte, 2> last{};
  packet.Seek(length - 2);
  if (packet.Read(last) != last.size()) return false;
  return last[0] == std::byte{0} && last[1] == std::byte{0};
}

}  // namespace

void CreatePacketFile(suite::Runtime& rt, std::string_view name, const PacketHeader& header) {
  const int number = rt.files.NextFree();
  suite::OpenedFile& file = suite::OpenFile(rt, name, "OUTPUT", "WRITE", number, 0);
  const suite::Status written = file.Write(suite::ByteView(header.Encode()));
  // The close comes before the check, so the file number is given back even when the write failed
  // and FileErrorStop is called.
  rt.files.Close(number);
  if (!written) suite::FileErrorStop(rt, name, written);
}

AppendPoint PositionForAppend(suite::OpenedFile& packet) {
  const std::int64_t length = packet.Length();
  const bool marker = EndsWithMarker(packet);
  // A packet of 100 bytes gives 98 when it ends with a marker and 100 when it does not.
  const AppendPoint point{.at = marker ? length - 2 : length, .overMarker = marker};
  packet.Seek(point.at);
  return point;
}

suite::Status TakeBack(suite::OpenedFile& packet, AppendPoint point) {
  if (suite::Status s = packet.file().Truncate(point.at); !s) return s;
  packet.Seek(point.at);
  // The cut at point.at took the old marker away as well, so it is written anew: 100 bytes with a
  // marker become 98, then 100 again.
  if (!point.overMarker) return suite::Status::Ok();
  static constexpr std::array<std::byte, 2> kMarker{};
  return packet.Append(kMarker);
}

suite::Status EndPacket(suite::OpenedFile& packet) {
  if (EndsWithMarker(packet)) return suite::Status::Ok();
  static constexpr std::array<std::byte, 2> kMarker{};
  return packet.Append(kMarker);
}

void EndPacketFile(suite::Runtime& rt, std::string_view name) {
  if (!suite::FileExists(rt, name)) return;
  const int number = rt.files.NextFree();
  suite::OpenedFile& file = suite::OpenFile(rt, name, "BINARY", "", number, 0);
  const suite::Status ended = EndPacket(file);
  rt.files.Close(number);
  if (!ended) suite::FileErrorStop(rt, name, ended);
}

}  // namespace fido
