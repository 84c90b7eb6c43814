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

}  // namespace fido
