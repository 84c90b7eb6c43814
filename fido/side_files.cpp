/*
 * Sorts file names by their extension into those that steer the outbound and the rest, and builds
 * the names of such files. The refusal test rests on the general one and lets requests through.
 */
#include "fido/side_files.h"

#include <array>
#include <cstdio>

#include "fido/outbound_names.h"
#include "suite/text.h"

namespace fido {

bool IsSideFileName(std::string_view name) {
  const std::size_t dot = name.rfind('.');
  if (dot == std::string_view::npos) return false;
  const std::string extension = suite::Upper(name.substr(dot + 1));
  static constexpr std::array<std::string_view, 8> kExact = {"LST", "IMM", "REQ", "BSY", "CSY", "HLD", "TRY", "MSG"};
  // The length test keeps longer extensions out: "HELLO" ends with "LO" too, but is no flow file.
  for (const std::string_view e : kExact)
    if (extension == e) return true;
  // flow files (FLO, CLO, DLO, HLO, ILO) and packets of waiting mail (OUT, CUT, DUT, HUT)
  return extension.size() == 3 && (extension.ends_with("LO") || extension.ends_with("UT"));
}

bool RefusedFromOtherSystems(std::string_view name) {
  return IsSideFileName(name) && !suite::Upper(name).ends_with(".REQ");
}

std::string AttachListName(std::string_view packetName) { return PacketBaseName(packetName) + ".LST"; }

std::string ImmediateMarkerName(std::string_view packetName) { return PacketBaseName(packetName) + ".IMM"; }

std::string RequestFileName(std::int16_t net, std::int16_t node) {
  char buf[16];
  // The casts keep a negative number at four digits: -1 gives FFFF, where a sign-extended int
  // would print eight.
  std::snprintf(buf, sizeof buf, "%04X%04X.REQ", static_cast<std::uint16_t>(net), static_cast<std::uint16_t>(node));
  return buf;
}

}  // namespace fido
