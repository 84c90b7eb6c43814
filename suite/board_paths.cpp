/*
 * Both lookups join the directory that rt.paths holds at the moment of the call with the name, so
 * a path replaced later affects only later calls.
 */
#include "suite/board_paths.h"

#include "suite/runtime.h"

namespace suite {

namespace {
std::string InDirectory(const std::string& dir, std::string_view name) {
  return dir.empty() ? std::string(name) : dir + "\\" + std::string(name);
}
}  // namespace

std::string MainFile(const Runtime& rt, std::string_view name) { return InDirectory(rt.paths.Main(), name); }

std::string DataFile(const Runtime& rt, std::string_view name) { return InDirectory(rt.paths.Data(), name); }

}  // namespace suite
