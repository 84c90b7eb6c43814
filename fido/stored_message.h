// The stored message of the front end: one message per "*.MSG" file in the
// network directory, a 190-byte header followed by the text (lines ended by
// CR, control lines led by byte 1, the whole ended by one NUL).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "suite/bytes.h"
#include "suite/record_fields.h"

namespace fido {

// StoredMessageHeader, 190 bytes, 16-bit little-endian integers. The zone
// and point words lie where the older form keeps two dates (176 to 183).
//   offset  width  field
//        0     36  sender name (text, then NUL bytes)
//       36     36  recipient name (text, then NUL bytes)
//       72     72  subject: a file attach's path, a file request's names
//      144     20  date and time text (NUL-ended, at most 19 characters)
//      164      2  times read
//      166      2  destination node
//      168      2  origin node
//      170      2  cost
//      172      2  origin net
//      174      2  destination net
//      176      2  destination zone
//      178      2  origin zone
//      180      2  destination point
//      182      2  origin point
//      184      2  reply to (message number)
//      186      2  attribute (the packed message's bits)
//      188      2  next reply (message number)
// Text fields hold the stored bytes, NULs included: Decode gives all of them
// and Encode cuts a longer text to the field and fills it up with NUL bytes.
struct StoredMessageHeader {
  static constexpr suite::RecordField kFromName{0, 36}, kToName{36, 36}, kSubject{72, 72}, kDateTime{144, 20},
      kTimesRead{164, 2}, kDestNode{166, 2}, kOrigNode{168, 2}, kCost{170, 2}, kOrigNet{172, 2}, kDestNet{174, 2},
      kDestZone{176, 2}, kOrigZone{178, 2}, kDestPoint{180, 2}, kOrigPoint{182, 2}, kReplyTo{184, 2},
      kAttribute{186, 2}, kNextReply{188, 2};
  static constexpr std::size_t kSize = 190;
  static constexpr suite::RecordField kFields[] = {kFromName, kToName,   kSubject,   kDateTime,  kTimesRead, kDestNode,
                                                   kOrigNode, kCost,     kOrigNet,   kDestNet,   kDestZone,  kOrigZone,
                                                   kDestPoint, kOrigPoint, kReplyTo, kAttribute, kNextReply};
  static_assert(suite::FieldsContiguous(kFields, kSize), "stored message fields must cover 190 bytes without gaps");

  std::string fromName;
  std::string toName;
  std::string subject;
  std::string dateTime;
  std::uint16_t timesRead = 0;
  std::uint16_t destNode = 0, origNode = 0;
  std::uint16_t cost = 0;
  std::uint16_t origNet = 0, destNet = 0;
  std::uint16_t destZone = 0, origZone = 0;
  std::uint16_t destPoint = 0, origPoint = 0;
  std::uint16_t replyTo = 0;
  std::uint16_t attribute = 0;
  std::uint16_t nextReply = 0;

  static StoredMessageHeader Decode(suite::ByteView record);  // record holds kSize bytes
  suite::Bytes Encode() const;
};

}  // namespace fido
