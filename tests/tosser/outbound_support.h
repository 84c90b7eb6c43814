// The outbound tests' tools: a board description with one Fido network and
// its links, queue records as the board writes them, packets read back with
// the packet reader, and bundles unpacked with the host's archivers.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <initializer_list>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "fido/packet.h"
#include "fido/packet_reader.h"
#include "suite/bytes.h"
#include "suite/files.h"
#include "suite/msgbase.h"
#include "suite/text.h"
#include "support/board.h"
#include "support/files.h"

namespace outtest {

namespace fs = std::filesystem;

inline const std::string kHide = "\x04" "0";

struct BoardOptions {
  std::string systemId = "1:105/42";
  std::string archive = "ZIP";
  std::vector<std::string> routes = {"1:105/1 2:*/*"};
  std::vector<std::string> dials = {"1:105/3 555-0103 H E secret"};
  std::vector<std::string> links = {"1:105/3", "1:105/4"};  // of FIDOTEST
  std::string extra;  // more TOML at the end
};

// Network 1 is the board's own, 2 FidoNet (zones 1-6, the one packed for),
// 3 OtherNet (zone 21). FIDOTEST is linked to 1:105/3 and 1:105/4 unless
// said otherwise, OTHERONL
// only in OtherNet, EMPTYONE has no links. Users: 1 Sam Sysop, 2 Dan Carver.
inline std::string BoardText(const BoardOptions& o = {}) {
  const auto list = [](const std::vector<std::string>& items) {
    std::string s = "[";
    for (std::size_t i = 0; i < items.size(); ++i) s += (i ? ", \"" : "\"") + items[i] + "\"";
    return s + "]";
  };
  return R"(
[system]
name = "Test Board"
sysop = "Sam Sysop"
[[network]]
number = 1
type = 1
name = "HearthLink"
systemid = "1234"
[[network]]
number = 2
type = 4
name = "FidoNet"
systemid = ")" + o.systemId + R"("
netdir = "netmail"
netdir2 = "echomail"
archive = ")" + o.archive + R"("
frontend = "Standalone"
origin = "The Test Board"
zones = "1-6"
route = )" + list(o.routes) + R"(
dial = )" + list(o.dials) + R"(
[[network]]
number = 3
type = 4
name = "OtherNet"
systemid = "21:1/100"
netdir = "othernet"
netdir2 = "otherech"
archive = "ZIP"
frontend = "Standalone"
origin = "Other"
zones = "21"
[[area]]
name = "FIDOTEST"
network = 2
tag = "FIDO.TEST"
links = )" + list(o.links) + R"(
[[area]]
name = "OTHERONL"
network = 3
tag = "OTHER.ONLY"
links = ["21:1/1"]
[[area]]
name = "EMPTYONE"
network = 2
tag = "EMPTY.ONE"
[[user]]
name = "Sam Sysop"
[[user]]
name = "Dan Carver"
)" + o.extra;
}

inline constexpr const char* kDate = "Sun Nov 06, 1994 13:05:22";

// An EchoMail record written on the board by user 1 in network 2.
inline suite::MessageHeader EchoHeader(std::string_view area, std::string_view subject,
                                       std::string_view from = "1:105/42", std::int16_t fromNetwork = 2) {
  suite::MessageHeader h;
  h.fromUser = 1;
  h.fromName = "Sam Sysop";
  h.toName = "All";
  h.fromAddress = std::string(from);
  h.fromNetwork = fromNetwork;
  h.toNetwork = 2;
  h.subject = std::string(subject);
  h.dateText = kDate;
  h.area = std::string(area);
  h.originNetwork = fromNetwork;
  return h;
}

// A NetMail record written on the board by user 2 (Dan Carver): from the
// board's own network and address, to network 2.
inline suite::MessageHeader NetHeader(std::string_view toName, std::string_view toAddress, std::string_view subject) {
  suite::MessageHeader h;
  h.fromUser = 2;
  h.fromName = "Dan";
  h.toName = std::string(toName);
  h.fromAddress = "1234";
  h.toAddress = std::string(toAddress);
  h.fromNetwork = 1;
  h.toNetwork = 2;
  h.subject = std::string(subject);
  h.dateText = kDate;
  h.area = "EMAIL";
  h.originNetwork = 1;
  return h;
}

struct Entry {
  suite::MessageHeader header;
  std::string text;
};

inline std::string QueueBytes(const std::vector<Entry>& entries) {
  std::string out;
  for (const Entry& e : entries) out += suite::ToText(suite::QueueEntryBytes(e.header, e.text));
  return out;
}

inline void WriteQueue(const orintest::Board& board, std::string_view relative, const std::vector<Entry>& entries) {
  board.Write(relative, QueueBytes(entries));
}

using orintest::ReadQueue;

struct PackedMessage {
  fido::PackedMessageHeader head;
  std::string to, from, subject, text;
};

struct Packet {
  std::string name;
  fido::PacketHeader header;
  std::vector<PackedMessage> messages;
  bool ended = false;    // the file ends with the end marker right after the last message
  int damaged = 0;
};

