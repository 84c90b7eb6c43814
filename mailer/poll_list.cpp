/*
 * Turns waiting outbound packets into a list of systems to call, in two passes that meet only
 * through marker files on disk. MarkImmediatePackets puts a marker beside our own packets whose
 * destination has a fitting call method. WritePollList then goes from each marker back to its
 * packet, takes the destination from the header and writes one address a line. The marking has to
 * run first, or new packets are missed in this poll.
 */
#include "mailer/poll_list.h"

#include <cerrno>
#include <optional>

#include "fido/own_packets.h"
#include "fido/packet_kind.h"
#include "fido/tables.h"
#include "suite/files.h"
#include "suite/logs.h"
#include "suite/serial.h"
#include "suite/text.h"

namespace mailer {

namespace {

// A packet of this size holds its header and the end marker, no message.
constexpr std::int64_t kEmptyPacket = 60;
constexpr std::string_view kMarkerText = "Immediate\r\n";

std::string NetworkDir(const fido::FidoNet& fido) { return suite::PathNoSlash(fido.config.OutboundDir); }

// The name with its extension (the part from the last dot) replaced.
std::string WithExtension(std::string_view name, std::string_view extension) {
  // AB12.PKT with ".IMM" gives AB12.IMM; a name without a dot just gets the extension added.
  const std::size_t dot = name.rfind('.');
  return std::string(dot == std::string_view::npos ? name : name.substr(0, dot)) + std::string(extension);
}

void Report(suite::Runtime& rt, const std::string& text) {
  suite::ShowAndLog(rt, "    *** " + text + " ***", suite::kSessionLogFile);
  suite::NetworkLog(rt, text);
}

// A marker that cannot be deleted is reported, and the poll goes on.
void DeleteMarker(suite::Runtime& rt, const std::string& marker) {
  if (suite::Status s = suite::DeleteIfExists(rt, marker); !s) Report(rt, s.message());
}

// The start of a packet of ours; nothing for a file that is gone, shorter
// than a header, or came from another system.
std::optional<fido::PacketStart> OwnPacket(suite::Runtime& rt, const fido::FidoNet& fido, const std::string& path) {
  std::optional<fido::PacketStart> start = fido::ReadPacketStart(rt, path);
  if (start && !fido::IsOwnPacket(rt, fido.tables, path, start->header)) start.reset();
  return start;
}

}  // namespace

void MarkImmediatePackets(suite::Runtime& rt, fido::FidoNet& fido) {
  const std::string dir = NetworkDir(fido);
  for (const suite::DirEntry& e : rt.host.List(dir + "\\*.PKT")) {
    const std::string path = dir + "\\" + e.name;
    const std::optional<fido::PacketStart> start = OwnPacket(rt, fido, path);
    if (!start) continue;
    const std::string marker = dir + "\\" + WithExtension(e.name, ".IMM");
    // A size of 0 or more means that the marker exists. It goes before the dialling list is
    // consulted, so an empty packet has a marker afterwards only if an entry asks for it again.
    if (start->size == kEmptyPacket && suite::SizeOfFile(rt, marker) >= 0) DeleteMarker(rt, marker);

    const std::string destination = start->header.Destination().Text();
    // The loop does not stop at the first match, so a system listed twice is marked if either
    // entry qualifies. At 60 bytes only a Daily entry does; from 61 bytes on an Always entry does
    // too.
    for (const fido::DialEntry& d : fido.tables.DialTable) {
      if (d.address.Text() != destination) continue;
      if (d.Method != fido::CallMethod::Daily && !(d.Method == fido::CallMethod::Always && start->size > kEmptyPacket))
        continue;
      if (suite::Status s = suite::ReplaceFile(rt, marker, kMarkerText); !s) Report(rt, s.message());
    }
  }
}

std::string WritePollList(suite::Runtime& rt, fido::FidoNet& fido) {
  const std::string dir = NetworkDir(fido);
  const std::string pollList = dir + "\\fidopoll.tmp";
  std::string lines;
  for (const suite::DirEntry& e : rt.host.List(dir + "\\*.IMM")) {
    const std::string marker = dir + "\\" + e.name;
    const std::string packet = dir + "\\" + WithExtension(e.name, ".PKT");
    const std::optional<fido::PacketStart> start = OwnPacket(rt, fido, packet);
    if (!start) {
      DeleteMarker(rt, marker);
      continue;
    }
    const fido::FidoAddress destination = start->header.Destination();
    fido::FidoAddress boss = destination;
    boss.point = 0;
    // For 1:100/5.3 the boss is 1:100/5. If that is one of our addresses, the point is our own and
    // is called directly; otherwise 1:100/5 goes on the list.
    const bool direct = destination.point == 0 || fido::IsOwnAddress(fido.tables, boss.Text());
    lines += (direct ? destination : boss).Text() + "\r\n";
  }
  // Written even when there are no markers, so the list is never an empty file, which the board
  // would count as absent.
  lines += std::string(kPollListEnd) + "\r\n";
  if (suite::Status s = suite::ReplaceFile(rt, pollList, lines); !s) suite::FileErrorStop(rt, pollList, s);
  // Poll drops repeated addresses by comparing neighbouring lines, so it depends on this sort.
  suite::SortFile(rt, pollList);
  return pollList;
}

}  // namespace mailer
