// Fuzz target: any bytes as a packet file, read the way the tosser reads it.
//
// The bytes are written to a file in a private temporary directory, the
// reader takes its header, repairs a missing end and a zero destination zone,
// and then walks every packed message and every piece of its text. Besides
// the sanitizers' checks, the reader's promises are checked: it always moves
// forward and ends, names come from one block of at most 144 bytes, pieces
// hold at most 1024 bytes and never a NUL, and after a damaged message it
// stands at a 2,0 pair or at the end.

#include <fcntl.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "fido/packet.h"
#include "fido/packet_reader.h"
#include "fido/tables.h"
#include "suite/files.h"

namespace {

namespace fs = std::filesystem;

[[noreturn]] void Broken(const char* what, long long a = 0, long long b = 0) {
  std::fprintf(stderr, "packet reader broke a promise: %s (%lld, %lld)\n", what, a, b);
  std::abort();
}

void Check(bool ok, const char* what, long long a = 0, long long b = 0) {
  if (!ok) Broken(what, a, b);
}

// A private temporary directory with the packet file, and the board's own
// addresses for a header whose zones are both 0. Made once, never destroyed;
// the directory goes at exit.
struct Scratch {
  fs::path dir;
  fs::path packet;
  fido::Tables tables;

  Scratch() {
    std::string pattern = (fs::temp_directory_path() / "orin-fuzz-pkt-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) Broken("mkdtemp");
    dir = pattern;
    packet = dir / "06130522.PKT";
    tables.AliasTable.push_back(fido::FidoAddress{1, 105, 42, 0});
    tables.AliasTable.push_back(fido::FidoAddress{2, 280, 5, 7});
  }
};

Scratch& TheScratch() {
  static Scratch* scratch = [] {
    auto* s = new Scratch;
    std::atexit([] {
      std::error_code ec;
      fs::remove_all(TheScratch().dir, ec);
    });
    return s;
  }();
  return *scratch;
}

void WriteAll(int fd, const std::uint8_t* data, std::size_t size) {
  while (size > 0) {
    const ssize_t n = ::write(fd, data, size);
    if (n <= 0) Broken("write");
    data += n;
    size -= static_cast<std::size_t>(n);
  }
}

void ReadPacket(suite::OpenedFile& file, std::int64_t originalSize) {
  fido::PacketReader reader(file);
  if (!reader.Start()) {
    Check(originalSize < static_cast<std::int64_t>(fido::PacketHeader::kSize), "Start refused a long file",
          originalSize);
    return;
  }
  Check(originalSize >= static_cast<std::int64_t>(fido::PacketHeader::kSize), "Start took a short file",
        originalSize);
  reader.RepairEnd();
  const std::int64_t length = file.Length();
  Check(length == originalSize || length == originalSize + 3, "RepairEnd changed the size oddly", originalSize,
        length);
  {
    // The repaired file ends with a NUL.
    std::byte last{};
    file.Seek(length - 1);
    Check(file.Read(std::span(&last, 1)) == 1 && last == std::byte{0}, "no NUL at the end after RepairEnd");
  }
  reader.RepairDestinationZone(TheScratch().tables);
  // A header with a destination zone of 0 is repaired, unless neither zone
  // nor an alias could give one.
  const fido::PacketHeader& h = reader.header();
  if (h.destZone == 0) Check(h.origZone == 0, "destination zone 0 left beside an origin zone", h.origZone);
  // What the repair writes back reads back as the same header, in the same layout.
  const suite::Bytes written = h.Encode();
  Check(fido::PacketHeader::Decode(written).Encode() == written, "the header does not read back as written");

  std::int64_t last = reader.position();
  // Every step moves forward at least one byte, so this many steps are plenty.
  long long steps = 0;
  const long long stepLimit = 4 * (length + 16);
  std::string piece;
  for (;;) {
    ++steps;
    Check(steps < stepLimit, "the reader does not end", steps, length);
    const fido::PacketItem item = reader.Next();
    const std::int64_t at = reader.position();
    Check(at <= length, "position past the end", at, length);
    if (item == fido::PacketItem::End) break;
    Check(at > last, "Next did not move forward", last, at);
    Check(reader.messagePosition() >= last, "message starts before the last position", reader.messagePosition(),
          last);
    if (item == fido::PacketItem::Damaged) {
      if (at < length) {
        std::byte pair[2]{};
        file.Seek(at);
        Check(file.Read(std::span(pair, 2)) == 2 && pair[0] == std::byte{2} && pair[1] == std::byte{0},
              "after a damaged message the reader is not at a 2,0 pair", at);
      }
      last = at;
      continue;
    }
    const std::size_t names = reader.toName().size() + reader.fromName().size() + reader.subject().size();
    Check(names <= fido::PacketReader::kNamesBlock, "names longer than their block", static_cast<long long>(names));
    for (const std::string* s : {&reader.toName(), &reader.fromName(), &reader.subject()})
      Check(s->find('\0') == std::string::npos, "NUL inside a name");
    last = reader.position();
    // Read the text of every other message whole, skip the rest, so both
    // ways through a message are taken.
    if ((steps & 1) == 0) {
      while (reader.ReadText(piece)) {
        Check(!piece.empty(), "ReadText gave true with an empty piece");
        Check(piece.size() <= fido::PacketReader::kTextPiece, "piece above 1024 bytes",
              static_cast<long long>(piece.size()));
        Check(piece.find('\0') == std::string::npos, "NUL inside a text piece");
        Check(reader.position() > last, "ReadText did not move forward", last, reader.position());
        last = reader.position();
        ++steps;
        Check(steps < stepLimit, "the text does not end", steps, length);
      }
      Check(piece.empty(), "ReadText gave false with a piece");
      Check(!reader.ReadText(piece), "ReadText gave more after the end of the text");
    }
    last = std::max(last, reader.position());
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Scratch& s = TheScratch();
  const int fd = ::open(s.packet.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) Broken("open");
  WriteAll(fd, data, size);
  ::close(fd);
  {
    auto opened = suite::RealDisk().Open(s.packet, {.read = true, .write = true});
    if (!opened) Broken("open");
    suite::OpenedFile file(std::move(*opened), suite::OpenMode::Binary, true, true, 0, "C:\\NETMAIL\\06130522.PKT",
                           s.packet);
    ReadPacket(file, static_cast<std::int64_t>(size));
  }
  return 0;
}
