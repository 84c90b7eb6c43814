// The board's EchoMail gateway configuration: the message area database
// (DATABASE.CFG), the per-network area lists (DBNETCFG.N), the area groups
// (DBGROUP.CFG) and the subscriber files, and what the compiled EchoMail
// area list is built from them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "fido/tables.h"
#include "suite/bytes.h"
#include "suite/disk.h"
#include "suite/record_fields.h"

namespace suite {
struct Runtime;
class OpenedFile;
}  // namespace suite

namespace fido {

inline constexpr std::string_view kAreaDatabaseFile = "DATABASE.CFG";  // main directory
inline constexpr std::string_view kAreaGroupFile = "DBGROUP.CFG";      // main directory

// "DBNETCFG." + network, in the data directory.
std::string GatewayFileName(suite::Runtime& rt, std::int16_t network);

// DATABASE.CFG, 131 bytes, one record per board area. Unnamed fields are the
// board's; they are kept as read and written as given.
//   offset  width  field
//        0      8  area name
//        8     32  area directory (file areas)
//       40     32  area list text
//       72      2  value72
//       74      1  marker (255 in areas the gateway created)
//       75      2  pass-through (1: the board does not keep the area)
//       77      2  value77
//       79      2  value79
//       81      2  value81
//       83      4  access flags (32-bit)
//       87      2  value87
//       89      2  value89
//       91     12  six 16-bit values
//      103     28  tail text
struct AreaRecord {
  static constexpr suite::RecordField kName{0, 8}, kDirectory{8, 32}, kListText{40, 32}, kValue72{72, 2},
      kMarker{74, 1}, kPassThrough{75, 2}, kValue77{77, 2}, kValue79{79, 2}, kValue81{81, 2}, kAccessFlags{83, 4},
      kValue87{87, 2}, kValue89{89, 2}, kValues91{91, 12}, kTail{103, 28};
  static constexpr std::size_t kLength = 131;
  static constexpr suite::RecordField kFields[] = {kName,    kDirectory, kListText,    kValue72, kMarker,
                                                   kPassThrough, kValue77, kValue79,    kValue81, kAccessFlags,
                                                   kValue87, kValue89,   kValues91,    kTail};
  static_assert(suite::FieldsContiguous(kFields, kLength));
  static constexpr std::size_t kNameWidth = kName.width, kDirectoryWidth = kDirectory.width,
                               kListTextWidth = kListText.width;

  std::string name;
  std::string directory;
  std::string listText;
  std::int16_t value72 = 0;
  std::uint8_t marker = 0;
  std::int16_t passThrough = 0;
  std::int16_t value77 = 0;
  std::int16_t value79 = 0;
  std::int16_t value81 = 0;
  std::int32_t accessFlags = 0;
  std::int16_t value87 = 0;
  std::int16_t value89 = 0;
  std::int16_t values91[6] = {0, 0, 0, 0, 0, 0};
  std::string tail;

  // A record as the gateway writes it for an area it creates: empty
  // directory, the tag in 29 columns and the kind ("D/M" or "P/T"), marker
  // 255, pass-through 1, values 255, 255 and 1 where the board expects them.
  static AreaRecord GatewayArea(std::string_view name, std::string_view tag, std::string_view kind);

  static AreaRecord Decode(suite::ByteView record);
  suite::Bytes Encode() const;
};

// DBNETCFG.N of a Fido network (any type but 1 and 2), 92 bytes.
//   offset  width  field
//        0      8  board area name
//        8     80  link text: the area tag, then the linked addresses
//       88      4  validation (32-bit; 1: gated messages held for validation)
struct GatewayRecord {
  static constexpr suite::RecordField kName{0, 8}, kLinkText{8, 80}, kValidation{88, 4};
  static constexpr std::size_t kLength = 92;
  static constexpr suite::RecordField kFields[] = {kName, kLinkText, kValidation};
  static_assert(suite::FieldsContiguous(kFields, kLength));
  static constexpr std::size_t kNameWidth = kName.width, kLinkTextWidth = kLinkText.width;

  std::string name;
  std::string linkText;
  std::int32_t validation = 0;

  static GatewayRecord Decode(suite::ByteView record);
  suite::Bytes Encode() const;
};

// DBNETCFG.N of the board's own network types 1 and 2, 16 bytes.
//   offset  width  field
//        0      8  board area name
//        8      8  the board's (kept as read)
struct NativeGatewayRecord {
  static constexpr suite::RecordField kName{0, 8}, kRest{8, 8};
  static constexpr std::size_t kLength = 16;
  static constexpr suite::RecordField kFields[] = {kName, kRest};
  static_assert(suite::FieldsContiguous(kFields, kLength));

