// Fuzz target: any bytes as the text of one packed message, taken through the
// tosser's handling of a message text into a queue entry.
//
// Input: two bytes choose the size of the first piece of the text and two
// more the size of the pieces after it (each 1 to 1024); the rest is the text
// up to its first NUL, as the packet reader gives it. As the packet pass
// does, the first piece decides EchoMail or NetMail, NetMail resolves its
// addresses from the first piece, the text is converted line by line with
// the id lines applied, EchoMail resolves its addresses from the collected
// control lines, and the entry is made with its header and read back: one
// whole entry whose text length is the text's, no byte 1 left in the stored
// text, every carriage return followed by a line feed; and the stored text
// must not depend on the size of the pieces (the header neither, as long as
// the first piece is the same). Everything stays in memory: appending to the
// queue files on disk is fuzzed with the whole packet pass (packet_toss_fuzz).

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>

#include "fido/address.h"
#include "fido/tables.h"
#include "suite/bytes.h"
#include "suite/files.h"
#include "suite/msgbase.h"
#include "suite/runtime.h"
#include "tosser/control_lines.h"
#include "tosser/message_text.h"
#include "tosser/queue_entry.h"
#include "tosser/tosser.h"

namespace {

namespace fs = std::filesystem;

[[noreturn]] void Broken(const char* what, long long a = 0, long long b = 0) {
  std::fprintf(stderr, "message text handling broke a promise: %s (%lld, %lld)\n", what, a, b);
  std::abort();
}

void Check(bool ok, const char* what, long long a = 0, long long b = 0) {
  if (!ok) Broken(what, a, b);
}

// A runtime by hand: drive C: is a private temporary directory with DATA and
// TEMP; the board's own network 1 and the FidoNet network 2 (1:105/42)
// serving zones 1 and 2.
struct World {
  fs::path root;
  std::FILE* console = nullptr;
  suite::Runtime rt;
  tosser::Tosser tosser{rt, {}, false};

