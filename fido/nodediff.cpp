#include "fido/nodediff.h"

#include "fido/nodelist.h"
#include "suite/crc16.h"

namespace fido {

namespace {

constexpr std::size_t kLongestFirstLine = 4096;

// A whole line with its line end, at most `cap` bytes of it (more sets
// tooLong); false at the end.
bool RawLine(suite::LineReader& in, std::string& raw, bool& tooLong, std::size_t cap) {
  raw.clear();
  tooLong = false;
  std::string_view piece;
  if (!in.Next(piece)) return false;
  for (;;) {
    const std::size_t room = cap - raw.size();
    if (piece.size() > room) tooLong = true;
    raw.append(piece.substr(0, room));
    if (!in.cut() || !in.Next(piece)) break;
  }
  return true;
}

// The same without its line end.
bool WholeLine(suite::LineReader& in, std::string& line, bool& tooLong, std::size_t cap = kLongestFirstLine) {
  if (!RawLine(in, line, tooLong, cap + 2)) return false;
  if (!tooLong) line.resize(suite::LineReader::WithoutLineEnd(line).size());
  if (line.size() > cap) tooLong = true;
  return true;
}

// Whether a line (without its line end) is nothing: empty, blanks, or an end-of-file mark.
bool Blank(std::string_view line) {
  for (const char c : line)
    if (c != ' ' && c != '\x1a' && c != '\r') return false;
  return true;
}

// The count after a command letter: digits (blanks around them allowed);
// -1 for anything else.
std::int64_t Count(std::string_view rest) {
  std::size_t i = 0;
  while (i < rest.size() && rest[i] == ' ') ++i;
  const std::size_t start = i;
  std::int64_t n = 0;
  while (i < rest.size() && rest[i] >= '0' && rest[i] <= '9') {
    if (i - start >= 12) return -1;
    n = n * 10 + (rest[i] - '0');
    ++i;
  }
  if (i == start) return -1;
  for (; i < rest.size(); ++i)
    if (rest[i] != ' ' && rest[i] != '\r') return -1;
  return n;
}

std::string Shown(std::string_view line) {
  std::string s(line.substr(0, 40));
  for (char& c : s)
    if (static_cast<unsigned char>(c) < 32) c = '?';
  return s;
}

class Applier {
 public:
  explicit Applier(const std::function<void(std::string_view)>& out) : out_(out) {}

  // One whole line, with its line end, to the new list.
  void EmitLine(std::string_view bytes) {
    Emit(bytes);
    inHeader_ = false;
  }
  // Copies one whole line (all its pieces) from `in` to the new list; false at the end of `in`.
  bool CopyLine(suite::LineReader& in) {
    std::string_view piece;
    if (!in.Next(piece)) return false;
    for (;;) {
      Emit(piece);
      if (!in.cut() || !in.Next(piece)) break;
    }
    inHeader_ = false;
    return true;
  }
  // Skips one whole line of `in`; false at the end.
  bool SkipLine(suite::LineReader& in) {
    std::string_view piece;
    if (!in.Next(piece)) return false;
    while (in.cut() && in.Next(piece)) {
    }
    return true;
  }

  NodediffResult result;

 private:
  void Emit(std::string_view bytes) {
    if (inHeader_) {
      result.newHeader.append(bytes.substr(0, kLongestFirstLine - result.newHeader.size()));
    } else {
      result.crc = suite::Crc16(bytes, result.crc);
    }
    out_(bytes);
    wroteAny_ = true;
  }

 public:
  bool wroteAny() const { return wroteAny_; }

 private:
  const std::function<void(std::string_view)>& out_;
  bool inHeader_ = true;
  bool wroteAny_ = false;
};

NodediffResult Refused(NodediffResult r, std::string why) {
  r.applied = false;
  r.why = std::move(why);
  return r;
}

}  // namespace

NodediffResult ApplyNodediff(suite::LineReader& oldList, suite::LineReader& diff,
                             const std::function<void(std::string_view)>& out, const NodediffWatch& watch) {
  Applier a(out);
  std::string diffFirst, oldFirst, command;
  bool diffLong = false, oldLong = false, commandLong = false;
  if (!WholeLine(diff, diffFirst, diffLong)) return Refused(a.result, "it is empty");
  // The old list's first line is compared, then kept (with its line end)
  // for the first command that consumes a line of the old list.
  std::string oldFirstBytes;
  if (!RawLine(oldList, oldFirstBytes, oldLong, kLongestFirstLine + 2))
    return Refused(a.result, "the old list is empty");
  oldFirst = suite::LineReader::WithoutLineEnd(oldFirstBytes);
  if (diffLong || oldLong || oldFirst.size() > kLongestFirstLine || diffFirst != oldFirst)
    return Refused(a.result, "its first line is not the first line of the old list");
  bool oldFirstPending = true;
  const auto oldLine = [&](bool copy) -> bool {
    if (oldFirstPending) {
      oldFirstPending = false;
      if (copy) a.EmitLine(oldFirstBytes);
      return true;
    }
    return copy ? a.CopyLine(oldList) : a.SkipLine(oldList);
  };

  while (WholeLine(diff, command, commandLong, 256)) {
    if (command.empty() || command[0] == ';' || Blank(command)) continue;
    if (watch.command) watch.command(command);
    const char letter = command[0];
    const std::int64_t count = Count(std::string_view(command).substr(1));
    if ((letter != 'A' && letter != 'C' && letter != 'D') || commandLong)
      return Refused(a.result, "the line \"" + Shown(command) + "\" is no command");
    if (count < 0) return Refused(a.result, "the command \"" + Shown(command) + "\" has no count");
    for (std::int64_t i = 0; i < count; ++i) {
      if (letter == 'A') {
        if (!a.CopyLine(diff)) return Refused(a.result, "it ends inside the lines of \"" + Shown(command) + "\"");
        ++a.result.added;
      } else if (!oldLine(letter == 'C')) {
        return Refused(a.result, "\"" + Shown(command) + "\" runs past the end of the old list");
      } else {
        ++(letter == 'C' ? a.result.copied : a.result.deleted);
      }
    }
    if (watch.progress) watch.progress(oldList.position());
  }
  if (!diff.status().ok()) return Refused(a.result, diff.status().message());
  if (oldFirstPending) return Refused(a.result, "lines of the old list are left over at its end");
  std::string rest;
  bool restLong = false;
  while (WholeLine(oldList, rest, restLong, 256))
    if (!Blank(rest)) return Refused(a.result, "lines of the old list are left over at its end");
  if (!oldList.status().ok()) return Refused(a.result, oldList.status().message());
  if (!a.wroteAny()) return Refused(a.result, "it makes an empty list");
  const NodelistHeader header = ReadNodelistHeader(a.result.newHeader);
  if (header.checkValue && *header.checkValue != a.result.crc)
    return Refused(a.result, "the new list's check value is " + std::to_string(*header.checkValue) +
                                 ", its lines give " + std::to_string(a.result.crc));
  a.result.newHeader = std::string(suite::LineReader::WithoutLineEnd(a.result.newHeader));
  a.result.applied = true;
  return a.result;
}

}  // namespace fido
