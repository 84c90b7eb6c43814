// The compiled configuration tables of all Fido networks (NODUS.ZON, .ALI,
// .ROU, .DIA, .ECO in the data directory), their compiler, loaders and queries.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "fido/address.h"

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

struct DialEntry {
  FidoAddress address;
  std::string Phone;
  char CallMethod = 'H';        // 'H' hold, 'L' daily, 'P' always
  char SessionType = 'E';       // 'E' EMSI, '1' TSYNCH
  std::string SessionPassword;
  std::string AreaFixPassword;
  std::string AllFixPassword;
  std::int32_t AccessFlags = 0;
};

struct EchoAreaEntry {
  std::string AreaName;         // board message area (8)
  std::string AreaTag;          // FidoNet area tag (75)
  char ModeFlag = 'N';
  std::int16_t AreaNetwork = 0;
  char GatewayFlag = 'N';
  char ForwardFlag = 'N';
  char PassThroughFlag = 'N';
};

struct AreaFlags {
  char ModeFlag = 'N';
  char GatewayFlag = 'N';
  char ForwardFlag = 'N';
  char PassThroughFlag = 'N';
};

struct Tables {
  std::vector<ZoneEntry> ZoneTable;
  std::vector<AliasEntry> AliasTable;
  std::vector<RouteEntry> RouteTable;
  std::vector<DialEntry> DialTable;
  std::vector<EchoAreaEntry> EchoAreaTable;
};

// Queries over the tables. Addresses are compared as texts made by FormatAddress.
// The network serving a zone: the first zone entry's network, else the selected network.
std::int16_t NetworkForZone(const suite::Runtime& rt, const Tables& tables, std::int16_t zone);
bool ZoneKnown(const Tables& tables, std::int16_t zone);
bool IsOwnAddress(const Tables& tables, std::string_view address);
// 1-based index of the first route whose pattern matches the address; 0 when none.
int FindRoute(const Tables& tables, std::string_view address);
// A new first route straight to the address (via = pattern = the address).
void InsertDirectRoute(Tables& tables, std::string_view address);
// The board area of an EchoMail tag in a network; "DEADMAIL" when none.
std::string BoardAreaForTag(const Tables& tables, std::string_view tag, std::int16_t network);
// The tag of a board area in the selected network; "DEADMAIL" when none.
std::string FidoTagForArea(const suite::Runtime& rt, const Tables& tables, std::string_view area);
// The flags of the first entry of the area (any network); false (flags untouched) when none.
bool LookupAreaFlags(const Tables& tables, std::string_view area, AreaFlags& flags);
// The first dialling entry whose address text equals the address; nullptr when none.
const DialEntry* FindDialEntry(const Tables& tables, std::string_view address);

}  // namespace fido
