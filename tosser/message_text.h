// The text of a packed message turned into the board's stored form, line by
// line, in a fixed amount of memory: lines cut at carriage returns (and, until
// the tear line, at 80 columns), soft line ends made hard, control lines
// hidden, lines ended by CR LF.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

#include "tosser/control_lines.h"

namespace tosser {

// Pieces of packet text are read up to this size.
inline constexpr std::size_t kTextPiece = 1024;

// Reads the next piece of the text (at most kTextPiece bytes, cut at the
// text's NUL) and appends it to `text`; false when the text has ended (then
// nothing was appended).
using ReadPiece = std::function<bool(std::string& text)>;
// Takes the stored bytes, in order.
using WriteStored = std::function<void(std::string_view bytes)>;
// Is shown every line as stored (hidden lines begin with byte 4, "0"),
// before its bytes are written; a line after the tear line that is longer
// than kTextPiece bytes only with its first kTextPiece bytes.
using SeeLine = std::function<void(std::string_view line)>;

// Converts a message text. `text` is what has been read of it so far and
// `ended` whether its NUL has been met; `controls` collects the control lines
// and tells whether the tear line has been passed.
void ConvertText(std::string text, bool ended, const ReadPiece& read, ControlLines& controls, const SeeLine& see,
                 const WriteStored& write);

// Where EchoMail's "AREA:" tag is found: at the start of the text or right
// after a NUL, a byte 1 or a carriage return, with no blank after the colon.
// True and the tag (up to the carriage return, right-trimmed) for EchoMail.
bool FindAreaTag(std::string_view text, std::string& tag);

}  // namespace tosser
