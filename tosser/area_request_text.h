// The text of an AreaFix or AllFix request as another system wrote it: the
// password and options of its subject, and its command lines.
//
// The subject holds the password as its first word, and may hold the list
// options " -L" (every area the requester may receive) and " -Q" (every
// such area, the subscribed ones marked). Each line of the text (lines end
// with CR LF) is one command:
//   +TAG          subscribe to the area TAG
//   -TAG          unsubscribe
//   TAG           the same as +TAG
//   %LIST         the option " -L"; %QUERY and %UNLINKED the option " -Q"
// Lines are read in upper case. A line holding a blank anywhere, a stored
// control line (byte 4, "0") and an empty line are passed over; so is a
// command whose tag is empty or holds a control byte, which no area of ours
// can have. A line beginning with "---" (the tear line) ends the commands;
// the blank test comes first, so a tear line with a program name after it
// ends nothing.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace tosser {

struct AreaCommand {
  bool add = true;
  std::string tag;  // upper case
};

struct AreaRequestText {
  std::vector<AreaCommand> commands;
  // The subject with the options of "%" lines appended, cut to the subject's 64 characters.
  std::string subject;
};

AreaRequestText ReadAreaRequest(std::string_view text, std::string_view subject);

// The password of a subject: NUL bytes read as blanks, trailing blanks
// removed, the text before the first blank, upper case.
std::string RequestPassword(std::string_view subject);

// The list options of a subject (case ignored): " -L" every area the
// requester may receive; " -Q" those too, the subscribed ones marked.
struct AreaListOptions {
  bool all = false;    // " -L"
  bool query = false;  // " -Q"
};
AreaListOptions ListOptionsOf(std::string_view subject);

}  // namespace tosser
