// Fuzz target: any bytes as a request file that another system sent in a
// session (the outbound directory, named for one of our addresses, ".REQ"),
// answered as the mailer answers it.
//
// The board is the small one of fuzz_board.h with two file areas written
// here: UPLOADS (searched; its directory holds two files, an empty one and a
// symbolic link to a file outside every area) and PRIVATE (not searched),
// and one magic name. Besides the sanitizers' checks: the request file is
// gone afterwards; every line added to the batch list is the magic name's
// path or lies in the searched area's directory (never the linked, empty or
// private file by name, never a path with ".."; a pattern is left to the
// transfer program, which sends no link out of the directory); the finds list holds the same
// lines; the files of the areas and the file outside are all still there,
// unchanged; and a request that starts with the line "NEWS.ZIP" (any case)
// gets that file of the area.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "fido/gateway.h"
#include "fido/side_files.h"
#include "fuzz_board.h"
#include "mailer/file_requests.h"
#include "mailer/mailer.h"
#include "mailer/session_mail.h"
#include "suite/text.h"

namespace {

namespace fs = std::filesystem;
using orinfuzz::Broken;

constexpr const char* kWho = "file request answering";

suite::Bytes Area(std::string_view name, std::string_view dir, std::int16_t searched) {
  fido::AreaRecord a;
  a.name = std::string(name);
  a.directory = std::string(dir);
  a.values91[4] = searched;
  return a.Encode();
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t end = text.find("\r\n", at);
    if (end == std::string::npos) end = text.size();
    lines.push_back(text.substr(at, end - at));
    at = end + 2;
  }
  return lines;
}

struct World : orinfuzz::ScratchBoard {
  World() : ScratchBoard(kWho, orinfuzz::kFuzzBoard, "0 NETWORKID=2 /T") {
    for (const auto& e : fs::directory_iterator(board))
      if (suite::Upper(e.path().filename().string()) == "DATABASE.CFG") database = e.path();
    if (database.empty()) database = board / "DATABASE.CFG";
    fs::create_directories(board / "FILES" / "UP");
    fs::create_directories(board / "FILES" / "PRIVATE");
    fs::create_symlink(root / "OUTSIDE.TXT", board / "FILES" / "UP" / "LINK.TXT");
  }

  // The areas, their files and the magic name, as every input finds them.
  void Prepare() {
    suite::Bytes db;
    for (const auto& r : {Area("UPLOADS", "FILES\\UP", 1), Area("PRIVATE", "FILES\\PRIVATE", 0)})
      db.insert(db.end(), r.begin(), r.end());
    orinfuzz::WriteFile(database, std::string(reinterpret_cast<const char*>(db.data()), db.size()));
    for (const auto& [path, bytes] : Files()) orinfuzz::WriteFile(path, bytes);
    orinfuzz::WriteFile(board / "DATA" / "NODUS.MAG", "WEEKLY FILES\\UP\\NEWS.ZIP\r\n");
  }
  std::vector<std::pair<fs::path, std::string>> Files() const {
    return {{board / "FILES" / "UP" / "NEWS.ZIP", "news"},
            {board / "FILES" / "UP" / "README.TXT", "readme"},
            {board / "FILES" / "UP" / "EMPTY.TXT", ""},
            {board / "FILES" / "PRIVATE" / "KEYS.TXT", "keys"},
            {root / "OUTSIDE.TXT", "outside"}};
  }

  fs::path database;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
  static World* world = [] {
    auto* w = new World;
    w->RemoveAtExit();
    return w;
  }();
  World& w = *world;
  w.Reset();
  w.Prepare();
  const std::string request = fido::RequestFileName(105, 42);
  orinfuzz::WriteFile(w.board / "NETMAIL" / request, std::string(reinterpret_cast<const char*>(bytes), size));
  mailer::Mailer m{w.rt, w.tosser.fido, {}, {}};
  std::string batch;
  std::string finds;
  w.InBoard([&] {
    try {
      mailer::ProcessFileRequests(m);
    } catch (const suite::ProgramStop&) {
      Broken(kWho, "the program stopped: " + w.Console());
    }
  });
  for (const auto& e : fs::directory_iterator(w.board / "NETMAIL")) {
    const std::string name = suite::Upper(e.path().filename().string());
    if (name == request) Broken(kWho, "the request file is still there");
    if (name == "BATCH0.LST") batch = orinfuzz::ReadFile(e.path());
    if (name == "FILEREQ0.TXT") finds = orinfuzz::ReadFile(e.path());
  }
  if (batch != finds) Broken(kWho, "the finds list differs from what the batch list got");
  for (const std::string& line : Lines(batch)) {
    const std::string upper = suite::Upper(line);
    if (upper == "FILES\\UP\\NEWS.ZIP") continue;  // the magic name's path, or found
    if (upper.rfind("FILES\\UP\\", 0) != 0 || upper.find("..") != std::string::npos ||
        upper.find('/') != std::string::npos)
      Broken(kWho, "a request reached outside the area: " + line);
    // A name without wildcards is a file of the area that holds something;
    // a pattern is the area's directory with the pattern, which the transfer
    // program expands to the files of that directory alone.
    const bool pattern = upper.find_first_of("*?") != std::string::npos;
    if (!pattern && (upper == "FILES\\UP\\LINK.TXT" || upper == "FILES\\UP\\EMPTY.TXT"))
      Broken(kWho, "a link out of the area or an empty file was found: " + line);
  }
  const std::string_view input(reinterpret_cast<const char*>(bytes), size);
  if (suite::Upper(input.substr(0, 10)) == "NEWS.ZIP\r\n" && batch.find("FILES\\UP\\NEWS.ZIP\r\n") == std::string::npos)
    Broken(kWho, "a file of the area was not found");
  for (const auto& [path, content] : w.Files())
    if (!fs::exists(path) || orinfuzz::ReadFile(path) != content) Broken(kWho, "a file changed: " + path.string());
  return 0;
}
