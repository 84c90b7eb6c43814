// The dial loop against a modem that answers each dial command as the case
// scripts it, on a clock the test moves: what counts as the answer, the
// retries and their pauses, the time-out, the space bar.
#include <gtest/gtest.h>

#include <unistd.h>

#include <deque>
#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "mailer/calls.h"
#include "mailer/mailer.h"
#include "suite/files.h"
#include "suite/runtime.h"
#include "suite/serial.h"
#include "support/files.h"
#include "support/scripted_line.h"

namespace fs = std::filesystem;

namespace {

// What the modem sends after one dial command: bytes at ms after it.
using Answer = std::vector<std::pair<std::int64_t, std::string>>;

// A port whose modem answers each command ending in a carriage return with
// the next scripted answer.
class AnsweringPort final : public suite::ByteChannel {
 public:
  // The start time is kept because the channel counts arrivals from its own beginning. The port
  // must therefore be made before the clock moves, as RunDialLoop does.
  AnsweringPort(orintest::ScriptedChannel& c, orintest::FakeClock& clock, std::deque<Answer> answers)
      : c_(c), clock_(clock), start_(clock.now()), answers_(std::move(answers)) {}
  void Write(suite::ByteView data) override {
    c_.Write(data);
    // Data without a final carriage return is no command and uses up no answer. Once the answers
    // run out the modem stays silent, which is how the time-out case and the hang-up after a
    // cancelled dial are played.
    if (data.empty() || data.back() != std::byte{'\r'} || answers_.empty()) return;
    // Turns a delay after the command into a time since the start. In the BUSY case the second
    // dial goes out at 7500 ms, so its delay of 500 becomes an arrival at 8000.
    for (const auto& [delay, bytes] : answers_.front()) c_.Arrive(clock_.now() - start_ + delay, bytes);
    answers_.pop_front();
  }
  std::size_t Waiting() override { return c_.Waiting(); }
  int ReadByte() override { return c_.ReadByte(); }
  void WaitForInput(int ms, int keys) override { c_.WaitForInput(ms, keys); }
  bool Carrier() override { return c_.Carrier(); }
  void SetDtr(bool on) override { c_.SetDtr(on); }
  void SetSpeed(std::int32_t bps) override { c_.SetSpeed(bps); }
  void SetTimeouts(int r, int w) override { c_.SetTimeouts(r, w); }
  int ReadTimeout() const override { return c_.ReadTimeout(); }
  int WriteTimeout() const override { return c_.WriteTimeout(); }
  void WatchCarrier(bool on) override { c_.WatchCarrier(on); }

