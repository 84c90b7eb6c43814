/*
 * Reads the reports of sz and rz into one FileReport per file offered. ReportLines cuts the text
 * into lines; both parsers open an entry at a line that names a file and let the lines after it
 * fill that entry until the next name. A file counts as whole only when its closing line is found,
 * so a report that breaks off leaves the entry with the last progress seen.
 */
#include "tools/ktx/lrzsz_report.h"

namespace ktx {

namespace {

constexpr std::string_view kSending = "Sending: ";
constexpr std::string_view kBytesSent = "Bytes Sent:";
constexpr std::string_view kSkipped = "skipped: ";
constexpr std::string_view kReceiving = "Receiving: ";
constexpr std::string_view kBytesReceived = "Bytes received:";

void SkipBlanks(std::string_view s, std::size_t& at) {
  while (at < s.size() && s[at] == ' ') ++at;
}

// A decimal number at `at` (blanks before it skipped); -1 without one.
std::int64_t NumberAt(std::string_view s, std::size_t& at) {
  SkipBlanks(s, at);
  // No more digits are taken once n reaches 2^52, which keeps n * 10 within 64 bits.
  std::int64_t n = 0;
  const std::size_t start = at;
  while (at < s.size() && s[at] >= '0' && s[at] <= '9' && n < (std::int64_t{1} << 52)) n = n * 10 + (s[at++] - '0');
  return at == start ? -1 : n;
}

// The number after "BPS:", 0 without one.
std::int64_t PerSecond(std::string_view line) {
  const std::size_t bps = line.find("BPS:");
  if (bps == std::string_view::npos) return 0;
  std::size_t at = bps + 4;
  const std::int64_t n = NumberAt(line, at);
  return n < 0 ? 0 : n;
}

}  // namespace

// The views point into text, which must outlive them.
std::vector<std::string_view> ReportLines(std::string_view text) {
  std::vector<std::string_view> lines;
  std::size_t at = 0;
  // CR LF gives an empty piece between the two, dropped like the empty one at the end of the text.
  while (at <= text.size()) {
    std::size_t end = text.find_first_of("\r\n", at);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(at, end - at);
    while (!line.empty() && line.back() == ' ') line.remove_suffix(1);
    if (!line.empty()) lines.push_back(line);
    at = end + 1;
  }
  return lines;
}

std::vector<FileReport> ParseSenderReport(std::string_view text) {
  std::vector<FileReport> files;
  for (const std::string_view line : ReportLines(text)) {
    if (line.starts_with(kSending)) {
      files.push_back({});
      files.back().name = std::string(line.substr(kSending.size()));
      continue;
    }
    // Lines before the first name belong to no file.
    if (files.empty()) continue;
    FileReport& f = files.back();
    if (line.starts_with(kBytesSent)) {
      // "Bytes Sent: 2048/ 4096 BPS:960" stops at the "/" and only sets bytes to 2048; "Bytes
      // Sent: 4096 BPS:960" goes on to "BPS:" and makes the file whole with 4096.
      std::size_t at = kBytesSent.size();
      const std::int64_t n = NumberAt(line, at);
      // "N/T" is progress; "N" alone, then blanks and "BPS:", is the end
      SkipBlanks(line, at);
      if (n >= 0 && line.substr(at).starts_with("BPS:")) {
        f.whole = true;
        f.bytes = n;
        f.perSecond = PerSecond(line);
      } else if (n >= 0 && !f.whole) {
        f.bytes = n;
      }
    } else if (line.find(kSkipped) != std::string_view::npos && !f.whole) {
      f.skipped = true;
    }
  }
  return files;
}

std::vector<FileReport> ParseReceiverReport(std::string_view text) {
  std::vector<FileReport> files;
  for (const std::string_view line : ReportLines(text)) {
    if (line.starts_with(kReceiving)) {
      files.push_back({});
      files.back().name = std::string(line.substr(kReceiving.size()));
      continue;
    }
    if (files.empty() || !line.starts_with(kBytesReceived)) continue;
    FileReport& f = files.back();
    std::size_t at = kBytesReceived.size();
    const std::int64_t n = NumberAt(line, at);
    // "Bytes received: 1024/ 4096 BPS:950 ETA 00:03" gives bytes 1024 and total 4096 but is
    // progress; the same form without " ETA " closes the file.
    if (n < 0 || at >= line.size() || line[at] != '/') continue;
    ++at;
    const std::int64_t total = NumberAt(line, at);
    if (total < 0) continue;
    f.bytes = n;
    f.total = total;
    // the progress lines carry an estimate of the time left; the last one not
    if (line.find(" ETA ") == std::string_view::npos && line.find("BPS:") != std::string_view::npos) {
      f.whole = true;
      f.perSecond = PerSecond(line);
    }
  }
  return files;
}

}  // namespace ktx
