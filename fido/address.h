// FidoNet addresses: the text form zone:net/node[.point] and the numeric form
// (four signed 16-bit numbers, -1 for "any" in patterns), the conversions
// between them, and the sorted net/node list of SEEN-BY lines.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace fido {

struct FidoAddress {
  std::int16_t zone = 0;
  std::int16_t net = 0;
  std::int16_t node = 0;
  std::int16_t point = 0;

  // Each part read with AddressPart's rules; never fails.
  static FidoAddress Parse(std::string_view text);
  std::string Text() const;  // FormatAddress
  bool operator==(const FidoAddress&) const = default;
  // Pattern match: every -1 of the pattern matches any value.
  bool Matches(const FidoAddress& address) const;
};

std::string FormatAddress(std::int16_t zone, std::int16_t net, std::int16_t node, std::int16_t point);
// Part word "ZONE", "NET", "NODE" or "POINT" (any case); 0 for any other.
std::int16_t AddressPart(std::string_view text, std::string_view part);
// Addresses compare as right-trimmed texts.
bool SameAddress(std::string_view a, std::string_view b);
// The sorted two-dimensional net/node list of blank-separated addresses.
std::string NetNodeList(std::string_view list);

}  // namespace fido
