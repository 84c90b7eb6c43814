// The FTS-0001 handshake byte by byte against a scripted remote on a clock
// the test moves: the phases of each mode, the TSYNC tries, the pick-up
// wait's answers, and the caller found from a packet header.
#include "mailer/tsynch_handshake.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "fido/packet.h"
#include "fido/tables.h"
#include "mailer/received_packet.h"
#include "suite/files.h"
#include "suite/runtime.h"
#include "suite/serial.h"
#include "support/files.h"
#include "support/scripted_line.h"

namespace fs = std::filesystem;

namespace mailer {
namespace {

// A one-character string, so that it can be compared with whole writes and joined to expected
// output. The cast is needed because kTsync (174, as the pick-up log shows) is above the range of
// a signed char.
const std::string kTsyncByte(1, static_cast<char>(kTsync));

// A line with a scripted remote, a clock that starts on a whole second, and
// the session log.
class Bench {
 public:
  // The clock is set before the port is attached and the log opened, so both work on test time
  // from their first use. mkdtemp writes the real name into the pattern, which is why it is an
  // array and not a string literal.
  Bench() {
    char pattern[] = "/tmp/orin-tsynch-XXXXXX";
    dir_ = ::mkdtemp(pattern);
    rt.clock = &clock;
    console_ = std::fopen("/dev/null", "w");
    rt.console.Setup(false, false, console_);
    suite::AttachSerialPort(rt, line.Port(), 1);
    suite::OpenFile(rt, (dir_ / "kelsi1.log").string(), "OUTPUT", "WRITE", suite::kSessionLogFile, 0);
  }
  // The files under dir_ are closed before the directory goes. rt, line and clock are members, so
  // they are still alive while this body runs.
  ~Bench() {
    rt.files.CloseAll();
    std::fclose(console_);
    fs::remove_all(dir_);
  }
  // rt holds the address of this object's own clock, and the destructor closes console_ and
  // deletes dir_. A copy would share all three.
  Bench(const Bench&) = delete;
  Bench& operator=(const Bench&) = delete;

  // The status lines of the session log (the line's SENT:/RECV: lines left
  // out), without their time.
  std::vector<std::string> StatusLines() {
    // Closing the log first puts everything written so far into the file. The log stays closed
    // afterwards, so call this when the code under test has finished.
    rt.files.Close(suite::kSessionLogFile);
    std::vector<std::string> lines;
    const std::string text = orintest::ReadFile(dir_ / "kelsi1.log");
    for (std::size_t at = 0; at < text.size();) {
      std::size_t end = text.find("\r\n", at);
      if (end == std::string::npos) end = text.size();
      // Drops the first nine characters, the time prefix. What is left of a status line starts
      // with its indentation, which the test on the next line looks for; the code counts on a full
      // prefix in front of each line.
      const std::string line = text.substr(at + 9, end - at - 9);
      if (line.starts_with(" ")) lines.push_back(line);
      // Steps over the CR LF. For a last line without one, end is the size of the text, so at
      // passes it and the loop ends.
      at = end + 2;
    }
    return lines;
  }
  // When (ms after the start) each TSYNC byte went out.
  std::vector<std::int64_t> TsyncTimes() const {
    // Looks at single bytes and not at whole writes, so a TSYNC sent together with other text is
    // counted too, with the time of that write.
    std::vector<std::int64_t> at;
    for (const auto& s : line.sent)
      for (const char c : s.bytes)
        if (c == kTsyncByte[0]) at.push_back(s.at);
    return at;
  }
  // A remote whose receiver answers each TSYNC with the byte.
  void AnswerTsyncWith(char answer) {
    // The answer is captured by value because the line keeps this function after the method has
    // returned. It fires when a write is exactly the one TSYNC byte, and the reply arrives 300 ms
    // later.
    line.onWrite = [answer](orintest::ScriptedChannel& c, const std::string& w) {
      if (w == kTsyncByte) c.ArriveIn(300, std::string(1, answer));
    };
  }
  std::int64_t Elapsed() const { return clock.now() - kStart; }

