/*
 * Reduces a name to its last component, or yields nothing when that part is unusable.
 */
#include "suite/foreign_name.h"

namespace suite {

std::optional<std::string> BareForeignName(std::string_view name) {
  const std::size_t cut = name.find_last_of("/\\:");
  const std::string_view bare = cut == std::string_view::npos ? name : name.substr(cut + 1);
  if (bare.empty() || bare.front() == '-') return std::nullopt;
  if (bare.find_first_not_of('.') == std::string_view::npos) return std::nullopt;
  for (const char c : bare) {
    // Where char is signed, bytes above 127 would otherwise compare below 32 and be refused.
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 32 || byte == 127) return std::nullopt;
  }
  return std::string(bare);
}

}  // namespace suite
