// The outbound set of the toss benchmark: a pending queue of messages written
// on the board, for EchoMail areas linked to 20 systems and NetMail, the
// board that packs them, and the same messages as *.msg files for crashmail.
//
//   gen_pending make DIR MEGABYTES [SEED]
//     DIR/pending.2            the queue (MessageHeader entries and texts)
//     DIR/board.toml           the board description for mkboard
//     DIR/crashmail/cm.prefs   crashmail's configuration; its areas hold the
//                              same messages as *.msg files, local and unsent
//     DIR/expected.txt         counts: messages, bytes of the queue, links,
//                              and the packed messages the packing must make
//                              (one per link of each EchoMail message, one
//                              per NetMail)
//
// Texts are the board's stored form: lines ended by CR LF, no control lines
// (the packing adds them). Everything comes from one seeded generator.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench/mail_text.h"
#include "fido/stored_message.h"
#include "suite/bytes.h"
#include "suite/msgbase.h"

namespace {

namespace fs = std::filesystem;
using benchmail::kAuthors;
using benchmail::kSubjects;
using benchmail::kUsers;
using benchmail::NetNode;
using benchmail::Writer;

constexpr const char* kOwn = "1:105/42";
constexpr const char* kHub = "1:105/1";

// The twenty systems the board's areas are linked to.
const std::vector<std::string> kLinks = {
    "1:105/1",  "1:105/7",  "1:105/8",  "1:105/12", "1:105/20", "1:106/2",  "1:106/10",
    "1:106/33", "1:107/1",  "1:107/15", "1:107/40", "1:108/3",  "1:108/9",  "1:108/27",
    "1:109/1",  "1:109/6",  "1:109/50", "1:110/4",  "1:110/11", "1:110/100"};

struct Area {
  std::string name, tag;
  std::vector<std::string> links;
};

// Thirty areas with three to six links each, every link in several areas.
std::vector<Area> MakeAreas() {
  static const char* kTopics[] = {"GENERAL", "TECH",   "LINUX",  "OS2",    "BBS",   "MODEM",  "FIDO",   "NETDEV",
                                  "HAM",     "RADIO",  "BOOKS",  "MOVIES", "MUSIC", "COOK",   "TRAVEL", "HUMOR",
                                  "SPORTS",  "CHESS",  "CARS",   "GAMES",  "RETRO", "PYTHON", "CPP",    "HARDWARE",
                                  "WEATHER", "SCIFI",  "GARDEN", "PHOTO",  "NEWS",  "SYSOPS"};
  std::vector<Area> areas;
  int i = 0;
  for (const char* topic : kTopics) {
    Area a;
    a.tag = std::string(i % 2 == 0 ? "FIDO." : "ORIN.") + topic;
    a.name = std::string(topic).substr(0, 8);
    const int n = 3 + i % 4;
    for (int k = 0; k < n; ++k) a.links.push_back(kLinks[static_cast<std::size_t>((i * 7 + k * 3) % 20)]);
    areas.push_back(a);
    ++i;
  }
  return areas;
}

std::string LongDate(const std::tm& t) {
  char buf[64];
  std::strftime(buf, sizeof buf, "%a %b %d, %Y %H:%M:%S", &t);
  return buf;
}

std::string PackedDate(const std::tm& t) { return fido::PackedDateText(t); }

std::tm RandomTime(Writer& w) {
  std::tm t{};
  t.tm_year = 124;
  t.tm_mon = 10;
  t.tm_mday = w.Between(1, 28);
  t.tm_hour = w.Pick(24);
  t.tm_min = w.Pick(60);
  t.tm_sec = w.Pick(60);
  std::time_t when = std::mktime(&t);
  std::tm out{};
  localtime_r(&when, &out);
  return out;
}

// CR-ended lines made CR LF, for the board's stored form.
std::string Stored(const std::string& packetText) {
  std::string out;
  out.reserve(packetText.size() + packetText.size() / 40);
  for (const char c : packetText) {
    out += c;
    if (c == '\r') out += '\n';
  }
  return out;
}

// A stored message for crashmail's *.msg areas: the 190-byte header
// (fido/stored_message.h), the text and its NUL.
struct StoredMessage {
  std::string from, to, subject, date;
  std::uint16_t origNet = 0, origNode = 0, destNet = 0, destNode = 0, attribute = 0;
  std::string text;