  std::string name;
  suite::Bytes rest = suite::Bytes(kRest.width);

  static NativeGatewayRecord Decode(suite::ByteView record);
  suite::Bytes Encode() const;
};

// The record length of the DBNETCFG file of a network of that type.
std::size_t GatewayRecordLength(std::int16_t netType);

// DBGROUP.CFG, 128 bytes.
//   offset  width  field
//        0      1  type: M EchoMail, F files
//        1      1  marker (255 in the gateway's group)
//        2     65  title
//       67      2  (empty)
//       69      8  four 16-bit values
//       77     51  (empty)
struct AreaGroupRecord {
  static constexpr suite::RecordField kType{0, 1}, kMarker{1, 1}, kTitle{2, 65}, kGap{67, 2}, kValues{69, 8},
      kTail{77, 51};
  static constexpr std::size_t kLength = 128;
  static constexpr suite::RecordField kFields[] = {kType, kMarker, kTitle, kGap, kValues, kTail};
  static_assert(suite::FieldsContiguous(kFields, kLength));
  static constexpr std::size_t kTitleWidth = kTitle.width;

  char type = 'M';
  std::uint8_t marker = 0;
  std::string title;
  std::int16_t values[4] = {0, 0, 0, 0};

  // The gateway's group of pass-through areas: "Pass Through Fido EchoMail
  // Areas", marker 255, values 1, 0, 1, 0.
  static AreaGroupRecord GatewayGroup(char type);

  static AreaGroupRecord Decode(suite::ByteView record);
  suite::Bytes Encode() const;
};

// The EchoMail area entry of one DBNETCFG record of a Fido network (gateway
// and pass-through flags "N").
EchoAreaEntry AreaEntryFromGateway(const GatewayRecord& record, std::int16_t network);

// Appends one area list entry per record of the network's DBNETCFG file to
// the open area list file (records of EchoAreaRecord::kLength).
void BuildAreaEntries(suite::Runtime& rt, std::int16_t network, suite::OpenedFile& areaList);

// Sets the pass-through and gateway flags in the open area list file from
// DATABASE.CFG and every DBNETCFG file; deletes DBNETCFG files of networks
// above the number of networks.
void BuildGatewayConfiguration(suite::Runtime& rt, suite::OpenedFile& areaList);

// The right-trimmed directory of the first DATABASE.CFG record with that name
// (case and trailing blanks ignored); empty when none.
std::string AreaDirectory(suite::Runtime& rt, std::string_view area);

// The last answer of AreaLinks, kept so that the messages of one area do not
// read its subscriber file again; and the answers for other areas, each with
// the identity, size and last-write time of the file it was read from.
//
// A caller that starts looks (NewLook: the tosser, at each batch) has each
// file checked for a change once per look: a change by another program is
// seen from the next look on. Without looks, every answer for another area
// checks the file.
struct AreaLinksMemory {
  bool valid = false;
  std::string area;
  std::int16_t network = 0;
  std::string links;
  struct Read {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::int64_t size = 0;
    std::int64_t modified = 0;
    std::string links;
    std::uint64_t checkedIn = 0;  // the look that last found the file unchanged
  };
  std::map<std::pair<std::string, std::int16_t>, Read> files;
  // Where each area's subscriber file was found, so that a file that is still
  // there is not looked for again (a name that no longer stands for a file is).
  std::map<std::string, suite::HostPath, std::less<>> found;
  std::uint64_t look = 0;  // 0: no looks, every answer checks
  void NewLook() { ++look; }
  void Clear() { *this = AreaLinksMemory{}; }
};

// The links of the area in the network: from the subscriber file (message
// directory, area + ".NET"), the first line starting with the network number
// and "=": its value after the first blank, right-trimmed. Empty when there is
// no file, no such line or no blank in the value. A second call for the same
// area and network answers from memory. For another area the file is read
// again only when it changed: a file of the same identity, size and
// last-write time gives the same links, so the answer is the one a new
// reading would give.
std::string AreaLinks(suite::Runtime& rt, AreaLinksMemory& memory, std::string_view area, std::int16_t network);

// subscriber file name: message directory + "\" + area + ".NET".
std::string SubscriberFileName(suite::Runtime& rt, std::string_view area);

}  // namespace fido
