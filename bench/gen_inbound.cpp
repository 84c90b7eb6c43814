// The inbound set of the toss benchmark: packets of EchoMail and NetMail from
// our links, the board they are tossed on, and the same areas for crashmail.
//
//   gen_inbound make DIR MEGABYTES [SEED]
//   gen_inbound make DIR COUNTmsgs [SEED]  (a set of COUNT messages: "10000msgs")
//     DIR/packets/*.pkt        the packets (8 hex digits + ".pkt")
//     DIR/board.toml           the board description for mkboard
//     DIR/crashmail/cm.prefs   crashmail's configuration, with its directories
//     DIR/expected.txt         counts: packets, messages, bytes, and how many
//                              entries LOCAL.NET and SPOOL.NET must get
//   gen_inbound count FILE     the number of entries of a queue file
//                              ("entries=N", and "damaged=..." when it is)
//   gen_inbound packets DIR    the packets (*.pkt) below DIR and the packed
//                              messages they hold
//
// The texts are made to look like real mail: a greeting, paragraphs wrapped
// at 72 columns, quotes of an earlier message, MSGID, REPLY, PID and CHRS
// lines, a tear line and an origin line, then SEEN-BY lines and a PATH line
// for EchoMail; INTL, FMPT and TOPT lines for NetMail. Most messages hold a
// few kilobytes, some tens of kilobytes. Everything comes from one seeded
// generator, so a seed always makes the same set.

#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "bench/mail_text.h"
#include "fido/packet.h"
#include "suite/bytes.h"
#include "suite/msgbase.h"

namespace {

namespace fs = std::filesystem;
using benchmail::kAuthors;
using benchmail::kProducts;
using benchmail::kSubjects;
using benchmail::kUsers;
using benchmail::NetNode;
using benchmail::Writer;

constexpr const char* kOwn = "1:105/42";
// Our links: the hub sends most of the mail, the second link the rest.
constexpr const char* kHub = "1:105/1";
constexpr const char* kSecond = "1:105/7";
const std::vector<std::string> kOtherLinks = {"1:105/8", "1:106/2", "1:106/10"};

struct Area {
  std::string name;  // board area, up to 8 characters
  std::string tag;
  std::vector<std::string> links;
  bool Linked(const std::string& address) const {
    for (const std::string& l : links)
      if (l == address) return true;
    return false;
  }
};

// Thirty areas: a third linked to the hub alone (their mail goes to
// LOCAL.NET), a third also to the second link, a third to five links (those
// two thirds are forwarded: SPOOL.NET, with a copy in LOCAL.NET).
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
    a.links = {kHub};
    if (i % 3 >= 1) a.links.push_back(kSecond);
    if (i % 3 == 2)
      for (const std::string& l : kOtherLinks) a.links.push_back(l);
    areas.push_back(a);
    ++i;
  }
  return areas;
}

// The SEEN-BY lines: a sorted net/node list, net written only when it
// changes, lines kept under 80 columns.
std::string SeenBy(std::set<std::pair<int, int>> nodes) {
  std::string out, line;
  int net = -1;
  for (const auto& [n, node] : nodes) {
    std::string item = n != net ? std::to_string(n) + "/" + std::to_string(node) : std::to_string(node);
    if (line.size() + 1 + item.size() > 76) {
      out += line + "\r";
      line.clear();
      item = std::to_string(n) + "/" + std::to_string(node);
    }
    line += (line.empty() ? "SEEN-BY: " : " ") + item;
    net = n;
  }
  if (!line.empty()) out += line + "\r";
  return out;
}

struct Counts {
  long packets = 0, messages = 0, echo = 0, net = 0;
  long local = 0, spool = 0;
  long long bytes = 0;
};


std::string PackedMessage(std::uint16_t origNet, std::uint16_t origNode, std::uint16_t destNet,
                          std::uint16_t destNode, std::uint16_t attribute, const std::string& date,
                          const std::string& to, const std::string& from, const std::string& subject,
                          const std::string& text) {
  fido::PackedMessageHeader p;
  p.origNet = origNet;
  p.origNode = origNode;
  p.destNet = destNet;
  p.destNode = destNode;
  p.attribute = attribute;
  p.dateTime = date;
  std::string out = suite::ToText(p.Encode());
  out += to + '\0' + from + '\0' + subject + '\0' + text + '\0';
  return out;
}

std::string PacketHeader(const std::string& origin, const std::string& destination) {
  const auto [on, onode] = NetNode(origin);
  const auto [dn, dnode] = NetNode(destination);
  fido::PacketHeader h;
  h.origNet = static_cast<std::uint16_t>(on);
  h.origNode = static_cast<std::uint16_t>(onode);
  h.destNet = static_cast<std::uint16_t>(dn);
  h.destNode = static_cast<std::uint16_t>(dnode);
  h.origZone = h.origZoneQ = h.destZone = h.destZoneQ = 1;
  h.year = 2024;
  h.month = 11;
  h.day = 17;
  h.hour = 12;
  return suite::ToText(h.Encode());
}


