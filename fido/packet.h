// Packet files: the 58-byte packet header, the packed-message header, and the
// writer's and reader's rules (append over the end marker, close with one,
// repair a cut-off last message, skip damaged messages).
#pragma once

#include <cstdint>
#include <ctime>
#include <optional>
#include <string>
#include <string_view>

#include "fido/address.h"
#include "suite/bytes.h"
#include "suite/status.h"

namespace suite {
struct Runtime;
class OpenedFile;
}  // namespace suite

namespace fido {

// Packet header, 58 bytes, 16-bit little-endian words unless said.
//   offset  width  field
//        0      2  origin node
//        2      2  destination node
//        4      2  year
//        6      2  month (0-11)
//        8      2  day
//       10      2  hour
//       12      2  minute
//       14      2  second
//       16      2  baud
//       18      2  packet type (2)
//       20      2  origin net
//       22      2  destination net
//       24      1  product code
//       25      1  product revision (major)
//       26      8  password (NUL-padded)
//       34      2  origin zone
//       36      2  destination zone
//       38      2  auxiliary net
//       40      2  capability word, validation copy
//       42      1  product code, high byte
//       43      1  product revision (minor)
//       44      2  capability word
//       46      2  origin zone
//       48      2  destination zone
//       50      2  origin point
//       52      2  destination point
//       54      4  product data
//
// A type 2.2 packet (FSC-0045) has the same size and the packet type word 2
// at offset 18, and tells itself by the sub-version word 2 at offset 16, the
// baud field above (a header whose capability words say type 2+ is read as
// above all the same). It has no date, and its zones and points lie elsewhere:
//   offset  width  field
//        0      2  origin node
//        2      2  destination node
//        4      2  origin point
//        6      2  destination point
//        8      8  reserved (0)
//       16      2  sub-version (2)
//       18      2  packet type (2)
//       20      2  origin net
//       22      2  destination net
//       24      1  product code
//       25      1  product revision
//       26      8  password (NUL-padded)
//       34      2  origin zone
//       36      2  destination zone
//       38      8  origin domain (NUL-padded)
//       46      8  destination domain (NUL-padded)
//       54      4  product data
// Such a header is read and written back in its own layout; the fields of
// the first layout that it lacks stay 0, and both zone pairs hold its zones.
enum class PacketLayout { Type2, Type22 };

struct PacketHeader {
  static constexpr std::size_t kSize = 58;

  PacketLayout layout = PacketLayout::Type2;

  std::uint16_t origNode = 0, destNode = 0;
  std::uint16_t year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
  std::uint16_t baud = 0, packetType = 2;
  std::uint16_t origNet = 0, destNet = 0;
  std::uint8_t productCode = 0, revisionMajor = 1;
  std::string password;  // up to 8 bytes, NUL-padded in the file
  std::uint16_t origZoneQ = 0, destZoneQ = 0;  // offsets 34, 36
  std::uint16_t auxNet = 0, capValid = 0;
  std::uint8_t productCodeHigh = 0, revisionMinor = 0;
  std::uint16_t capWord = 0;
  std::uint16_t origZone = 0, destZone = 0;    // offsets 46, 48
  std::uint16_t origPoint = 0, destPoint = 0;  // offsets 50, 52
  std::uint32_t productData = 0;
  std::string origDomain, destDomain;  // type 2.2 only: up to 8 bytes, NUL-padded in the file

  static PacketHeader Decode(suite::ByteView b);  // b holds kSize bytes
  suite::Bytes Encode() const;

  // Type 2: zone 46, net 20, node 0, point 50; type 2.2: zone 34, point 4.
  FidoAddress Origin() const;
  // Type 2: zone 48, net 22, node 2, point 52; type 2.2: zone 36, point 6.
  FidoAddress Destination() const;
  // "2.2" for a type 2.2 header, else the packet type word.
  std::string TypeText() const;
  // The other way round; the zone also goes into its copy at 34 / 36.
  void SetOrigin(const FidoAddress& a);
  void SetDestination(const FidoAddress& a);
  // Year, month (0-11), day, hour, minute and second of a broken-down time.
  void SetDate(const std::tm& t);
};

// Packed-message header, 34 bytes, followed by the NUL-terminated recipient,
// sender and subject and the NUL-terminated text.
//   offset  width  field
//        0      2  message type (2)
//        2      2  origin node
//        4      2  destination node
//        6      2  origin net
//        8      2  destination net
//       10      2  attribute
//       12      2  cost
//       14     20  date and time text, NUL-ended
struct PackedMessageHeader {
  static constexpr std::size_t kSize = 34;
  // The NUL-ended texts behind the header hold at most this many characters
  // before their NUL: the recipient and sender names, and the subject.
  static constexpr std::size_t kNameLength = 35;
  static constexpr std::size_t kSubjectLength = 71;

  std::uint16_t type = 2;
  std::uint16_t origNode = 0, destNode = 0, origNet = 0, destNet = 0;
  std::uint16_t attribute = 0, cost = 0;
  std::string dateTime;  // up to 19 characters

  static PackedMessageHeader Decode(suite::ByteView b);  // b holds kSize bytes
  suite::Bytes Encode() const;
};

// FTS-0001 attribute bits.
namespace attr {
inline constexpr std::uint16_t kPrivate = 1;
inline constexpr std::uint16_t kCrash = 2;
inline constexpr std::uint16_t kFileAttached = 16;
inline constexpr std::uint16_t kKillSent = 128;
inline constexpr std::uint16_t kLocal = 256;
inline constexpr std::uint16_t kFileRequest = 2048;
}  // namespace attr

// The product code and product data written into every packet made here.
inline constexpr std::uint8_t kProductCode = 0xFE;
inline constexpr std::uint32_t kProductData = 0x4F52494E;  // "NIRO" little-endian: a fixed marker

struct Tables;

// The header of a new packet from `own` to `destination` (the route's via
// address), dated `now`. The password is the SessionPassword of the first
// dialling entry of the destination, right-trimmed and cut to 8 bytes.
PacketHeader MakePacketHeader(suite::Runtime& rt, const Tables& tables, const FidoAddress& own,
                              const FidoAddress& destination, const std::tm& now);

// The date and time text of a packed message ("06 Nov 94  13:05:22") from a
// stored long date text ("Sun Nov 06, 1994 13:05:22"); a text shorter than 20
// characters (after trimming) is used as it is, cut to 19.
std::string PackedDateText(std::string_view longDateText);
// The same form for a broken-down time.
std::string PackedDateText(const std::tm& when);

}  // namespace fido
