/*
 * Builds and reads the handshake texts without touching the line or any shared state. For sending,
 * EmsiDataPart lays out the fields and EmsiDataPacket adds the length and CRC around them. For
 * reading, KeptEmsiData cuts the data out of a received line, and the other readers search that
 * kept text for their own field. Missing fields come back empty and unterminated ones run to the
 * end of the text, so a damaged packet gives poorer values, not an error.
 */
#include "mailer/emsi_packet.h"

#include <fmt/format.h>

#include "suite/crc16.h"
#include "suite/text.h"

namespace mailer {
namespace {

// The width of four is only a minimum, so the mask is what keeps larger values to four digits: 420
// gives "01A4", and 65537 gives "0001".
std::string Hex4(unsigned value) { return fmt::format("{:04X}", value & 0xFFFFu); }

}  // namespace

std::string EmsiSequence(std::string_view name) {
  return "**" + std::string(name) + Hex4(suite::Crc16(name));
}

std::string EmsiDataPart(const EmsiDataFields& f) {
  const EmsiIdentity& id = f.identity;
  // The caller's link codes carry the extra "PUA"; the answering side sends the line format alone.
  const std::string_view links = f.role == EmsiRole::kCaller ? "8N1,PUA" : "8N1";
  return fmt::format("{{EMSI}}{{{}}}{{{}}}{{{}}}{{ZMO,ARC,XMA,FNC}}{{}}{{{}}}{{{}}}{{{}}}{{IDENT}}{{[{}][{}][{}][{}][{}][{}]}}",
                     f.addressList, f.password, links, f.mailerName, f.mailerVersion,
                     f.mailerSerial.substr(0, 8), id.systemName, id.city, id.sysopName, id.phone, id.speed,
                     id.flags);
}

std::string EmsiDataPacket(std::string_view dataPart) {
  const std::string body = "EMSI_DAT" + Hex4(static_cast<unsigned>(dataPart.size())) + std::string(dataPart);
  return "**" + body + Hex4(suite::Crc16(body));
}

std::optional<std::string> KeptEmsiData(std::string_view line) {
  const int at = suite::InStrNoCase(line, "**EMSI_DAT");
  if (at <= 0) return std::nullopt;
  // With two stray characters before the packet the match is at 3, and the data starts at index 2
  // + 10 + 4 = 16. The test for "{" below rejects a line that was cut short or lost some of its
  // digits.
  const std::size_t start = static_cast<std::size_t>(at - 1) + 10 + 4;
  if (start >= line.size() || line[start] != '{') return std::nullopt;
  return std::string(line.substr(start));
}

std::string RemoteAddressList(std::string_view keptData) {
  const std::size_t from = keptData.find("}{");
  if (from == std::string_view::npos) return {};
  const std::size_t to = keptData.find('}', from + 2);
  const std::string_view field =
      keptData.substr(from + 2, to == std::string_view::npos ? std::string_view::npos : to - from - 2);
  std::string list;
  list.reserve(field.size());
  for (std::size_t i = 0; i < field.size(); ++i) {
    const char c = field[i];
    // A point zero is no point: "2:250/7.0" is 2:250/7. A point that merely
    // starts with the digit 0 ("1:2/3.05") keeps its digits.
    if (c == '.' && i + 1 < field.size() && field[i + 1] == '0' &&
        (i + 2 >= field.size() || field[i + 2] < '0' || field[i + 2] > '9')) {
      // Steps over the dot; the loop's own increment then passes the zero.
      ++i;
      continue;
    }
    list += c == '@' ? ' ' : c;
  }
  return list;
}

std::string FirstAddress(std::string_view addressList) {
  // Without a blank, find gives npos and the whole text is returned; a list that starts with a
  // blank gives an empty address.
  return std::string(addressList.substr(0, addressList.find(' ')));
}

std::string RemotePassword(std::string_view keptData) {
  // "{EMSI}{addresses}{password}": the field after the second "}".
  std::size_t pos = 0;
  // In "{EMSI}{1:2/3}{ABC}" the first two closing braces are at 5 and 12, so the field opens at 13
  // and the password is the three characters from 14.
  for (int i = 0; i < 2; ++i) {
    pos = keptData.find('}', pos);
    if (pos == std::string_view::npos) return {};
    ++pos;
  }
  const std::size_t open = keptData.find('{', pos);
  if (open == std::string_view::npos) return {};
  const std::size_t close = keptData.find('}', open + 1);
  if (close == std::string_view::npos) return std::string(keptData.substr(open + 1));
  return std::string(keptData.substr(open + 1, close - open - 1));
}

std::string EmsiBraceField(std::string_view keptData, int n) {
  std::size_t open = keptData.find('{');
  // An n below 1 matches no field and gives an empty text, as does an n past the last one.
  for (int i = 1; open != std::string_view::npos; ++i) {
    const std::size_t close = keptData.find('}', open + 1);
    const std::size_t end = close == std::string_view::npos ? keptData.size() : close;
    if (i == n) return std::string(keptData.substr(open + 1, end - open - 1));
    if (close == std::string_view::npos) break;
    open = keptData.find('{', close + 1);
  }
  return {};
}

std::vector<std::string> EmsiIdentification(std::string_view keptData) {
  std::vector<std::string> items;
  const int at = suite::InStrNoCase(keptData, "{IDENT}{[");
  if (at <= 0) return items;
  // Skips the nine characters of "{IDENT}{[" to the first item's text.
  std::size_t pos = static_cast<std::size_t>(at - 1) + 9;
  while (items.size() < 6) {
    const std::size_t close = keptData.find(']', pos);
    items.emplace_back(keptData.substr(pos, close == std::string_view::npos ? std::string_view::npos : close - pos));
    // Another item follows only when "[" comes directly after "]". "[Home][Oslo]}" therefore gives
    // two items, and the CRC digits at the end of the kept data are not taken for one.
    if (close == std::string_view::npos || close + 1 >= keptData.size() || keptData[close + 1] != '[') break;
    pos = close + 2;
  }
  return items;
}

}  // namespace mailer
