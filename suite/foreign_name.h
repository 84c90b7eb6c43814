// Names that came from another system: bundle members, received files, TIC
// "File" values, attach and request names. Before any of them reaches the
// host layer (which reads "\" and "/" as separators and "C:" as a drive) it
// is made a bare name of one directory entry, or refused.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace suite {

// The bare name a name from another system stands for: the part after its
// last "/", "\" or ":" (the DOS archivers' own reading of a member stored
// with a path or a drive). Nothing when that part cannot be a safe name:
// empty, only dots ("." and ".." among them), starting with "-", or holding a
// control character (below 32, or 127).
std::optional<std::string> BareForeignName(std::string_view name);

}  // namespace suite
