// The modem line's routines against a scripted remote side and a clock the
// test moves: CONNECT speeds, the session log's masking, lines and their
// result words, the initialisation string, the input drain and the hang-up.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <functional>
#include <vector>
#include <memory>
#include <string>

#include "suite/files.h"
#include "suite/runtime.h"
#include "suite/serial.h"
#include "support/files.h"
#include "support/scripted_line.h"

namespace fs = std::filesystem;

namespace {

// A bare CONNECT means 300, and the modem's short form is scaled, so 14.4 becomes 14400 while the
// text keeps 14.4. A suffix such as /ARQ stays in the text but not in the number.
TEST(ModemWords, ConnectSpeeds) {
  struct Case {
    const char* result;
    std::int32_t speed;
    const char* text;
  };
  const Case cases[] = {
      {"CONNECT", 300, "300"},
      {"CONNECT 2400", 2400, "2400"},
      {"CONNECT 33600", 33600, "33600"},
      {"CONNECT 14.4", 14400, "14.4"},
      {"CONNECT 9600/ARQ", 9600, "9600/ARQ"},
      {"CONNECT 28800/V42BIS", 28800, "28800/V42BIS"},
      {"CONNECT FAST", 0, "FAST"},
      {"CONNECT 115200", 115200, "115200"},  // the whole number, not five characters
      {"BUSY", 1234, "ERROR"},               // the speed stays
      {"NO CARRIER", 1234, "ERROR"},
      {"connect 2400", 1234, "ERROR"},
      {"", 1234, "ERROR"},
  };
  for (const Case& c : cases) {
    // The starting values show which outputs ParseConnect writes: for BUSY the speed is still 1234
    // while the text has gone from "before" to "ERROR".
    std::int32_t speed = 1234;
    std::string text = "before";
    suite::ParseConnect(c.result, text, speed);
    EXPECT_EQ(speed, c.speed) << c.result;
    EXPECT_EQ(text, c.text) << c.result;
  }
}

// The mask goes on the third brace group after EMSI_DAT, in either letter case. It is eight stars
// whatever the password's length, so an empty field is masked too. A field cut off before its
// closing brace is masked to the end of the line, and no brace is added.
TEST(ModemWords, EmsiPasswordMaskedInTheLog) {
  const struct {
    std::string line;
    std::string logged;
  } cases[] = {
      {"**EMSI_DAT0040{EMSI}{2:250/1@FidoNet 9:10/2@AnyNet}{Secret}{8N1,PUA}{ZMO}ABCD",
       "**EMSI_DAT0040{EMSI}{2:250/1@FidoNet 9:10/2@AnyNet}{********}{8N1,PUA}{ZMO}ABCD"},
      {"**EMSI_DAT0020{EMSI}{1:2/3}{}{8N1}1234", "**EMSI_DAT0020{EMSI}{1:2/3}{********}{8N1}1234"},
      {"\x0d**emsi_dat0020{EMSI}{1:2/3}{pw}{8N1}", "\x0d**emsi_dat0020{EMSI}{1:2/3}{********}{8N1}"},
      {"**EMSI_DAT0020{EMSI}{1:2/3}{Secr", "**EMSI_DAT0020{EMSI}{1:2/3}{********"},  // cut off
      {"**EMSI_DAT0020{EMSI}{1:2/3", "**EMSI_DAT0020{EMSI}{1:2/3"},
      {"{EMSI}{1:2/3}{pw}{8N1}", "{EMSI}{1:2/3}{pw}{8N1}"},  // no EMSI_DAT: as it is
      {"**EMSI_REQA77E", "**EMSI_REQA77E"},
      // Braces in the length digits do not move the mask off the password
      // field that the data is read with.
      {"**EMSI_DAT}}}}{EMSI}{1:2/3}{pw}{8N1}", "**EMSI_DAT}}}}{EMSI}{1:2/3}{********}{8N1}"},
  };
  for (const auto& c : cases) EXPECT_EQ(suite::MaskEmsiPassword(c.line), c.logged) << c.line;
}

// Times are seconds of the day, so a start later than now means midnight has passed and a day is
// added: 5 - 86395 + 86400 = 10.
TEST(ModemWords, ElapsedAcrossMidnight) {
  const struct {
    std::int32_t now, start, elapsed;
  } cases[] = {{100, 40, 60}, {7, 7, 0}, {5, 86395, 10}, {0, 86399, 1}, {86399, 0, 86399}};
  for (const auto& c : cases) EXPECT_EQ(suite::Elapsed(c.now, c.start), c.elapsed) << c.now << " " << c.start;
}

// A runtime whose line is a scripted channel on a fake clock, with the
// session log (file 8) open in a scratch directory.
class ScriptedLine : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/orin-modemline-XXXXXX";
    dir_ = ::mkdtemp(pattern);
    rt_.clock = &clock_;
    suite::AttachSerialPort(rt_, line_.Port(), 1);
    suite::OpenFile(rt_, (dir_ / "kelsi1.log").string(), "OUTPUT", "WRITE", suite::kSessionLogFile, 0);
  }
  // The log is closed before its directory is removed.
  void TearDown() override {
    rt_.files.CloseAll();
    fs::remove_all(dir_);
  }
  // Closes file 8 before reading it back, so call this last in a test: nothing sent or received
  // afterwards can be in the returned text.
  std::string SessionLog() {
    rt_.files.Close(suite::kSessionLogFile);
    return orintest::ReadFile(dir_ / "kelsi1.log");
  }
  std::string Receive(const char* timeout, const char* carrier = "No") {
    // The old content must be replaced even when nothing arrives; "stale" in a result would mean
    // that ReceiveLine left the string alone.
    std::string line = "stale";
    suite::ReceiveLine(rt_, line, timeout, carrier);
    return line;
  }

  fs::path dir_;
  // Ten o'clock in seconds, which is why the log stamps start at 10:00:00, while now() counts
  // milliseconds. It has to be declared before line_, which is built from it.
  orintest::FakeClock clock_{10 * 3600};
  suite::Runtime rt_;
  orintest::ScriptedChannel line_{clock_};
};

