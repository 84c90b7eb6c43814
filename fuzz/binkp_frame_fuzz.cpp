// Fuzz target: any bytes as what a binkp partner sends, cut into frames by
// the frame reader the session uses, in pieces of a size the first byte
// chooses (the rest are the stream).
//
// Besides the sanitizers' checks: the reader always offers room for at least
// one byte while it is drained between reads; the frames it gives are the
// same whatever the pieces (against the whole stream given at once); a data
// frame carries at most the largest frame's bytes, a command frame's text is
// shorter than that; nothing follows a bad frame; the frames account for no
// more bytes than were sent. The arguments of every command frame, read as
// file arguments, give back the same values when written and read again,
// with a size of at least 0 and an offset of at least -1; a file name
// escaped and unescaped is the name.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "mailer/binkp_frame.h"

namespace {

namespace binkp = mailer::binkp;

[[noreturn]] void Broken(const std::string& what) {
  std::fprintf(stderr, "binkp frame reading broke a promise: %s\n", what.c_str());
  std::abort();
}

struct Seen {
  bool command = false;
  std::uint8_t id = 0;
  std::string bytes;  // the argument text or the data
  bool operator==(const Seen&) const = default;
};

struct Outcome {
  std::vector<Seen> frames;
  bool bad = false;
};

Outcome Read(const std::uint8_t* data, std::size_t size, std::size_t piece) {
  Outcome out;
  binkp::FrameReader reader;
  std::size_t at = 0, counted = 0;
  while (at < size) {
    const suite::ByteSpan room = reader.Room();
    if (room.empty()) Broken("no room offered while the reader is drained");
    const std::size_t n = std::min({piece, room.size(), size - at});
    std::memcpy(room.data(), data + at, n);
    reader.Filled(n);
    at += n;
    while (auto frame = reader.Next()) {
      if (out.bad) Broken("a frame after a bad frame");
      Seen s{.command = frame->command, .id = frame->id};
      if (frame->command) {
        if (frame->args.size() >= binkp::kMaxFrame) Broken("command text as long as a whole frame");
        s.bytes = frame->args;
        counted += binkp::kHeaderSize + 1 + frame->args.size();
      } else {
        if (frame->data.size() > binkp::kMaxFrame) Broken("data frame longer than the largest frame");
        s.bytes.assign(reinterpret_cast<const char*>(frame->data.data()), frame->data.size());
        counted += binkp::kHeaderSize + frame->data.size();
      }
      out.frames.push_back(std::move(s));
    }
    if (reader.bad()) out.bad = true;
  }
  if (counted > size) Broken("frames account for more bytes than were sent");
  return out;
}

void CheckArguments(const std::string& args) {
  for (const bool withOffset : {true, false}) {
    const auto parsed = binkp::ParseFileArgs(args, withOffset);
    if (!parsed) continue;
    if (parsed->size < 0) Broken("a size below 0");
    if (withOffset && parsed->offset < -1) Broken("an offset below -1");
    const auto again = binkp::ParseFileArgs(binkp::FileArgsText(*parsed, withOffset), withOffset);
    if (!again) Broken("written file arguments do not read back: " + args);
    if (again->name != parsed->name || again->size != parsed->size || again->time != parsed->time ||
        (withOffset && again->offset != parsed->offset))
      Broken("file arguments change when written and read again: " + args);
  }
  if (binkp::UnescapeName(binkp::EscapeName(args)) != args) Broken("a name escaped and unescaped changes");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::size_t piece = 1 + data[0] % 64;
  ++data;
  --size;
  const Outcome whole = Read(data, size, size == 0 ? 1 : size);
  const Outcome pieces = Read(data, size, piece);
  if (whole.frames != pieces.frames || whole.bad != pieces.bad) Broken("the frames depend on how the bytes came");
  for (const Seen& s : whole.frames)
    if (s.command) CheckArguments(s.bytes);
  return 0;
}
