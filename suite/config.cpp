#include "suite/config.h"

#include <algorithm>

#include "suite/runtime.h"
#include "suite/text.h"

namespace suite {

std::string SystemPaths::Dir(Index i) const { return PathNoSlash(dirs[static_cast<std::size_t>(i)]); }

SystemPaths SystemPaths::Decode(ByteView record) {
  Bytes full(kRecordLength);
  std::copy_n(record.begin(), std::min(record.size(), kRecordLength), full.begin());
  SystemPaths p;
  for (std::size_t i = 0; i < 9; ++i) p.dirs[i] = LoadText(full, i * kFieldWidth, kFieldWidth);
  return p;
}

Bytes SystemPaths::Encode() const {
  Bytes out(kRecordLength);
  for (std::size_t i = 0; i < 9; ++i) StoreText(out, i * kFieldWidth, kFieldWidth, dirs[i]);
  return out;
}

void SystemStartUp(Runtime&) {}

}  // namespace suite