 private:
  orintest::ScriptedChannel& c_;
  orintest::FakeClock& clock_;
  std::int64_t start_;
  std::deque<Answer> answers_;
};

struct Outcome {
  std::string result;
  std::int32_t speed = 0;
  std::string written;     // what the modem got
  // In seconds, in the order the loop asked for them.
  std::vector<int> sleeps;
  std::int64_t ms = 0;     // how long the loop took on the clock
  std::string log;         // the session log
  bool portOpen = false;
};

// Runs the dial loop for 1:2/3, number 555-1234, with the dialling value
// and text of main.cfg; a space bar pressed at keyAt ms (when not -1).
Outcome RunDialLoop(std::int16_t attempts, std::deque<Answer> answers, std::int64_t keyAt = -1) {
  // Must be a writable array, since mkdtemp replaces the X characters in place.
  char pattern[] = "/tmp/orin-dialloop-XXXXXX";
  const fs::path dir = ::mkdtemp(pattern);
  // 32400 seconds, so the session log starts at 09:00:00.
  orintest::FakeClock clock(9 * 3600);
  // The clock and the line are declared before the runtime because the port it owns refers to both
  // and must not outlive them.
  orintest::ScriptedChannel line(clock);
  suite::Runtime rt;
  rt.commandLine = "1 NETWORKID=2 /DIAL1:2/3";
  rt.ChannelNumber = 1;
  rt.clock = &clock;
  rt.mainConfig.SetDialValue(attempts);
  // Lower case and a trailing blank on purpose: the modem must still get "ATDT555-1234" with no
  // gap.
  rt.mainConfig.SetDialText("atdt ");
  suite::AttachSerialPort(rt, std::make_unique<AnsweringPort>(line, clock, std::move(answers)), 1);
  if (keyAt >= 0) line.KeyAt(keyAt);
  bool pressed = false;
  const std::int64_t start = clock.now();
  // Returns -1 while no key is there and hands out the space exactly once, however often it is
  // asked after keyAt.
  rt.console.SetKeySource([&]() {
    if (keyAt < 0 || pressed || clock.now() - start < keyAt) return -1;
    pressed = true;
    return static_cast<int>(' ');
  });
  // The log has to be open before the loop runs and closed before it is read back below.
  suite::OpenFile(rt, (dir / "kelsi1.log").string(), "OUTPUT", "WRITE", suite::kSessionLogFile, 0);
  mailer::Mailer m{rt, {}, {}, {}};
  Outcome o;
  mailer::DialLoop(m, o.result, "555-1234", "1:2/3 in FidoNet");
  rt.files.CloseAll();
  o.speed = rt.line.ConnectSpeed;
  o.written = line.Written();
  o.sleeps = clock.sleeps;
  o.ms = clock.now() - start;
  o.log = orintest::ReadFile(dir / "kelsi1.log");
  // Port number 0 means that the loop has closed the port.
  o.portOpen = rt.line.portNumber != 0;
  fs::remove_all(dir);
  return o;
}

const std::string kDial = "ATDT555-1234\r";

TEST(DialLoop, AnswersRetriesAndTimeOuts) {
  const struct Case {
    const char* name;
    std::int16_t attempts;
    std::deque<Answer> answers;
    std::string result;
    std::int32_t speed;
    int dials;
    // One second before each dial and five after a failed one, the last attempt included. CONNECT
    // FAST and success have no pause of five.
    std::vector<int> sleeps;
    // The pauses plus the delay of the deciding answer. Three times BUSY is 3 * (1000 + 500 +
    // 5000) = 19500; CONNECT FAST is 1000 + 2000 = 3000.
    std::int64_t ms;
  } cases[] = {
      {"echo, OK and RINGING keep it waiting",
       3,
       {{{100, "ATDT555-1234\r"}, {200, "\r\nOK\r\n"}, {3000, "\r\nRINGING\r\n"}, {9000, "\r\nRINGING\r\n"},
         {9500, "\r\nRING\r\n\r\n"}, {20000, "\r\nCONNECT 33600/ARQ\r\n"}}},
       "Success",
       33600,
       1,
       {1},
       21000},
      {"BUSY three times: three dials, 5 s after each answer",
       3,
       {{{500, "\r\nBUSY\r\n"}}, {{500, "\r\nBUSY\r\n"}}, {{500, "\r\nBUSY\r\n"}}},
       "No Connection",
       0,
       3,
       {1, 5, 1, 5, 1, 5},
       19500},
      {"CONNECT FAST is no connection and is not retried",
       3,
       {{{2000, "\r\nCONNECT FAST\r\n"}}},
       "No Connection",
       0,
       1,
       {1},
       3000},
      {"no attempts configured still makes one",
       0,
       {{{700, "\r\nNO CARRIER\r\n"}}},
       "No Connection",
       0,
       1,
       {1, 5},
       6700},
      {"a line after RINGING ends the attempt",
       1,
       {{{100, "\r\nRINGING\r\n"}, {400, "\r\nNO DIALTONE\r\n"}}},
       "No Connection",
       0,
       1,
       {1, 5},
       6400},
      {"silence: Time Out after more than 90 seconds",
       1,
       {},
       "No Connection",
       0,
       1,
       {1, 5},
       1000 + 91000 + 5000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Outcome o = RunDialLoop(c.attempts, c.answers);
    EXPECT_EQ(o.result, c.result);
    EXPECT_EQ(o.speed, c.speed);
    std::string dials;
    for (int i = 0; i < c.dials; ++i) dials += kDial;
    // Compared as a whole, so nothing but the dial commands, such as a hang-up between tries, may
    // reach the modem.
    EXPECT_EQ(o.written, dials);
    EXPECT_EQ(o.sleeps, c.sleeps);
    EXPECT_EQ(o.ms, c.ms);
  }
}

TEST(DialLoop, SessionLogShowsAttemptsAndResults) {
  const Outcome o = RunDialLoop(2, {{{500, "ATDT555-1234\r\r\nBUSY\r\n"}}, {{800, "\r\nCONNECT 2400\r\n"}}});
  EXPECT_EQ(o.result, "Success");
  // The stamps drop the fractions: BUSY comes at 1.5 s, the second attempt starts at 6.5 s and is
  // sent at 7.5 s, and CONNECT arrives at 8.3 s, shown as 09:00:08.
  EXPECT_EQ(o.log,
            "09:00:00   Dialing 1:2/3 in FidoNet [555-1234] (Attempt 1/2)\r\n"
            "09:00:00     {Spacebar To Abort}\r\n"
            "09:00:01 SENT:ATDT555-1234\r\n"
            "09:00:01 RECV:ATDT555-1234\r\n"
            "09:00:01 RECV:\r\n"  // the echo's second carriage return
            "09:00:01 RECV:BUSY\r\n"
            "09:00:01   Modem Result: BUSY\r\n"
            "09:00:06   Dialing 1:2/3 in FidoNet [555-1234] (Attempt 2/2)\r\n"
            "09:00:06     {Spacebar To Abort}\r\n"
            "09:00:07 SENT:ATDT555-1234\r\n"
            "09:00:08 RECV:\r\n"  // the line end left after BUSY
            "09:00:08 RECV:CONNECT 2400\r\n"
            "09:00:08   Modem Result: CONNECT 2400\r\n");
}

TEST(DialLoop, SpaceBarCancelsWithoutRetryAndHangsUp) {
  // Only the echo is scripted, so at 4000 ms the loop is still waiting for a result when the key
  // comes.
  const Outcome o = RunDialLoop(3, {{{100, "ATDT555-1234\r"}}}, 4000);
  EXPECT_EQ(o.result, "No Connection");
  // One dial and then the hang-up command: the modem may still be calling and has to be stopped.
  EXPECT_EQ(o.written, kDial + "ATH0V1\r");
  EXPECT_FALSE(o.portOpen);
  EXPECT_NE(o.log.find("  Modem Result: Operator Cancelled"), std::string::npos) << o.log;
  EXPECT_EQ(o.log.find("(Attempt 2/3)"), std::string::npos) << o.log;
}

}  // namespace
