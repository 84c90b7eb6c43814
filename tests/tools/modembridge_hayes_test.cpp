// The modem bridge's command interpreter, driven without lines: bytes in at
// given times, outcomes reported by the bridge, and what comes out.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tools/modembridge/hayes.h"

namespace {

using modembridge::Hayes;
using modembridge::HayesOutput;
using modembridge::Millis;
using modembridge::ModemEvent;
using modembridge::ResultCode;
using Kind = ModemEvent::Kind;

// One thing that happens to the modem. The bytes matter for kIn alone and the code for kFail
// alone; the time is used by kIn, kTick and kConnect, and the remaining steps carry none.
struct Step {
  enum Op { kIn, kTick, kConnect, kFail, kRing, kLost, kDtr } op;
  std::string bytes;
  Millis at = 0;
  ResultCode code = ResultCode::kOk;
};
// The time may be left at 0 where no guard time is at stake, as in plain command mode.
Step In(std::string b, Millis at = 0) { return {Step::kIn, std::move(b), at}; }
Step Tick(Millis at) { return {Step::kTick, {}, at}; }
Step Connect(Millis at = 0) { return {Step::kConnect, {}, at}; }
Step Fail(ResultCode c) { return {Step::kFail, {}, 0, c}; }
Step Ring() { return {Step::kRing, {}, 0}; }
Step Lost() { return {Step::kLost, {}, 0}; }
Step Dtr() { return {Step::kDtr, {}, 0}; }

// The expected texts and events are totals over all steps of the case, not the result of its last
// step.
struct Case {
  const char* name;
  int autoAnswer;
  std::vector<Step> steps;
  std::string toLine;
  std::string toPeer;
  std::vector<ModemEvent> events;
  Hayes::State state;
};

// The strings from here to the table are built from one another. Globals of one source file are
// initialised from top to bottom, so kOk and kConnect have to stay above kOnlinePrefix, and all
// three above kCases.
const std::string kOk = "\r\nOK\r\n";
const std::string kConnect = "\r\nCONNECT 33600\r\n";

// Online at time 0 after dialling 5, with the echo and CONNECT left out of
// the expectations by ATE0 first.
std::vector<Step> Online(std::vector<Step> more) {
  // The added steps give their times from the connect at 0. Each case built with this must also
  // expect the dial event for "5" first.
  std::vector<Step> s{In("ATE0\r"), In("ATD5\r"), Connect(0)};
  s.insert(s.end(), more.begin(), more.end());
  return s;
}
// ATE0 is still echoed, since the echo goes off only when the command is carried out. ATD5 after
// it leaves no echo, just its CONNECT.
const std::string kOnlinePrefix = "ATE0\r" + kOk + kConnect;

// With a guard time of 1000 ms, the case with "data" at 100 has 1100 ms of silence before "+++" at
// 1200. The tick at 2100 is 900 ms later and does nothing; the one at 2200 completes the escape
// and brings the OK. Where "x" comes at 500 and "+++" at 900, the silence is 400 ms and the pluses
// remain data. Plus signs sent singly may be 500 and 400 ms apart, as both gaps lie within the
// guard time. In each case the pluses still reach the peer.
const Case kCases[] = {
    {"plain AT answers OK with echo", 0, {In("AT\r")}, "AT\r" + kOk, "", {}, Hayes::State::kCommand},
    {"unknown commands answer OK", 0, {In("ATQ0X4&C1&D2\\N3%C0+MS=V34;L2M1\r")},
     "ATQ0X4&C1&D2\\N3%C0+MS=V34;L2M1\r" + kOk, "", {}, Hayes::State::kCommand},
    {"the init string one byte at a time", 0, {In("A"), In("T"), In("Z"), In("\r"), In("A"), In("T"), In("M"), In("1"), In("\r")},
     "ATZ\r" + kOk + "ATM1\r" + kOk, "", {}, Hayes::State::kCommand},
    {"echo off, then numeric results", 0, {In("ATE0\r"), In("ATV0\r"), In("AT\r")}, "ATE0\r" + kOk + "0\r0\r", "", {},
     Hayes::State::kCommand},
    {"quiet mode says nothing", 0, {In("ATE0Q1\r"), In("AT\r")}, "ATE0Q1\r", "", {}, Hayes::State::kCommand},
    {"text before AT and a lone line feed are ignored", 0, {In("xyz\nat\r")}, "xyz\nat\r" + kOk, "", {},
     Hayes::State::kCommand},
    {"backspace edits the line", 0, {In("ATDX\b5\r")}, "ATDX\b5\r", "", {{Kind::kDial, "5"}}, Hayes::State::kWaiting},
    {"A/ repeats the last line", 0, {In("ATE0\r"), In("ATI\r"), In("A/")},
     "ATE0\r" + kOk + "\r\nORIN modem bridge\r\n" + kOk + "\r\nORIN modem bridge\r\n" + kOk, "", {},
     Hayes::State::kCommand},
    {"S registers set and read", 0, {In("ATE0S0=2S0?\r")}, "ATE0S0=2S0?\r\r\n002\r\n" + kOk, "", {},
     Hayes::State::kCommand},
    {"ATDT dials the number, then CONNECT", 0, {In("ATDT 555-1234\r"), Connect()}, "ATDT 555-1234\r" + kConnect, "",
     {{Kind::kDial, "555-1234"}}, Hayes::State::kOnline},
    {"ATDP and ATD dial too", 0, {In("ATDP7\r"), Fail(ResultCode::kBusy), In("ATD8\r"), Fail(ResultCode::kNoDialtone)},
     "ATDP7\r\r\nBUSY\r\nATD8\r\r\nNO DIALTONE\r\n", "", {{Kind::kDial, "7"}, {Kind::kDial, "8"}},
     Hayes::State::kCommand},
    {"no answer is NO CARRIER", 0, {In("ATD9\r"), Fail(ResultCode::kNoCarrier)}, "ATD9\r\r\nNO CARRIER\r\n", "",
     {{Kind::kDial, "9"}}, Hayes::State::kCommand},
    {"a key while dialling aborts; the line feed after CR does not", 0, {In("ATD9\r\n"), In("x")},
     "ATD9\r\r\nNO CARRIER\r\n", "", {{Kind::kDial, "9"}, {Kind::kHangUp, ""}}, Hayes::State::kCommand},
    {"busy-out with H1 and with D;", 0, {In("ATM0H1\r"), In("ATH0V1\r"), In("ATM0X1D;\r")},
     "ATM0H1\r" + kOk + "ATH0V1\r" + kOk + "ATM0X1D;\r" + kOk,
     "", {{Kind::kOffHook, ""}, {Kind::kHangUp, ""}, {Kind::kOffHook, ""}}, Hayes::State::kCommand},
    {"RING, then ATA and CONNECT", 0, {Ring(), Ring(), In("ATA\r"), Connect()},
     "\r\nRING\r\n\r\nRING\r\nATA\r" + kConnect, "", {{Kind::kAnswer, ""}}, Hayes::State::kOnline},
    {"auto-answer after two rings", 2, {Ring(), Ring(), Connect()}, "\r\nRING\r\n\r\nRING\r\n" + kConnect, "",
     {{Kind::kAnswer, ""}}, Hayes::State::kOnline},
    {"ATA with nothing ringing", 0, {In("ATA\r"), Fail(ResultCode::kNoCarrier)}, "ATA\r\r\nNO CARRIER\r\n", "",
     {{Kind::kAnswer, ""}}, Hayes::State::kCommand},
    {"online bytes go to the peer, ATH in data too", 0, Online({In("hello ATH\r+++ATH\r", 100)}), kOnlinePrefix,
     "hello ATH\r+++ATH\r", {{Kind::kDial, "5"}}, Hayes::State::kOnline},
    {"+++ with guard times, then ATH", 0, Online({In("data", 100), In("+++", 1200), Tick(2100), Tick(2200), In("ATH\r", 2500)}),
     kOnlinePrefix + kOk + kOk, "data+++", {{Kind::kDial, "5"}, {Kind::kEscape, ""}, {Kind::kHangUp, ""}},
     Hayes::State::kCommand},
    {"+++ one at a time within the guard time", 0, Online({In("+", 1000), In("+", 1500), In("+", 1900), Tick(2900)}),
     kOnlinePrefix + kOk, "+++", {{Kind::kDial, "5"}, {Kind::kEscape, ""}}, Hayes::State::kOnlineCommand},
    {"+++ without silence before is data", 0, Online({In("x", 500), In("+++", 900), Tick(5000)}), kOnlinePrefix,
     "x+++", {{Kind::kDial, "5"}}, Hayes::State::kOnline},
    {"+++ followed by data within the guard time is data", 0, Online({In("+++", 1500), In("A", 2000), Tick(5000)}),
     kOnlinePrefix, "+++A", {{Kind::kDial, "5"}}, Hayes::State::kOnline},
    {"four + are data", 0, Online({In("++++", 1500), Tick(5000)}), kOnlinePrefix, "++++", {{Kind::kDial, "5"}},
     Hayes::State::kOnline},
    {"+++ then ATO goes back online", 0, Online({In("+++", 1500), In("ATO\r", 3000), In("more", 3100)}),
     kOnlinePrefix + kOk + kConnect, "+++more", {{Kind::kDial, "5"}, {Kind::kEscape, ""}, {Kind::kOnline, ""}},
     Hayes::State::kOnline},
    {"the other side hangs up: NO CARRIER", 0, Online({Lost()}), kOnlinePrefix + "\r\nNO CARRIER\r\n", "",
     {{Kind::kDial, "5"}}, Hayes::State::kCommand},
    {"DTR dropped online hangs up quietly", 0, Online({Dtr()}), kOnlinePrefix, "", {{Kind::kDial, "5"}, {Kind::kHangUp, ""}},
     Hayes::State::kCommand},
    {"DTR dropped in command mode does nothing", 0, {In("ATE0\r"), Dtr()}, "ATE0\r" + kOk, "", {},
     Hayes::State::kCommand},
    {"ATZ restores echo", 0, {In("ATE0\r"), In("ATZ\r"), In("AT\r")}, "ATE0\r" + kOk + kOk + "AT\r" + kOk, "", {},
     Hayes::State::kCommand},
};

// Each row of the table runs as a test of its own, so a failure names the row and leaves the
// others to run.
class HayesTable : public ::testing::TestWithParam<Case> {};

TEST_P(HayesTable, Runs) {
  const Case& c = GetParam();
  // The speed appears in the CONNECT text, and the 1000 ms are the guard time on which the times
  // in the table rest. Changing either one means changing the expectations too.
  Hayes modem(33600, 1000, c.autoAnswer);
  // One output object is passed through all steps; the modem adds to it, which is what makes the
  // expected values totals.
  HayesOutput out;
  for (const Step& s : c.steps) {
    switch (s.op) {
      case Step::kIn: modem.Input(s.bytes, s.at, out); break;
      case Step::kTick: modem.Tick(s.at, out); break;
      case Step::kConnect: modem.Connected(s.at, out); break;
      case Step::kFail: modem.Failed(s.code, out); break;
      case Step::kRing: modem.Ring(out); break;
      case Step::kLost: modem.CarrierLost(out); break;
      case Step::kDtr: modem.DtrDropped(out); break;
    }
  }
  EXPECT_EQ(out.toLine, c.toLine);
  EXPECT_EQ(out.toPeer, c.toPeer);
  // The order counts here: a hang-up reported before its escape would fail even with the same
  // events.
  EXPECT_EQ(out.events, c.events);
  // A case may end in the middle of a call. The backspace case dials and gets no outcome, so it
  // must be left in kWaiting.
  EXPECT_EQ(modem.state(), c.state);
}

INSTANTIATE_TEST_SUITE_P(Commands, HayesTable, ::testing::ValuesIn(kCases), [](const auto& info) {
  std::string n;
  // Test names may hold just letters, digits and underscores, so "+++ then ATO" becomes
  // "____then_ATO". Names that differ in punctuation alone would collide, and they have to be
  // unique. The cast is needed because isalnum is undefined for negative char values.
  for (const char ch : std::string(info.param.name)) n += std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
  return n;
});

TEST(Hayes, EscapeTimerIsTheGuardTimeAfterTheThirdPlus) {
  Hayes modem(33600, 1000, 0);
  HayesOutput out;
  modem.Input("ATD5\r", 0, out);
  modem.Connected(0, out);
  // Being online sets no timer by itself; one is due only once an escape may be under way.
  EXPECT_FALSE(modem.NextTimer());
  // The connect was at 0, so these pluses follow 1500 ms of silence, more than the 1000 required.
  modem.Input("+++", 1500, out);
  // An empty optional must stop the test here, because the next line dereferences it.
  ASSERT_TRUE(modem.NextTimer());
  EXPECT_EQ(*modem.NextTimer(), 2500);
  // One millisecond early must change nothing, and the tick at exactly 2500 must be enough: a
  // caller that sleeps until NextTimer must not need a second wake-up.
  modem.Tick(2499, out);
  EXPECT_EQ(modem.state(), Hayes::State::kOnline);
  modem.Tick(2500, out);
  EXPECT_EQ(modem.state(), Hayes::State::kOnlineCommand);
}

}  // namespace
