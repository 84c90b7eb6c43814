// Whether a file a remote system asked for lies inside a directory we serve:
// both names are resolved the way the host layer resolves them, symbolic
// links followed, and the file's real path must be below the directory's.
// A link from inside a file area to a file outside it does not count.
#pragma once

#include <string_view>

namespace suite {

struct Runtime;

// False when either cannot be resolved. A name with wildcards is judged by
// its directory part (each file it matches is judged when it is opened).
bool LiesInside(Runtime& rt, std::string_view dosFile, std::string_view dosDirectory);

}  // namespace suite
