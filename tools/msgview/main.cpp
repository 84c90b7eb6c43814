// msgview: lists and shows the messages of the board's queue files
// (LOCAL.NET, SPOOL.NET, pending.N ...), area files (NAME.DAT/NAME.BIN),
// packets (*.PKT) and the front end's stored messages (*.MSG).
//
//   msgview [--kind K] [--json] [--show N] FILE
//
// Exit codes: 0 all read (or --help or --version shown), 1 the file is
// damaged (what is whole is still listed; the damage goes to stderr), 2 usage
// or a file that cannot be read.

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "suite/runtime.h"
#include "suite/version.h"
#include "tools/msgview/render.h"
#include "tools/msgview/source.h"

namespace {

constexpr const char* kUsage =
    "usage: msgview [--kind KIND] [--json] [--show N] FILE\n"
    "  Lists the messages of a queue file (LOCAL.NET, pending.3 ...), an area\n"
    "  file (NAME.DAT, with NAME.BIN beside it), a FidoNet packet (*.PKT) or a\n"
    "  stored message (*.MSG).\n"
    "  --show N     shows message N with its text (hidden lines marked [hidden])\n"
    "  --json       prints a JSON array of the messages with all header fields\n"
    "  --kind KIND  reads the file as KIND (queue, area, packet, msg) whatever its name\n"
    "  --help       shows this text\n"
    "  --version    shows the version\n";

int Usage(const std::string& problem) {
  if (!problem.empty()) std::fprintf(stderr, "msgview: %s\n", problem.c_str());
  std::fputs(kUsage, stderr);
  return 2;
}

// The whole text must be a number of at least 1: "12x" fails because end stops at the x, and "0"
// fails the range test. A value too large for long long is clamped by strtoll to the largest one
// and passes. out can be written even when the result is false, so a caller must not use it then.
bool ParseNumber(const std::string& text, long long& out) {
  if (text.empty()) return false;
  char* end = nullptr;
  out = std::strtoll(text.c_str(), &end, 10);
  return end != nullptr && *end == '\0' && out >= 1;
}

}  // namespace

int main(int argc, char** argv) {
  bool json = false;
  // 0 stands for "no --show", which works because ParseNumber accepts nothing below 1. An entry
  // numbered 0, such as a packet's header, therefore appears in a listing but cannot be picked.
  long long show = 0;
  std::string kind;
  std::string file;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--json") {
      json = true;
    } else if (arg == "--show" || arg == "--kind") {
      if (i + 1 >= argc) return Usage(arg + " needs a value");
      // Taking the value here moves i past it, so it is not tested as an option itself: in "--kind
      // --json" the kind becomes "--json".
      const std::string value = argv[++i];
      if (arg == "--kind") {
        kind = value;
      } else if (!ParseNumber(value, show)) {
        return Usage("--show takes a message number from 1");
      }
    } else if (arg == "--help" || arg == "-h") {
      std::fputs(kUsage, stdout);
      return 0;
    } else if (arg == "--version") {
      std::fputs(suite::VersionLine("msgview").c_str(), stdout);
      return 0;
    } else if (!arg.empty() && arg[0] == '-' && arg != "-") {
      // A lone "-" does not end up here; it is taken as a file name.
      return Usage("unknown option " + arg);
    } else if (file.empty()) {
      file = arg;
    } else {
      return Usage("one file at a time");
    }
  }
  if (file.empty()) return Usage("no file given");

  suite::Runtime rt;
  std::string error;
  const auto source = msgview::OpenSource(rt, file, kind, error);
  if (!source) {
    std::fprintf(stderr, "msgview: %s\n", error.c_str());
    return 2;
  }

  std::vector<msgview::Entry> entries;
  bool found = false;
  // The loop runs to the end even after message N was found, because the sources note damage while
  // they read and the exit code covers the whole file.
  while (auto e = source->Next()) {
    if (show > 0 && e->number != show) continue;
    found = found || show > 0;
    if (json) {
      // JSON entries are held back until the end, as the array is built in one go; the other two
      // forms print as they read.
      entries.push_back(std::move(*e));
    } else if (show > 0) {
      std::string out = msgview::ListingBlock(*e);
      out += "Header:\n" + msgview::FieldLines(*e);
      out += "Text:\n" + msgview::ShownText(e->text);
      std::fputs(out.c_str(), stdout);
    } else {
      std::fputs(msgview::ListingBlock(*e).c_str(), stdout);
    }
  }
  if (json) std::fputs(msgview::JsonArray(entries).c_str(), stdout);
  // Flushed before the damage goes to stderr, so that the listing comes first when both streams
  // share a terminal.
  std::fflush(stdout);

  const auto damage = source->Damage();
  for (const auto& d : damage) std::fprintf(stderr, "msgview: damaged: %s\n", d.c_str());
  // Damage outranks a missing message: with both, the exit code is 1 and the "has no message" line
  // is not printed.
  if (!damage.empty()) return 1;
  if (show > 0 && !found) {
    std::fprintf(stderr, "msgview: %s has no message %lld\n", source->Name().c_str(), show);
    return 2;
  }
  return 0;
}
