// Fuzz target: any bytes as one incoming packet, tossed by the whole packet
// pass on a small board.
//
// The board is made once, in a private temporary directory, by the board
// maker's own writers from the description below (two Fido networks, areas
// that are forwarded, kept locally, held for validation, passed through and
// gated between the networks, users for NetMail), and the tosser starts up on
// it as notos does. Then every input is written as a packet into the network
// directory and the pass "Checking Unarchived Packets" runs. Besides the
// sanitizers' checks: the pass must not stop the program, the packet must be
// gone afterwards (unless it is one of ours waiting for the mailer), and every
// queue file must read back whole. What the pass left is removed before the
// next input.

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>

#include <toml++/toml.h>

#include "mkboard.h"
#include "suite/bytes.h"
#include "suite/files.h"
#include "suite/msgbase.h"
#include "suite/runtime.h"
#include "suite/text.h"
#include "tosser/passes.h"
#include "tosser/tosser.h"

namespace {

namespace fs = std::filesystem;

constexpr const char* kBoard = R"(
[system]
name = "Fuzz Board"
sysop = "Sam Sysop"
off_hook = 0
lines = 2

[paths]
data = "DATA"
network = "NETMAIL"
mailtag = "DATA"
temp = "TEMP"
message = "MSGS"

[[network]]
number = 1
type = 1
name = "HearthLink"
systemid = "100"

[[network]]
number = 2
type = 4
name = "FidoNet"
systemid = "1:105/42"
server = "1:105/1"
netdir = "NETMAIL"
archive = "ZIP"
frontend = "Standalone"
netdir2 = "ECHOMAIL"
nodelist = "NODELIST"
origin = "Fuzz Board"
zones = "1-6"
route = ["1:105/1 1:*/*", "1:105/1 *:*/*.*"]

[[network]]
number = 3
type = 4
name = "OtherNet"
systemid = "21:1/100"
server = "21:1/1"
netdir = "OTHERNET"
archive = "ARJ"
frontend = "Standalone"
netdir2 = "OTHERECH"
nodelist = "OTHERLST"
origin = "Fuzz Board"
zones = "21"
route = ["21:1/1 21:*/*"]

[[user]]
name = "Sam Sysop"

[[user]]
name = "Dan Carver"

[[area]]
name = "FIDOTEST"
network = 2
tag = "FIDO.TEST"
links = ["1:105/1", "1:105/7"]

[[area]]
name = "ORINCHAT"
network = 2
tag = "ORIN.CHAT"
links = ["1:105/1"]

[[area]]
name = "HELD"
network = 2
tag = "HELD.ECHO"
links = ["1:105/1"]
validation = 1

[[area]]
name = "TRANSIT"
network = 2
tag = "TRANSIT.ECHO"
links = ["1:105/1", "1:105/7"]
passthrough = true

[[area]]
name = "SHARED"
network = 2
tag = "SHARED.ECHO"
links = ["1:105/1"]

[[area]]
name = "SHARED"
network = 3
tag = "SHARED.ECHO"
links = ["21:1/1"]
)";

[[noreturn]] void Broken(const std::string& what) {
  std::fprintf(stderr, "packet pass broke a promise: %s\n", what.c_str());
  std::abort();
}

// The board and the tosser started up on it, made once.
struct World {
  fs::path root, board;
  std::FILE* console = nullptr;
  suite::Runtime rt;
  tosser::Tosser tosser{rt, {}, false};
  std::map<fs::path, std::uintmax_t> files;  // what the board holds after start-up, with sizes

  World() {
    std::string pattern = (fs::temp_directory_path() / "orin-fuzz-toss-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) Broken("mkdtemp");
    root = pattern;
    board = root / "board";
    fs::create_directories(board);
    try {
      const toml::table desc = toml::parse(kBoard);
      const mkboard::Board b{board, desc};
      mkboard::WriteCore(b);
      mkboard::WriteUsers(b);
      mkboard::WriteFido(b);
    } catch (const std::exception& e) {
      Broken(std::string("the board cannot be made: ") + e.what());
    } catch (const suite::ProgramStop&) {
      Broken("the board maker stopped");
    }
    // The programs run in the board's main directory; the fuzzer's own paths
    // are relative to where it was started, so the directory is changed only
    // while the tosser works (here and in Toss).
    const fs::path previous = fs::current_path();
    fs::current_path(board);
    console = std::fopen("/dev/null", "w");
    rt.console.Setup(false, false, console);
    rt.commandLine = "0 NETWORKID=2 /T";
    try {
      tosser::StartUp(tosser);
    } catch (const suite::ProgramStop&) {
      Broken("the tosser does not start on the board");
    }
    // No trace file: it would grow with every input.
    std::string trace = rt.traceName;
    suite::TraceFile(rt, trace, "CLOSE");
    for (const auto& e : fs::recursive_directory_iterator(board))
      if (e.is_regular_file()) files[e.path()] = e.file_size();
    fs::current_path(previous);
  }

  // The packet pass, run in the board's directory.
  void Toss() {
    const fs::path previous = fs::current_path();
    fs::current_path(board);
    try {
      tosser::CheckUnarchivedPackets(tosser);
    } catch (const suite::ProgramStop& stop) {
      Broken("the pass stopped the program (exit code " + std::to_string(stop.exitCode) + ")");
    }
    rt.files.CloseAll();
    fs::current_path(previous);
  }

  // Removes what a pass made, and cuts the logs back to their size.
  void Reset() {
    std::error_code ec;
    for (const auto& e : fs::recursive_directory_iterator(board, ec)) {
      if (!e.is_regular_file()) continue;
      const auto known = files.find(e.path());
      if (known == files.end()) {
        fs::remove(e.path(), ec);
      } else if (e.file_size() != known->second) {
        fs::resize_file(e.path(), known->second, ec);
      }
    }
  }
};

World& TheWorld() {
  static World* world = [] {
    auto* w = new World;
    std::atexit([] {
      std::error_code ec;
      fs::remove_all(TheWorld().root, ec);
    });
    return w;
  }();
  return *world;
}

void CheckQueue(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  suite::QueueReader reader(suite::ToBytes(bytes), path.string());
  while (reader.Next()) {
  }
  if (!reader.error().empty()) Broken("a queue file does not read back whole: " + reader.error());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  World& w = TheWorld();
  const fs::path packet = w.board / "NETMAIL" / "06130522.PKT";
  {
    std::ofstream out(packet, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  }
  w.Toss();

  // The packet is gone, unless it is an outgoing one of ours: origin 1:105/42
  // (or 21:1/100) and a destination that is not ours.
  if (fs::exists(packet) && size >= 58) {
    const suite::ByteView b(reinterpret_cast<const std::byte*>(data), size);
    const std::uint16_t origNode = suite::LoadU16(b, 0), origNet = suite::LoadU16(b, 20);
    const bool ours = (origNet == 105 && origNode == 42) || (origNet == 1 && origNode == 100);
    if (!ours) Broken("the packet was left in the network directory");
  }
  for (const auto& e : fs::directory_iterator(w.board / "DATA")) {
    const std::string name = suite::Upper(e.path().filename().string());
    if (name == "LOCAL.NET" || name == "SPOOL.NET" || name == "DISTRIB.NET" || name.rfind("VALIDATE.", 0) == 0)
      CheckQueue(e.path());
  }
  w.Reset();
  return 0;
}
