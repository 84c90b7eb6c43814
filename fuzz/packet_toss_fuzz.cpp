// Fuzz target: any bytes as one incoming packet, tossed by the whole packet
// pass on a small board.
//
// The board is made once, in a private temporary directory, by the board
// maker's own writers (fuzz_board.h: two Fido networks, areas that are
// forwarded, kept locally, held for validation, passed through and gated
// between the networks, users for NetMail), and the tosser starts up on it as
// notos does. Then every input is written as a packet into the network
// directory and the pass "Checking Unarchived Packets" runs. Besides the
// sanitizers' checks: the pass must not stop the program, the packet must be
// gone afterwards (unless it is one of ours waiting for the mailer), and every
// queue file must read back whole. What the pass left is removed before the
// next input.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>

#include "fuzz_board.h"
#include "suite/bytes.h"
#include "suite/msgbase.h"
#include "suite/text.h"
#include "tosser/passes.h"

namespace {

namespace fs = std::filesystem;
using orinfuzz::Broken;

constexpr const char* kWho = "packet pass";

struct World : orinfuzz::ScratchBoard {
  World() : ScratchBoard(kWho, orinfuzz::kFuzzBoard, "0 NETWORKID=2 /T") {}

  // The packet pass, run in the board's directory.
  void Toss() {
    InBoard([&] {
      try {
        tosser::CheckUnarchivedPackets(tosser);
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

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  World& w = orinfuzz::Once<World>();
  const fs::path packet = w.board / "NETMAIL" / "06130522.PKT";
  orinfuzz::WriteFile(packet, std::string_view(reinterpret_cast<const char*>(data), size));
  w.Toss();

  // The packet is gone, unless it is an outgoing one of ours: origin 1:105/42
  // (or 21:1/100) and a destination that is not ours.
  if (fs::exists(packet) && size >= 58) {
    const suite::ByteView b(reinterpret_cast<const std::byte*>(data), size);
    const std::uint16_t origNode = suite::LoadU16(b, 0), origNet = suite::LoadU16(b, 20);
    const bool ours = (origNet == 105 && origNode == 42) || (origNet == 1 && origNode == 100);
    if (!ours) Broken(kWho, "the packet was left in the network directory");
  }
  for (const auto& e : fs::directory_iterator(w.board / "DATA")) {
    const std::string name = suite::Upper(e.path().filename().string());
    if (name == "LOCAL.NET" || name == "SPOOL.NET" || name == "DISTRIB.NET" || name.rfind("VALIDATE.", 0) == 0)
      CheckQueue(e.path());
  }
  w.Reset();
  return 0;
}
