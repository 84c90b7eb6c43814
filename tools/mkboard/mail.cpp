// Board maker: mail waiting to be processed, written after every other file
// of the board (so that a [[file]] may provide an attached file or an
// archivers.cfg):
//
//   [[outgoing]]                   # a message the board queued for a network
//   network = 2                    # goes into pending.<network> (data directory)
//   area = "FIDOTEST"              # board area of EchoMail; "EMAIL" (default) for NetMail
//   from = "Sam Sysop"             # default: [system] sysop
//   from_user = 1                  # the writer's user number (default 1)
//   to = "Joe Hub"                 # default "All" (EchoMail), "SysOp" (NetMail)
//   to_address = "1:105/7"         # NetMail: the recipient's address
//   crash = true                   # NetMail: crash delivery (" +c" after the to name)
//   subject = "Hello"
//   text = ["line 1", "line 2"]    # each line ends with CR LF
//   attach = "FILES/NEWS.ZIP"      # optional attached file (inside the board, or a board path)
//
//   [[inbound]]                    # a packet another system sent, in the network directory
//   network = 2
//   from = "1:105/1"               # the sending system
//   archiver = "zip"               # "zip", "arj" or "arc": the packet goes into a mail
//                                  # bundle; absent: the bare packet
//   password = "hubpass"           # packet password (default none)
//   origin = "The Hub"             # origin line text of its EchoMail
//
//     [[inbound.message]]
//     area = "FIDO.TEST"           # EchoMail area tag; absent: NetMail
//     from = "Joe Hub"
//     from_address = "1:105/1"     # the writer's address (default: the sending system's)
//     to = "Sam Sysop"             # default "All" (EchoMail), "SysOp" (NetMail)
//     to_address = "1:105/42"      # NetMail recipient (default: the board's address)
//     subject = "Hello"
//     text = ["line 1", "line 2"]  # each line ends with CR
//
// The board's messages get the header the board gives its own: to network
// the queue's network; EchoMail from that network and its systemid (NET.<n>),
// NetMail from the board's own network 1 and its systemid (NET.1); date text
// and written time of now; a random message id. Inbound packets
// carry the control lines of real mail: AREA, MSGID, tear and origin line,
// SEEN-BY (the writer, the sender and this board) and PATH for EchoMail;
// INTL, FMPT, TOPT and MSGID for NetMail. A packet is named with eight
// hexadecimal digits + ".PKT"; a bundle as the tosser names its own
// (fido/outbound_names.h: "0000FFD7.Mo1"), packed by the board's archiver
// command ("PKZIP -M ", "ARJ M ", "ARC M ") through archivers.cfg.
//
// Texts in the description are UTF-8; they are stored as code page 437.

#include <fcntl.h>
#include <sys/stat.h>

#include <climits>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <map>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "fido/address.h"
#include "fido/outbound_names.h"
#include "fido/packet.h"
#include "fido/packet_writer.h"
#include "suite/board_paths.h"
#include "suite/config.h"
#include "suite/console.h"
#include "suite/dates.h"
#include "suite/files.h"
#include "suite/msgbase.h"
#include "suite/runner.h"
#include "suite/runtime.h"
#include "suite/text.h"
#include "tools/mkboard/mkboard.h"

namespace mkboard {

namespace {

[[noreturn]] void Fail(const std::string& message) {
  std::fprintf(stderr, "mkboard: %s\n", message.c_str());
  throw suite::ProgramStop{2};
}

// UTF-8 of the description as code page 437 bytes: every character must have
// its glyph there; control characters written as escapes stay as they are.
std::string ToCp437(const std::string& utf8, const std::string& where) {
  static const std::map<std::string, char> glyphs = [] {
    std::map<std::string, char> m;
    for (int b = 0x80; b <= 0xFF; ++b) m.emplace(suite::Cp437ToUtf8(std::string(1, static_cast<char>(b))), static_cast<char>(b));
    return m;
  }();
  std::string out;
  for (std::size_t i = 0; i < utf8.size();) {
    const auto c = static_cast<unsigned char>(utf8[i]);
    if (c < 0x80) {
      out += static_cast<char>(c);
      ++i;
      continue;
    }
    const std::size_t n = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : 2;
    const auto g = glyphs.find(utf8.substr(i, n));
    if (g == glyphs.end()) Fail(where + ": \"" + utf8 + "\" has a character that code page 437 lacks");
    out += g->second;
    i += n;
  }
  return out;
}

// The keys of one table, read with the place named in every complaint.
class Keys {
 public:
  Keys(const toml::table& t, std::string where) : t_(t), where_(std::move(where)) {}
  const std::string& where() const { return where_; }
  bool Has(const char* key) const { return t_.get(key) != nullptr; }