  World() {
    std::string pattern = (fs::temp_directory_path() / "orin-fuzz-text-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) Broken("mkdtemp");
    root = pattern;
    for (const char* d : {"DATA", "TEMP", "NETMAIL"}) fs::create_directories(root / d);
    rt.host.SetDrive('C', root);
    rt.paths.dirs[suite::SystemPaths::kMain] = "C:\\";
    rt.paths.dirs[suite::SystemPaths::kData] = "C:\\DATA";
    rt.paths.dirs[suite::SystemPaths::kTemp] = "C:\\TEMP";
    rt.paths.dirs[suite::SystemPaths::kNetwork] = "C:\\NETMAIL";
    console = std::fopen("/dev/null", "w");
    rt.console.Setup(false, false, console);
    rt.networkCount = 2;
    rt.networks.resize(3);
    rt.networks[1] = {"100", suite::kNativeNetwork, "HearthLink"};
    rt.networks[2] = {"1:105/42", suite::kFidoNetwork, "FidoNet"};
    rt.NetworkNumber = 2;
    fido::Tables& t = tosser.fido.tables;
    t.ZoneTable = {{1, 2}, {2, 2}};
    t.AliasTable = {fido::FidoAddress{1, 105, 42, 0}};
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

struct Outcome {
  bool echoMail = false;
  std::string stored;
  suite::MessageHeader header;
};

// The text handling of one message, as the packet pass does it, with the
// text handed out in a first piece of `firstSize` bytes and then in pieces
// of `pieceSize` bytes.
Outcome Toss(World& w, std::string_view text, std::size_t firstSize, std::size_t pieceSize,
             tosser::EntryText* entry) {
  std::size_t at = std::min(firstSize, text.size());
  std::string first(text.substr(0, at));
  const bool more = at < text.size();
  const auto read = [&](std::string& rest) {
    if (at >= text.size()) return false;
    const std::size_t n = std::min(pieceSize, text.size() - at);
    rest.append(text.substr(at, n));
    at += n;
    return true;
  };

  Outcome out;
  suite::MessageHeader& h = out.header;
  h.toName = "All";
  h.fromName = "Joe Sender";
  std::string tag;
  const bool echoMail = tosser::FindAreaTag(first, tag);
  out.echoMail = echoMail;
  h.fromAddress = "1:105/3";
  if (echoMail) {
    h.fromAddress += " via 1:105/3";
    h.toAddress = "{EchoMail}";
    h.fromNetwork = h.toNetwork = 2;
  } else {
    h.toAddress = "1:105/42";
    tosser::ResolveAddresses(w.tosser, h, tosser::ControlLinesOfPiece(first, !more));
  }
  h.area = echoMail ? "DEADMAIL" : "EMAIL";

  if (entry != nullptr) entry->Begin();
  const auto add = [&](std::string_view bytes) {
    out.stored += bytes;
    if (entry != nullptr) entry->Add(bytes);
  };
  if (echoMail) add(tosser::kHiddenMark);
  tosser::ControlLines controls;
  tosser::ConvertText(
      std::move(first), !more, read, controls, [&](std::string_view line) { tosser::ApplyIdLine(w.tosser, h, line); },
      add);
  if (echoMail) tosser::ResolveAddresses(w.tosser, h, controls);
  return out;
}

// A piece size (1 to 1024) from two input bytes.
std::size_t PieceSize(const std::uint8_t* two) {
  return 1 + ((static_cast<std::size_t>(two[0]) | static_cast<std::size_t>(two[1]) << 8) % tosser::kTextPiece);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 4) return 0;
  World& w = TheWorld();
  const std::size_t firstSize = PieceSize(data);
  const std::size_t pieceSize = PieceSize(data + 2);
  std::string_view text(reinterpret_cast<const char*>(data + 4), size - 4);
  text = text.substr(0, text.find('\0'));

  tosser::EntryText entry(w.rt);
  const Outcome got = Toss(w, text, firstSize, pieceSize, &entry);

  // The stored text.
  Check(got.stored.find('\x01') == std::string::npos, "a byte 1 left in the stored text");
  for (std::size_t i = got.stored.find('\r'); i != std::string::npos; i = got.stored.find('\r', i + 1))
    Check(i + 1 < got.stored.size() && got.stored[i + 1] == '\n', "a carriage return without its line feed",
          static_cast<long long>(i));
  Check(entry.Length() == static_cast<std::int64_t>(got.stored.size()), "the entry's length is not the text's",
        entry.Length(), static_cast<long long>(got.stored.size()));
  const suite::ByteView held = entry.View();
  Check(suite::ToText(held) == got.stored, "the entry's text is not what was written");

  // The pieces' size must not change what is stored.
  if (pieceSize != tosser::kTextPiece) {
    const Outcome same = Toss(w, text, firstSize, tosser::kTextPiece, nullptr);
    Check(same.stored == got.stored, "the stored text depends on the size of the later pieces",
          static_cast<long long>(pieceSize));
    Check(same.header.Encode() == got.header.Encode(), "the header depends on the size of the later pieces",
          static_cast<long long>(pieceSize));
  }
  if (firstSize != tosser::kTextPiece) {
    const Outcome whole = Toss(w, text, tosser::kTextPiece, tosser::kTextPiece, nullptr);
    if (whole.echoMail == got.echoMail)
      Check(whole.stored == got.stored, "the stored text depends on the size of the first piece",
            static_cast<long long>(firstSize));
  }

  // The queue entry: header and text, read back as a queue file.
  suite::MessageHeader header = got.header;
  header.textPosition = 0;
  header.textLength = static_cast<std::int32_t>(entry.Length());
  suite::Bytes bytes = suite::QueueEntryBytes(header, suite::ToText(held));
  entry.Finish();
  suite::QueueReader reader(std::move(bytes), "LOCAL.NET");
  const std::optional<suite::QueueEntry> e = reader.Next();
  Check(e.has_value(), "no entry read back");
  Check(reader.error().empty(), "the queue file reads as damaged");
  Check(e->text == got.stored, "the text read back differs");
  Check(e->header.textLength == static_cast<std::int32_t>(got.stored.size()), "wrong text length in the header",
        e->header.textLength);
  Check(!reader.Next().has_value() && reader.error().empty(), "more than one entry in the queue file");
  return 0;
}
