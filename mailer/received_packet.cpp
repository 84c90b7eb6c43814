/*
 * Moves a received packet out of its work name and works out the calling system's address from a
 * packet header. TakeUpReceivedPacket renames the file to the first free numbered name, which
 * clears the work name for the next reception. When a move or deletion fails, the reason is
 * logged, rt.workLeft is set and the file stays in place. CallerAddress touches no file and needs
 * only the header bytes and the routing table.
 */
#include "mailer/received_packet.h"

#include <fmt/format.h>

#include "fido/address.h"
#include "fido/packet.h"
#include "suite/files.h"
#include "suite/logs.h"
#include "suite/runtime.h"
#include "suite/serial.h"

namespace mailer {

namespace {
// 65536 numbers, 0000 to FFFF, which is all that four hex digits can hold.
constexpr unsigned kFreshNames = 0x10000;

void Status(suite::Runtime& rt, std::string_view text) {
  suite::ShowAndLog(rt, suite::TimeOfDayText(rt) + " " + std::string(text), suite::kSessionLogFile);
}
}  // namespace

std::string ReceivedPacketWorkName(const Mailer& m) { return fmt::format("recvfile.{:03}", m.rt.ChannelNumber); }

std::string ReceivedPacketWorkPath(const Mailer& m) {
  return m.fido.config.NetworkDirFile(ReceivedPacketWorkName(m));
}

std::string TakeUpReceivedPacket(Mailer& m) {
  suite::Runtime& rt = m.rt;
  const std::string work = ReceivedPacketWorkPath(m);
  const std::int64_t size = suite::SizeOfFile(rt, work);
  if (size < 0) return {};
  if (size < static_cast<std::int64_t>(fido::PacketHeader::kSize)) {
    if (const suite::Status s = suite::DeleteIfExists(rt, work); !s.ok()) {
      Status(rt, "*** Cannot delete " + work + ": " + s.message());
      rt.workLeft = true;
    }
    return {};
  }
  for (unsigned n = 0; n < kFreshNames; ++n) {
    // The remainder keeps the channel to two digits, so the base name stays at 2 + 2 + 4 = 8
    // characters.
    const std::string name = m.fido.config.NetworkDirFile(fmt::format("RC{:02}{:04X}.PKT", rt.ChannelNumber % 100, n));
    const suite::Status s = suite::RenameNoReplace(rt, work, name);
    if (s.ok()) return name;
    // Only a name already in use leads on to the next number; any other error ends the search at
    // once.
    if (s.kind() != suite::StatusKind::Exists) {
      Status(rt, "*** Cannot move " + work + " to " + name + ": " + s.message());
      suite::NetworkLog(rt, "*** Cannot move " + work + " to " + name + ": " + s.message());
      rt.workLeft = true;
      return {};
    }
  }
  Status(rt, "*** No free name for " + work);
  rt.workLeft = true;
  return {};
}

std::string CallerAddress(suite::ByteView header, const fido::Tables& tables) {
  if (header.size() < fido::PacketHeader::kSize) return "0:0/0";
  const fido::PacketHeader h = fido::PacketHeader::Decode(header.first(fido::PacketHeader::kSize));
  const auto net = static_cast<std::int16_t>(h.origNet);
  const auto node = static_cast<std::int16_t>(h.origNode);
  auto zone = static_cast<std::int16_t>(h.origZone);
  auto point = static_cast<std::int16_t>(h.origPoint);
  bool routed = false;
  // There is no break, so a later match replaces an earlier one: with routes via 1:100/5 and then
  // 2:100/5, a caller with net 100 and node 5 becomes 2:100/5.
  for (const fido::RouteEntry& e : tables.RouteTable) {
    if (e.via.net != net || e.via.node != node) continue;
    zone = e.via.zone;
    point = e.via.point;
    routed = true;
  }
  const auto fts1Zone = static_cast<std::int16_t>(h.origZoneQ);
  // A matching route has the last word even if its zone is 0, hence the test of routed.
  if (!routed && zone == 0 && fts1Zone > 0) zone = fts1Zone;
  return fido::FormatAddress(zone, net, node, point);
}

}  // namespace mailer