TEST_F(ScriptedLine, LinesAndResultWords) {
  struct Case {
    const char* name;
    std::function<void(orintest::ScriptedChannel&)> script;
    const char* timeout;
    const char* carrier;
    std::string line;
    std::int64_t at;  // ms of the clock when the line was done
    int key = -1;     // a key pressed at 2 s
  };
  // A time-out needs more than the given whole seconds, so 5 ends at 6000 ms and 2 at 3000. A
  // leading carriage return ends an empty line, hence the "" before CONNECT 33600. An EMSI request
  // is complete after its 14 characters, so the second copy stays out of the result.
  const Case cases[] = {
      {"line feed, RING, carriage return", [](auto& c) { c.Arrive(0, "\nRING\r\n"); }, "90", "No", "RING", 0},
      {"an answer after 3 s", [](auto& c) { c.Arrive(3000, "\r\nCONNECT 33600\r\n"); }, "90", "No", "", 3000},
      {"EMSI request without a carriage return", [](auto& c) { c.Arrive(500, "**EMSI_REQA77E**EMSI_REQA77E"); },
       "10", "Yes", "**EMSI_REQA77E", 500},
      {"EMSI_DAT waits for its carriage return",
       [](auto& c) {
         // The data packet arrives in two halves four seconds apart; unlike the request above, it
         // must not be returned before its carriage return.
         c.Arrive(0, "**EMSI_DAT0010{EMSI}{1:2");
         c.Arrive(4000, "/3}\r");
       },
       "10", "Yes", "**EMSI_DAT0010{EMSI}{1:2/3}", 4000},
      {"garbage comes back as it is", [](auto& c) { c.Arrive(0, std::string("\x01\xff JUNK\x1b[0m\0x", 12) + "\r"); },
       "5", "No", std::string("\x01\xff JUNK\x1b[0m\0x", 12), 0},
      {"silence: Time Out after more than 5 s", [](auto&) {}, "5", "No", "Time Out", 6000},
      {"a line that never ends", [](auto& c) { c.Endless(1000, "ATDT"); }, "2", "No", "Time Out", 3000},
      {"the remote hangs up", [](auto& c) { c.HangUpAt(1500); }, "10", "Yes", "Carrier Lost", 1500},
      {"a hang-up unwatched", [](auto& c) { c.HangUpAt(1500); }, "3", "No", "Time Out", 4000},
      {"lost carrier overrides a whole line", [](auto& c) { c.Arrive(0, "OK\r"), c.HangUpAt(0); }, "3", "Yes",
       "Carrier Lost", 0},
      {"the space bar", [](auto&) {}, "10", "Yes", "Operator Cancelled", 2000, ' '},
      {"another key is ignored", [](auto&) {}, "3", "No", "Time Out", 4000, 'x'},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Starts two seconds before midnight, so a six-second wait ends at four seconds past it. now()
    // runs on beyond the day's end, which keeps the subtraction of 86398 seconds below valid.
    orintest::FakeClock clock(86400 - 2);  // every wait crosses midnight
    suite::Runtime rt;
    rt.clock = &clock;
    orintest::ScriptedChannel line(clock);
    c.script(line);
    // The channel learns only when a key comes; which key it is comes from the key source below.
    // Both must name the same moment, 2000 ms after the start.
    if (c.key >= 0) line.KeyAt(2000);
    suite::AttachSerialPort(rt, line.Port(), 1);
    bool pressed = false;
    // Returns -1 while no key is there and hands the key over once, so an ignored key cannot come
    // back on the next poll.
    rt.console.SetKeySource([&]() {
      if (c.key < 0 || pressed || clock.now() < 86398 * 1000LL + 2000) return -1;
      pressed = true;
      return c.key;
    });
    std::string got;
    suite::ReceiveLine(rt, got, c.timeout, c.carrier);
    EXPECT_EQ(got, c.line);
    EXPECT_EQ(clock.now() - 86398 * 1000LL, c.at);
    // The longest case lasts six seconds, so a loop that polled in short steps would go far over
    // this count.
    EXPECT_LE(line.waits, 12) << "a wait blocks until something can happen";
  }
}

