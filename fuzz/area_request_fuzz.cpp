// Fuzz target: any bytes as an AreaFix or AllFix request from another
// system, and as the subscriber file that its commands change.
//
// Input: the bytes up to the first line feed are the request's subject, the
// rest its stored text; the same bytes are also taken as a subscriber file,
// the first byte choosing the network of the requester (0 to 7). Besides the
// sanitizers' checks, the request reader's promises: every command's tag is
// non-empty, in upper case, without blanks or control bytes, and stands in
// the text; the subject only grows by the options of "%" lines and never
// beyond its 64 characters; the password is an upper-case word. And the
// subscriber edit's: the file keeps its number of lines; the lines of other
// networks stay as they were; after an add the address is the last link of
// each of the network's lines and stands there once, after a remove it is no
// link of them; the count of changed lines is the number of the network's
// lines; an edit made twice gives what it gave once.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "suite/msgbase.h"
#include "suite/text.h"
#include "tosser/area_request_text.h"
#include "tosser/subscriber_edit.h"

namespace {

[[noreturn]] void Broken(const std::string& what) {
  std::fprintf(stderr, "the AreaFix request handling broke a promise: %s\n", what.c_str());
  std::abort();
}

bool Clean(std::string_view word) {
  for (const char ch : word) {
    const auto c = static_cast<unsigned char>(ch);
    if (c <= 0x20 || c == 0x7F || (c >= 'a' && c <= 'z')) return false;
  }
  return true;
}

std::vector<std::string> Lines(std::string_view text) {
  std::vector<std::string> lines;
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t end = at;
    while (end < text.size() && text[end] != '\r' && text[end] != '\n') ++end;
    lines.emplace_back(text.substr(at, end - at));
    if (end + 1 < text.size() && text[end] == '\r' && text[end + 1] == '\n') ++end;
    at = end + 1;
  }
  return lines;
}

// The links of a subscriber line: its value after "=" from the first blank on.
std::vector<std::string> Links(const std::string& line) {
  const std::string value = line.substr(line.find('=') + 1);
  const std::size_t blank = value.find(' ');
  std::vector<std::string> words;
  if (blank == std::string::npos) return words;
  suite::ForEachWord(std::string_view(value).substr(blank), [&](std::string_view w) { words.emplace_back(w); });
  return words;
}

void CheckRequest(std::string_view subject, std::string_view text) {
  const tosser::AreaRequestText r = tosser::ReadAreaRequest(text, subject);
  const std::string upper = suite::Upper(text);
  for (const tosser::AreaCommand& c : r.commands) {
    if (c.tag.empty() || !Clean(c.tag)) Broken("a tag that is empty, not upper case or holds a blank or control byte");
    if (upper.find(c.tag) == std::string::npos) Broken("a tag that is not in the text: " + c.tag);
  }
  if (r.subject.size() > std::max(subject.size(), suite::MessageHeader::kSubjectWidth))
    Broken("the subject grew beyond its width");
  if (r.subject.compare(0, std::min(subject.size(), r.subject.size()), subject.substr(0, r.subject.size())) != 0)
    Broken("the subject changed");
  std::string added = r.subject.substr(std::min(subject.size(), r.subject.size()));
  for (const std::string_view option : {" -L", " -Q"})
    for (std::size_t at; (at = added.find(option)) != std::string::npos;) added.erase(at, option.size());
  if (!added.empty() && !std::string(" -L").starts_with(added) && !std::string(" -Q").starts_with(added))
    Broken("the subject got more than options: " + added);
  const std::string password = tosser::RequestPassword(subject);
  if (password.find(' ') != std::string::npos || suite::Upper(password) != password)
    Broken("a password with a blank or in lower case");
}

void CheckEdit(std::int16_t network, std::string_view text) {
  const std::string address = "1:105/1";
  const std::vector<std::string> before = Lines(text);
  for (const bool add : {true, false}) {
    int changed = -1;
    const std::string after = tosser::EditSubscriberText(text, network, address, add, changed);
    const std::vector<std::string> lines = Lines(after);
    if (lines.size() != before.size()) Broken("the file lost or gained lines");
    int ours = 0;
    for (std::size_t i = 0; i < lines.size(); ++i) {
      const std::size_t eq = before[i].find('=');
      const bool mine = eq != std::string::npos && suite::LeadingNumber(before[i].substr(0, eq)) == network;
      if (!mine) {
        if (lines[i] != before[i]) Broken("a line of another network changed");
        continue;
      }
      ++ours;
      const std::vector<std::string> links = Links(lines[i]);
      int count = 0;
      for (const std::string& l : links) count += l == address ? 1 : 0;
      if (add && (count != 1 || links.back() != address)) Broken("an added address not once at the end");
      if (!add && count != 0) Broken("a removed address still there");
    }
    if (changed != ours) Broken("the count of changed lines");
    int again = -1;
    if (tosser::EditSubscriberText(after, network, address, add, again) != after) Broken("a second edit changed more");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const std::size_t lf = input.find('\n');
  const std::string_view subject = lf == std::string_view::npos ? input : input.substr(0, lf);
  const std::string_view text = lf == std::string_view::npos ? std::string_view() : input.substr(lf + 1);
  CheckRequest(subject, text);
  CheckEdit(size > 0 ? static_cast<std::int16_t>(data[0] % 8) : 2, input);
  return 0;
}
