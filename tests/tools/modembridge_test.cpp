// The modem bridge as a program, on real pseudo-terminals, with the line
// code the programs use (suite::SerialDevice) on the line side and TCP
// sockets on 127.0.0.1 for the telnet-modem side.

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "suite/serial.h"
#include "support/board.h"
#include "support/files.h"
#include "support/modem_bridge.h"
#include "tools/modembridge/config.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// Waits return as soon as their event has come, so this bound costs time mainly when something
// fails.
constexpr int kWait = orintest::kBridgeWait;  // ms: the longest any expected event may take

using orintest::ReadUntil;
using orintest::Send;

// This returns a value and so cannot use ASSERT. On failure the pointer comes back empty, and each
// test has to check it before use.
std::unique_ptr<suite::SerialDevice> OpenLine(const fs::path& link) {
  auto d = orintest::OpenBridgeLine(link);
  EXPECT_TRUE(d) << link;
  return d;
}

// Exactly n bytes, or fewer when the time is up.
std::string ReadBytes(suite::SerialDevice& d, std::size_t n, int ms = kWait) {
  std::string got;
  const auto end = Clock::now() + milliseconds(ms);
  // A negative result means no byte at the moment, and the loop goes on to the deadline. Zero is a
  // byte like the others, which matters because the tests send all 256 values.
  while (got.size() < n && Clock::now() < end) {
    const int c = d.ReadByte();
    if (c >= 0) got += static_cast<char>(c);
  }
  return got;
}

// Carrier loss as a program that watches carrier sees it: POLLHUP, end of
// file or EIO. Bytes before it are returned in before.
bool WaitCarrierLoss(int fd, std::string* before = nullptr, int ms = kWait) {
  const auto end = Clock::now() + milliseconds(ms);
  for (;;) {
    // The time left is worked out anew on each turn, so a steady flow of data cannot push the
    // deadline back.
    const auto left = std::chrono::duration_cast<milliseconds>(end - Clock::now()).count();
    if (left <= 0) return false;
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(left)) <= 0) continue;
    char buf[256];
    // The read comes before the look at POLLHUP because a hang-up can be reported while bytes are
    // still queued. Testing the flag first would lose those bytes, and the tests compare them.
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n > 0) {
      if (before) before->append(buf, static_cast<std::size_t>(n));
      continue;
    }
    if (n == 0 || errno == EIO) return true;
    // This catches a hang-up whose read failed with some other error. Without the flag the loop
    // polls again until the time is up.
    if ((p.revents & POLLHUP) != 0) return true;
  }
}

std::string AllBytes() {
  std::string s;
  // The counter is an int because a char could not reach 256 and the loop would not end.
  for (int i = 0; i < 256; ++i) s += static_cast<char>(i);
  return s;
}

// ---------------------------------------------------------------- TCP

int TcpListener(int& port) {
  // Close-on-exec keeps the socket out of programs started later, such as the bridge; a copy held
  // there would keep it open after the test closes its own. The caller owns the descriptor.
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // The port is still 0 from the initialisation, so the system picks a free one and test runs side
  // by side do not clash. getsockname then tells which it was.
  EXPECT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  EXPECT_EQ(::listen(fd, 4), 0);
  socklen_t len = sizeof a;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
  port = ntohs(a.sin_port);
  return fd;
}

int TcpConnectLoopback(int port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(static_cast<std::uint16_t>(port));
  // The connect completes as soon as the kernel has queued it at the listener; the bridge need not
  // have accepted it yet.
  EXPECT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  return fd;
}

// n bytes from a socket; fewer at its end or when the time is up.
std::string SocketRead(int fd, std::size_t n, int ms = kWait) {
  std::string got;
  const auto end = Clock::now() + milliseconds(ms);
  while (got.size() < n) {
    const auto left = std::chrono::duration_cast<milliseconds>(end - Clock::now()).count();
    if (left <= 0) break;
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(left)) <= 0) continue;
    char buf[1024];
    // Asking for no more than is still missing leaves later bytes in the socket for the next read.
    const ssize_t r = ::recv(fd, buf, std::min(sizeof buf, n - got.size()), 0);
    if (r <= 0) break;
    got.append(buf, static_cast<std::size_t>(r));
  }
  return got;
}

