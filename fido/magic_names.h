// Magic names: short names under which other systems request a file without
// knowing its file name. NODUS.MAG in the data directory holds one line per
// name, "name path", each ended by CR LF; registering a name again moves it,
// with its new path, to the end, so that a name occurs on one line only.
#pragma once

#include <string>
#include <string_view>

#include "suite/runtime.h"
#include "suite/status.h"

namespace fido {

inline constexpr std::string_view kMagicNameFile = "NODUS.MAG";

// Records that name now stands for path. The list is replaced whole, under a
// lock, so that two programs registering at once lose neither name.
suite::Status RegisterMagicName(suite::Runtime& rt, std::string_view name, std::string_view path);

// The path of a magic name as a request reads the list: every line upper-cased
// and trimmed, the last line whose text before its first blank equals the
// (upper-case) name wins; "Not Found" when none does.
std::string MagicNamePath(suite::Runtime& rt, std::string_view name);

}  // namespace fido
