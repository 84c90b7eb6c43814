// Files of the tests: whole files read and written, and the entries of a
// queue file read back with the board's own queue reader.
#pragma once

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "suite/bytes.h"
#include "suite/msgbase.h"
#include "support/board.h"

namespace orintest {

// The file's bytes; empty when it is missing.
inline std::string ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Writes (replaces) a file with the bytes; its directory must exist.
inline void WriteFile(const std::filesystem::path& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// The entries of queue-file bytes, up to the end or the first damage; the
// reader's error (empty when none) goes to *error when asked for. `name`
// is the file name the reader's messages use.
inline std::vector<suite::QueueEntry> QueueEntries(std::string_view bytes, std::string name,
                                                   std::string* error = nullptr) {
  suite::QueueReader reader(suite::ToBytes(bytes), std::move(name));
  std::vector<suite::QueueEntry> entries;
  while (auto e = reader.Next()) entries.push_back(std::move(*e));
  if (error != nullptr) *error = reader.error();
  return entries;
}

// The entries of a queue file of the board (none when it is missing).
inline std::vector<suite::QueueEntry> ReadQueue(const Board& board, std::string_view relative,
                                                std::string* error = nullptr) {
  return QueueEntries(board.Read(relative), std::string(relative), error);
}

}  // namespace orintest
