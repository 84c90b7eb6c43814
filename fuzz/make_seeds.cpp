// Writes the seed corpora of the fuzz targets with the project's own packet
// codecs: make_seeds <corpus dir>  (writes <dir>/<target>/* for every
// target). The seeds are committed; run this again only
// when they should change.

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench/nodelist_maker.h"
#include "fido/gateway.h"
#include "fido/packet.h"
#include "fido/stored_message.h"
#include "suite/bytes.h"
#include "suite/msgbase.h"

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
  // Requests to the board's robots with the link's passwords: subscriptions
  // changed, an area asked from the hub, a list.
  Msg request = areafix;
  request.origNode = 1;
  request.subject = "fixpw -Q";
  request.text = "\x01MSGID: 1:105/1 1\r+ORIN.CHAT\r-FIDO.TEST\rNEW.ECHO\r%LIST\r--- x\r+HELD.ECHO\r---\r";
  Msg allfix = request;
  allfix.toName = "AllFix";
  allfix.subject = "allpw";
  Put(toss / "areafix.pkt", fromLink(1, 1, 1) + Message(request) + Message(allfix) + std::string(2, '\0'));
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
  // NET files: the board's own, one with every key and list line (mixed
  // case, keys inside lines, short dial lines), one whose route has a zone
  // wildcard with a net.
  const fs::path netFile = dir / "net_file_fuzz";
  Put(netFile / "board", "systemid=1:105/42\r\nserver=1:105/1\r\nnetdir=NETMAIL\r\narchive=ZIP\r\n"
                         "frontend=Standalone\r\nnetdir2=ECHOMAIL\r\nnodelist=NODELIST\r\norigin=Fuzz Board\r\n"
                         "zones=1-6\r\nroute=1:105/1 1:*/*\r\nroute=1:105/1 *:*/*.*\r\n"
                         "dial=1:105/1 555-1001 H E secret/fixpw/allpw/3\r\n");
  Put(netFile / "every_key", "systemid=2:280/5.1\rSystemID=2:280/5\rserver=2:280/1\rnetdir=C:\\ORIN\\NETMAIL\r"
                             "archive=arj\runarchive=arj x\rfrontend=FrontDoor\rnetdir2=\rnodelist=NODEL\r"
                             "origin=Somewhere \x01 odd\rzones=2\ralias=1:105/42\ralias=2:280/6.2\r"
                             "route=2:280/1 2:*/*\rroute=2:280/1 2:280/*.*\rroute=2:280/7 2:280/7\r"
                             "dial=2:280/1 1-555-1234 L 1\rdial=2:280/7 99 P E pw/\rdial=2:280/8 98 H E a/b/c/-7\r"
                             "xdial=2:280/9\rnothing here\rzones=3-1\r");
  Put(netFile / "zone_wildcard", "systemid=1:1/1\nfrontend=Standalone\narchive=ZIP\nzones=1\nroute=1:1/2 *:105/*\n");
  Put(netFile / "bad_archive", "systemid=1:1/1\r\nfrontend=Standalone\r\narchive=ZIP \r\n");

  // Gateway files: two bytes for the length of DATABASE.CFG, two for
  // DBNETCFG.2, then the three files.
  const auto gatewayInput = [](const std::string& database, const std::string& links, const std::string& groups) {
    const auto size = [](std::size_t n) { return std::string{static_cast<char>(n & 0xFF), static_cast<char>(n >> 8)}; };
    return size(database.size()) + database + size(links.size()) + links + groups;
  };
  const auto area = [](const std::string& name, std::int16_t passThrough, const std::string& directory) {
    fido::AreaRecord r;
    r.name = name;
    r.directory = directory;
    r.passThrough = passThrough;
    return suite::ToText(r.Encode());
  };
  const auto link = [](const std::string& name, const std::string& text, std::int32_t validation) {
    fido::GatewayRecord r;
    r.name = name;
    r.linkText = text;
    r.validation = validation;
    return suite::ToText(r.Encode());
  };
  const fs::path gw = dir / "gateway_config_fuzz";
  Put(gw / "board", gatewayInput(area("FIDOTEST", 0, "") + area("TRANSIT", 1, "") + area("SHARED", 0, "C:\\FILES"),
                                 link("FIDOTEST", "FIDO.TEST 1:105/1 1:105/7", 0) + link("HELD", "HELD.ECHO 1:105/1", 1) +
                                     link("TRANSIT", "TRANSIT.ECHO 1:105/1 1:105/7", 0) +
                                     link("SHARED", "SHARED.ECHO 1:105/1", 0),
                                 suite::ToText(fido::AreaGroupRecord::GatewayGroup('M').Encode())));
  Put(gw / "odd_names", gatewayInput(area("shared  ", 1, "D:\\X") + area("Shared", 0, "other") + area("A", 1, "").substr(0, 60),
                                     link("shared", " LEADING.BLANK 1:1/1", 1) + link("SHARED", "", 0) +
                                         link("SHARED", std::string(80, 'T'), 2) + link("X", "X", 0).substr(0, 50),
                                     "F" + std::string(200, '\xff')));

  // A list and its diff, NUL between them; the same with LF line ends; a diff
  // that does not fit.
  const nodelistmaker::Made made = nodelistmaker::Maker(5).Make(40, 12, 2, 9);
  const fs::path nl = dir / "nodelist_fuzz";
  Put(nl / "list_and_diff", made.oldList + std::string(1, '\0') + made.diff);
  std::string lf = made.oldList + std::string(1, '\0') + made.diff;
  std::erase(lf, '\r');
  Put(nl / "lf_line_ends", lf);
  Put(nl / "another_list", made.newList + std::string(1, '\0') + made.diff);

  // Subscriber files of the area FIDOTEST.
  const fs::path subs = dir / "subscriber_file_fuzz";
  Put(subs / "board", "2=FIDO.TEST 1:105/1 1:105/7\r\n3=SHARED.ECHO 21:1/1\r\n");
  Put(subs / "odd_lines", "2=\r2=TAG\n02.0=X 1:1/1  \r\n 2=T  1:105/3 \r3=T 21:1/1\r\r\n1 =A B\n2=late 1:2/3\x1a");

  // Queue files: the first byte chooses the queue (0 pending, 1 netmail, 2
  // arcmail, 3 attached, 4 tick), the rest is the file.
  const auto entry = [](const std::string& area, const std::string& to, const std::string& toAddress,
                        const std::string& attached, const std::string& text) {
    suite::MessageHeader h;
    h.area = area;
    h.fromName = "Sam Sysop";
    h.toName = to;
    h.fromNetwork = area == "EMAIL" ? 1 : 2;
    h.toNetwork = 2;
    h.fromAddress = area == "EMAIL" ? "100" : "1:105/42";
    h.toAddress = toAddress;
    h.subject = attached.empty() ? "Hello" : attached;
    h.dateText = "06 Nov 94  13:05:22";
    h.attachedName = attached;
    if (!attached.empty()) h.attachedPath = "C:\\FILES\\" + attached;
    return suite::ToText(suite::QueueEntryBytes(h, text));
  };
  const std::string echoOut = entry("FIDOTEST", "All", "{EchoMail}", "", "Hello all\r\nsecond line\r\n");
  const std::string netOut = entry("EMAIL", "Joe Sender", "1:105/3", "", "Hi Joe\r\n");
  const fs::path q = dir / "queue_pack_fuzz";
  Put(q / "pending", std::string(1, '\0') + echoOut + entry("SHARED", "All", "{EchoMail}", "", "Both nets\r\n") +
                         entry("TRANSIT", "All", "{EchoMail} via 1:105/7", "", "Passing\r\n") + netOut +
                         entry("FIDOTEST", "All", "{EchoMail}", "NEWS.ZIP", "A file\r\n"));
  Put(q / "netmail", std::string(1, '\1') + netOut + entry("EMAIL", "Joe +c", "2:280/5.3", "", "Crash\r\n") +
                         entry("EMAIL", "ARCMAIL", "1:105/1", "", "") + entry("EMAIL", "Joe", "1:105/3", "F.TXT", "") +
                         entry("EMAIL", "", "nowhere", "", "no name\r\n"));
  Put(q / "cut_short", std::string(1, '\0') + echoOut + echoOut.substr(0, 300));
  Put(q / "text_beyond_end", std::string(1, '\0') + echoOut + netOut.substr(0, netOut.size() - 3));

  // TIC files: one filed into FILES from the linked system, one as other
  // software writes it with every keyword, one refused for its File line.
  const fs::path tic = dir / "tic_file_fuzz";
  Put(tic / "filed", "Area NEW.FILES\r\nOrigin 1:105/7\r\nFrom 1:105/1\r\nFile NEWS.ZIP\r\nDesc The news\r\n"
                     "Magic NEWS\r\nPath 1:105/7 787654321 Sun Nov 06 13:05:22 1994\r\nSeenby 1:105/7\r\nPw allpw\r\n");
  Put(tic / "every_keyword",
      "area NEW.FILES\nfrom 1:105/1\nfile NEWS.ZIP\ndesc x\nLDesc longer\nSize 8\nCrc 500EB520\nCreated by X\n"
      "PATH 1:105/1 1 x\nSEENBY 1:105/1\nSEENBY 1:105/42\nPW ALLPW\nMAGIC A\nMAGIC B\n\x1a");
  Put(tic / "refused", "Area NEW.FILES\r\nFrom 1:105/1\r\nFile ..\\SECRET.TXT\r\nPw allpw\r\n");
  Put(tic / "outgoing", "Area NEW.FILES\r\nFrom 1:105/42\r\nFile NEWS.ZIP\r\n");

  // Stored messages of the front end: a NetMail with its control lines, a
  // crash file attach and a file request as an editor writes them, one with
  // stack bytes behind the NULs of its fields (as crashmail leaves), one
  // without text, one whose text has no NUL, and one cut inside its header.
  const fs::path msg = dir / "stored_message_fuzz";
  const auto stored = [](std::uint16_t destNet, std::uint16_t destNode, std::uint16_t attribute,
                         const std::string& subject, const std::string& text) {
    fido::StoredMessageHeader h;
    h.fromName = "Sam Sysop";
    h.toName = "Joe Far";
    h.subject = subject;
    h.dateTime = "06 Nov 94  13:05:22";
    h.origNet = 105;
    h.origNode = 42;
    h.destNet = destNet;
    h.destNode = destNode;
    h.attribute = attribute;
    return suite::ToText(h.Encode()) + text;
  };
  Put(msg / "netmail", stored(280, 5, 1, "Hello", kNet + std::string(1, '\0')));
  Put(msg / "attach", stored(280, 5, 2 | 16, "C:\\FILES\\X.ZIP", "\x01INTL 2:280/5 1:105/42\rHere\r" + std::string(1, '\0')));
  Put(msg / "request", stored(105, 7, 2048, "FILES  NEWS", std::string(1, '\0')));
  std::string junk = stored(105, 42, 0x0109, "Greetings", "\x01MSGID: 2:280/5.0 24937900\rHello\r" + std::string(1, '\0'));
  junk.replace(10, 8, std::string("\xd0\xf0\x88\xbd\xfc\x7f\0\0", 8));
  Put(msg / "stack_bytes", junk);
  Put(msg / "no_text", stored(105, 7, 0, "Empty", ""));
  Put(msg / "no_nul", stored(105, 7, 0xFFFF, "/etc/passwd", "Runs to the end\r"));
  Put(msg / "short", stored(105, 7, 0, "Short", "").substr(0, 150));

  std::printf("seeds written to %s\n", dir.c_str());
  return 0;
}
