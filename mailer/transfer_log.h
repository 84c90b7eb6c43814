// The transfer log: one line per file that the transfer program sent or
// received, appended to the file named by DSZLOG. The transfer program
// writes it and the wrap-up reads it; this is the one form of its lines:
//
//   code bytes speed "bps" cps "cps" errors "errors" n n path
//   z  46532 33600 bps 3300 cps 0 errors 0 1024 C:\ORIN\NETMAIL\0000FFFF.PKT
//
// Codes: "z", "h", "S" a file sent; "Z", "H", "R" a file received. Fields
// are separated by one or more blanks.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace mailer {

struct TransferLogLine {
  char code = ' ';
  std::int64_t bytes = 0;
  std::int64_t speed = 0;
  std::int64_t cps = 0;
  std::int64_t errors = 0;
  std::string path;
};

bool IsSentCode(char code);
bool IsReceivedCode(char code);

// The fields of a line; a field that is missing reads as 0 or empty.
// Nothing for an empty line.
std::optional<TransferLogLine> ParseTransferLogLine(std::string_view line);
// The line for a file (without its line end).
std::string TransferLogLineText(const TransferLogLine& line);

}  // namespace mailer
