// The lines of the board's own nodelist: the NETLIST file ("NETLIST." +
// network in the data directory) that the telephone lookup reads, and the
// per-net work files the nodelist analysis splits the list into. Both are 78
// columns:
//
//   columns  width  content
//   1-17     17     work file: zone ":" net "/" node, each 5 digits with
//                   leading zeros (00002:00250/00001); NETLIST: the address
//                   text (2:250/1) blank-filled to 17
//   18       1      blank
//   19-20    2      "ZC", "RC", "NC" or two blanks
//   21       1      blank
//   22-52    31     system name, blank-filled or cut
//   53       1      blank
//   54-71    18     phone number as in the nodelist, blank-filled or cut
//   72       1      blank
//   73-78    6      modem class, blank-filled
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace fido {

inline constexpr std::size_t kNetlistAddressWidth = 17;
inline constexpr std::size_t kNetlistMarkColumn = 19;
inline constexpr std::size_t kNetlistNameColumn = 22;
inline constexpr std::size_t kNetlistNameWidth = 31;
inline constexpr std::size_t kNetlistPhoneColumn = 54;
inline constexpr std::size_t kNetlistPhoneWidth = 18;
inline constexpr std::size_t kNetlistClassColumn = 73;
inline constexpr std::size_t kNetlistClassWidth = 6;
inline constexpr std::size_t kNetlistLineLength = 78;
static_assert(kNetlistMarkColumn == kNetlistAddressWidth + 2);
static_assert(kNetlistNameColumn == kNetlistMarkColumn + 3);
static_assert(kNetlistPhoneColumn == kNetlistNameColumn + kNetlistNameWidth + 1);
static_assert(kNetlistClassColumn == kNetlistPhoneColumn + kNetlistPhoneWidth + 1);
static_assert(kNetlistLineLength == kNetlistClassColumn + kNetlistClassWidth - 1);

// The zero-filled address of a work line (columns 1-17).
std::string WorkAddress(std::int16_t zone, std::int16_t net, std::int16_t node);
// A work line (without line end).
std::string WorkLine(std::int16_t zone, std::int16_t net, std::int16_t node, std::string_view mark,
                     std::string_view name, std::string_view phone, std::string_view modemClass);
// The same line with the address text in columns 1-17 (as NETLIST holds it);
// nothing when the first 17 columns are no zero-filled address.
std::optional<std::string> NetlistLineOf(std::string_view workLine);
// The phone number of a NETLIST or work line (columns 54-71, right-trimmed;
// empty when the line is shorter).
std::string PhoneOfLine(std::string_view line);

}  // namespace fido
