// The compiled configuration tables of all Fido networks (NODUS.ZON, .ALI,
// .ROU, .DIA, .ECO in the data directory), their compiler, loaders and queries.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "fido/address.h"
#include "suite/bytes.h"
#include "suite/record_fields.h"

namespace suite {
struct Runtime;
}

namespace fido {

struct ZoneEntry {
  std::int16_t zone = 0;
  std::int16_t network = 0;
};

using AliasEntry = FidoAddress;

struct RouteEntry {
  FidoAddress via;
  FidoAddress pattern;          // -1 parts match anything
  std::string PacketName;       // the packet mail for this route goes into during a packing pass
};

// How the poll treats a system of the dialling list, and which handshake a
// call to it starts. The enumerators are the bytes of NODUS.DIA and of the
// NET file's dial lines; another byte is kept as it is, written back
// unchanged, and counts as none of them (a session type other than EMSI
// starts a TSYNCH session).
enum class CallMethod : char { Hold = 'H', Daily = 'L', Always = 'P' };
enum class SessionType : char { Emsi = 'E', Tsynch = '1', Binkp = 'B' };  // B: binkp over TCP, host[:port] as the number

struct DialEntry {
  FidoAddress address;
  std::string Phone;
  CallMethod Method = CallMethod::Hold;
  SessionType Session = SessionType::Emsi;
  std::string SessionPassword;
  std::string AreaFixPassword;
  std::string AllFixPassword;
  std::int32_t AccessFlags = 0;
};

// An area flag, the byte "Y" or "N" of the area list. The enumerators are
// the bytes: a byte that is neither (a damaged table) is kept as it is,
// written back unchanged, and counts as neither yes nor no.
enum class AreaFlag : char { No = 'N', Yes = 'Y' };

struct EchoAreaEntry {
  std::string AreaName;         // board message area (8)
  std::string AreaTag;          // FidoNet area tag (75)
  AreaFlag ModeFlag = AreaFlag::No;
  std::int16_t AreaNetwork = 0;
  AreaFlag GatewayFlag = AreaFlag::No;
  AreaFlag ForwardFlag = AreaFlag::No;
  AreaFlag PassThroughFlag = AreaFlag::No;
};

struct AreaFlags {
  AreaFlag ModeFlag = AreaFlag::No;
  AreaFlag GatewayFlag = AreaFlag::No;
  AreaFlag ForwardFlag = AreaFlag::No;
  AreaFlag PassThroughFlag = AreaFlag::No;
};

struct Tables {
  std::vector<ZoneEntry> ZoneTable;
  std::vector<AliasEntry> AliasTable;
  std::vector<RouteEntry> RouteTable;
  std::vector<DialEntry> DialTable;
  std::vector<EchoAreaEntry> EchoAreaTable;
};

// ------------------------------------------------------------------ files

// The table files, in the data directory.
inline constexpr std::string_view kZoneFile = "NODUS.ZON";
inline constexpr std::string_view kAliasFile = "NODUS.ALI";
inline constexpr std::string_view kRouteFile = "NODUS.ROU";
inline constexpr std::string_view kDialFile = "NODUS.DIA";
inline constexpr std::string_view kEchoAreaFile = "NODUS.ECO";
// Held while the tables are compiled, and while a run checks and loads them,
// so that no program reads a table that another one is writing.
inline constexpr std::string_view kTablesLockFile = "NODUS.LCK";

// A table written by a compile that has not put it in place yet: the table's
// name + "$". One left over says that a compile broke off.
std::string TableWorkFile(suite::Runtime& rt, std::string_view table);

// Record codecs. Text fields are blank-padded and cut to their width; the
// decoders right-trim them. Integers are little-endian and signed.

// NODUS.ZON, 4 bytes.
//   offset  width  field
//        0      2  zone
//        2      2  network number that serves the zone
struct ZoneRecord {
  static constexpr suite::RecordField kZone{0, 2}, kNetwork{2, 2};
  static constexpr std::size_t kLength = 4;
  static constexpr suite::RecordField kFields[] = {kZone, kNetwork};
  static_assert(suite::FieldsContiguous(kFields, kLength));
  static ZoneEntry Decode(suite::ByteView record);
  static suite::Bytes Encode(const ZoneEntry& entry);
};

// NODUS.ALI, 8 bytes.
//   offset  width  field
//        0      2  zone
//        2      2  net
//        4      2  node
//        6      2  point
struct AliasRecord {
  static constexpr suite::RecordField kZone{0, 2}, kNet{2, 2}, kNode{4, 2}, kPoint{6, 2};
  static constexpr std::size_t kLength = 8;
  static constexpr suite::RecordField kFields[] = {kZone, kNet, kNode, kPoint};
  static_assert(suite::FieldsContiguous(kFields, kLength));
  static AliasEntry Decode(suite::ByteView record);
  static suite::Bytes Encode(const AliasEntry& entry);
};

// NODUS.ROU, 28 bytes.
//   offset  width  field
//        0      8  via zone, net, node, point (2 each)
//        8      8  pattern zone, net, node, point (2 each; -1 = any)
//       16     12  zero bytes in the file (the packet name lives in memory only)
struct RouteRecord {
  static constexpr suite::RecordField kVia{0, 8}, kPattern{8, 8}, kUnused{16, 12};
  static constexpr std::size_t kLength = 28;
  static constexpr suite::RecordField kFields[] = {kVia, kPattern, kUnused};
  static_assert(suite::FieldsContiguous(kFields, kLength));
  // The packet name is left empty.
  static RouteEntry Decode(suite::ByteView record);
  static suite::Bytes Encode(const RouteEntry& entry);
};

// NODUS.DIA, 62 bytes.
//   offset  width  field
//        0      8  zone, net, node, point (2 each)
//        8     24  Phone
//       32      1  CallMethod: H, L or P
//       33      1  SessionType: E, 1 or B
//       34      8  SessionPassword
//       42      8  AreaFixPassword
//       50      8  AllFixPassword
//       58      4  AccessFlags (32-bit signed)
struct DialRecord {
  static constexpr suite::RecordField kAddress{0, 8}, kPhone{8, 24}, kCallMethod{32, 1}, kSessionType{33, 1},
      kSessionPassword{34, 8}, kAreaFixPassword{42, 8}, kAllFixPassword{50, 8}, kAccessFlags{58, 4};
  static constexpr std::size_t kLength = 62;
  static constexpr suite::RecordField kFields[] = {kAddress,         kPhone,          kCallMethod,
                                                   kSessionType,     kSessionPassword, kAreaFixPassword,
                                                   kAllFixPassword,  kAccessFlags};
  static_assert(suite::FieldsContiguous(kFields, kLength));
  static constexpr std::size_t kPhoneWidth = kPhone.width, kPasswordWidth = kSessionPassword.width;
  static DialEntry Decode(suite::ByteView record);
  static suite::Bytes Encode(const DialEntry& entry);
};

// NODUS.ECO, 89 bytes.
//   offset  width  field
//        0      8  AreaName
//        8     75  AreaTag
//       83      1  ModeFlag
//       84      2  AreaNetwork
//       86      1  GatewayFlag
//       87      1  ForwardFlag
//       88      1  PassThroughFlag
struct EchoAreaRecord {
  static constexpr suite::RecordField kAreaName{0, 8}, kAreaTag{8, 75}, kModeFlag{83, 1}, kAreaNetwork{84, 2},
      kGatewayFlag{86, 1}, kForwardFlag{87, 1}, kPassThroughFlag{88, 1};
  static constexpr std::size_t kLength = 89;
  static constexpr suite::RecordField kFields[] = {kAreaName,   kAreaTag,    kModeFlag,       kAreaNetwork,
                                                   kGatewayFlag, kForwardFlag, kPassThroughFlag};
  static_assert(suite::FieldsContiguous(kFields, kLength));
  static constexpr std::size_t kAreaNameWidth = kAreaName.width, kAreaTagWidth = kAreaTag.width;
  static EchoAreaEntry Decode(suite::ByteView record);
  static suite::Bytes Encode(const EchoAreaEntry& entry);
};

// The whole records of a fixed-length file. A partial last record is reported
// on the console and left out; a missing or empty file gives none.
std::vector<suite::Bytes> ReadRecords(suite::Runtime& rt, std::string_view name, std::size_t length);

// ---------------------------------------------------------------- loading

// Each loader replaces its table with the records of its file in the data
// directory (empty when the file is missing).
void LoadZoneTable(suite::Runtime& rt, Tables& tables);
void LoadEchoAreaTable(suite::Runtime& rt, Tables& tables);
void LoadAliasTable(suite::Runtime& rt, Tables& tables);
void LoadRouteTable(suite::Runtime& rt, Tables& tables);
void LoadDialTable(suite::Runtime& rt, Tables& tables);
// All five, in the order zone, EchoMail area, alias, route, dialling list.
void LoadTables(suite::Runtime& rt, Tables& tables);

// ---------------------------------------------------------------- queries

// The network of the first zone entry for zone (above 0); else the selected network.
std::int16_t NetworkForZone(suite::Runtime& rt, const Tables& tables, std::int16_t zone);
// Whether some zone entry has that zone.
bool ZoneKnown(const Tables& tables, std::int16_t zone);
// Whether the right-trimmed address is the text of one of the board's own addresses.
bool IsOwnAddress(const Tables& tables, std::string_view address);
// 1-based index into RouteTable of the first entry whose pattern matches the
// address (point, node, net, zone compared in that order); 0 when none.
int FindRoute(const Tables& tables, std::string_view address);
// Puts a direct route to the address (via = pattern = the address, packet
// name 12 blanks) in front of the routing table; FindRoute then answers 1.
void InsertDirectRoute(Tables& tables, std::string_view address);
// The board area of the first entry of the network whose tag equals the tag
// (case ignored); "DEADMAIL" when none.
std::string BoardAreaForTag(const Tables& tables, std::string_view tag, std::int16_t network);
// The tag of the first entry of the selected network whose board area equals
// the name (case ignored); "DEADMAIL" when none.
std::string FidoTagForArea(suite::Runtime& rt, const Tables& tables, std::string_view area);
// The four flags of the first entry (any network) whose area name equals the
// name exactly; false, and flags left as they were, when none does.
bool LookUpAreaFlags(const Tables& tables, std::string_view area, AreaFlags& flags);
// The first dialling entry whose address text equals the address; null when none.
DialEntry* FindDialEntry(Tables& tables, std::string_view address);
const DialEntry* FindDialEntry(const Tables& tables, std::string_view address);

}  // namespace fido
