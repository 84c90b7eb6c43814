#include "suite/serial_words.h"

#include <algorithm>

#include "suite/text.h"

namespace suite {

void ParseConnect(std::string_view result, std::string& speedText, std::int32_t& speed) {
  speedText = "ERROR";
  if (result.substr(0, 7) != "CONNECT") return;
  if (result == "CONNECT") {
    speed = 300;
    speedText = "300";
    return;
  }
  const std::string_view after = result.size() > 8 ? result.substr(8) : std::string_view();
  // The whole number: today's modems and bridges report six digits
  // ("CONNECT 115200"), which five characters would cut to a tenth.
  speed = static_cast<std::int32_t>(std::clamp<std::int64_t>(LeadingNumber(after), 0, 2147483647));
  if (speed == 14) speed = 14400;
  speedText = std::string(after);
}

bool IsEmsiSequence(std::string_view line) {
  return line.size() == 14 && line.starts_with("**EMSI_") && !line.starts_with("**EMSI_DAT");
}

std::string MaskEmsiPassword(std::string_view line) {
  std::string out(line);
  const int at = InStrNoCase(line, "**EMSI_DAT");
  if (at <= 0) return out;
  // "{EMSI}{addresses}{password}{...": the field after the second "}" behind
  // "**EMSI_DAT" and its four length digits, where the data is read from.
  std::size_t pos = std::min(out.size(), static_cast<std::size_t>(at - 1) + 14);
  for (int i = 0; i < 2; ++i) {
    pos = out.find('}', pos);
    if (pos == std::string::npos) return out;
    ++pos;
  }
  const std::size_t open = out.find('{', pos);
  if (open == std::string::npos) return out;
  std::size_t close = out.find('}', open + 1);
  if (close == std::string::npos) close = out.size();
  out.replace(open + 1, close - open - 1, "********");
  return out;
}

}  // namespace suite
