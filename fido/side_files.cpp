#include "fido/side_files.h"

#include <array>

#include "suite/text.h"

namespace fido {

bool IsSideFileName(std::string_view name) {
  const std::size_t dot = name.rfind('.');
  if (dot == std::string_view::npos) return false;
  const std::string extension = suite::Upper(name.substr(dot + 1));
  static constexpr std::array<std::string_view, 7> kExact = {"LST", "IMM", "REQ", "BSY", "CSY", "HLD", "TRY"};
  for (const std::string_view e : kExact)
    if (extension == e) return true;
  // flow files (FLO, CLO, DLO, HLO, ILO) and packets of waiting mail (OUT, CUT, DUT, HUT)
  return extension.size() == 3 && (extension.ends_with("LO") || extension.ends_with("UT"));
}

}  // namespace fido
