/*
 * Turns both names into canonical host paths, which works only for names that exist, and compares
 * them piece by piece.
 */
#include "suite/inside.h"

#include <filesystem>
#include <system_error>

#include "suite/host.h"
#include "suite/runtime.h"

namespace suite {

bool LiesInside(Runtime& rt, std::string_view dosFile, std::string_view dosDirectory) {
  std::error_code ec;
  const bool wildcard = HasWildcard(DosNamePart(dosFile));
  const HostPath fileHost = rt.host.Resolve(wildcard ? DosDirectoryPart(dosFile) : dosFile);
  const std::filesystem::path file = std::filesystem::canonical(fileHost, ec);
  if (ec) return false;
  const std::filesystem::path dir = std::filesystem::canonical(rt.host.Resolve(dosDirectory), ec);
  if (ec) return false;
  if (wildcard) return file == dir;
  // Whole path components are compared, so /files is no parent of /files2/a; the file needs at
  // least one component left over.
  const auto [d, f] = std::mismatch(dir.begin(), dir.end(), file.begin(), file.end());
  return d == dir.end() && f != file.end();
}

}  // namespace suite