// True just for an orderly end of the connection. A waiting byte gives false and is taken out of
// the socket, so callers first read what they still expect.
bool SocketClosed(int fd, int ms = kWait) {
  pollfd p{fd, POLLIN, 0};
  if (::poll(&p, 1, ms) <= 0) return false;
  char c;
  return ::recv(fd, &c, 1, 0) == 0;
}

// ------------------------------------------------------------- the bridge

class ModemBridge : public ::testing::Test {
 protected:
  fs::path Link(const std::string& line) const { return bridge_.Link(line); }

  // Starts the bridge with lines line1..line3 (numbers 1001..1003) and the
  // given extra configuration, and waits until it is ready.
  void Start(const std::string& extra = "", const std::string& timings = "no_answer = 3\n") {
    // The top-level settings have to come before the first [[line]], since a key after a table
    // header belongs to that table. So timings may hold top-level keys, while extra lands in
    // [phonebook] and can start with more numbers.
    std::ostringstream cfg;
    cfg << "ring_interval = 0.1\nguard_time = 0.2\ncarrier_drop_delay = 0.1\n" << timings;
    for (int i = 1; i <= 3; ++i) {
      cfg << "[[line]]\nname = \"line" << i << "\"\nlink = \"" << Link("line" + std::to_string(i)).string() << "\"\n";
      // Port 0 lets the system choose, so the real port has to be learned from the bridge once it
      // runs.
      if (i == 3) cfg << "listen = \"127.0.0.1:0\"\n";
    }
    // The number of line2 is written with a dash on purpose: tests dial it both as 100-2 and as
    // 1002, and both must find it.
    cfg << "[phonebook]\n\"1001\" = \"line1\"\n\"100-2\" = \"line2\"\n\"1003\" = \"line3\"\n" << extra;
    ASSERT_EQ(bridge_.Start(cfg.str()), "");
    std::istringstream lines(bridge_.description());
    std::string word;
    // The word after "listen" is the address with the port that was really opened.
    while (lines >> word)
      if (word == "listen") lines >> listen_;
    // ListenPort would fail on an empty address, so a missing one is reported here together with
    // what the bridge said.
    ASSERT_FALSE(listen_.empty()) << bridge_.description();
  }

  int ListenPort() const { return std::stoi(listen_.substr(listen_.rfind(':') + 1)); }

  // SIGTERM; the exit code.
  int Stop() { return bridge_.Stop(); }

  std::string Log() const { return bridge_.Log(); }

  // line1 calls line2 and line2 answers.
  void Connect(suite::SerialDevice& a, suite::SerialDevice& b) {
    // The caller dials and the answerer waits for RING before ATA, as an ATA sent earlier would
    // find nothing to answer. Reading up to CONNECT on both sides uses up the set-up text, so the
    // tests can compare what follows byte for byte.
    Send(a, "ATDT 100-2\r");
    EXPECT_NE(ReadUntil(b, "RING\r\n").find("RING"), std::string::npos);
    Send(b, "ATA\r");
    EXPECT_NE(ReadUntil(b, "CONNECT 33600\r\n").find("CONNECT 33600\r\n"), std::string::npos) << Log();
    EXPECT_NE(ReadUntil(a, "CONNECT 33600\r\n").find("ATDT 100-2\r\r\nCONNECT 33600\r\n"), std::string::npos) << Log();
  }

  // "+++" between guard times, then the command; its answer.
  std::string Escape(suite::SerialDevice& d, const std::string& command) {
    // The pause must be longer than the guard time, or the pluses would count as data. The silence
    // after them comes from waiting for the OK before the command is sent.
    std::this_thread::sleep_for(milliseconds(300));  // the guard time is 0.2 s
    Send(d, "+++");
    const std::string ok = ReadUntil(d, "OK\r\n");
    Send(d, command + "\r");
    // Two reads are needed because the echo and the result each end at a CR LF: first "ATH\r\r\n",
    // then "OK\r\n". The object of append is evaluated before its argument, so the two parts stay
    // in order.
    return ok + ReadUntil(d, "\r\n", kWait).append(ReadUntil(d, "\r\n", kWait));
  }

  orintest::ModemBridgeProcess bridge_;
  std::string listen_;
};