// Masking belongs to the log alone: the bytes on the wire and the line handed to the caller keep
// their passwords.
TEST_F(ScriptedLine, SentAndReceivedLinesGoToTheSessionLogMasked) {
  line_.Arrive(0, "**EMSI_DAT0020{EMSI}{1:2/3}{Remote}{8N1}ABCD\r");
  suite::SendLine(rt_, "**EMSI_DAT0020{EMSI}{1:2/4}{Ours}{8N1}1234");
  clock_.Advance(1000);
  EXPECT_EQ(Receive("10", "Yes"), "**EMSI_DAT0020{EMSI}{1:2/3}{Remote}{8N1}ABCD");
  // A limit of 1 runs out after two seconds, which puts the last log entry at 10:00:03 after the
  // one at 10:00:01.
  EXPECT_EQ(Receive("1"), "Time Out");
  EXPECT_EQ(line_.Written(), "**EMSI_DAT0020{EMSI}{1:2/4}{Ours}{8N1}1234\r");  // the line itself is whole
  EXPECT_EQ(SessionLog(),
            "10:00:00 SENT:**EMSI_DAT0020{EMSI}{1:2/4}{********}{8N1}1234\r\n"
            "10:00:01 RECV:**EMSI_DAT0020{EMSI}{1:2/3}{********}{8N1}ABCD\r\n"
            "10:00:03 RECV:Time Out\r\n");
}

