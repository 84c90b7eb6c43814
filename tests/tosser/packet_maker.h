// Packets for the tosser tests, made with the project's own codecs, and the
// queue files read back.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "fido/address.h"
#include "fido/packet.h"
#include "suite/bytes.h"
#include "suite/msgbase.h"
#include "suite/text.h"
#include "support/board.h"

namespace tosstest {

struct Message {
  fido::FidoAddress from;  // net and node go into the packed header
  fido::FidoAddress to;
  std::uint16_t attribute = 0;
  std::string date = "06 Nov 94  13:05:22";
  std::string toName = "All";
  std::string fromName = "Joe Sender";
  std::string subject = "Test";
  std::string text;  // without the ending NUL
  std::uint16_t type = 2;
};

inline std::string PacketHeaderBytes(const fido::FidoAddress& origin, const fido::FidoAddress& destination) {
  fido::PacketHeader h;
  h.origNode = static_cast<std::uint16_t>(origin.node);
  h.origNet = static_cast<std::uint16_t>(origin.net);
  h.origZone = h.origZoneQ = static_cast<std::uint16_t>(origin.zone);
  h.origPoint = static_cast<std::uint16_t>(origin.point);
  h.destNode = static_cast<std::uint16_t>(destination.node);
  h.destNet = static_cast<std::uint16_t>(destination.net);
  h.destZone = h.destZoneQ = static_cast<std::uint16_t>(destination.zone);
  h.destPoint = static_cast<std::uint16_t>(destination.point);
  h.year = 1994;
  h.month = 10;
  h.day = 6;
  return suite::ToText(h.Encode());
}

// A type 2.2 header, made byte by byte as other systems write it: the points
// at 4 and 6, the sub-version 2 at 16 (the baud word of type 2), the zones
// at 34 and 36 and the domains at 38 and 46.
inline std::string Type22HeaderBytes(const fido::FidoAddress& origin, const fido::FidoAddress& destination) {
  suite::Bytes b(fido::PacketHeader::kSize);
  suite::StoreU16(b, 0, static_cast<std::uint16_t>(origin.node));
  suite::StoreU16(b, 2, static_cast<std::uint16_t>(destination.node));
  suite::StoreU16(b, 4, static_cast<std::uint16_t>(origin.point));
  suite::StoreU16(b, 6, static_cast<std::uint16_t>(destination.point));
  suite::StoreU16(b, 16, 2);
  suite::StoreU16(b, 18, 2);
  suite::StoreU16(b, 20, static_cast<std::uint16_t>(origin.net));
  suite::StoreU16(b, 22, static_cast<std::uint16_t>(destination.net));
  suite::StoreU16(b, 34, static_cast<std::uint16_t>(origin.zone));
  suite::StoreU16(b, 36, static_cast<std::uint16_t>(destination.zone));
  suite::StoreText(b, 38, 8, "fidonet", '\0');
  suite::StoreText(b, 46, 8, "fidonet", '\0');
  return suite::ToText(b);
}

inline std::string MessageBytes(const Message& m) {
  fido::PackedMessageHeader p;
  p.type = m.type;
  p.origNode = static_cast<std::uint16_t>(m.from.node);
  p.origNet = static_cast<std::uint16_t>(m.from.net);
  p.destNode = static_cast<std::uint16_t>(m.to.node);
  p.destNet = static_cast<std::uint16_t>(m.to.net);
  p.attribute = m.attribute;
  p.dateTime = m.date;
  std::string out = suite::ToText(p.Encode());
  out += m.toName;
  out += '\0';
  out += m.fromName;
  out += '\0';
  out += m.subject;
  out += '\0';
  out += m.text;
  out += '\0';
  return out;
}

// A whole packet: header, the messages and the end marker.
inline std::string PacketBytes(const fido::FidoAddress& origin, const fido::FidoAddress& destination,
                               const std::vector<Message>& messages, bool endMarker = true) {
  std::string out = PacketHeaderBytes(origin, destination);
  for (const Message& m : messages) out += MessageBytes(m);
  if (endMarker) out += std::string(2, '\0');
  return out;
}

inline fido::FidoAddress Addr(std::string_view text) { return fido::FidoAddress::Parse(text); }

// The entries of a queue file of the board (empty when it is missing); a
// damaged file fails the test that reads it.
inline std::vector<suite::QueueEntry> ReadQueue(const orintest::Board& board, std::string_view relative,
                                                std::string* error = nullptr) {
  const std::string bytes = board.Read(relative);
  suite::QueueReader reader(suite::ToBytes(bytes), std::string(relative));
  std::vector<suite::QueueEntry> entries;
  while (auto e = reader.Next()) entries.push_back(std::move(*e));
  if (error != nullptr) *error = reader.error();
  return entries;
}

inline std::string Trimmed(std::string_view s) { return suite::RTrim(s); }

}  // namespace tosstest
