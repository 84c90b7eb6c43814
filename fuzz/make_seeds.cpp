// Writes the seed corpora of the fuzz targets with the project's own packet
// codecs: make_seeds <corpus dir>  (writes <dir>/packet_reader_fuzz/* and
// <dir>/message_text_fuzz/*). The seeds are committed; run this again only
// when they should change.

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "fido/packet.h"
#include "suite/bytes.h"

namespace {

namespace fs = std::filesystem;

struct Msg {
  std::uint16_t type = 2;
  std::uint16_t origNet = 105, origNode = 3, destNet = 105, destNode = 42;
  std::uint16_t attribute = 0;
  std::string toName = "All", fromName = "Joe Sender", subject = "Test";
  std::string text;
};

std::string Header(std::uint16_t origZone, std::uint16_t destZone) {
  fido::PacketHeader h;
  h.origNode = 3;
  h.origNet = 105;
  h.destNode = 42;
  h.destNet = 105;
  h.origZone = h.origZoneQ = origZone;
  h.destZone = h.destZoneQ = destZone;
  h.year = 1994;
  h.month = 10;
  h.day = 6;
  h.hour = 13;
  h.minute = 5;
  h.second = 22;
  return suite::ToText(h.Encode());
}

// A type 2.2 header (points at 4 and 6, zones at 34 and 36, domains, no date)
// from a point of zone 2 to the board.
std::string Header22() {
  fido::PacketHeader h;
  h.layout = fido::PacketLayout::Type22;
  h.SetOrigin(fido::FidoAddress{2, 280, 5, 3});
  h.SetDestination(fido::FidoAddress{1, 105, 42, 0});
  h.origDomain = "fidonet";
  h.destDomain = "fidonet";
  return suite::ToText(h.Encode());
}

std::string Message(const Msg& m) {
  fido::PackedMessageHeader p;
  p.type = m.type;
  p.origNet = m.origNet;
  p.origNode = m.origNode;
  p.destNet = m.destNet;
  p.destNode = m.destNode;
  p.attribute = m.attribute;
  p.dateTime = "06 Nov 94  13:05:22";
  std::string out = suite::ToText(p.Encode());
  out += m.toName + '\0' + m.fromName + '\0' + m.subject + '\0' + m.text + '\0';
  return out;
}

const std::string kEcho =
    "AREA:FIDO.TEST\r\x01MSGID: 1:105/3 0a1b2c3d\r\x01REPLY: 1:105/42 12345678\r\x01PID: Test 1.0\r"
    "Hello everybody,\r\rthis is a test message\x8dwith a soft line end.\r\r"
    "--- Test 1.0\r * Origin: Somewhere, Portland OR (1:105/3)\r"
    "SEEN-BY: 105/3 42\r\x01PATH: 105/3\r";
const std::string kNet =
    "\x01INTL 2:280/5 1:105/3\r\x01" "FMPT 7\r\x01TOPT 2\r\x01MSGID: 1:105/3.7 1234abcd\r"
    "Hi Sam,\r\rthe NetMail text.\r\r--- Test 1.0\r";

void Put(const fs::path& path, const std::string& bytes) {
  fs::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_seeds <corpus dir>\n");
    return 2;
  }
  const fs::path dir = argv[1];
  const fs::path pkt = dir / "packet_reader_fuzz";
  const fs::path txt = dir / "message_text_fuzz";
  const fs::path toss = dir / "packet_toss_fuzz";

  Msg echo;
  echo.text = kEcho;
  Msg net;
  net.toName = "Sam Sysop";
  net.subject = "Hello";
  net.attribute = fido::attr::kPrivate | fido::attr::kCrash;
  net.text = kNet;
  Msg attach = net;
  attach.attribute = fido::attr::kFileAttached;
  attach.subject = "C:\\FILES\\NEWS.ZIP";
  attach.text = "\x01" "FLAGS KFS\r";
  Msg areafix = net;
  areafix.toName = "AreaFix";
  areafix.subject = "password";
  areafix.text = "+FIDO.TEST\r-ORIN.CHAT\r%LIST\r---\r";
  Msg damaged = echo;
  damaged.type = 7;