  std::string Text(const char* key, std::size_t width, const std::string& fallback = {}) const {
    const toml::node* node = t_.get(key);
    if (node == nullptr) return fallback;
    const auto value = node->value<std::string>();
    if (!value) Fail(where_ + ": " + key + " must be a text");
    const std::string text = ToCp437(*value, where_ + ": " + key);
    if (text.size() > width)
      Fail(where_ + ": " + key + " \"" + *value + "\" is longer than " + std::to_string(width) + " characters");
    return text;
  }
  std::int64_t Number(const char* key, std::int64_t fallback) const {
    const toml::node* node = t_.get(key);
    if (node == nullptr) return fallback;
    const auto value = node->value<std::int64_t>();
    if (!value) Fail(where_ + ": " + key + " must be a number");
    return *value;
  }
  bool Flag(const char* key) const {
    const toml::node* node = t_.get(key);
    if (node == nullptr) return false;
    const auto value = node->value<bool>();
    if (!value) Fail(where_ + ": " + key + " must be true or false");
    return *value;
  }
  // The text lines, each followed by `lineEnd`.
  std::string Lines(const char* key, std::string_view lineEnd) const {
    const toml::node* node = t_.get(key);
    if (node == nullptr) return {};
    const toml::array* list = node->as_array();
    if (list == nullptr) Fail(where_ + ": " + key + " must be a list of texts");
    std::string out;
    for (const toml::node& l : *list) {
      const auto line = l.value<std::string>();
      if (!line) Fail(where_ + ": " + key + " must be a list of texts");
      out += ToCp437(*line, where_ + ": " + key);
      out += lineEnd;
    }
    return out;
  }
  fido::FidoAddress Address(const char* key, const std::string& fallback = {}) const {
    const std::string text = Text(key, 80, fallback);
    if (text.empty()) Fail(where_ + ": " + key + " is missing");
    const fido::FidoAddress a = fido::FidoAddress::Parse(text);
    if (a.zone <= 0 || a.net < 0 || a.node < 0 || a.point < 0 || a.Text() != suite::Trim(text))
      Fail(where_ + ": " + key + " \"" + text + "\" is no FidoNet address (zone:net/node[.point])");
    return a;
  }

 private:
  const toml::table& t_;
  std::string where_;
};

// What the board's files say about a network.
struct Network {
  std::string systemId;    // NET.<n> systemid=
  std::string networkDir;  // NET.<n> netdir=, a board name
};

class MailWriter {
 public:
  explicit MailWriter(const Board& board) : board_(board) {
    rt_.host.LoadDrives(board.dir);
    auto bytes = suite::ReadWholeFile(rt_, (board.dir / "syspaths.cfg").string());
    if (!bytes || bytes->empty()) Fail("syspaths.cfg is missing: the core files must be written first");
    rt_.paths = suite::SystemPaths::Decode(*bytes);
    // A directory without a drive or root lies in the board directory (the programs run there).
    for (std::string& d : rt_.paths.dirs) {
      const std::string t = suite::RTrim(d);
      const bool rooted = (t.size() >= 2 && t[1] == ':') || (!t.empty() && (t[0] == '/' || t[0] == '\\'));
      if (!rooted) d = t.empty() ? board.dir.string() : board.dir.string() + "/" + t;
    }
    rt_.random.seed(static_cast<std::uint32_t>(std::time(nullptr)));
    now_ = rt_.clock->Local();
    date_ = suite::DateText(now_);
    time_ = suite::TimeText(now_);
  }

  void Outgoing(const Keys& k);
  void Inbound(const Keys& k, const toml::array* messages);

 private:
  // The network the table names, which must have a NET file with a systemid.
  const Network& NetworkOf(const Keys& k);
  // NET.<n> read once; nullptr when it is missing.
  const Network* ReadNetwork(std::int64_t n);
  std::string BoardPath(const std::string& path) const;
  std::string MessageSerial() { return fmt::format("{:08x}", static_cast<std::uint32_t>(rt_.random())); }
  std::string PackedMessage(const Keys& m, const fido::FidoAddress& sender, const fido::FidoAddress& own,
                            const std::string& origin);
  std::string NewPacketName(const std::string& dir);
  void Pack(const std::string& dir, const std::string& packet, const fido::PacketHeader& header,
            const std::string& archiver, const Keys& k);