  std::string Encode() const {
    using fido::StoredMessageHeader;
    StoredMessageHeader h;
    // Each text keeps room for a NUL in its field.
    h.fromName = from.substr(0, StoredMessageHeader::kFromName.width - 1);
    h.toName = to.substr(0, StoredMessageHeader::kToName.width - 1);
    h.subject = subject.substr(0, StoredMessageHeader::kSubject.width - 1);
    h.dateTime = date.substr(0, StoredMessageHeader::kDateTime.width - 1);
    h.destNode = destNode;
    h.origNode = origNode;
    h.origNet = origNet;
    h.destNet = destNet;
    h.attribute = attribute;
    return suite::ToText(h.Encode()) + text + '\0';
  }
};

void Write(const fs::path& path, const std::string& bytes) { benchmail::WriteOrExit(path, bytes, "gen_pending"); }

void WriteBoard(const fs::path& file, const std::vector<Area>& areas) {
  std::string t = benchmail::BenchBoardHead("The board of the outbound benchmark (made by gen_pending).", kOwn, kHub);
  for (const std::string& u : kUsers) t += "[[user]]\nname = \"" + u + "\"\n\n";
  for (const Area& a : areas)
    t += "[[area]]\nname = \"" + a.name + "\"\nnetwork = 2\ntag = \"" + a.tag + "\"\nlinks = " + benchmail::TomlList(a.links) +
         "\n\n";
  Write(file, t);
}

void WriteCrashmailPrefs(const fs::path& dir, const std::vector<Area>& areas) {
  for (const char* d : {"in", "out", "tmp", "pkt"}) fs::create_directories(dir / d);
  const benchmail::CrashmailSetup setup{kOwn, kHub, "MSG",
                                       "PACKER \"ZIP\" \"zip -j -q %a %f\" \"unzip -j -o -q %a\" \"PK\"\n", "ZIP",
                                       {std::begin(kLinks), std::end(kLinks)}};
  Write(dir / "cm.prefs", benchmail::CrashmailPrefs(dir, setup, areas));
}

int Make(const fs::path& dir, double megabytes, std::uint64_t seed) {
  const std::vector<Area> areas = MakeAreas();
  Writer w(seed);
  const long long target = static_cast<long long>(megabytes * 1024 * 1024);
  const fs::path cm = dir / "crashmail";
  fs::create_directories(dir);
  std::ofstream queue(dir / "pending.2", std::ios::binary | std::ios::trunc);
  long long bytes = 0;
  long messages = 0, echo = 0, net = 0, packed = 0;
  // crashmail keeps the high-water mark of a *.msg area in 1.msg and never
  // exports it: each area starts with a message already sent.
  std::vector<int> msgNumber(areas.size(), 1);
  int netNumber = 1;
  {
    StoredMessage first;
    first.from = "Sam Sysop";
    first.to = "All";
    first.subject = "High-water mark";
    first.date = "01 Nov 24  00:00:00";
    first.attribute = 8;  // Sent
    for (const Area& area : areas) Write(cm / "msg" / area.name / "1.msg", first.Encode());
    Write(cm / "msg" / "netmail" / "1.msg", first.Encode());
  }
  const auto [ownNet, ownNode] = NetNode(kOwn);

  while (bytes < target) {
    const std::tm when = RandomTime(w);
    const int user = w.Pick(static_cast<int>(kUsers.size()));
    suite::MessageHeader h;
    h.fromUser = user + 1;
    h.fromName = kUsers[static_cast<std::size_t>(user)];
    h.writtenTime = 0;
    h.messageId = 0;
    h.subject = w.OneOf(kSubjects);
    h.dateText = LongDate(when);
    StoredMessage m;
    m.from = h.fromName;
    m.subject = h.subject;
    m.date = PackedDate(when);
    m.origNet = static_cast<std::uint16_t>(ownNet);
    m.origNode = static_cast<std::uint16_t>(ownNode);
    m.attribute = 0x100;  // Local
    char serial[16];
    std::snprintf(serial, sizeof serial, "%08x", static_cast<unsigned>(0x10000000u + static_cast<unsigned>(messages)));

    if (w.Chance(0.1)) {
      // NetMail to a system somewhere in zone 1, routed through the hub.
      const auto [dn, dnode] = w.FarNode();
      const std::string to = w.OneOf(kAuthors);
      const std::string toAddress = "1:" + std::to_string(dn) + "/" + std::to_string(dnode);
      const std::string body = w.Body(to, w.BodySize() / 2 + 200);
      h.toName = to;
      h.fromAddress = "100";
      h.toAddress = toAddress;
      h.fromNetwork = 1;
      h.toNetwork = 2;
      h.area = "EMAIL";
      h.originNetwork = 1;
      const std::string text = Stored(body);
      const suite::Bytes entry = suite::QueueEntryBytes(h, text);
      queue.write(reinterpret_cast<const char*>(entry.data()), static_cast<std::streamsize>(entry.size()));
      bytes += static_cast<long long>(entry.size());
      m.to = to;
      m.destNet = static_cast<std::uint16_t>(dn);
      m.destNode = static_cast<std::uint16_t>(dnode);
      m.attribute |= 1;  // Private
      m.text = "\x01INTL " + toAddress + " " + kOwn + "\r\x01MSGID: " + kOwn + " " + serial + "\r\x01PID: bench\r" +
               body + "--- bench\r";
      Write(cm / "msg" / "netmail" / (std::to_string(++netNumber) + ".msg"), m.Encode());
      ++net;
      ++packed;
    } else {
      const std::size_t a = static_cast<std::size_t>(w.Pick(static_cast<int>(areas.size())));
      const Area& area = areas[a];
      const std::string to = w.Chance(0.6) ? "All" : w.OneOf(kAuthors);
      const std::string body = w.Body(to, w.BodySize());
      h.toName = to;
      h.fromAddress = kOwn;
      h.toAddress = "";
      h.fromNetwork = 2;
      h.toNetwork = 2;
      h.area = area.name;
      h.originNetwork = 2;
      const std::string text = Stored(body);
      const suite::Bytes entry = suite::QueueEntryBytes(h, text);
      queue.write(reinterpret_cast<const char*>(entry.data()), static_cast<std::streamsize>(entry.size()));
      bytes += static_cast<long long>(entry.size());
      m.to = to;
      m.text = "\x01MSGID: " + std::string(kOwn) + " " + serial + "\r\x01PID: bench\r" + body +
               "--- bench\r * Origin: ORIN Bench Board (" + kOwn + ")\r";
      Write(cm / "msg" / area.name / (std::to_string(++msgNumber[a]) + ".msg"), m.Encode());
      ++echo;
      packed += static_cast<long>(area.links.size());
    }
    ++messages;
  }
  queue.close();
  if (!queue) {
    std::fprintf(stderr, "gen_pending: cannot write the queue\n");
    return 1;
  }
  fs::create_directories(cm / "msg" / "bad");

  WriteBoard(dir / "board.toml", areas);
  WriteCrashmailPrefs(cm, areas);
  const std::string expected = "messages=" + std::to_string(messages) + "\nechomail=" + std::to_string(echo) +
                               "\nnetmail=" + std::to_string(net) + "\nbytes=" + std::to_string(bytes) +
                               "\nlinks=" + std::to_string(kLinks.size()) + "\npacked=" + std::to_string(packed) + "\n";
  Write(dir / "expected.txt", expected);
  std::fputs(expected.c_str(), stdout);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string what = argc > 1 ? argv[1] : "";
  if (what == "make" && (argc == 4 || argc == 5))
    return Make(argv[2], std::atof(argv[3]), argc == 5 ? std::strtoull(argv[4], nullptr, 10) : 1994);
  std::fprintf(stderr, "usage: gen_pending make DIR MEGABYTES [SEED]\n");
  return 2;
}
