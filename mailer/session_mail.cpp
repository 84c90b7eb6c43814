#include "mailer/session_mail.h"

#include <cerrno>
#include <ctime>
#include <optional>
#include <vector>

#include "fido/own_packets.h"
#include "fido/packet.h"
#include "fido/packet_kind.h"
#include "fido/tables.h"
#include "suite/files.h"
#include "suite/logs.h"
#include "suite/serial.h"
#include "suite/text.h"

namespace mailer {

namespace {

// A packet of this size holds its header and the end marker, no message.
constexpr std::int64_t kEmptyPacket = 60;
constexpr std::size_t kWindowTextWidth = 5;  // "hh:mm"

// The one reading of the clock a preparation makes: the time of day from the
// line's clock (which tests script), the date from the system's.
struct SessionTime {
  std::tm when{};
  std::string text;  // hh:mm:ss
};

SessionTime ReadClock(suite::Runtime& rt) {
  SessionTime t;
  t.when = rt.clock->Local();
  const std::int32_t seconds = suite::TimeOfDay(rt);
  t.when.tm_hour = seconds / 3600;
  t.when.tm_min = seconds / 60 % 60;
  t.when.tm_sec = seconds % 60;
  t.text = suite::TimeOfDayText(rt);
  return t;
}

// " " + address + " " inside " " + list + " ".
bool InList(std::string_view list, std::string_view address) {
  const std::string padded = " " + std::string(list) + " ";
  return padded.find(" " + std::string(address) + " ") != std::string::npos;
}

std::string FirstAddress(std::string_view list) {
  std::string first;
  suite::ForEachWord(list, [&](std::string_view word) {
    if (first.empty()) first = std::string(word);
  });
  return first;
}

// A file worth sending: there and not empty (an empty file counts as absent
// on the board; it is left alone here, another program may be writing it).
bool Present(suite::Runtime& rt, std::string_view name) { return suite::SizeOfFile(rt, name) > 0; }

bool IsRequest(std::string_view path) {
  return path.size() >= 3 && suite::EqualNoCase(path.substr(path.size() - 3), "REQ");
}

// The lines of a packet's attachment list; none when it is gone.
std::vector<std::string> ListLines(suite::Runtime& rt, const std::string& name) {
  std::vector<std::string> lines;
  const suite::Result<std::string> text = suite::ReadWholeText(rt, name);
  if (!text) return lines;
  std::size_t pos = 0;
  const std::string& all = *text;
  while (pos < all.size()) {
    std::size_t end = all.find_first_of("\r\n", pos);
    if (end == std::string::npos) end = all.size();
    if (std::string line = suite::RTrim(std::string_view(all).substr(pos, end - pos)); !line.empty())
      lines.push_back(std::move(line));
    pos = end + 1;
  }
  return lines;
}

std::string BaseName(std::string_view packetName) {
  const std::size_t dot = packetName.rfind('.');
  return std::string(dot == std::string_view::npos ? packetName : packetName.substr(0, dot));
}

class Preparation {
 public:
  Preparation(suite::Runtime& rt, fido::FidoNet& fido, std::string_view addressList, std::string_view mode)
      : rt_(rt),
        fido_(fido),
        list_(addressList),
        tsynch_(suite::EqualNoCase(mode, "TSYNCH")),
        dir_(suite::PathNoSlash(fido.config.OutboundDir)) {}

  void Run() {
    clock_ = ReadClock(rt_);
    Show("  Building packets for " + FirstAddress(list_));
    window_ = InsideWindow(suite::RTrim(rt_.mainConfig.WindowStart()), suite::RTrim(rt_.mainConfig.WindowEnd()),
                           clock_.text);
    const std::string batchName = BatchListName(rt_, fido_);
    // No list of an earlier session stays behind should this one stop.
    if (suite::Status s = suite::DeleteIfExists(rt_, batchName); !s) suite::FileErrorStop(rt_, batchName, s);
    if (tsynch_) WriteFirstPacket();

    const std::string firstPacket = suite::DosNamePart(FirstPacketName(rt_, fido_));
    for (const suite::DirEntry& e : rt_.host.List(dir_ + "\\*.PKT")) {
      if (suite::EqualNoCase(e.name, firstPacket)) continue;
      Consider(e.name);
    }
    // Written whole: the transfer reads a list that is all there.
    if (suite::Status s = suite::ReplaceFile(rt_, batchName, batch_); !s) suite::FileErrorStop(rt_, batchName, s);
  }

 private:
  void Show(const std::string& text) { suite::ShowAndLog(rt_, clock_.text + " " + text, suite::kSessionLogFile); }

  void ShowPacket(fido::MailKind kind, const std::string& destination, std::string_view outcome) {
    Show("    " + suite::PadLeft(fido::KindWord(kind), 8) + " Packet to " + destination + " --> " +
         std::string(outcome));
  }

  void Add(const std::string& path) { batch_ += path + "\r\n"; }