std::string EchoText(Writer& w, const Area& area, const std::string& sender, int authorNet, int authorNode,
                     const std::string& to, const std::string& from) {
  const std::string author = "1:" + std::to_string(authorNet) + "/" + std::to_string(authorNode);
  std::string t = "AREA:" + area.tag + "\r";
  t += "\x01MSGID: " + author + " " + w.Serial() + "\r";
  if (w.Chance(0.4)) t += "\x01REPLY: 1:" + std::to_string(w.Between(100, 140)) + "/" + std::to_string(w.Between(1, 400)) + " " + w.Serial() + "\r";
  t += "\x01PID: " + w.OneOf(kProducts) + "\r\x01" "CHRS: CP437 2\r";
  t += w.Body(to, w.BodySize());
  t += "--- " + w.OneOf(kProducts) + "\r";
  t += " * Origin: " + from.substr(0, from.find(' ')) + "'s BBS, somewhere (" + author + ")\r";
  std::set<std::pair<int, int>> seen = {{authorNet, authorNode}, NetNode(sender), NetNode(kOwn)};
  for (const std::string& l : area.links) seen.insert(NetNode(l));
  const int extra = w.Between(5, 60);
  for (int i = 0; i < extra; ++i) seen.insert(w.FarNode());
  t += SeenBy(seen);
  const auto [sn, snode] = NetNode(sender);
  std::string path = "\x01PATH: " + std::to_string(authorNet) + "/" + std::to_string(authorNode);
  for (int i = w.Between(0, 3); i > 0; --i) path += " " + std::to_string(w.Between(100, 140)) + "/" + std::to_string(w.Between(1, 50));
  path += " " + std::to_string(sn) + "/" + std::to_string(snode) + "\r";
  t += path;
  return t;
}

void Write(const fs::path& path, const std::string& bytes) { benchmail::WriteOrExit(path, bytes, "gen_inbound"); }

void WriteBoard(const fs::path& file, const std::vector<Area>& areas) {
  std::string t = benchmail::BenchBoardHead("The board of the toss benchmark (made by gen_inbound).", kOwn, kHub);
  for (const std::string& u : kUsers) t += "[[user]]\nname = \"" + u + "\"\n\n";
  for (const Area& a : areas)
    t += "[[area]]\nname = \"" + a.name + "\"\nnetwork = 2\ntag = \"" + a.tag + "\"\nlinks = " + benchmail::TomlList(a.links) + "\n\n";
  Write(file, t);
}

void WriteCrashmail(const fs::path& dir, const std::vector<Area>& areas) {
  for (const char* d : {"in", "out", "tmp", "pkt", "msg"}) fs::create_directories(dir / d);
  std::set<std::string> nodes = {kHub, kSecond};
  for (const std::string& l : kOtherLinks) nodes.insert(l);
  const benchmail::CrashmailSetup setup{kOwn, kHub, "JAM", "", "", {nodes.begin(), nodes.end()}};
  Write(dir / "cm.prefs", benchmail::CrashmailPrefs(dir, setup, areas));
}