TEST_F(ModemBridge, CommandsAnswerOkAndUnknownNumbersHaveNoDialtone) {
  Start();
  auto a = OpenLine(Link("line1"));
  ASSERT_TRUE(a);
  Send(*a, "ATZ\r");
  EXPECT_EQ(ReadUntil(*a, "OK\r\n"), "ATZ\r\r\nOK\r\n");
  // Commands the bridge does not know, such as +FOO, and spaces within the line still lead to a
  // single OK.
  Send(*a, "AT&F X4 S0=0 +FOO\r");
  EXPECT_EQ(ReadUntil(*a, "OK\r\n"), "AT&F X4 S0=0 +FOO\r\r\nOK\r\n");
  // This number is not in the phonebook, which is reported as a missing dial tone and not as a
  // call nobody answered.
  Send(*a, "ATDT5551234\r");
  EXPECT_EQ(ReadUntil(*a, "TONE\r\n"), "ATDT5551234\r\r\nNO DIALTONE\r\n");
  Send(*a, "ATDT1001\r");  // its own number
  EXPECT_EQ(ReadUntil(*a, "BUSY\r\n"), "ATDT1001\r\r\nBUSY\r\n");
  EXPECT_NE(Log().find("line1: command ATDT5551234"), std::string::npos) << Log();
}

TEST_F(ModemBridge, CallPassesAllBytesBothWaysAndEndsWithEscapeAndAth) {
  Start();
  auto a = OpenLine(Link("line1"));
  auto b = OpenLine(Link("line2"));
  ASSERT_TRUE(a && b);
  Connect(*a, *b);
  // With carrier watched, the end of the call reaches this side as a hang-up of the device, which
  // WaitCarrierLoss below relies on.
  b->WatchCarrier(true);

  // The data holds an escape with ATH, a NO CARRIER text and a closing "+++". There is no silence
  // around them, so all of it must pass as plain bytes: 256 + 7 + 256 + 14 + 3 = 536.
  const std::string data = AllBytes() + "+++ATH\r" + AllBytes() + "\r\nNO CARRIER\r\n+++";
  Send(*a, data);
  EXPECT_EQ(ReadBytes(*b, data.size()), data);
  // Sending the data reversed makes the two directions differ, so bytes that were merely echoed
  // back would not match.
  const std::string back(data.rbegin(), data.rend());
  Send(*b, back);
  EXPECT_EQ(ReadBytes(*a, back.size()), back);

  // The caller escapes and hangs up; the answerer loses carrier.
  EXPECT_EQ(Escape(*a, "ATH"), "\r\nOK\r\nATH\r\r\nOK\r\n");
  std::string before;
  EXPECT_TRUE(WaitCarrierLoss(b->fd(), &before)) << Log();
  EXPECT_EQ(before, "+++\r\nNO CARRIER\r\n");  // the escape characters pass, as with modems
  const std::string log = Log();
  // The three escape characters count as sent, because they passed to the other side before the
  // escape was recognised: 536 + 3 = 539 sent against 536 received.
  EXPECT_NE(log.find("line1: call to line2 ended: line1 hung up (ATH); " + std::to_string(data.size() + 3) +
                     " bytes sent, " + std::to_string(back.size()) + " bytes received"),
            std::string::npos)
      << log;

  // The line's link names a new device, and the line works again.
  auto b2 = OpenLine(Link("line2"));
  ASSERT_TRUE(b2);
  Send(*b2, "AT\r");
  EXPECT_NE(ReadUntil(*b2, "OK\r\n").find("OK"), std::string::npos);
  EXPECT_EQ(Stop(), 0);
  // symlink_status looks at the link itself. A check that followed it would also call a leftover
  // link missing once its device is gone.
  EXPECT_FALSE(fs::exists(fs::symlink_status(Link("line1")))) << "links are removed at the stop";
}

TEST_F(ModemBridge, EscapeAndOnlineReturnHoldTheCall) {
  Start();
  auto a = OpenLine(Link("line1"));
  auto b = OpenLine(Link("line2"));
  ASSERT_TRUE(a && b);
  Connect(*a, *b);
  // The second CONNECT comes from going back online, not from a new call; the bytes sent
  // afterwards must arrive at the same peer.
  EXPECT_EQ(Escape(*b, "ATO"), "\r\nOK\r\nATO\r\r\nCONNECT 33600\r\n");
  EXPECT_EQ(ReadBytes(*a, 3), "+++");  // the escape characters reach the peer, as with modems
  Send(*b, "still here");
  EXPECT_EQ(ReadBytes(*a, 10), "still here");
}

