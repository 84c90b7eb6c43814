/*
 * Turns the raw text and subject of a request into commands, a password and list options. Options
 * found in the text are appended to a copy of the subject, so ListOptionsOf reads both sources in
 * the same way.
 */
#include "tosser/area_request_text.h"

#include "suite/msgbase.h"
#include "suite/text.h"

namespace tosser {

namespace {

bool HasControlByte(std::string_view text) {
  for (const char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    // The cast matters where char is signed: bytes from 0x80 up would be negative there and count
    // as control bytes.
    if (c < 0x20 || c == 0x7F) return true;
  }
  return false;
}

}  // namespace

AreaRequestText ReadAreaRequest(std::string_view text, std::string_view subject) {
  AreaRequestText out;
  out.subject = std::string(subject);
  std::size_t at = 0;
  bool last = false;
  while (!last) {
    const std::size_t end = text.find("\r\n", at);
    std::string_view raw;
    // The last line counts even when no CR LF follows it.
    if (end == std::string_view::npos) {
      raw = text.substr(at);
      last = true;
    } else {
      raw = text.substr(at, end - at);
      at = end + 2;
    }
    const std::string line = suite::Upper(raw);
    if (line.find(' ') != std::string::npos) continue;
    if (line.starts_with(suite::kHiddenMark)) continue;
    if (line.starts_with("---")) break;
    if (line.starts_with("%")) {
      if (line.find("%LIST") != std::string::npos)
        out.subject += " -L";
      else if (line.find("%QUERY") != std::string::npos || line.find("%UNLINKED") != std::string::npos)
        out.subject += " -Q";
      // A subject of 61 characters still takes " -L" whole, at 64.
      if (out.subject.size() > suite::MessageHeader::kSubjectWidth)
        out.subject.resize(suite::MessageHeader::kSubjectWidth);
      continue;
    }
    if (line.empty()) continue;
    AreaCommand command;
    // "-FOO" becomes a deletion of "FOO"; "+FOO" and "FOO" both become adds.
    command.add = line[0] != '-';
    command.tag = line[0] == '+' || line[0] == '-' ? line.substr(1) : line;
    if (command.tag.empty() || HasControlByte(command.tag)) continue;
    out.commands.push_back(std::move(command));
  }
  return out;
}

std::string RequestPassword(std::string_view subject) {
  std::string s(subject);
  for (char& c : s)
    if (c == '\0') c = ' ';
  s = suite::RTrim(s);
  return suite::Upper(s.substr(0, s.find(' ')));
}

AreaListOptions ListOptionsOf(std::string_view subject) {
  return {suite::InStrNoCase(subject, " -L") > 0, suite::InStrNoCase(subject, " -Q") > 0};
}

}  // namespace tosser