// Reads a packet file with the project's packet reader (nothing written back).
inline Packet ReadPacketFile(const fs::path& path) {
  Packet p;
  p.name = path.filename().string();
  auto opened = suite::RealDisk().Open(path, {.read = true});
  if (!opened) return p;
  suite::OpenedFile file(std::move(*opened), suite::OpenMode::Binary, true, false, 0, p.name, path);
  fido::PacketReader reader(file);
  if (!reader.Start()) return p;
  p.header = reader.header();
  for (;;) {
    const std::int64_t before = reader.position();
    const fido::PacketItem item = reader.Next();
    if (item == fido::PacketItem::End) {
      // The end marker, the last two bytes of the file, right after the last message.
      suite::Bytes last(2);
      file.Seek(before);
      p.ended = before == reader.length() - 2 && file.Read(last) == 2 && last[0] == std::byte{0} &&
                last[1] == std::byte{0};
      break;
    }
    if (item == fido::PacketItem::Damaged) {
      ++p.damaged;
      continue;
    }
    PackedMessage m{reader.message(), reader.toName(), reader.fromName(), reader.subject(), {}};
    std::string piece;
    while (reader.ReadText(piece)) m.text += piece;
    p.messages.push_back(std::move(m));
  }
  return p;
}

// Every "*.PKT" packet of a directory, by name.
inline std::vector<Packet> PacketsIn(const fs::path& dir) {
  std::vector<Packet> out;
  if (!fs::is_directory(dir)) return out;
  std::vector<fs::path> names;
  for (const auto& e : fs::directory_iterator(dir))
    if (suite::EqualNoCase(e.path().extension().string(), ".PKT")) names.push_back(e.path());
  std::sort(names.begin(), names.end());
  for (const auto& n : names) out.push_back(ReadPacketFile(n));
  return out;
}

// The packet whose destination is the address ("" when none).
inline const Packet* PacketTo(const std::vector<Packet>& packets, std::string_view address) {
  for (const Packet& p : packets)
    if (p.header.Destination().Text() == address) return &p;
  return nullptr;
}

inline bool HaveProgram(std::string_view name) {
  for (const char* dir : {"/usr/bin", "/usr/local/bin", "/bin"})
    if (fs::exists(fs::path(dir) / name)) return true;
  return false;
}

// Unpacks every file of a bundle into `into` with the host archiver that
// made it (zip, arj or arc, told by the first bytes).
inline orintest::RunResult UnpackBundle(const fs::path& bundle, const fs::path& into) {
  fs::create_directories(into);
  const std::string head = [&] {
    std::string s(2, '\0');
    const int fd = ::open(bundle.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd >= 0) {
      (void)::read(fd, s.data(), 2);
      ::close(fd);
    }
    return s;
  }();
  const fs::path copy = into / "bundle.tmp";
  fs::copy_file(bundle, copy, fs::copy_options::overwrite_existing);
  std::vector<std::string> argv;
  if (head == "PK") argv = {"/usr/bin/unzip", "-o", "-j", "-qq", copy.string()};
  else if (static_cast<unsigned char>(head[0]) == 0x60 && static_cast<unsigned char>(head[1]) == 0xEA)
    argv = {"/usr/bin/arj", "e", "-y", copy.string()};
  else argv = {"/usr/bin/arc", "xo", copy.string()};
  orintest::RunResult r = orintest::RunProgram(argv, into, 60);
  fs::remove(copy);
  return r;
}

// Every bundle of the board's EchoMail directory unpacked into a fresh
// directory each, and the packets read: bundle name -> packets.
inline std::map<std::string, std::vector<Packet>> BundlesOf(const orintest::Board& board) {
  std::map<std::string, std::vector<Packet>> out;
  const fs::path dir = board.Path("echomail");
  if (!fs::is_directory(dir)) return out;
  for (const auto& e : fs::directory_iterator(dir)) {
    const fs::path into = board.tempDir() / ("unpacked-" + e.path().filename().string());
    fs::remove_all(into);
    UnpackBundle(e.path(), into);
    out[e.path().filename().string()] = PacketsIn(into);
  }
  return out;
}

// All packets of all bundles.
inline std::vector<Packet> BundledPackets(const orintest::Board& board) {
  std::vector<Packet> all;
  for (auto& [name, packets] : BundlesOf(board)) all.insert(all.end(), packets.begin(), packets.end());
  return all;
}

// The two weekday letters of today, as bundle names carry them.
inline std::string TodaysLetters() {
  static constexpr const char* kDays[] = {"Su", "Mo", "Tu", "We", "Th", "Fr", "Sa"};
  const std::time_t t = std::time(nullptr);
  std::tm tm{};
  localtime_r(&t, &tm);
  return kDays[tm.tm_wday];
}

inline bool Contains(std::string_view text, std::string_view part) { return text.find(part) != std::string_view::npos; }

}  // namespace outtest