  Put(pkt / "echo_and_net.pkt", Header(1, 1) + Message(echo) + Message(net) + std::string(2, '\0'));
  Put(pkt / "zero_zones.pkt", Header(0, 0) + Message(echo) + std::string(2, '\0'));
  Put(pkt / "attach_areafix.pkt", Header(1, 0) + Message(attach) + Message(areafix) + std::string(2, '\0'));
  Put(pkt / "damaged.pkt", Header(1, 1) + Message(damaged) + Message(net) + std::string(2, '\0'));
  Put(pkt / "cut_off.pkt", Header(1, 1) + Message(echo).substr(0, 120));
  Put(pkt / "empty.pkt", Header(1, 1) + std::string(2, '\0'));
  Put(pkt / "type22.pkt", Header22() + Message(echo) + Message(net) + std::string(2, '\0'));
  // XModem padding after the end marker.
  Put(pkt / "padded.pkt", Header(1, 1) + Message(net) + std::string(2, '\0') + std::string(61, '\x1a'));

  // Packets for the whole pass, from the board's links (1:105/1, 1:105/7) to
  // the board (1:105/42): EchoMail of the areas kept, forwarded, held and
  // passed through, NetMail for a user, in transit and to a gateway.
  const auto fromLink = [](std::uint16_t node, std::uint16_t origZone, std::uint16_t destZone) {
    std::string h = Header(origZone, destZone);
    h[0] = static_cast<char>(node);
    h[1] = 0;
    return h;
  };
  const auto echoIn = [&](const std::string& tag, std::uint16_t node) {
    Msg m = echo;
    m.origNode = node;
    m.text = "AREA:" + tag + kEcho.substr(kEcho.find('\r'));
    return m;
  };
  Msg forUser = net;
  forUser.toName = "Dan Carver";
  forUser.text = "\x01MSGID: 1:105/3 1234abcd\rHello Dan\r";
  Msg transit = net;
  transit.destNode = 99;
  transit.text = "\x01INTL 1:105/99 1:105/3\rPassing by\r";
  Msg gateway = net;
  gateway.toName = "OtherNet Gateway";
  gateway.subject = "Joe Bloggs 17@21:1/5";
  gateway.text = "Subject: Hello there\rThrough the gateway\r";
  Put(toss / "echo_areas.pkt", fromLink(1, 1, 1) + Message(echoIn("FIDO.TEST", 1)) + Message(echoIn("ORIN.CHAT", 1)) +
                                   Message(echoIn("HELD.ECHO", 1)) + Message(echoIn("TRANSIT.ECHO", 1)) +
                                   Message(echoIn("SHARED.ECHO", 1)) + std::string(2, '\0'));
  Put(toss / "echo_unknown_and_unlinked.pkt", fromLink(7, 1, 1) + Message(echoIn("NO.SUCH.AREA", 7)) +
                                                  Message(echoIn("ORIN.CHAT", 7)) + std::string(2, '\0'));
  Put(toss / "zoneless.pkt", fromLink(1, 0, 0) + Message(echoIn("FIDO.TEST", 1)) + Message(forUser) +
                                 std::string(2, '\0'));
  Put(toss / "netmail.pkt", fromLink(1, 1, 1) + Message(forUser) + Message(transit) + Message(gateway) +
                                Message(areafix) + Message(attach) + std::string(2, '\0'));
  Put(toss / "damaged.pkt", fromLink(1, 1, 1) + Message(damaged) + Message(echoIn("FIDO.TEST", 1)) +
                                std::string(2, '\0'));
  Put(toss / "cut_off.pkt", fromLink(1, 1, 1) + Message(echoIn("FIDO.TEST", 1)).substr(0, 150));

  // Text seeds: two bytes for the size of the first piece and two for the
  // later pieces (each size - 1), then the text.
  const auto text = [](unsigned piece, const std::string& body) {
    std::string s;
    for (const unsigned size : {1023u, piece}) {
      s += static_cast<char>(size & 0xFF);
      s += static_cast<char>(size >> 8);
    }
    return s + body;
  };
  Put(txt / "echo", text(1023, kEcho));
  Put(txt / "echo_small_pieces", text(6, kEcho));
  Put(txt / "netmail", text(1023, kNet));
  Put(txt / "long_lines", text(100, "AREA:X\r" + std::string(300, 'w') + "\r" + std::string(90, 'a') + " b\r---\r" +
                                        std::string(2000, 'z') + "\r"));
  Put(txt / "small_first_piece", "\x05\x00\x07\x00" + kNet);
  Put(txt / "soft_and_lf", text(3, "a\x8d" "b\r\nc\r\x01" "FMPT 3\r\n\x01TOPT 4\r * Origin: x (2:280/5.3)\r"));
  std::printf("seeds written to %s\n", dir.c_str());
  return 0;
}
