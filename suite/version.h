// The version of the gateway's programs, which the package carries too.
#pragma once

#include <string>
#include <string_view>

namespace suite {

inline constexpr const char* kProgramVersion = "7.00.05";

// The line a tool prints for --version.
inline std::string VersionLine(std::string_view program) {
  return std::string(program) + " (ORIN FidoNet gateway) " + kProgramVersion + "\n";
}

}  // namespace suite
