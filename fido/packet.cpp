// Packet files: the codecs of the packet header and the packed-message header,
// the header of a new packet, and the date text of a packed message.

#include "fido/packet.h"

#include <algorithm>

#include "fido/tables.h"
#include "suite/dates.h"
#include "suite/runtime.h"
#include "suite/text.h"

namespace fido {

namespace {

// Packet header offsets (layout in packet.h).
constexpr std::size_t kOrigNode = 0, kDestNode = 2, kYear = 4, kMonth = 6, kDay = 8, kHour = 10, kMinute = 12,
                      kSecond = 14, kBaud = 16, kPacketType = 18, kOrigNet = 20, kDestNet = 22, kProduct = 24,
                      kRevMajor = 25, kPassword = 26, kPasswordWidth = 8, kOrigZoneQ = 34, kDestZoneQ = 36,
                      kAuxNet = 38, kCapValid = 40, kProductHigh = 42, kRevMinor = 43, kCapWord = 44,
                      kOrigZone = 46, kDestZone = 48, kOrigPoint = 50, kDestPoint = 52, kProductDataAt = 54,
                      kProductDataWidth = 4;
// The last field has to end where the header ends, 54 + 4 = 58, because Encode allocates exactly
// kSize bytes and has no room for anything beyond them.
static_assert(kProductDataAt + kProductDataWidth == PacketHeader::kSize);
static_assert(kPassword + kPasswordWidth == kOrigZoneQ);

// Type 2.2 header offsets (layout in packet.h) where they differ from the
// above; nodes, packet type, nets, product, password, zones at 34 and 36 and
// product data lie where they lie in type 2.
constexpr std::size_t k22OrigPoint = 4, k22DestPoint = 6, k22Reserved = 8, k22ReservedWidth = 8, k22SubVersion = 16,
                      k22OrigDomain = 38, k22DestDomain = 46, k22DomainWidth = 8;
// The reserved bytes run up to the sub-version, 8 + 8 = 16, and that word takes the place of the
// baud rate in type 2. IsType22 relies on this overlap to tell the layouts apart.
static_assert(k22Reserved + k22ReservedWidth == k22SubVersion && k22SubVersion == kBaud);
// The two domains cover offsets 38 to 53, where type 2 keeps the auxiliary net, the capability
// words, the second zone pair and the points. A type 2.2 header therefore has to give its zones
// and points from other offsets.
static_assert(k22OrigDomain == kAuxNet && k22DestDomain + k22DomainWidth == kProductDataAt);
constexpr std::uint16_t kSubVersion22 = 2;

// A type 2+ header: the capability word has bit 0 and its byte-swapped copy.
bool SaysTwoPlus(suite::ByteView b) {
  // A capability word of 0x0001 at offset 44 needs 0x0100 at offset 40. Bit 0 is tested as well
  // because a plain header with zeros in both places would otherwise match: 0 is its own swapped
  // copy.
  const std::uint16_t cap = suite::LoadU16(b, kCapWord);
  const auto swapped = static_cast<std::uint16_t>((cap >> 8) | (cap << 8));
  return (cap & 1) != 0 && suite::LoadU16(b, kCapValid) == swapped;
}

// Both layouts carry packet type 2, so the word at offset 16 decides. A type 2+ header whose baud
// word happens to be 2 passes the first two tests, and the capability check then keeps it in the
// first layout.
bool IsType22(suite::ByteView b) {
  return suite::LoadU16(b, kPacketType) == 2 && suite::LoadU16(b, k22SubVersion) == kSubVersion22 && !SaysTwoPlus(b);
}

// Packed-message header offsets.
constexpr std::size_t kMsgType = 0, kMsgOrigNode = 2, kMsgDestNode = 4, kMsgOrigNet = 6, kMsgDestNet = 8,
                      kMsgAttribute = 10, kMsgCost = 12, kMsgDateTime = 14, kMsgDateTimeWidth = 20;
// 14 + 20 = 34: the date field closes the header, and the recipient's name follows directly.
static_assert(kMsgDateTime + kMsgDateTimeWidth == PackedMessageHeader::kSize);

// Text of a fixed NUL-padded field: the bytes up to the first NUL.
std::string NulText(suite::ByteView b, std::size_t at, std::size_t width) {
  // A field filled to its full width has no NUL, and then all `width` bytes are text, so an 8-byte
  // password comes back whole. The caller must make sure that `at + width` lies within `b`, as
  // nothing here checks it.
  std::string s;
  for (std::size_t i = 0; i < width; ++i) {
    const char c = static_cast<char>(b[at + i]);
    if (c == '\0') break;
    s += c;
  }
  return s;
}

std::string TwoDigits(int n) {
  // The second addition and remainder bring a negative value into 0 to 99, since % keeps the sign
  // in C++: -1 gives 99. A full year loses its century, so 1994 gives "94" and 2005 gives "05".
  n = ((n % 100) + 100) % 100;
  return std::string{static_cast<char>('0' + n / 10), static_cast<char>('0' + n % 10)};
}

// BASIC's MID$: characters from 1-based `start`, at most `count`, clamped to the text.
std::string Mid(std::string_view text, std::size_t start, std::size_t count) {
  // The test comes before substr, which throws when its start lies behind the end of the text; a
  // start of 0 would wrap round to a huge offset. A count that reaches too far is cut by substr
  // itself.
  if (start < 1 || start > text.size()) return {};
  return std::string(text.substr(start - 1, count));
}

}  // namespace

// Reads the shared fields first and then lets IsType22 choose how the remaining bytes are
// understood. Nothing is rejected here: a packet type other than 2 is decoded in the first layout,
// and the caller has to check it.
PacketHeader PacketHeader::Decode(suite::ByteView b) {
  using suite::LoadU16;
  using suite::LoadU8;
  PacketHeader h;
  // The fields both layouts keep in the same place.
  h.origNode = LoadU16(b, kOrigNode);
  h.destNode = LoadU16(b, kDestNode);
  h.packetType = LoadU16(b, kPacketType);
  h.origNet = LoadU16(b, kOrigNet);
  h.destNet = LoadU16(b, kDestNet);
  h.productCode = LoadU8(b, kProduct);
  h.revisionMajor = LoadU8(b, kRevMajor);
  h.password = NulText(b, kPassword, kPasswordWidth);
  h.productData = suite::LoadU32(b, kProductDataAt);
  // The early return keeps domain characters from being taken for capability words, zones or
  // points. Date, baud and the other fields of type 2 keep their initial values.
  if (IsType22(b)) {
    h.layout = PacketLayout::Type22;
    h.origPoint = LoadU16(b, k22OrigPoint);
    h.destPoint = LoadU16(b, k22DestPoint);
    // One stored zone fills both members, so code that uses either of them works for both layouts.
    h.origZone = h.origZoneQ = LoadU16(b, kOrigZoneQ);
    h.destZone = h.destZoneQ = LoadU16(b, kDestZoneQ);
    h.origDomain = NulText(b, k22OrigDomain, k22DomainWidth);
    h.destDomain = NulText(b, k22DestDomain, k22DomainWidth);
    return h;
  }
  // From here on the words at 34 and 36 and those at 46 and 48 are kept apart, even when they
  // differ, so that Encode can put back each value as it was found.
  h.year = LoadU16(b, kYear);
  h.month = LoadU16(b, kMonth);
  h.day = LoadU16(b, kDay);
  h.hour = LoadU16(b, kHour);
  h.minute = LoadU16(b, kMinute);
  h.second = LoadU16(b, kSecond);
  h.baud = LoadU16(b, kBaud);
  h.origZoneQ = LoadU16(b, kOrigZoneQ);
  h.destZoneQ = LoadU16(b, kDestZoneQ);
  h.auxNet = LoadU16(b, kAuxNet);
  h.capValid = LoadU16(b, kCapValid);
  h.productCodeHigh = LoadU8(b, kProductHigh);
  h.revisionMinor = LoadU8(b, kRevMinor);
  h.capWord = LoadU16(b, kCapWord);
  h.origZone = LoadU16(b, kOrigZone);
  h.destZone = LoadU16(b, kDestZone);
  h.origPoint = LoadU16(b, kOrigPoint);
  h.destPoint = LoadU16(b, kDestPoint);
  return h;
}

// Mirrors Decode, but goes by the `layout` member instead of detecting it again. A header that was
// read as type 2.2 must keep that member, or its points and domains would be written in the wrong
// layout.
suite::Bytes PacketHeader::Encode() const {
  using suite::StoreU16;
  using suite::StoreU8;
  suite::Bytes out(kSize);
  suite::ByteSpan b(out);
  // The fields both layouts keep in the same place.
  StoreU16(b, kOrigNode, origNode);
  StoreU16(b, kDestNode, destNode);
  StoreU16(b, kPacketType, packetType);
  StoreU16(b, kOrigNet, origNet);
  StoreU16(b, kDestNet, destNet);
  StoreU8(b, kProduct, productCode);
  StoreU8(b, kRevMajor, revisionMajor);
  suite::StoreText(b, kPassword, kPasswordWidth, password, '\0');
  suite::StoreU32(b, kProductDataAt, productData);
  if (layout == PacketLayout::Type22) {
    // The zones that the readers use (a repair changes those) at 34 and 36;
    // the reserved bytes stay 0.
    StoreU16(b, k22OrigPoint, origPoint);
    StoreU16(b, k22DestPoint, destPoint);
    // Without this word at offset 16 a later Decode would read the header as type 2. The `baud`
    // member is ignored in this layout.
    StoreU16(b, k22SubVersion, kSubVersion22);
    StoreU16(b, kOrigZoneQ, origZone);
    StoreU16(b, kDestZoneQ, destZone);
    suite::StoreText(b, k22OrigDomain, k22DomainWidth, origDomain, '\0');
    suite::StoreText(b, k22DestDomain, k22DomainWidth, destDomain, '\0');
    return out;
  }
  StoreU16(b, kYear, year);
  StoreU16(b, kMonth, month);
  StoreU16(b, kDay, day);
  StoreU16(b, kHour, hour);
  StoreU16(b, kMinute, minute);
  StoreU16(b, kSecond, second);
  StoreU16(b, kBaud, baud);
  // The zone copies are written from their own members. Code that changes only origZone or
  // destZone leaves the words at 34 and 36 as they were.
  StoreU16(b, kOrigZoneQ, origZoneQ);
  StoreU16(b, kDestZoneQ, destZoneQ);
  StoreU16(b, kAuxNet, auxNet);
  StoreU16(b, kCapValid, capValid);
  StoreU8(b, kProductHigh, productCodeHigh);
  StoreU8(b, kRevMinor, revisionMinor);
  StoreU16(b, kCapWord, capWord);
  StoreU16(b, kOrigZone, origZone);
  StoreU16(b, kDestZone, destZone);
  StoreU16(b, kOrigPoint, origPoint);
  StoreU16(b, kDestPoint, destPoint);
  return out;
}

// Addresses use signed words while the header keeps unsigned ones. The casts keep the bits, so
// 65535 in the file becomes -1 here, and SetOrigin turns -1 back into 65535.
FidoAddress PacketHeader::Origin() const {
  return {static_cast<std::int16_t>(origZone), static_cast<std::int16_t>(origNet), static_cast<std::int16_t>(origNode),
          static_cast<std::int16_t>(origPoint)};
}

FidoAddress PacketHeader::Destination() const {
  return {static_cast<std::int16_t>(destZone), static_cast<std::int16_t>(destNet), static_cast<std::int16_t>(destNode),
          static_cast<std::int16_t>(destPoint)};
}

// A type 2+ header also gives "2", as only the layout and the packet type word are looked at.
std::string PacketHeader::TypeText() const {
  return layout == PacketLayout::Type22 ? std::string("2.2") : std::to_string(packetType);
}

// Sets both zone members together, so the pair at 34 and 46 agrees whichever one a receiving
// program reads.
void PacketHeader::SetOrigin(const FidoAddress& a) {
  origZone = origZoneQ = static_cast<std::uint16_t>(a.zone);
  origNet = static_cast<std::uint16_t>(a.net);
  origNode = static_cast<std::uint16_t>(a.node);
  origPoint = static_cast<std::uint16_t>(a.point);
}

void PacketHeader::SetDestination(const FidoAddress& a) {
  destZone = destZoneQ = static_cast<std::uint16_t>(a.zone);
  destNet = static_cast<std::uint16_t>(a.net);
  destNode = static_cast<std::uint16_t>(a.node);
  destPoint = static_cast<std::uint16_t>(a.point);
}

// tm_year counts from 1900, so 94 becomes 1994. tm_mon already runs from 0 to 11 as the header
// wants it: November stays 10.
void PacketHeader::SetDate(const std::tm& t) {
  year = static_cast<std::uint16_t>(t.tm_year + 1900);
  month = static_cast<std::uint16_t>(t.tm_mon);
  day = static_cast<std::uint16_t>(t.tm_mday);
  hour = static_cast<std::uint16_t>(t.tm_hour);
  minute = static_cast<std::uint16_t>(t.tm_min);
  second = static_cast<std::uint16_t>(t.tm_sec);
}

PackedMessageHeader PackedMessageHeader::Decode(suite::ByteView b) {
  using suite::LoadU16;
  PackedMessageHeader h;
  h.type = LoadU16(b, kMsgType);
  h.origNode = LoadU16(b, kMsgOrigNode);
  h.destNode = LoadU16(b, kMsgDestNode);
  h.origNet = LoadU16(b, kMsgOrigNet);
  h.destNet = LoadU16(b, kMsgDestNet);
  h.attribute = LoadU16(b, kMsgAttribute);
  h.cost = LoadU16(b, kMsgCost);
  // A date field without a NUL gives 20 characters here; Encode would write back only the first 19
  // of them.
  h.dateTime = NulText(b, kMsgDateTime, kMsgDateTimeWidth);
  return h;
}

suite::Bytes PackedMessageHeader::Encode() const {
  using suite::StoreU16;
  suite::Bytes out(kSize);
  suite::ByteSpan b(out);
  StoreU16(b, kMsgType, type);
  StoreU16(b, kMsgOrigNode, origNode);
  StoreU16(b, kMsgDestNode, destNode);
  StoreU16(b, kMsgOrigNet, origNet);
  StoreU16(b, kMsgDestNet, destNet);
  StoreU16(b, kMsgAttribute, attribute);
  StoreU16(b, kMsgCost, cost);
  // At most 19 characters, so the field always ends with a NUL.
  const std::string_view text = std::string_view(dateTime).substr(0, std::min<std::size_t>(dateTime.size(), 19));
  suite::StoreText(b, kMsgDateTime, kMsgDateTimeWidth, text, '\0');
  return out;
}

// Starts from the default members, so the result has the first layout. The password stays empty
// when the destination has no dialling entry.
PacketHeader MakePacketHeader(suite::Runtime& /*rt*/, const Tables& tables, const FidoAddress& own,
                              const FidoAddress& destination, const std::tm& now) {
  PacketHeader h;
  h.SetOrigin(own);
  h.SetDestination(destination);
  h.SetDate(now);
  // A baud word of 0 also keeps IsType22 from matching when this header is read back, since that
  // test wants a 2 at this offset.
  h.baud = 0;
  h.packetType = 2;
  h.productCode = kProductCode;
  h.revisionMajor = 1;
  if (const DialEntry* dial = FindDialEntry(tables, destination.Text())) {
    const std::string pw = suite::RTrim(dial->SessionPassword);
    // The password field is 8 bytes wide, so a longer session password counts only up to its
    // eighth character.
    h.password = pw.substr(0, std::min<std::size_t>(pw.size(), 8));
  }
  h.auxNet = 0;
  // With both capability words 0, bit 0 is clear and SaysTwoPlus answers false: the packet is
  // presented as plain type 2.
  h.capValid = 0;
  h.productCodeHigh = 0;
  h.revisionMinor = 0;
  h.capWord = 0;
  h.productData = kProductData;
  return h;
}

std::string PackedDateText(std::string_view longDateText) {
  const std::string text = suite::RTrim(longDateText);
  // Under 20 characters the fixed columns below cannot be relied on. A text already in packed
  // form, such as "06 Nov 94  13:05:22", has 19 characters and passes through unchanged.
  if (text.size() < 20) return text.substr(0, std::min<std::size_t>(text.size(), 19));
  // "Sun Nov 06, 1994 13:05:22": day 9-10, month 5-7, year 15-16, time 18-25.
  return Mid(text, 9, 2) + " " + Mid(text, 5, 3) + " " + Mid(text, 15, 2) + "  " + Mid(text, 18, 8);
}

std::string PackedDateText(const std::tm& when) {
  // tm_mon counts from 0 and MonthName is given a number from 1, hence the + 1. The two blanks
  // before the time belong to the form and match the other overload.
  return TwoDigits(when.tm_mday) + " " + suite::MonthName(when.tm_mon + 1) + " " + TwoDigits(when.tm_year + 1900) +
         "  " + TwoDigits(when.tm_hour) + ":" + TwoDigits(when.tm_min) + ":" + TwoDigits(when.tm_sec);
}

}  // namespace fido
