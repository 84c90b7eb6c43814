// The FidoNet control lines of a tossed message (MSGID, REPLY, INTL, FMPT,
// TOPT, the tear line and the origin line) and what they decide: the message
// and reply ids, and the true origin and destination addresses.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "suite/msgbase.h"

namespace tosser {

struct Tosser;

// The byte pair that hides a line of stored text: byte 4, "0".
using suite::kHiddenMark;

// What a message's control lines said, collected while its text is written.
// Each value is the text after the keyword up to the line end, right-trimmed;
// the first line of each kind counts.
struct ControlLines {
  bool hasMsgid = false, hasReply = false, hasIntl = false, hasFmpt = false, hasTopt = false;
  std::string msgid, reply, intl, fmpt, topt;
  // The last tear line and the origin lines after it, each ended by CR LF.
  std::string tearText;
  // A tear line or an origin line has been seen: the rest of the text is
  // cut at carriage returns only and no longer wrapped.
  bool pastTear = false;

  // Notes one converted line of stored text (hidden lines begin with byte 4,
  // "0"); text after a carriage return inside the line is not looked at.
  void See(std::string_view line);
};

bool IsTearLine(std::string_view line);    // "---" then a blank or the line end
bool IsOriginLine(std::string_view line);  // " * Origin: ..."

// The serial of a MSGID or REPLY value ("address serial"): when a blank
// follows the address and the serial is 1 to 8 hexadecimal digits, true and
// its value (32 bits).
bool SerialOf(std::string_view value, std::int32_t& serial);

// The address of a MSGID or REPLY value: the text after "#" when there is
// one, "@" read as a blank, up to the first blank.
std::string ControlAddress(std::string_view value);

// The first text of the form digits ":" digits "/" digits, optionally "."
// digits, after " * Origin: " on an origin line of the text; empty when none.
std::string OriginAddress(std::string_view tearText);

// The control lines of a piece of packet text (lines ended by carriage
// returns, control lines marked by byte 1), as NetMail resolves its
// addresses before its text is written. Unless the text `ended` with the
// piece, a last line without its carriage return is cut off by the piece
// and not read: its address would be cut as well.
ControlLines ControlLinesOfPiece(std::string_view piece, bool ended);

// Takes the message id from a MSGID line and the reply id and reply system
// from a REPLY line; other lines change nothing.
void ApplyIdLine(Tosser& tosser, suite::MessageHeader& header, std::string_view line);

// Resolves the from and to addresses and networks from the control lines,
// the tear line and the origin line. The to address of EchoMail stays
// "{EchoMail}".
void ResolveAddresses(Tosser& tosser, suite::MessageHeader& header, const ControlLines& lines);

}  // namespace tosser