TEST_F(ModemBridge, DtrDropHangsUpAndTheOtherSideLosesCarrier) {
  Start();
  auto a = OpenLine(Link("line1"));
  auto b = OpenLine(Link("line2"));
  ASSERT_TRUE(a && b);
  Connect(*a, *b);
  // The side that stays is the one to watch carrier, since the hang-up comes from the other line.
  a->WatchCarrier(true);
  b->SetDtr(false);  // the output speed goes to 0
  std::string before;
  EXPECT_TRUE(WaitCarrierLoss(a->fd(), &before)) << Log();
  EXPECT_EQ(before, "\r\nNO CARRIER\r\n");
  EXPECT_NE(Log().find("line2: DTR dropped"), std::string::npos) << Log();
  EXPECT_NE(Log().find("line2 hung up (DTR dropped)"), std::string::npos) << Log();
}

TEST_F(ModemBridge, ClosingTheLineHangsUpAndAProgramIgnoringCarrierKeepsItsLine) {
  Start();
  auto a = OpenLine(Link("line1"));
  auto b = OpenLine(Link("line2"));
  ASSERT_TRUE(a && b);
  Connect(*a, *b);
  // Destroying the device closes the line without a command or a DTR change first, as when a
  // program just ends.
  b.reset();  // the answering program ends
  EXPECT_EQ(ReadUntil(*a, "NO CARRIER\r\n"), "\r\nNO CARRIER\r\n") << Log();
  // line1 keeps CLOCAL set: no carrier loss reaches it, and it goes on.
  Send(*a, "AT\r");
  // The same open device answers again after the call, unlike a line that watches carrier and has
  // to be opened anew.
  EXPECT_EQ(ReadUntil(*a, "OK\r\n"), "AT\r\r\nOK\r\n");
  EXPECT_TRUE(a->Carrier());
  EXPECT_NE(Log().find("line2 hung up (line closed)"), std::string::npos) << Log();
}

TEST_F(ModemBridge, BusyLinesAndOffHook) {
  Start();
  auto a = OpenLine(Link("line1"));
  auto b = OpenLine(Link("line2"));
  auto c = OpenLine(Link("line3"));
  ASSERT_TRUE(a && b && c);
  Connect(*a, *b);
  // line2 is in a call with line1, so a third party gets BUSY at once and nothing rings.
  Send(*c, "ATDT1002\r");
  EXPECT_EQ(ReadUntil(*c, "BUSY\r\n"), "ATDT1002\r\r\nBUSY\r\n");
  // A line busied out with "ATM0H1" is busy until "ATH0V1".
  Send(*c, "ATM0H1\r");
  EXPECT_EQ(ReadUntil(*c, "OK\r\n"), "ATM0H1\r\r\nOK\r\n");
  // The first call has to end here, or the next dial could not show that line3 is busy through its
  // off-hook state alone.
  EXPECT_EQ(Escape(*a, "ATH"), "\r\nOK\r\nATH\r\r\nOK\r\n");
  // line2 still holds the escape characters that line1 sent before it hung up, so they come ahead
  // of the result.
  EXPECT_EQ(ReadUntil(*b, "NO CARRIER\r\n"), "+++\r\nNO CARRIER\r\n");
  Send(*a, "ATDT1003\r");
  EXPECT_EQ(ReadUntil(*a, "BUSY\r\n"), "ATDT1003\r\r\nBUSY\r\n");
  Send(*c, "ATH0V1\r");
  EXPECT_EQ(ReadUntil(*c, "OK\r\n"), "ATH0V1\r\r\nOK\r\n");
  Send(*a, "ATDT1003\r");
  // After ATH0 the same number rings, so the BUSY before it came from H1 and not from the
  // phonebook.
  EXPECT_NE(ReadUntil(*c, "RING\r\n").find("RING"), std::string::npos) << Log();
}

