// Fuzz target: any bytes as a board area's subscriber file (the message
// directory, area + ".NET"), read for its links by the toss (the first line
// that starts with the network number and "=") and by the packing pass (the
// last line whose text before the "=" has the network's number as value).
//
// The file of area FIDOTEST on the small board of fuzz_board.h gets the
// input; both readers answer for networks 1, 2 and 3 and for a network that
// no line names. Besides the sanitizers' checks: each answer is the one the
// reader's rule gives for the file's lines (a carriage return, a line feed
// or both end a line), holds no line end, and a second reading gives the same
// answer; the toss reader's memory answers as the file did.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "fido/gateway.h"
#include "fuzz_board.h"
#include "suite/text.h"
#include "tosser/outbound.h"

namespace {

namespace fs = std::filesystem;
using orinfuzz::Broken;

constexpr const char* kWho = "subscriber file reading";

struct World : orinfuzz::ScratchBoard {
  World() : ScratchBoard(kWho, orinfuzz::kFuzzBoard, "0 NETWORKID=2 /T") {
    file = board / "MSGS" / "FIDOTEST.NET";
    for (const auto& e : fs::directory_iterator(board / "MSGS"))
      if (suite::Upper(e.path().filename().string()) == "FIDOTEST.NET") file = e.path();
  }
  fs::path file;
};

std::vector<std::string> Lines(std::string_view text) {
  std::vector<std::string> lines;
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t end = at;
    while (end < text.size() && text[end] != '\r' && text[end] != '\n') ++end;
    lines.emplace_back(text.substr(at, end - at));
    if (end < text.size() && text[end] == '\r' && end + 1 < text.size() && text[end + 1] == '\n') ++end;
    at = end + 1;
  }
  return lines;
}

// The toss's rule.
std::string FirstLinks(const std::vector<std::string>& lines, std::int16_t network) {
  const std::string key = suite::IntStr(network) + "=";
  for (const std::string& line : lines) {
    if (line.rfind(key, 0) != 0) continue;
    const std::string value = line.substr(key.size());
    const std::size_t blank = value.find(' ');
    return blank == std::string::npos ? std::string() : suite::RTrim(value.substr(blank + 1));
  }
  return {};
}

// The packing pass's rule.
std::string LastLinks(const std::vector<std::string>& lines, std::int16_t network) {
  std::string links;
  for (const std::string& whole : lines) {
    const std::string line = suite::RTrim(whole);
    const std::size_t eq = line.find('=');
    if (eq == std::string::npos || suite::NumericValue(line.substr(0, eq)) != network) continue;
    const std::string value = line.substr(eq + 1);
    const std::size_t blank = value.find(' ');
    links = blank == std::string::npos ? std::string() : suite::Trim(value.substr(blank + 1));
  }
  return links;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  World& w = orinfuzz::Once<World>();
  orinfuzz::WriteFile(w.file, text);
  const std::vector<std::string> lines = Lines(text);
  w.InBoard([&] {
    try {
      for (const std::int16_t network : {1, 2, 3, 77}) {
        const std::string where = " for network " + std::to_string(network);
        fido::AreaLinksMemory memory;
        const std::string first = fido::AreaLinks(w.rt, memory, "FIDOTEST", network);
        if (first != FirstLinks(lines, network))
          Broken(kWho, "the toss read '" + first + "', not '" + FirstLinks(lines, network) + "'" + where);
        fido::AreaLinksMemory fresh;
        if (fido::AreaLinks(w.rt, fresh, "FIDOTEST", network) != first) Broken(kWho, "a re-read differs" + where);
        orinfuzz::WriteFile(w.file, "");  // the memory answers, not the file
        if (fido::AreaLinks(w.rt, memory, "FIDOTEST", network) != first) Broken(kWho, "the memory differs" + where);
        orinfuzz::WriteFile(w.file, text);

        const std::string last = tosser::SubscriberLinks(w.rt, "FIDOTEST", network);
        if (last != LastLinks(lines, network))
          Broken(kWho, "the packing pass read '" + last + "', not '" + LastLinks(lines, network) + "'" + where);
        if (tosser::SubscriberLinks(w.rt, "FIDOTEST", network) != last) Broken(kWho, "a re-read differs" + where);
        for (const std::string* s : {&first, &last})
          if (s->find_first_of("\r\n") != std::string::npos) Broken(kWho, "a line end in the links" + where);
      }
    } catch (const suite::ProgramStop&) {
      Broken(kWho, "the reading ended the program: " + w.Console());
    }
  });
  w.Reset();
  return 0;
}
