// Text lines read from a file (or from bytes in memory) a block at a time, so
// that a file of any size is read in a fixed amount of memory. A line ends at
// a line feed; the line handed out keeps its line end as it stands in the
// file ("\r\n", "\n", or nothing on a last line without one), so that a copy
// of the lines is a copy of the bytes. A line longer than the reader's limit
// is handed out in pieces of the limit, each marked as cut.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "suite/disk.h"
#include "suite/status.h"

namespace suite {

class LineReader {
 public:
  static constexpr std::size_t kDefaultLimit = 64 * 1024;

  // Reads the file from its start; the reader does not own it.
  explicit LineReader(DiskFile& file, std::size_t limit = kDefaultLimit);
  // Reads the bytes, which must outlive the reader.
  explicit LineReader(std::string_view bytes, std::size_t limit = kDefaultLimit);

  // The next line with its line end; false at the end of the input or on a
  // read error (status() tells). The view is valid until the next call.
  bool Next(std::string_view& line);
  // Whether the line last handed out was a piece of a longer one (more of it follows).
  bool cut() const { return cut_; }
  // The bytes handed out so far.
  std::int64_t position() const { return handedOut_; }
  const Status& status() const { return status_; }

  // A line without its line end ("\r\n" or "\n"; a lone carriage return stays).
  static std::string_view WithoutLineEnd(std::string_view line);

 private:
  bool Fill();
  DiskFile* file_ = nullptr;
  std::string_view memory_;
  std::size_t limit_;
  std::string buffer_;
  std::size_t start_ = 0, end_ = 0;  // the bytes of buffer_ not yet handed out
  std::int64_t fileAt_ = 0;         // where the next read from the file starts
  std::int64_t handedOut_ = 0;
  bool atEnd_ = false;
  bool cut_ = false;
  Status status_;
};

}  // namespace suite