TEST_F(ModemBridge, NobodyAnswersAndAutoAnswer) {
  // The argument replaces the default of 3 seconds. At a ring every 0.1 s, half a second still
  // leaves time for line2 to ring.
  Start("", "no_answer = 0.5\n");
  auto a = OpenLine(Link("line1"));
  auto b = OpenLine(Link("line2"));
  ASSERT_TRUE(a && b);
  Send(*a, "ATDT1002\r");
  EXPECT_EQ(ReadUntil(*a, "NO CARRIER\r\n"), "ATDT1002\r\r\nNO CARRIER\r\n") << Log();
  // The rings came while line1 was being read and are still waiting in line2's input.
  EXPECT_NE(ReadUntil(*b, "RING\r\n").find("RING"), std::string::npos);
  EXPECT_NE(Log().find("nobody hung up (no answer)"), std::string::npos) << Log();

  // From now on line2 answers by itself at the second ring, with no ATA from the test.
  Send(*b, "ATS0=2\r");
  EXPECT_NE(ReadUntil(*b, "OK\r\n").find("OK"), std::string::npos);
  Send(*a, "ATDT1002\r");
  // Two rings must stand directly before CONNECT. Each result has its own CR LF before and after,
  // hence the doubled line ends between them.
  EXPECT_NE(ReadUntil(*b, "CONNECT 33600\r\n").find("RING\r\n\r\nRING\r\n\r\nCONNECT 33600\r\n"), std::string::npos)
      << Log();
  EXPECT_NE(ReadUntil(*a, "CONNECT 33600\r\n").find("CONNECT 33600"), std::string::npos);
}

TEST_F(ModemBridge, DialsOutOverTcp) {
  int port = 0;
  // The listener has to exist before the bridge starts, because its port goes into the phonebook
  // text.
  const int server = TcpListener(port);
  Start("\"555 2000\" = \"127.0.0.1:" + std::to_string(port) + "\"\n");
  auto a = OpenLine(Link("line1"));
  ASSERT_TRUE(a);
  a->WatchCarrier(true);
  Send(*a, "ATDT5552000\r");
  // CONNECT can arrive before the accept below, since the kernel completes the connection while it
  // waits in the listener's queue.
  EXPECT_EQ(ReadUntil(*a, "CONNECT 33600\r\n"), "ATDT5552000\r\r\nCONNECT 33600\r\n") << Log();
  const int peer = ::accept(server, nullptr, nullptr);
  ASSERT_GE(peer, 0);
  const std::string data = AllBytes() + "+++ATH\r";
  Send(*a, data);
  EXPECT_EQ(SocketRead(peer, data.size()), data);
  // The same bytes go back from the socket, so the escape sequence must pass unharmed from the
  // peer to the line as well.
  ASSERT_EQ(::send(peer, data.data(), data.size(), 0), static_cast<ssize_t>(data.size()));
  EXPECT_EQ(ReadBytes(*a, data.size()), data);
  ::close(peer);  // the peer hangs up
  std::string before;
  EXPECT_TRUE(WaitCarrierLoss(a->fd(), &before)) << Log();
  EXPECT_EQ(before, "\r\nNO CARRIER\r\n");
  ::close(server);
}

TEST_F(ModemBridge, TcpCallRingsTheListeningLine) {
  Start();
  auto c = OpenLine(Link("line3"));
  ASSERT_TRUE(c);
  // No number is dialled here: opening the connection to the listening port is itself the call
  // that rings line3.
  const int sock = TcpConnectLoopback(ListenPort());
  EXPECT_NE(ReadUntil(*c, "RING\r\n").find("RING"), std::string::npos) << Log();
  Send(*c, "ATA\r");
  EXPECT_NE(ReadUntil(*c, "CONNECT 33600\r\n").find("CONNECT 33600"), std::string::npos);
  const std::string data = AllBytes();
  ASSERT_EQ(::send(sock, data.data(), data.size(), 0), static_cast<ssize_t>(data.size()));
  EXPECT_EQ(ReadBytes(*c, data.size()), data);
  Send(*c, data);
  EXPECT_EQ(SocketRead(sock, data.size()), data);
  EXPECT_EQ(Escape(*c, "ATH"), "\r\nOK\r\nATH\r\r\nOK\r\n");
  // Exactly three bytes are read, which empties the socket. With one left, the check for the end
  // below would read that byte and fail.
  EXPECT_EQ(SocketRead(sock, 3), "+++");
  EXPECT_TRUE(SocketClosed(sock)) << Log();
  ::close(sock);
}