  // An empty packet from our address in the zone of the list to the list's
  // address, with its session password: the first file of an FTS-0001
  // session tells the remote who we are.
  void WriteFirstPacket() {
    fido::Tables& tables = fido_.tables;
    const fido::FidoAddress destination = fido::FidoAddress::Parse(list_);
    const std::int16_t network = fido::NetworkForZone(rt_, tables, destination.zone);
    const fido::FidoAddress own = fido::FidoAddress::Parse(suite::RTrim(rt_.Network(network).SystemId));
    fido::PacketHeader header = fido::MakePacketHeader(rt_, tables, own, destination, clock_.when);
    header.productCode = kFirstPacketProductCode;
    header.password.clear();
    if (const fido::DialEntry* dial = fido::FindDialEntry(tables, list_)) {
      const std::string password = suite::RTrim(dial->SessionPassword);
      header.password = password.substr(0, std::min<std::size_t>(password.size(), 8));
    }
    suite::Bytes bytes = header.Encode();
    bytes.resize(bytes.size() + 2, std::byte{0});
    const std::string name = FirstPacketName(rt_, fido_);
    if (suite::Status s = suite::ReplaceFile(rt_, name, suite::ToText(bytes)); !s) suite::FileErrorStop(rt_, name, s);
    Add(name);
  }

  void Consider(const std::string& name) {
    const std::string path = dir_ + "\\" + name;
    // Gone meanwhile (sent by another line), or shorter than a header: not
    // for this session; what is there stays in place.
    const std::optional<fido::PacketStart> start = fido::ReadPacketStart(rt_, path);
    if (!start) return;
    fido::Tables& tables = fido_.tables;
    const std::string base = dir_ + "\\" + BaseName(name);
    const std::string listName = base + ".LST";
    const fido::MailKind kind = fido::SessionPacketKind(start->afterHeader, Present(rt_, listName));
    const fido::FidoAddress to = start->header.Destination();
    const std::string destination = to.Text();
    const bool shown = start->size > kEmptyPacket;

    // Mail for us, and every packet another system sent us, waits for the tosser.
    if (fido::IsOwnAddress(tables, destination) || !fido::IsOwnPacket(rt_, tables, path, start->header)) {
      if (shown) ShowPacket(kind, destination, "Local");
      return;
    }
    int route = fido::FindRoute(tables, destination);
    if (route == 0) {
      fido::InsertDirectRoute(tables, destination);
      route = 1;
    }
    const std::string via = tables.RouteTable[static_cast<std::size_t>(route - 1)].via.Text();

    bool send = false;
    if (InList(list_, destination)) {
      send = true;
    } else if (to.point != 0 && kind == fido::MailKind::NetMail &&
               InList(list_, fido::FidoAddress{to.zone, to.net, to.node, 0}.Text())) {
      // NetMail for a point goes to its boss.
      send = true;
    } else if (InList(list_, via)) {
      // Mail that waits for its own call (crash mail) or carries files for
      // its addressee is not handed to a hub.
      send = !Present(rt_, base + ".IMM") && !Present(rt_, listName);
    }

    if (!send) {
      if (shown) ShowPacket(kind, destination, "Not For This Caller");
      return;
    }
    if (window_ && kind != fido::MailKind::NetMail) {
      if (shown) ShowPacket(kind, destination, "Not in Zone Mail Hour");
      return;
    }
    if (shown) ShowPacket(kind, destination, destination == via ? "For This Caller" : "Routed Via This Caller");
    if (start->size == kEmptyPacket && !tsynch_) return;
    const std::vector<std::string> attachments = ListLines(rt_, listName);
    for (const std::string& file : attachments)
      if (!IsRequest(file) && Present(rt_, file)) Add(file);
    Add(path);
    for (const std::string& file : attachments)
      if (IsRequest(file) && Present(rt_, file)) Add(file);
  }

  suite::Runtime& rt_;
  fido::FidoNet& fido_;
  const std::string list_;
  const bool tsynch_;
  const std::string dir_;
  SessionTime clock_;
  bool window_ = false;
  std::string batch_;
};

}  // namespace

std::string BatchListName(suite::Runtime& rt, const fido::FidoNet& fido) {
  return suite::PathNoSlash(fido.config.OutboundDir) + "\\batch" + suite::IntStr(rt.ChannelNumber) + ".lst";
}

std::string FirstPacketName(suite::Runtime& rt, const fido::FidoNet& fido) {
  return suite::PathNoSlash(fido.config.OutboundDir) + "\\FAKEPKT" + suite::IntStr(rt.ChannelNumber) + ".PKT";
}

bool InsideWindow(std::string_view start, std::string_view end, std::string_view now) {
  if (start == "00:00" && end == "00:00") return false;
  const std::string_view time = now.substr(0, std::min(now.size(), kWindowTextWidth));
  return start <= time && time <= end;
}

void PrepareSessionMail(suite::Runtime& rt, fido::FidoNet& fido, std::string_view addressList,
                        std::string_view mode) {
  Preparation(rt, fido, addressList, mode).Run();
}

}  // namespace mailer
