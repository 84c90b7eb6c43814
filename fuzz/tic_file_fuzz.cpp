// Fuzz target: any bytes as a TIC file from another system, read by the TIC
// reader and handled by the whole pass "Checking Tick Files" on a small board.
//
// The board of fuzz_board.h gets a file area with a directory (FILES, tag
// NEW.FILES, linked to 1:105/1, whose AllFix password is "allpw"); the
// network directory holds the input as IN.TIC beside a file NEWS.ZIP and an
// outbound packet of ours, and the main directory a file SECRET.TXT. Besides
// the sanitizers' checks:
//   - the reader's values hold no line end; the File value no blank;
//   - the board message text the pass stores gives back, split as the TIC
//     writer splits it, the path lines it was made from and, after them,
//     its seen-by lines (when the TIC had path or seen-by lines and no other
//     line that starts with byte 4);
//   - the pass does not stop the program;
//   - IN.TIC is gone afterwards (filed, or kept aside as IN.TIC.BAD) unless
//     it is an outgoing one of ours (sent from 1:105/42 or 21:1/100, with
//     or without a domain or a point 0);
//   - the outbound packet and SECRET.TXT are unchanged, whatever the TIC's
//     File line names, and nothing but the network directory, the area's
//     directory and the data directory holds a new file;
//   - every queue file reads back whole.
// What the pass left is removed before the next input.

#include <cstddef>
#include <cstdint>
#include <algorithm>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "fido/address.h"
#include "fido/tic_file.h"
#include "fuzz_board.h"
#include "suite/bytes.h"
#include "suite/msgbase.h"
#include "suite/text.h"
#include "tosser/outbound.h"
#include "tosser/passes.h"

namespace {

namespace fs = std::filesystem;
using orinfuzz::Broken;

constexpr const char* kWho = "TIC file reading";

const std::string& Description() {
  static const std::string text = std::string(orinfuzz::kFuzzBoard) + R"(
[[area]]
name = "FILES"
network = 2
tag = "NEW.FILES"
directory = "FILES"
links = ["1:105/1"]
)";
  return text;
}

struct World : orinfuzz::ScratchBoard {
  World() : ScratchBoard(kWho, Description().c_str(), "0 NETWORKID=2 /T") {
    Lay();
    for (const auto& e : fs::recursive_directory_iterator(board))
      if (e.is_regular_file()) before.insert(e.path());
  }

  // The files around the input, laid anew for each input (Reset removes
  // what start-up did not make).
  void Lay() {
    fs::create_directories(board / "FILES");
    fs::create_directories(board / "NETMAIL");
    orinfuzz::WriteFile(board / "NETMAIL" / "NEWS.ZIP", "the news");
    orinfuzz::WriteFile(board / "NETMAIL" / "06130522.PKT", "our packet");
    orinfuzz::WriteFile(board / "SECRET.TXT", "secret");
  }

  // Files made since start-up outside the directories the pass may write in
  // (and the upload list of the main directory).
  std::vector<fs::path> NewFilesOutside() {
    std::vector<fs::path> made;
    for (const auto& e : fs::recursive_directory_iterator(board)) {
      if (!e.is_regular_file() || before.count(e.path()) != 0) continue;
      const fs::path dir = e.path().parent_path();
      if (dir == board / "NETMAIL" || dir == board / "FILES" || dir == board / "DATA" || dir == board / "TEMP") continue;
      if (dir == board && suite::Upper(e.path().filename().string()) == "NEWUPLDS.LST") continue;
      made.push_back(e.path());
    }
    return made;
  }

  std::set<fs::path> before;

  void Pass() {
    InBoard([&] {
      try {
        tosser::CheckTickFiles(tosser);
      } catch (const suite::ProgramStop& stop) {
        Broken(kWho, "the pass stopped the program (exit code " + std::to_string(stop.exitCode) + "): " + Console());
      }
    });
  }
};

void CheckQueue(const fs::path& path) {
  suite::QueueReader reader(suite::ToBytes(orinfuzz::ReadFile(path)), path.string());
  while (reader.Next()) {
  }
  if (!reader.error().empty()) Broken(kWho, "a queue file does not read back whole: " + reader.error());
}

bool HasLineEnd(std::string_view s) { return s.find_first_of("\r\n") != std::string_view::npos; }

void CheckReader(std::string_view text) {
  const fido::TicValues v = fido::ReadTicValues(text);
  for (const std::string* s : {&v.from, &v.origin, &v.area, &v.file, &v.magic, &v.magicLine, &v.description})
    if (HasLineEnd(*s)) Broken(kWho, "a line end in a value");
  for (const auto* lines : {&v.pathLines, &v.seenByLines, &v.otherLines})
    for (const std::string& l : *lines)
      if (HasLineEnd(l)) Broken(kWho, "a line end in a kept line");
  if (v.file.find(' ') != std::string::npos) Broken(kWho, "a blank in the File value");
  if (HasLineEnd(fido::TicSender(text))) Broken(kWho, "a line end in the sender");
  // Kept lines that look hidden themselves may pass for path lines.
  if (v.pathLines.empty() && v.seenByLines.empty()) return;
  for (const std::string& l : v.otherLines)
    if (l.starts_with('\x04')) return;
  for (const bool dead : {false, true}) {
    const fido::StoredTicParts parts = fido::SplitStoredTicText(fido::StoredTicText(v, dead));
    if (parts.paths != v.pathLines) Broken(kWho, "the stored path lines do not come back");
    if (!v.seenByLines.empty() && (parts.rest.size() < v.seenByLines.size() ||
                                   !std::equal(v.seenByLines.begin(), v.seenByLines.end(), parts.rest.begin())))
      Broken(kWho, "the stored seen-by lines do not come back");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  CheckReader(text);

  World& w = orinfuzz::Once<World>();
  w.Lay();
  const fs::path tic = w.board / "NETMAIL" / "IN.TIC";
  orinfuzz::WriteFile(tic, text);
  w.Pass();

  // The sender as the pass compares it: without domain and point 0.
  std::string sender = suite::Trim(suite::TextBefore(fido::TicSender(text), "@"));
  if (tosser::IsFullAddress(sender)) sender = fido::FidoAddress::Parse(sender).Text();
  const bool ours = sender == "1:105/42" || sender == "21:1/100";
  if (fs::exists(tic) && !ours) Broken(kWho, "IN.TIC was left in the network directory: " + w.Console());
  if (orinfuzz::ReadFile(w.board / "NETMAIL" / "06130522.PKT") != "our packet")
    Broken(kWho, "our outbound packet changed");
  if (orinfuzz::ReadFile(w.board / "SECRET.TXT") != "secret") Broken(kWho, "a file outside changed");
  for (const fs::path& made : w.NewFilesOutside())
    Broken(kWho, "a new file outside the network, area and data directories: " + made.string());
  for (const auto& e : fs::directory_iterator(w.board / "DATA")) {
    const std::string name = suite::Upper(e.path().filename().string());
    if (name == "LOCAL.NET" || name == "SPOOL.NET" || name == "DISTRIB.NET" || name.rfind("VALIDATE.", 0) == 0)
      CheckQueue(e.path());
  }
  w.Reset();
  return 0;
}