// Each line's modem may report a connect in its own words.
TEST(ModemBridgeConnectText, EachLineSaysItsOwnConnectResult) {
  // This test runs its own bridge rather than the fixture's, because Start writes the same three
  // lines for every test and has no room for settings of a single line.
  orintest::ModemBridgeProcess bridge;
  ASSERT_EQ(bridge.Start("ring_interval = 0.1\n[[line]]\nname = \"line1\"\nlink = \"" +
                         bridge.Link("line1").string() + "\"\nconnect = \"CONNECT FAST\"\n[[line]]\nname = \"line2\"\nlink = \"" +
                         bridge.Link("line2").string() + "\"\nauto_answer = 1\n[phonebook]\n\"1002\" = \"line2\"\n"),
            "");
  auto a = OpenLine(bridge.Link("line1"));
  auto b = OpenLine(bridge.Link("line2"));
  ASSERT_TRUE(a && b);
  Send(*a, "ATDT1002\r");
  // The caller sees the text set for its own line. line2 sets none and reports the usual CONNECT
  // 33600 for the same call, after one ring because of its auto_answer of 1.
  EXPECT_EQ(ReadUntil(*a, "FAST\r\n"), "ATDT1002\r\r\nCONNECT FAST\r\n") << bridge.Log();
  EXPECT_NE(ReadUntil(*b, "CONNECT 33600\r\n").find("RING\r\n\r\nCONNECT 33600\r\n"), std::string::npos)
      << bridge.Log();
}

TEST(ModemBridgeConfig, RefusesBadConfigurations) {
  struct Bad {
    const char* text;
    const char* error;
  };
  // Some cases turn on how a value is read. "1-2" and "12" are one number once the dash is
  // dropped. The number 9600 is refused because the connect text must be a string, and the doubled
  // backslashes reach the parser as escapes for a real line break, which would put a second result
  // into the text.
  const Bad cases[] = {
      {"", "configure at least one line"},
      {"[[line]]\nlink = \"/tmp/x\"\n", "every line needs a name"},
      {"[[line]]\nname = \"a\"\n[[line]]\nname = \"a\"\n", "used twice"},
      {"[[line]]\nname = \"a\"\nlisten = \"example.org:23\"\n", "listen must be"},
      {"[[line]]\nname = \"a\"\n[phonebook]\n\"1\" = \"b\"\n", "neither a line nor"},
      {"[[line]]\nname = \"a\"\n[phonebook]\n\"1-2\" = \"a\"\n\"12\" = \"a\"\n", "given twice"},
      {"no_answer = \"long\"\n[[line]]\nname = \"a\"\n", "no_answer"},
      {"[[line]]\nname = \"a\"\nconnect = 9600\n", "connect must be"},
      {"[[line]]\nname = \"a\"\nconnect = \"CONNECT\\r\\nOK\"\n", "connect must be"},
      {"[[line\n", "line 1"},
  };
  for (const Bad& b : cases) {
    std::string error;
    EXPECT_FALSE(modembridge::ParseConfig(b.text, error)) << b.text;
    // Comparing a part of the message leaves its wording free while still proving that this rule
    // refused the text and not another.
    EXPECT_NE(error.find(b.error), std::string::npos) << b.text << " gave: " << error;
  }
  std::string error;
  const auto ok = modembridge::ParseConfig(
      "no_answer = 0.5\n[[line]]\nname = \"a\"\nlisten = 2323\nauto_answer = 1\n"
      "[phonebook]\n\"(555) 12-34\" = \"a\"\n\"9\" = \"[::1]:24554\"\n",
      error);
  ASSERT_TRUE(ok) << error;
  // The setting is in seconds and is kept in milliseconds, so 0.5 becomes 500.
  EXPECT_EQ(ok->noAnswer, 500);
  // A bare port number is accepted for listen and kept as the text "2323".
  EXPECT_EQ(ok->lines[0].listen->text, "2323");
  // Numbers are compared by their digits: "(555) 12-34", "555 12 34" and "5551234" are the same
  // entry.
  ASSERT_NE(ok->Find("555 12 34"), nullptr);
  EXPECT_EQ(ok->Find("5551234")->lineName, "a");
  // The brackets keep the colons of the IPv6 address apart from the one before the port, so this
  // entry is a TCP target and not a line name.
  EXPECT_TRUE(ok->Find("9")->tcp);
  // The last digits of a known number are not enough; the whole number has to match.
  EXPECT_EQ(ok->Find("1234"), nullptr);
}

}  // namespace
