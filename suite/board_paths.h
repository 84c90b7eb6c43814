// The board's files by directory: a directory of the system path record +
// "\" + the name. While the record names no such directory (a program before
// its start-up, a tool), the name alone stands for the current directory,
// never for the root.
#pragma once

#include <string>
#include <string_view>

namespace suite {

struct Runtime;

// A file in the board's main directory.
std::string MainFile(const Runtime& rt, std::string_view name);
// A file in the board's data directory.
std::string DataFile(const Runtime& rt, std::string_view name);

}  // namespace suite
