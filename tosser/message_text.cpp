#include "tosser/message_text.h"

#include "suite/text.h"

namespace tosser {

namespace {

constexpr char kSoftReturn = static_cast<char>(141);
constexpr std::size_t kWrapColumns = 80;

// Bytes of one line (or of a part of a long line) in the stored form: byte 1
// becomes byte 4, "0"; a carriage return, and a soft line end made hard,
// become CR LF.
void AppendStored(std::string& out, std::string_view line) {
  std::size_t from = 0;  // the first byte not appended yet
  for (std::size_t i = 0; i < line.size(); ++i) {
    const char c = line[i];
    // One test for the usual byte: every one of the three is below 32 or above 127.
    if (static_cast<unsigned char>(c) - 32U < 96U) continue;
    if (c != '\x01' && c != '\r' && c != kSoftReturn) continue;
    out.append(line.substr(from, i - from));
    out += c == '\x01' ? kHiddenMark : std::string_view("\r\n");
    from = i + 1;
  }
  out.append(line.substr(from));
}

// Soft line ends made hard.
void HardenReturns(std::string& line) {
  for (char& c : line)
    if (c == kSoftReturn) c = '\r';
}

bool StartsWithSeenBy(std::string_view line) { return line.substr(0, 9) == "SEEN-BY: "; }

class Converter {
 public:
  Converter(std::string text, bool ended, const ReadPiece& read, ControlLines& controls, const SeeLine& see,
            const WriteStored& write)
      : rest_(std::move(text)), ended_(ended), read_(read), controls_(controls), see_(see), write_(write) {}

  void Run() {
    for (;;) {
      if (Rest().empty()) {
        if (ended_ || !More()) break;
        continue;
      }
      if (dropLineFeed_) {
        dropLineFeed_ = false;
        if (Rest().front() == '\n') {
          Consume(1);
          continue;
        }
      }
      if (controls_.pastTear ? TakeLineAfterTear() : TakeLineBeforeTear()) dropLineFeed_ = true;
    }
    if (inLongLine_) write_("\r\n");
  }

 private:
  bool More() {
    if (ended_) return false;
    rest_.erase(0, at_);
    at_ = 0;
    if (!read_(rest_)) ended_ = true;
    return !ended_;
  }

  // What is left of the text: the bytes of rest_ from at_ on (lines are
  // taken from the front by moving at_, not by moving the bytes after them).
  std::string_view Rest() const { return std::string_view(rest_).substr(at_); }
  void Consume(std::size_t n) { at_ += n; }

  // Before the tear line: a line ends at a carriage return within the first
  // kTextPiece bytes; a longer run without one is cut at the last blank of
  // its first 80 columns (or after 80 bytes); the text's last line gets its
  // line end added. True when a line was taken.
  bool TakeLineBeforeTear() {
    const std::string_view rest = Rest();
    const std::size_t window = rest.size() < kTextPiece ? rest.size() : kTextPiece;
    const std::size_t cr = rest.substr(0, window).find('\r');
    // The line stays where it is in rest_ (Consume only moves past it).
    std::string_view line;
    if (cr != std::string_view::npos) {
      line = rest.substr(0, cr);
      Consume(cr + 1);
    } else if (rest.size() > kTextPiece) {
      const std::size_t blank = rest.substr(0, kWrapColumns).rfind(' ');
      if (blank != std::string_view::npos) {
        line = rest.substr(0, blank);
        Consume(blank + 1);
      } else {
        line = rest.substr(0, kWrapColumns);
        Consume(kWrapColumns);
      }
    } else if (ended_) {
      line = rest;
      Consume(rest.size());
    } else {
      More();
      return false;
    }
    // A line shows at most as many columns as it has bytes: a short one is
    // stored as it is (its soft line ends made hard on the way).
    if (line.size() <= kWrapColumns) {
      WriteLine(line, true);
      return true;
    }
    std::string& wrapped = line_;
    wrapped.assign(line);
    HardenReturns(wrapped);
    if (suite::DisplayLength(wrapped) > static_cast<int>(kWrapColumns)) suite::WrapAt80(wrapped);
    WriteLine(wrapped, true);
    return true;
  }

  // After the tear line lines are cut at carriage returns only. A line
  // without a carriage return in its first kTextPiece bytes is written in
  // parts of kTextPiece bytes, so that memory stays bounded; the parts, and
  // so the first part that the control line watch sees, depend on the text
  // alone, never on how it was cut into pieces.
  bool TakeLineAfterTear() {
    const std::string_view rest = Rest();
    const std::size_t window = rest.size() < kTextPiece ? rest.size() : kTextPiece;
    const std::size_t cr = rest.substr(0, window).find('\r');
    std::string_view part;  // in rest_, as a line before the tear line
    bool complete = true;
    if (cr != std::string_view::npos) {
      part = rest.substr(0, cr);
      Consume(cr + 1);
    } else if (rest.size() > kTextPiece) {
      part = rest.substr(0, kTextPiece);
      Consume(kTextPiece);
      complete = false;
    } else if (ended_) {
      part = rest;
      Consume(rest.size());
    } else {
      More();
      return false;
    }
    if (inLongLine_) {
      stored_.clear();
      AppendStored(stored_, part);
      if (complete) stored_ += "\r\n";
      write_(stored_);
    } else {
      WriteLine(part, complete);
    }
    inLongLine_ = !complete;
    return complete;
  }

  // Steps 3 to 5 for the start of a line: stored bytes, SEEN-BY hidden, seen
  // by the control line watch, written with its line end when complete.
  void WriteLine(std::string_view line, bool complete) {
    stored_.clear();
    if (StartsWithSeenBy(line)) stored_ += kHiddenMark;
    AppendStored(stored_, line);
    see_(stored_);
    controls_.See(stored_);
    if (complete) stored_ += "\r\n";
    write_(stored_);
  }

  std::string rest_;
  std::size_t at_ = 0;
  std::string line_;  // a long line, made hard and wrapped
  bool ended_;
  const ReadPiece& read_;
  ControlLines& controls_;
  const SeeLine& see_;
  const WriteStored& write_;
  std::string stored_;
  bool dropLineFeed_ = false;
  bool inLongLine_ = false;
};

}  // namespace

void ConvertText(std::string text, bool ended, const ReadPiece& read, ControlLines& controls, const SeeLine& see,
                 const WriteStored& write) {
  Converter(std::move(text), ended, read, controls, see, write).Run();
}

bool FindAreaTag(std::string_view text, std::string& tag) {
  for (std::size_t from = 0;;) {
    const int at = suite::InStrNoCase(text.substr(from), "AREA:");
    if (at == 0) return false;
    const std::size_t i = from + static_cast<std::size_t>(at) - 1;
    if (i == 0 || text[i - 1] == '\0' || text[i - 1] == '\x01' || text[i - 1] == '\r') {
      const std::string_view after = text.substr(i + 5);
      if (!after.empty() && after.front() == ' ') return false;
      tag = suite::RTrim(after.substr(0, after.find('\r')));
      return true;
    }
    from = i + 1;
  }
}

}  // namespace tosser
