// The words of the line: the result words that the waits and handshakes
// return in place of a received line, the modem's CONNECT result, and the
// session log's view of an EMSI_DAT packet. Pure text functions.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace suite {

// Result words. "Carrier Lost", "Time Out" and "Operator Cancelled" replace
// a received line; the others are outcomes of dials and handshakes.
inline constexpr std::string_view kSuccess = "Success";
inline constexpr std::string_view kUndecided = "Undecided";
inline constexpr std::string_view kTimeOut = "Time Out";
inline constexpr std::string_view kCarrierLost = "Carrier Lost";
inline constexpr std::string_view kOperatorCancelled = "Operator Cancelled";
inline constexpr std::string_view kNoConnection = "No Connection";
inline constexpr std::string_view kInvalidPassword = "Invalid Password";
inline constexpr std::string_view kResend = "Resend";

// The connect speed of a modem result. speedText becomes "ERROR" unless the
// result starts with "CONNECT": "CONNECT" alone is 300; otherwise the speed
// is the number in the five characters after "CONNECT" and one separator
// (14, as in "CONNECT 14.4", is 14400; no number is 0) and the speed text is
// everything after the separator. A result without CONNECT leaves speed as it is.
void ParseConnect(std::string_view result, std::string& speedText, std::int32_t& speed);

// A whole EMSI control sequence that ends a received line without a carriage
// return: "**EMSI_" and seven more characters (name and CRC), not EMSI_DAT.
bool IsEmsiSequence(std::string_view line);

// The line as the session log shows it: when it carries an EMSI_DAT packet,
// the password field (the third brace field of the data) is replaced by
// eight asterisks; a packet cut off inside the field is masked to its end.
// Any other line is returned as it is.
std::string MaskEmsiPassword(std::string_view line);

}  // namespace suite
