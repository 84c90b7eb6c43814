// The nodelist benchmark's input: a nodelist and a nodediff to the next
// week's list (bench/nodelist_maker.h), from a fixed seed.
//
//   gen_nodelist DIR [LINES [DIFF_LINES]]
//
// writes DIR/NODELIST.002 (about LINES entries, default 40000), DIR/NODEDIFF.009
// (about DIFF_LINES lines, default 6000) and DIR/expected.009, the list the
// diff gives.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "bench/nodelist_maker.h"

namespace {
bool Write(const std::filesystem::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(out);
}
}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: gen_nodelist DIR [LINES [DIFF_LINES]]\n");
    return 2;
  }
  const std::filesystem::path dir = argv[1];
  const int lines = argc > 2 ? std::atoi(argv[2]) : 40000;
  const int diffLines = argc > 3 ? std::atoi(argv[3]) : 6000;
  std::filesystem::create_directories(dir);
  const nodelistmaker::Made m = nodelistmaker::Maker(2026).Make(lines, diffLines, 2, 9);
  if (!Write(dir / "NODELIST.002", m.oldList) || !Write(dir / "NODEDIFF.009", m.diff) ||
      !Write(dir / "expected.009", m.newList)) {
    std::fprintf(stderr, "gen_nodelist: cannot write into %s\n", dir.c_str());
    return 1;
  }
  std::printf("NODELIST.002 %zu bytes, NODEDIFF.009 %zu bytes\n", m.oldList.size(), m.diff.size());
  return 0;
}
