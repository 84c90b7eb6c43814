// Fuzz target: any bytes as one of the board's outgoing queue files (written
// by the board, another program), read by the message viewer and packed by
// the tosser's packing passes.
//
// Input: the first byte chooses the queue ("pending.", "netmail.",
// "arcmail.", "attached." or "tick." + 2, by its value modulo 5); the rest is
// the file, written into the small board of fuzz_board.h. The viewer's queue
// reader lists it first: it must find the same whole entries and the same
// damage as the board's queue reader. Then the passes run as the outbound run
// orders them (EchoMail, NetMail, ArcMail, attached files, TIC files), each
// on its queue where there is one, and each queue goes after its pass.
// Besides the sanitizers' checks: no pass ends the program; "damaged.2" is
// kept whenever the input is damaged and holds only bytes of the input, in
// their order (packing goes on after a damaged entry); every queue file left (moved records, "unsent.2") reads back
// whole; and every packet in the network directory reads whole in the
// viewer. What the passes left is removed before the next input.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_board.h"
#include "suite/bytes.h"
#include "suite/msgbase.h"
#include "suite/text.h"
#include "tools/msgview/render.h"
#include "tools/msgview/source.h"
#include "tosser/bundler.h"
#include "tosser/outbound.h"

namespace {

namespace fs = std::filesystem;
using orinfuzz::Broken;

constexpr const char* kWho = "queue packing";

constexpr tosser::MailKind kKinds[] = {tosser::MailKind::EchoMail, tosser::MailKind::NetMail,
                                       tosser::MailKind::ArcMail, tosser::MailKind::Attached,
                                       tosser::MailKind::Tick};
constexpr const char* kQueueNames[] = {"pending.2", "netmail.2", "arcmail.2", "attached.2", "tick.2"};

struct World : orinfuzz::ScratchBoard {
  World() : ScratchBoard(kWho, orinfuzz::kFuzzBoard, "0 NETWORKID=2 /T") {}
  fs::path Data(std::string_view name) const { return board / "DATA" / std::string(name); }
};

// The file's entries as the board's queue reader sees them: how many are
// whole, where the damage starts (the size when there is none).
struct Walk {
  std::size_t entries = 0;
  std::size_t wholeUpTo = 0;
  bool damaged = false;
};

Walk WalkQueue(const std::string& bytes) {
  Walk walk;
  suite::QueueReader reader(suite::ToBytes(bytes), "queue");
  while (const auto e = reader.Next()) {
    ++walk.entries;
    walk.wholeUpTo = static_cast<std::size_t>(e->offset) + suite::MessageHeader::kSize + e->text.size();
  }
  walk.damaged = !reader.error().empty();
  if (!walk.damaged && walk.wholeUpTo != bytes.size()) Broken(kWho, "the queue reader stopped early without damage");
  return walk;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  const std::size_t chosen = data[0] % 5;
  const std::string bytes(reinterpret_cast<const char*>(data + 1), size - 1);
  World& w = orinfuzz::Once<World>();
  const fs::path queue = w.Data(kQueueNames[chosen]);
  orinfuzz::WriteFile(queue, bytes);
  const Walk walk = WalkQueue(bytes);

  w.InBoard([&] {
    // The viewer.
    std::string error;
    std::unique_ptr<msgview::Source> source = msgview::OpenSource(w.rt, queue, "queue", error);
    if (!source) Broken(kWho, "the viewer cannot open the queue: " + error);
    std::vector<msgview::Entry> entries;
    while (auto e = source->Next()) {
      (void)msgview::ListingBlock(*e);
      entries.push_back(std::move(*e));
    }
    (void)msgview::JsonArray(entries);
    if (entries.size() != walk.entries) Broken(kWho, "the viewer found another number of entries");
    if (source->Damage().empty() == walk.damaged) Broken(kWho, "the viewer saw other damage");

    // The passes.
    try {
      for (std::size_t k = 0; k < 5; ++k) {
        const fs::path file = w.Data(kQueueNames[k]);
        if (!fs::exists(file)) continue;
        tosser::PackingPass(w.tosser, kKinds[k]).Run();
        fs::remove(file);
      }
    } catch (const suite::ProgramStop& stop) {
      Broken(kWho, "a pass ended the program (exit code " + std::to_string(stop.exitCode) + "): " + w.Console());
    }
  });

  const fs::path damaged = w.Data("damaged.2");
  // Damage is never dropped; the packing passes may also set aside an entry
  // that reads whole but is no plausible record.
  if (walk.damaged && !fs::exists(damaged)) Broken(kWho, "damage not kept");
  if (fs::exists(damaged)) {
    // Slices of the input, in order: each of its bytes is found after the last.
    const std::string kept = orinfuzz::ReadFile(damaged);
    std::size_t at = 0;
    for (const char c : kept) {
      while (at < bytes.size() && bytes[at] != c) ++at;
      if (at == bytes.size()) Broken(kWho, "damaged.2 holds bytes that are not the input's, or not in order");
      ++at;
    }
  }
  for (const char* name : {"pending.2", "netmail.2", "arcmail.2", "attached.2", "tick.2", "unsent.2"}) {
    const fs::path file = w.Data(name);
    if (fs::exists(file) && WalkQueue(orinfuzz::ReadFile(file)).damaged)
      Broken(kWho, std::string(name) + " does not read back whole");
  }
  w.InBoard([&] {
    for (const auto& e : fs::directory_iterator(w.board / "NETMAIL")) {
      if (!msgview::HasExtension(e.path(), ".PKT")) continue;
      std::string error;
      std::unique_ptr<msgview::Source> packet = msgview::OpenSource(w.rt, e.path(), "packet", error);
      if (!packet) Broken(kWho, "the viewer cannot open " + e.path().string() + ": " + error);
      while (packet->Next()) {
      }
      if (!packet->Damage().empty())
        Broken(kWho, "a packet made does not read whole: " + packet->Damage().front());
    }
  });
  w.Reset();
  return 0;
}
