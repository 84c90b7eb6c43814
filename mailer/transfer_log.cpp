/*
 * Turns a line of the transfer program's log into a TransferLogLine and back. The parser cuts the
 * line into views of the caller's text and finds the later fields by the unit words between them,
 * each search starting where the last one ended, so column widths do not matter. Only the path is
 * copied out.
 */
#include "mailer/transfer_log.h"

#include <fmt/format.h>

#include <vector>

namespace mailer {
namespace {

std::vector<std::string_view> Words(std::string_view text) {
  std::vector<std::string_view> words;
  std::size_t at = 0;
  while (at < text.size()) {
    while (at < text.size() && (text[at] == ' ' || text[at] == '\t')) ++at;
    const std::size_t start = at;
    while (at < text.size() && text[at] != ' ' && text[at] != '\t') ++at;
    if (at > start) words.push_back(text.substr(start, at - start));
  }
  return words;
}

// Stops at the first character that is no digit, so "12x" gives 12 and an empty word 0. The limit
// is tested before each further digit, which keeps the result below 10 * 2^50 and so within 64
// bits.
std::int64_t Number(std::string_view word) {
  std::int64_t n = 0;
  std::size_t i = 0;
  const bool negative = !word.empty() && word[0] == '-';
  if (negative) ++i;
  for (; i < word.size() && word[i] >= '0' && word[i] <= '9' && n < (std::int64_t{1} << 50); ++i)
    n = n * 10 + (word[i] - '0');
  return negative ? -n : n;
}

// The word after the first word equal to key (from index from on), or nothing.
std::size_t After(const std::vector<std::string_view>& words, std::string_view key, std::size_t from) {
  for (std::size_t i = from; i < words.size(); ++i)
    if (words[i] == key) return i + 1;
  // The size stands for "not found"; the parser's at() turns it, and an index beyond it, into an
  // empty field.
  return words.size();
}

}  // namespace

bool IsSentCode(char code) { return code == 'z' || code == 'h' || code == 'S'; }
bool IsReceivedCode(char code) { return code == 'Z' || code == 'H' || code == 'R'; }

std::optional<TransferLogLine> ParseTransferLogLine(std::string_view line) {
  while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.remove_suffix(1);
  if (line.empty()) return std::nullopt;
  TransferLogLine out;
  out.code = line[0];
  const std::size_t blank = line.find(' ');
  const std::vector<std::string_view> w =
      Words(blank == std::string_view::npos ? std::string_view{} : line.substr(blank + 1));
  const auto at = [&](std::size_t i) { return i < w.size() ? w[i] : std::string_view{}; };
  out.bytes = Number(at(0));
  out.speed = Number(at(1));
  // In the header's sample line "bps" is word 2, so the rate is word 3; "cps" is word 4 and the
  // error count word 5; "errors" is word 6, which puts the path at 7 + 2 = 9.
  const std::size_t cps = After(w, "bps", 2);
  out.cps = Number(at(cps));
  const std::size_t errors = After(w, "cps", cps);
  out.errors = Number(at(errors));
  // After "errors": two numbers, then the path.
  out.path = std::string(at(After(w, "errors", errors) + 2));
  return out;
}

std::string TransferLogLineText(const TransferLogLine& l) {
  // The 0 and 1024 are constants that fill the two columns the parser skips.
  return fmt::format("{} {:6} {:5} bps {:4} cps {:3} errors {:5} {:4} {}", l.code, l.bytes, l.speed, l.cps,
                     l.errors, 0, 1024, l.path);
}

}  // namespace mailer