  // In milliseconds, while FakeClock takes seconds: 10 * 3600 seconds are 36,000,000 ms. The two
  // must be changed together or Elapsed is off by the difference.
  static constexpr std::int64_t kStart = 10 * 3600 * 1000;
  orintest::FakeClock clock{10 * 3600};
  suite::Runtime rt;
  // Declared after clock because it is built from it; members are initialised in the order of
  // their declaration.
  orintest::ScriptedChannel line{clock};

 private:
  fs::path dir_;
  std::FILE* console_ = nullptr;
};

// The expected log is put together from the settling lines, the mode's own phases and the
// acknowledgement. The time of the first TSYNC then shows how long those phases took.
TEST(TsynchHandshake, EachModeRunsItsOwnPhasesBeforeTheFirstTsync) {
  const std::vector<std::string> settle = {"    Waiting for line to settle down", "      Carrier Detected"};
  const std::vector<std::string> acknowledged = {"    TSYNCH handshake sent", "      TSYNCH handshake acknowledged"};
  const struct {
    const char* name;
    TsynchMode mode;
    const char* remote;  // what the remote sends at one second
    std::vector<std::string> phases;
    // The send figures fit a silence phase of six seconds on this clock: a carriage return at 1000
    // gives 7000, and a wait given up at 31000, as in the pick-up test below, gives 37000. In the
    // receive case the stray C at 1000 must not count as an answer, or no TSYNC would go out at
    // 5000.
    std::int64_t firstTsync;  // ms
  } cases[] = {
      {"fallback: the TSYNC bytes at once", TsynchMode::kFallback, "", {}, 0},
      {"receive: five seconds, then the input drained", TsynchMode::kReceive, "stray C", {}, 5000},
      {"send: a carriage return, then five seconds of silence",
       TsynchMode::kSend,
       "\r",
       {"    Waiting for Carriage Return", "      Carriage Return Received", "    Waiting for Silence",
        "      Silence Received"},
       7000},
      {"send: a line is no carriage return; the wait ends after 30 seconds",
       TsynchMode::kSend,
       "garbage\r",
       {"    Waiting for Carriage Return", "      No Carriage Return Received", "    Waiting for Silence",
        "      Silence Received"},
       37000},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new bench for each case gives it an empty log and a clock back at the start.
    Bench b;
    if (*c.remote != '\0') b.line.Arrive(1000, c.remote);
    b.AnswerTsyncWith('C');
    EXPECT_EQ(TsynchHandshake(b.rt, c.mode), "Success");
    std::vector<std::string> expected = settle;
    expected.insert(expected.end(), c.phases.begin(), c.phases.end());
    expected.insert(expected.end(), acknowledged.begin(), acknowledged.end());
    EXPECT_EQ(b.StatusLines(), expected);
    // Comparing with a one-element list checks two things: when the first TSYNC went, and that no
    // second one followed, since the C comes after 300 ms.
    EXPECT_EQ(b.TsyncTimes(), std::vector<std::int64_t>{c.firstTsync});
  }
}

// The carriage return at 12500 lies after the fifth and the tenth second but before the fifteenth.
// Two silences with two blank lines each make the four expected pairs of blank and carriage
// return. The wait for silence that follows adds nothing to the output.
TEST(TsynchHandshake, SendModeAnswersEachFiveSecondsOfSilenceWithTwoBlankLines) {
  Bench b;
  b.AnswerTsyncWith('C');
  b.line.Arrive(12500, "\r");
  EXPECT_EQ(TsynchHandshake(b.rt, TsynchMode::kSend), "Success");
  EXPECT_EQ(b.line.Written(), " \r \r \r \r" + kTsyncByte);
}

// Fallback mode sends its first TSYNC at 0, so arrival times map straight to tries: try n goes out
// at (n - 1) * 3000. A C at 10000 therefore answers the fourth, sent at 9000, and a hang-up at
// 7500 comes after the third, sent at 6000.
TEST(TsynchHandshake, TheTsyncTries) {
  const struct {
    const char* name;
    std::function<void(orintest::ScriptedChannel&)> remote;
    const char* result;
    std::size_t tsyncs;
  } cases[] = {
      {"C to the first", [](orintest::ScriptedChannel& c) { c.Arrive(1900, "C"); }, "Success", 1},
      {"NAK after other bytes",
       [](orintest::ScriptedChannel& c) {
         c.Arrive(500, "xyz\x06");
         c.Arrive(1000, "\x15");
       },
       "Success", 1},
      {"no answer", [](orintest::ScriptedChannel&) {}, "Time Out", 15},
      // A "C" that comes when the wait is over is drained, not taken for the
      // next TSYNC.
      {"a late C is drained", [](orintest::ScriptedChannel& c) { c.Arrive(3000, "xC"); }, "Time Out", 15},
      {"C to the fourth", [](orintest::ScriptedChannel& c) { c.Arrive(10000, "C"); }, "Success", 4},
      {"carrier lost", [](orintest::ScriptedChannel& c) { c.HangUpAt(7500); }, "Carrier Lost", 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Bench b;
    // The remote is scripted before the handshake starts, because the call returns only when it is
    // over.
    c.remote(b.line);
    const std::string result = TsynchHandshake(b.rt, TsynchMode::kFallback);
    EXPECT_EQ(result, c.result);
    const std::vector<std::int64_t> at = b.TsyncTimes();
    // An assertion that ends the case here, so that the times below are not compared for a wrong
    // number of tries.
    ASSERT_EQ(at.size(), c.tsyncs);
    // Three whole seconds from one TSYNC to the next.
    for (std::size_t i = 0; i < at.size(); ++i) EXPECT_EQ(at[i], static_cast<std::int64_t>(i) * 3000);
    // Fifteen tries of three seconds make 45000 ms: the last TSYNC gets its full wait as well.
    if (result == "Time Out") {
      EXPECT_EQ(b.Elapsed(), 45000);
    }
    const std::vector<std::string> lines = b.StatusLines();
    EXPECT_EQ(lines.back(), result == "Success" ? "      TSYNCH handshake acknowledged"
                                                : "      TSYNCH handshake failed due to " + result);
  }
}

// The stream has no carriage return on its own, no pause, no C and no NAK, so every phase has to
// end by its own limit. The fifteen tries take 45 seconds of the 200, which leaves 155 for the two
// waits before them.
TEST(TsynchHandshake, ARemoteSendingGarbageForeverIsBounded) {
  Bench b;
  b.line.Endless(0, "\x01garbage");
  EXPECT_EQ(TsynchHandshake(b.rt, TsynchMode::kSend), "Time Out");
  EXPECT_EQ(b.TsyncTimes().size(), 15u);
  EXPECT_LT(b.Elapsed(), 200 * 1000);
}

TEST(TsynchPickUp, TheRemotesBytesAreAnsweredUntilItsTsync) {
  Bench b;
  // The literal is split before "Cx" because a hex escape takes in every hex digit that follows,
  // and C is one.
  b.line.Arrive(500, std::string("\x16\x05\x15" "Cx") + kTsyncByte + "C");
  EXPECT_EQ(WaitForPickUp(b.rt), "Success");
  // Four answers to six logged bytes: 0x18 to 22, 0x17 to 5, and 0x04 to both the NAK and the C.
  // The x and the TSYNC get none.
  EXPECT_EQ(b.line.Written(), "\x18\x17\x04\x04");
  // The list stops at 174. The C that arrived behind the TSYNC is not logged, so the wait ends
  // with that byte and reads no further.
  const std::vector<std::string> expected = {
      "    Received Character 22", "    Received Character 5",   "    Received Character 21",
      "    Received Character 67", "    Received Character 120", "    Received Character 174"};
  EXPECT_EQ(b.StatusLines(), expected);
}

TEST(TsynchPickUp, TheWaitEndsAfterThirtySecondsOrWithTheCarrier) {
  {
    Bench b;
    // Each C is answered, so a limit that started anew with every byte would let this wait run on;
    // it has to count from the start of the wait.
    b.line.Endless(0, "C");  // a receiver that asks forever
    EXPECT_EQ(WaitForPickUp(b.rt), "Time Out");
    // The thirty-second limit comes out as 31000 ms on this clock. The check is exact, so a change
    // in how the limit is compared shows up here.
    EXPECT_EQ(b.Elapsed(), 31000);
  }
  Bench b;
  b.line.HangUpAt(4000);
  EXPECT_EQ(WaitForPickUp(b.rt), "Carrier Lost");
  EXPECT_EQ(b.Elapsed(), 4000);
}

// The answering side's end: ENQ, until the caller's ETB or hang-up.
TEST(TsynchAnswerEnd, EnqUntilTheCallersEtbOrHangUp) {
  {
    Bench b;
    b.line.Arrive(300, "\x1a\x17");  // what an FTS-0001 caller says to a stray EOT, then its ETB
    EXPECT_EQ(AskForRequests(b.rt), "Success");
    // One ENQ: the 26 is logged but neither ends the wait nor draws another ENQ; the 23 ends it.
    EXPECT_EQ(b.line.Written(), "\x05");
    const std::vector<std::string> expected = {"    Received Character 26", "    Received Character 23"};
    EXPECT_EQ(b.StatusLines(), expected);
  }
  {
    Bench b;
    b.line.HangUpAt(2000);
    EXPECT_EQ(AskForRequests(b.rt), "Carrier Lost");
    // A bound and not an exact time: the hang-up at 2000 may be noticed as late as the end of the
    // first five-second wait.
    EXPECT_LE(b.Elapsed(), 5000);
  }
  Bench b;  // a caller that stays silent: ENQ every 5 seconds, for 15
  EXPECT_EQ(AskForRequests(b.rt), "Time Out");
  EXPECT_EQ(b.line.Written(), "\x05\x05\x05");
  EXPECT_EQ(b.Elapsed(), 15000);
}

TEST(TsynchCaller, AddressFromThePacketHeaderAndTheRoutingTable) {
  fido::Tables tables;
  const auto route = [](const char* via, const char* pattern) {
    return fido::RouteEntry{fido::FidoAddress::Parse(via), fido::FidoAddress::Parse(pattern), ""};
  };
  tables.RouteTable = {route("3:105/9", "3:105/9"), route("2:250/7.4", "2:*"), route("1:250/8", "1:250/8")};
  const auto header = [](std::uint16_t zone, std::uint16_t fts1Zone, std::uint16_t net, std::uint16_t node,
                         std::uint16_t point) {
    fido::PacketHeader h;
    h.origZone = zone;
    // Set apart from origZone so that a case can leave the extended field at 0 and show the
    // fall-back to this one.
    h.origZoneQ = fts1Zone;
    h.origNet = net;
    h.origNode = node;
    h.origPoint = point;
    return h.Encode();
  };
  const struct {
    const char* name;
    suite::Bytes bytes;
    // The 57-byte case is one byte short of the 58 of an FTS-0001 packet header and gives 0:0/0,
    // the same as no bytes at all.
    const char* address;
  } cases[] = {
      {"as the header says", header(1, 1, 105, 42, 0), "1:105/42"},
      {"with its point", header(1, 1, 105, 42, 3), "1:105/42.3"},
      {"a routing entry's zone and point, the last one matching",
       header(5, 5, 250, 7, 0), "2:250/7.4"},
      {"the FTS-0001 zone field when the extended one is 0", header(0, 2, 250, 9, 0), "2:250/9"},
      {"no zone at all", header(0, 0, 250, 9, 0), "0:250/9"},
      {"fewer bytes than a header", suite::Bytes(57), "0:0/0"},
      {"nothing", {}, "0:0/0"},
  };
  tables.RouteTable.push_back(route("2:250/7.4", "2:250/*"));
  // With 9:250/7.1 at the front and 2:250/7.4 at the end, 250/7 has several candidates. The
  // expected 2:250/7.4 shows that a later entry wins over an earlier one; taking the first would
  // give 9:250/7.1.
  tables.RouteTable.insert(tables.RouteTable.begin(), route("9:250/7.1", "9:250/7"));
  for (const auto& c : cases) EXPECT_EQ(CallerAddress(c.bytes, tables), c.address) << c.name;
}

}  // namespace
}  // namespace mailer
