/*
 * Locates the tosser's executable and launches it as a detached child process. StartTosser takes
 * the path from FindTosser, puts it first in the argument vector and adds the words of the
 * upper-cased command line. A tosser that is nowhere to be found and a spawn that fails both come
 * back as an error Status with the host's text.
 */
#include "mailer/start_tosser.h"

#include <cerrno>
#include <cstdio>
#include <vector>

#include "suite/board_paths.h"
#include "suite/files.h"
#include "suite/program.h"
#include "suite/runner.h"
#include "suite/text.h"

namespace mailer {

namespace {
constexpr const char* kTosserName = "notos";

// The blank-separated words of a command line.
std::vector<std::string> Words(std::string_view text) {
  std::vector<std::string> words;
  std::size_t at = 0;
  while (at < text.size()) {
    const std::size_t from = text.find_first_not_of(' ', at);
    if (from == std::string_view::npos) break;
    std::size_t to = text.find(' ', from);
    if (to == std::string_view::npos) to = text.size();
    words.emplace_back(text.substr(from, to - from));
    at = to;
  }
  return words;
}
}  // namespace

std::string FindTosser(suite::Runtime& rt) {
  const std::string own = suite::OwnDirectory();
  if (!own.empty() && suite::IsExecutableFile(own + "/" + kTosserName)) return own + "/" + kTosserName;
  const std::string inMain = rt.host.Resolve(suite::MainFile(rt, kTosserName)).string();
  if (suite::IsExecutableFile(inMain)) return inMain;
  return suite::FindProgram(kTosserName, false);
}

suite::Status StartTosser(suite::Runtime& rt) {
  suite::ChildProgram child;
  child.program = FindTosser(rt);
  if (child.program.empty()) return suite::Status::Error(suite::HostErrorText(ENOENT));
  child.argv.push_back(child.program);
  // Words are cut at spaces only, so quotes do not hold an argument together: "a  b" gives A and
  // B.
  for (std::string& word : Words(suite::Upper(rt.commandLine))) child.argv.push_back(std::move(word));
  child.input = suite::ChildStream::Null();
  child.output = suite::ChildStream::Inherit();
  child.wait = suite::ChildWait::kDetached;
  // The child inherits our output, so text still buffered here would otherwise appear after the
  // child's own.
  rt.console.Flush();
  std::fflush(nullptr);
  const suite::CommandEnd end = suite::Spawn(child);
  if (!end.ran) return suite::Status::Error(suite::HostErrorText(end.error));
  return suite::Status::Ok();
}

}  // namespace mailer