int Make(const fs::path& dir, double megabytes, long long messages, std::uint64_t seed) {
  const std::vector<Area> areas = MakeAreas();
  Writer w(seed);
  Counts c;
  const long long target = messages > 0 ? -1 : static_cast<long long>(megabytes * 1024 * 1024);
  // Done when the set has its bytes, or its number of messages.
  const auto full = [&] { return messages > 0 ? c.messages >= messages : c.bytes >= target; };
  const fs::path packets = dir / "packets";
  fs::create_directories(packets);
  std::vector<const Area*> secondAreas;
  for (const Area& a : areas)
    if (a.Linked(kSecond)) secondAreas.push_back(&a);

  while (!full()) {
    // One packet: from the hub (four in five) or from the second link.
    const bool fromHub = w.Chance(0.8);
    const std::string sender = fromHub ? kHub : kSecond;
    const auto [sn, snode] = NetNode(sender);
    std::string pkt = PacketHeader(sender, kOwn);
    const std::size_t size = static_cast<std::size_t>(w.Between(4, 70)) * 1024;
    while (pkt.size() < size && !(messages > 0 && full())) {
      const std::string from = w.OneOf(kAuthors);
      const std::string date = w.Date();
      const std::string subject = w.OneOf(kSubjects);
      if (w.Chance(0.12)) {
        // NetMail: most for our users, some in transit to systems behind us.
        const auto [an, anode] = w.FarNode();
        const bool forUs = w.Chance(0.7);
        const auto [dn, dnode] = forUs ? NetNode(kOwn) : std::pair<int, int>{105, w.Between(100, 199)};
        const std::string to = forUs ? w.OneOf(kUsers) : w.OneOf(kAuthors);
        const std::string fromAddr = "1:" + std::to_string(an) + "/" + std::to_string(anode);
        const std::string toAddr = "1:" + std::to_string(dn) + "/" + std::to_string(dnode);
        std::string t = "\x01INTL " + toAddr + " " + fromAddr + "\r";
        const bool point = w.Chance(0.2);
        if (point) t += "\x01" "FMPT " + std::to_string(w.Between(1, 9)) + "\r";
        t += "\x01MSGID: " + fromAddr + (point ? ".1" : "") + " " + w.Serial() + "\r";
        t += "\x01PID: " + w.OneOf(kProducts) + "\r";
        t += w.Body(to, w.BodySize() / 2 + 200);
        t += "--- " + w.OneOf(kProducts) + "\r";
        t += "\x01Via " + std::string(kHub) + " @20241117.120000 hub 1.0\r";
        pkt += PackedMessage(static_cast<std::uint16_t>(an), static_cast<std::uint16_t>(anode),
                             static_cast<std::uint16_t>(dn), static_cast<std::uint16_t>(dnode), fido::attr::kPrivate,
                             date, to, from, "Private: " + subject, t);
        ++c.net;
        ++(forUs ? c.local : c.spool);
      } else {
        const Area& area = fromHub ? w.OneOf(areas) : *w.OneOf(secondAreas);
        const auto [an, anode] = w.FarNode();
        const std::string to = w.Chance(0.6) ? "All" : w.OneOf(kAuthors);
        pkt += PackedMessage(static_cast<std::uint16_t>(sn), static_cast<std::uint16_t>(snode),
                             static_cast<std::uint16_t>(NetNode(kOwn).first),
                             static_cast<std::uint16_t>(NetNode(kOwn).second), 0, date, to, from, subject,
                             EchoText(w, area, sender, an, anode, to, from));
        ++c.echo;
        ++c.local;
        if (area.links.size() > 1) ++c.spool;
      }
      ++c.messages;
    }
    pkt += std::string(2, '\0');
    char name[32];
    std::snprintf(name, sizeof name, "%08lx.pkt", 0x10000000L + c.packets);
    Write(packets / name, pkt);
    ++c.packets;
    c.bytes += static_cast<long long>(pkt.size());
  }

  WriteBoard(dir / "board.toml", areas);
  WriteCrashmail(dir / "crashmail", areas);
  const std::string expected = "packets=" + std::to_string(c.packets) + "\nmessages=" + std::to_string(c.messages) +
                               "\nechomail=" + std::to_string(c.echo) + "\nnetmail=" + std::to_string(c.net) +
                               "\nbytes=" + std::to_string(c.bytes) + "\nlocal=" + std::to_string(c.local) +
                               "\nspool=" + std::to_string(c.spool) + "\n";
  Write(dir / "expected.txt", expected);
  std::fputs(expected.c_str(), stdout);
  return 0;
}

int Count(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  suite::QueueReader reader(suite::ToBytes(bytes), file.string());
  long n = 0;
  while (reader.Next()) ++n;
  std::printf("entries=%ld\n", n);
  if (!reader.error().empty()) std::printf("damaged=%s\n", reader.error().c_str());
  return reader.error().empty() ? 0 : 1;
}

// The packed messages of the packets in a directory (and below it).
int CountPackets(const fs::path& dir) {
  long packets = 0, messages = 0, damaged = 0;
  for (const auto& e : fs::recursive_directory_iterator(dir)) {
    if (!e.is_regular_file()) continue;
    std::string ext = e.path().extension().string();
    for (char& ch : ext) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    if (ext != ".pkt") continue;
    std::ifstream in(e.path(), std::ios::binary);
    const std::string b((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ++packets;
    std::size_t at = fido::PacketHeader::kSize;
    while (at + fido::PackedMessageHeader::kSize <= b.size()) {
      const auto type = static_cast<unsigned char>(b[at]) | static_cast<unsigned char>(b[at + 1]) << 8;
      if (type == 0) break;
      if (type != 2) {
        ++damaged;
        break;
      }
      at += fido::PackedMessageHeader::kSize;
      for (int field = 0; field < 4 && at < b.size(); ++field) {  // to, from, subject, text
        const std::size_t nul = b.find('\0', at);
        at = nul == std::string::npos ? b.size() : nul + 1;
      }
      ++messages;
    }
  }
  std::printf("packets=%ld\nmessages=%ld\n", packets, messages);
  if (damaged > 0) std::printf("damaged=%ld\n", damaged);
  return damaged == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string what = argc > 1 ? argv[1] : "";
  if (what == "make" && (argc == 4 || argc == 5)) {
    const std::string size = argv[3];
    const bool count = size.size() > 4 && size.substr(size.size() - 4) == "msgs";
    return Make(argv[2], count ? 0 : std::atof(argv[3]), count ? std::atoll(argv[3]) : 0,
                argc == 5 ? std::strtoull(argv[4], nullptr, 10) : 1994);
  }
  if (what == "count" && argc == 3) return Count(argv[2]);
  if (what == "packets" && argc == 3) return CountPackets(argv[2]);
  std::fprintf(stderr,
               "usage: gen_inbound make DIR MEGABYTES|COUNTmsgs [SEED]\n       gen_inbound count QUEUEFILE\n"
               "       gen_inbound packets DIR\n");
  return 2;
}