  const Board& board_;
  suite::Runtime rt_;
  std::tm now_{};
  std::string date_, time_;  // mm-dd-yyyy, hh:mm:ss
  std::map<std::int64_t, Network> networks_;
  std::uint32_t nextPacket_ = 0;
};

const Network& MailWriter::NetworkOf(const Keys& k) {
  const std::int64_t n = k.Number("network", 0);
  if (n < 1 || n > 32767) Fail(k.where() + ": network must name a board network");
  const Network* net = ReadNetwork(n);
  if (net == nullptr) Fail(k.where() + ": network " + std::to_string(n) + " has no NET file");
  if (net->systemId.empty()) Fail(k.where() + ": the NET file of network " + std::to_string(n) + " has no systemid");
  return *net;
}

const Network* MailWriter::ReadNetwork(std::int64_t n) {
  if (const auto found = networks_.find(n); found != networks_.end()) return &found->second;
  const auto text = suite::ReadWholeText(rt_, suite::DataFile(rt_, "NET." + std::to_string(n)));
  if (!text || text->empty()) return nullptr;
  Network net;
  std::size_t at = 0;
  while (at < text->size()) {
    std::size_t end = text->find_first_of("\r\n", at);
    if (end == std::string::npos) end = text->size();
    const std::string line = text->substr(at, end - at);
    if (line.starts_with("systemid=")) net.systemId = suite::RTrim(line.substr(9));
    if (line.starts_with("netdir=")) net.networkDir = suite::PathNoSlash(suite::RTrim(line.substr(7)));
    at = end + 1;
  }
  return &(networks_[n] = net);
}

// A path of the description as the board writes it: inside the board
// directory on the board's drive, or as it stands with a drive or a root.
std::string MailWriter::BoardPath(const std::string& path) const {
  if ((path.size() >= 2 && path[1] == ':') || path.starts_with("/") || path.starts_with("\\")) return path;
  std::string drive = board_.desc["board"]["drive"].value_or(std::string("C"));
  std::string p = path;
  for (char& c : p)
    if (c == '/') c = '\\';
  return suite::Upper(drive.substr(0, 1)) + ":\\" + p;
}

void MailWriter::Outgoing(const Keys& k) {
  const Network& net = NetworkOf(k);
  const auto number = static_cast<std::int16_t>(k.Number("network", 0));
  suite::MessageHeader h;
  h.area = suite::Upper(k.Text("area", 8, "EMAIL"));
  const bool netmail = h.area == "EMAIL" || h.area == "ONELINE";
  const std::int64_t fromUser = k.Number("from_user", 1);
  if (fromUser < 0 || fromUser > INT32_MAX) Fail(k.where() + ": from_user must be a user number");
  h.fromUser = static_cast<std::int32_t>(fromUser);
  h.toUser = 0;
  const std::string sysop = ToCp437(board_.desc["system"]["sysop"].value_or(std::string("SysOp")), "[system]");
  h.fromName = k.Text("from", 40, sysop.substr(0, 40));
  h.toName = k.Text("to", 40, netmail ? "SysOp" : "All");
  if (k.Flag("crash")) {
    if (!netmail) Fail(k.where() + ": crash delivery is for NetMail");
    h.toName += " +c";
    if (h.toName.size() > 40) Fail(k.where() + ": to is too long for \" +c\"");
  }
  // The board writes NetMail in its own network, which the packing turns
  // into mail from its address in the Fido network; EchoMail in the area's network.
  const Network* own = ReadNetwork(1);
  h.fromNetwork = netmail ? 1 : number;
  h.toNetwork = number;
  h.originNetwork = h.fromNetwork;
  h.fromAddress = netmail ? (own != nullptr ? own->systemId : std::string()) : net.systemId;
  if (netmail) {
    if (!k.Has("to_address")) Fail(k.where() + ": NetMail needs to_address");
    h.toAddress = k.Address("to_address").Text();
  } else {
    if (k.Has("to_address")) Fail(k.where() + ": EchoMail has no to_address");
    h.toAddress = "{EchoMail}";
  }
  h.writtenTime = suite::MessageStamp(date_, time_);
  h.messageId = rt_.RandomMessageId();
  h.subject = k.Text("subject", 64);
  h.dateText = suite::LongDateText(date_, time_);
  if (const std::string attach = k.Text("attach", 64); !attach.empty()) {
    h.attachedPath = BoardPath(attach);
    h.attachedName = h.attachedPath.substr(h.attachedPath.find_last_of("\\:") + 1);
    if (h.attachedName.empty() || h.attachedName.size() > 12)
      Fail(k.where() + ": attach must end in a DOS file name (8.3)");
    if (h.attachedPath.size() > 64) Fail(k.where() + ": attach is longer than 64 characters as a board path");
    const std::int64_t size = suite::FileSize(rt_, h.attachedPath);
    h.attachedSize = size > 0 ? static_cast<std::int32_t>(size) : 0;
  }
  const std::string queue = suite::DataFile(rt_, "pending." + std::to_string(number));
  if (suite::Status s = suite::AppendQueueEntry(rt_, queue, h, k.Lines("text", "\r\n")); !s) Fail(s.message());
}

// The net/node words of a PATH line, in their order, nodes of the same net
// after the first without it.
std::string PathLine(const std::vector<fido::FidoAddress>& systems) {
  std::string out;
  std::int16_t lastNet = -1;
  for (const fido::FidoAddress& a : systems) {
    if (!out.empty()) out += ' ';
    out += a.net == lastNet ? std::to_string(a.node) : std::to_string(a.net) + "/" + std::to_string(a.node);
    lastNet = a.net;
  }
  return out;
}

std::string ZoneNetNode(fido::FidoAddress a) {
  a.point = 0;
  return a.Text();
}

std::string MailWriter::PackedMessage(const Keys& m, const fido::FidoAddress& sender, const fido::FidoAddress& own,
                                      const std::string& origin) {
  const std::string tag = m.Text("area", 60);
  const bool echomail = !tag.empty();
  const fido::FidoAddress from = m.Address("from_address", sender.Text());
  const fido::FidoAddress to = echomail ? own : m.Address("to_address", own.Text());
  if (echomail && m.Has("to_address")) Fail(m.where() + ": EchoMail has no to_address");

  fido::PackedMessageHeader p;
  p.type = 2;
  // EchoMail goes from the sending system to this board; NetMail carries its writer and recipient.
  const fido::FidoAddress& packedFrom = echomail ? sender : from;
  p.origNet = static_cast<std::uint16_t>(packedFrom.net);
  p.origNode = static_cast<std::uint16_t>(packedFrom.node);
  p.destNet = static_cast<std::uint16_t>(to.net);
  p.destNode = static_cast<std::uint16_t>(to.node);
  p.attribute = echomail ? 0 : fido::attr::kPrivate;
  p.dateTime = fido::PackedDateText(now_);

  std::string text;
  if (echomail) {
    text += "AREA:" + tag + "\r";
  } else {
    text += "\x01INTL " + ZoneNetNode(to) + " " + ZoneNetNode(from) + "\r";
    if (from.point != 0) text += "\x01" "FMPT " + std::to_string(from.point) + "\r";
    if (to.point != 0) text += "\x01TOPT " + std::to_string(to.point) + "\r";
  }
  text += "\x01MSGID: " + from.Text() + " " + MessageSerial() + "\r";
  text += m.Lines("text", "\r");
  if (echomail) {
    text += "--- \r * Origin: " + origin + " (" + from.Text() + ")\r";
    std::vector<fido::FidoAddress> path{from};
    if (!(sender == from)) path.push_back(sender);
    std::string seenBy;
    for (const fido::FidoAddress& a : path) seenBy += a.Text() + " ";
    text += "SEEN-BY: " + fido::NetNodeList(seenBy + own.Text()) + "\r";
    text += "\x01PATH: " + PathLine(path) + "\r";
  }

  std::string out = suite::ToText(p.Encode());
  const auto field = [&](const char* key, std::size_t width, const std::string& fallback) {
    out += m.Text(key, width, fallback);
    out += '\0';
  };
  field("to", 35, echomail ? "All" : "SysOp");
  field("from", 35, "");
  field("subject", 71, "");
  out += text;
  out += '\0';
  return out;
}

// Eight hexadecimal digits from the clock, one more for each packet made, and
// never the name of a file there already.
std::string MailWriter::NewPacketName(const std::string& dir) {
  if (nextPacket_ == 0) {
    std::tm now = now_;
    nextPacket_ = static_cast<std::uint32_t>(std::mktime(&now));
  }
  for (;;) {
    const std::string name = fmt::format("{:08X}.PKT", nextPacket_++);
    struct stat st {};
    if (::stat(rt_.host.Resolve(dir + "\\" + name).c_str(), &st) != 0) return name;
  }
}

void MailWriter::Pack(const std::string& dir, const std::string& packet, const fido::PacketHeader& header,
                      const std::string& archiver, const Keys& k) {
  static const std::map<std::string, std::string> kPrefixes = {
      {"ZIP", "PKZIP -M "}, {"ARJ", "ARJ M "}, {"ARC", "ARC M "}};
  const auto prefix = kPrefixes.find(suite::Upper(archiver));
  if (prefix == kPrefixes.end()) Fail(k.where() + ": archiver must be \"zip\", \"arj\" or \"arc\"");
  const std::string bundle = dir + "\\" + fido::BundleName(header, now_.tm_wday);
  const std::string packetPath = dir + "\\" + packet;
  suite::Command cmd{prefix->second, {bundle, packetPath}, "NUL"};
  const bool ran = suite::RunCommand(rt_, cmd);
  struct stat st {};
  if (!ran || ::stat(rt_.host.Resolve(bundle).c_str(), &st) != 0 ||
      ::stat(rt_.host.Resolve(packetPath).c_str(), &st) == 0)
    Fail(k.where() + ": \"" + suite::CommandText(cmd) + "\" did not move the packet into the bundle (is " +
         suite::HostCommandFor(rt_, cmd.prefix).argv.front() + " installed?)");
}

void MailWriter::Inbound(const Keys& k, const toml::array* messages) {
  const Network& net = NetworkOf(k);
  if (net.networkDir.empty()) Fail(k.where() + ": the NET file has no netdir");
  const fido::FidoAddress own = fido::FidoAddress::Parse(net.systemId);
  const fido::FidoAddress sender = k.Address("from");
  const std::string origin = k.Text("origin", 60, "A FidoNet system");

  fido::PacketHeader h;
  h.SetOrigin(sender);
  h.SetDestination(own);
  h.SetDate(now_);
  h.password = k.Text("password", 8);

  std::vector<std::string> packed;
  int number = 0;
  if (messages != nullptr) {
    for (const toml::node& node : *messages) {
      ++number;
      const toml::table* t = node.as_table();
      const std::string where = k.where() + " message " + std::to_string(number);
      if (t == nullptr) Fail(where + ": [[inbound.message]] entries must be tables");
      packed.push_back(PackedMessage(Keys(*t, where), sender, own, origin));
    }
  }

  std::error_code ec;
  std::filesystem::create_directories(rt_.host.Resolve(net.networkDir), ec);
  const std::string name = NewPacketName(net.networkDir);
  const std::string path = net.networkDir + "\\" + name;
  fido::CreatePacketFile(rt_, path, h);
  const int ch = rt_.files.NextFree();
  suite::OpenedFile& file = suite::OpenFile(rt_, path, "BINARY", "", ch, 0);
  for (const std::string& m : packed) {
    fido::PositionForAppend(file);
    if (suite::Status s = file.Write(m); !s) Fail(s.message());
  }
  const suite::Status ended = fido::EndPacket(file);
  rt_.files.Close(ch);
  if (!ended) Fail(ended.message());

  if (const std::string archiver = k.Text("archiver", 8); !archiver.empty())
    Pack(net.networkDir, name, h, archiver, k);
}

}  // namespace

void WriteMail(const Board& board) {
  const toml::array* outgoing = board.desc["outgoing"].as_array();
  const toml::array* inbound = board.desc["inbound"].as_array();
  if ((outgoing == nullptr || outgoing->empty()) && (inbound == nullptr || inbound->empty())) return;
  MailWriter writer(board);
  int number = 0;
  if (outgoing != nullptr) {
    for (const toml::node& node : *outgoing) {
      const std::string where = "outgoing " + std::to_string(++number);
      const toml::table* t = node.as_table();
      if (t == nullptr) Fail(where + ": [[outgoing]] entries must be tables");
      writer.Outgoing(Keys(*t, where));
    }
  }
  number = 0;
  if (inbound != nullptr) {
    for (const toml::node& node : *inbound) {
      const std::string where = "inbound " + std::to_string(++number);
      const toml::table* t = node.as_table();
      if (t == nullptr) Fail(where + ": [[inbound]] entries must be tables");
      const toml::node* messages = t->get("message");
      if (messages != nullptr && messages->as_array() == nullptr)
        Fail(where + ": message must be [[inbound.message]] tables");
      writer.Inbound(Keys(*t, where), messages != nullptr ? messages->as_array() : nullptr);
    }
  }
}

}  // namespace mkboard