// "~" pauses for a second and "{" sends a carriage return. A string that does not end in "{" gets
// a final carriage return, so an empty one still sends "\r". Trailing blanks are dropped: "ATZ~
// " sends ATZ, waits a second and ends the line.
TEST_F(ScriptedLine, InitialisationStrings) {
  const struct {
    const char* init;
    std::vector<orintest::ScriptedChannel::Sent> sent;  // joined per moment
  } cases[] = {
      {"ATZ{~ATM1{", {{0, "ATZ\r"}, {1000, "ATM1\r"}}},
      {"ATZ", {{0, "ATZ\r"}}},
      {"ATZ~   ", {{0, "ATZ"}, {1000, "\r"}}},
      {"~~AT&F", {{2000, "AT&F\r"}}},
      {"", {{0, "\r"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.init);
    orintest::FakeClock clock;
    suite::Runtime rt;
    rt.clock = &clock;
    orintest::ScriptedChannel line(clock);
    suite::AttachSerialPort(rt, line.Port(), 1);
    suite::SendInitString(rt, c.init);
    std::vector<orintest::ScriptedChannel::Sent> joined;
    for (const auto& s : line.sent) {
      EXPECT_EQ(s.bytes.size(), 1u) << "one write per character";
      // Single-character writes made at the same moment are merged, so the four writes of "ATZ\r"
      // compare as one entry and a pause starts a new one.
      if (!joined.empty() && joined.back().at == s.at) {
        joined.back().bytes += s.bytes;
      } else {
        joined.push_back(s);
      }
    }
    ASSERT_EQ(joined.size(), c.sent.size());
    for (std::size_t i = 0; i < joined.size(); ++i) {
      EXPECT_EQ(joined[i].at, c.sent[i].at);
      EXPECT_EQ(joined[i].bytes, c.sent[i].bytes);
    }
  }
}

TEST_F(ScriptedLine, DrainInputStopsAfterFiveSecondsAndReturnsAtOnceWhenIdle) {
  // All of this is already waiting, so the drain must empty it without moving the clock.
  line_.Arrive(0, "ATZ\r\r\nOK\r\n");
  suite::DrainInput(rt_);
  EXPECT_EQ(suite::CharsWaiting(rt_), 0);
  EXPECT_EQ(clock_.now(), 10 * 3600 * 1000LL);

  // This input never runs dry, so only the time limit can end the drain, at exactly 5000 ms and
  // without one blocking wait.
  line_.Endless(0, "garbage");
  suite::DrainInput(rt_);
  EXPECT_EQ(clock_.now() - 10 * 3600 * 1000LL, 5000);
  EXPECT_EQ(line_.waits, 0);
}

// With carrier, DTR drops at 0, the command follows at 1000 ms and the port closes at 2000.
// Without carrier the first second falls away, so the command goes out at 0 and the port closes at
// 1000.
TEST(ModemHangUp, DropsDtrOnlyWithCarrierThenSendsAth0v1AndClosesThePort) {
  for (const bool carrier : {true, false}) {
    SCOPED_TRACE(carrier ? "carrier" : "no carrier");
    orintest::FakeClock clock;
    orintest::ScriptedChannel line(clock);
    if (!carrier) line.HangUpAt(0);
    suite::Runtime rt;
    rt.clock = &clock;
    suite::AttachSerialPort(rt, line.Port(), 3);
    suite::HangUp(rt);
    // DTR is dropped once and not raised again; without carrier it is not touched at all.
    EXPECT_EQ(line.dtr, carrier ? std::vector<bool>{false} : std::vector<bool>{});
    ASSERT_EQ(line.sent.size(), 1u);
    EXPECT_EQ(line.sent[0].bytes, "ATH0V1\r");
    EXPECT_EQ(line.sent[0].at, carrier ? 1000 : 0);
    EXPECT_EQ(clock.now(), carrier ? 2000 : 1000);
    EXPECT_EQ(rt.line.portNumber, 0);
    EXPECT_EQ(rt.line.SerialPort, nullptr);
    // The first call cleared the port, so hanging up twice is harmless and sends no second
    // command.
    suite::HangUp(rt);  // no port: nothing
    EXPECT_EQ(line.sent.size(), 1u);
  }
}

}  // namespace
