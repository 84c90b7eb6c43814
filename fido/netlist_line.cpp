/*
 * Converts between the two fixed-column forms of a nodelist line. WorkLine lays out a whole line
 * behind the zero-filled address from WorkAddress; NetlistLineOf later swaps that address for the
 * short text and keeps the other columns, so PhoneOfLine can cut the phone from the same place in
 * both.
 */
#include "fido/netlist_line.h"

#include "fido/address.h"
#include "suite/text.h"

namespace fido {

namespace {

// A five-digit field, or -1.
int FiveDigits(std::string_view text) {
  if (text.size() != 5) return -1;
  int n = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return -1;
    n = n * 10 + (c - '0');
  }
  // 40000 has five digits but gives -1, because NetlistLineOf casts the result to a 16-bit
  // integer.
  return n <= 32767 ? n : -1;
}

}  // namespace

std::string WorkAddress(std::int16_t zone, std::int16_t net, std::int16_t node) {
  return suite::ZeroPad(zone, 5) + ":" + suite::ZeroPad(net, 5) + "/" + suite::ZeroPad(node, 5);
}

std::string WorkLine(std::int16_t zone, std::int16_t net, std::int16_t node, std::string_view mark,
                     std::string_view name, std::string_view phone, std::string_view modemClass) {
  std::string line;
  line.reserve(kNetlistLineLength);
  line += WorkAddress(zone, net, node);
  line += ' ';
  line += suite::PadRight(mark, 2);
  line += ' ';
  line += suite::PadRight(name, static_cast<int>(kNetlistNameWidth));
  line += ' ';
  line += suite::PadRight(phone, static_cast<int>(kNetlistPhoneWidth));
  line += ' ';
  line += suite::PadRight(modemClass, static_cast<int>(kNetlistClassWidth));
  return line;
}

std::optional<std::string> NetlistLineOf(std::string_view workLine) {
  // The length test comes first, since the indexing and the cuts below reach up to offset 16.
  if (workLine.size() < kNetlistAddressWidth || workLine[5] != ':' || workLine[11] != '/') return std::nullopt;
  const int zone = FiveDigits(workLine.substr(0, 5));
  const int net = FiveDigits(workLine.substr(6, 5));
  const int node = FiveDigits(workLine.substr(12, 5));
  if (zone < 0 || net < 0 || node < 0) return std::nullopt;
  // Padding back to 17 keeps the copied rest, which starts with the blank of column 18, in its
  // columns.
  return suite::PadRight(FormatAddress(static_cast<std::int16_t>(zone), static_cast<std::int16_t>(net),
                                       static_cast<std::int16_t>(node), 0),
                         static_cast<int>(kNetlistAddressWidth)) +
         std::string(workLine.substr(kNetlistAddressWidth));
}

std::string PhoneOfLine(std::string_view line) {
  // Columns count from 1, so the cut starts at offset 53; a line ending inside the phone columns
  // yields the part it has.
  if (line.size() < kNetlistPhoneColumn) return {};
  return suite::RTrim(line.substr(kNetlistPhoneColumn - 1, kNetlistPhoneWidth));
}

}  // namespace fido
