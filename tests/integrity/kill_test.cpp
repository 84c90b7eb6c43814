// notos killed (SIGKILL) at random moments of its toss and packing runs,
// again and again, and then left to finish: every message ends up exactly
// once where it belongs, and every file reads whole.

#include <algorithm>
#include <chrono>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "integrity/ledger.h"
#include "integrity/mail.h"
#include "integrity/runs.h"
#include "support/board.h"

namespace {

using namespace integrity;

// Rounds of fresh mail, each run killed until one ends by itself; after
// every round the state is checked, so that the report can say after which
// round a fault first showed.
struct KillScenario {
  KillScenario(const orintest::Board& b, std::vector<std::string> args) : board(b), arguments(std::move(args)) {}

  const orintest::Board& board;
  std::vector<std::string> arguments;
  int wanted = 50;
  int perRoundKills = 8;

  int kills = 0;
  int rounds = 0;
  int maxDelayMs = 300;
  std::string firstFault;
  std::vector<std::string> badExits;

  template <typename Lay, typename CheckFn>
  void Play(std::mt19937& random, Lay lay, CheckFn check) {
    // A bound on the whole, not the expected time: a sanitizer build is slower.
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30 + 2 * wanted);
    while (kills < wanted && std::chrono::steady_clock::now() < end) {
      ++rounds;
      lay();
      const int before = kills;
      const KillRound r = RunWithKills(board, arguments, random, std::min(perRoundKills, wanted - kills), maxDelayMs);
      kills += r.kills;
      // The next kills fall within the length of a whole run (at most 300 ms).
      maxDelayMs = std::clamp(r.lastMs, 10, 300);
      const std::string run = "round " + std::to_string(rounds) + " (kills " + std::to_string(before + 1) + "-" +
                              std::to_string(kills) + ", then a run to its end)";
      if (r.exitCode != 0) badExits.push_back(run + " exits " + std::to_string(r.exitCode) + ": " + LastLines(r.output));
      if (firstFault.empty()) {
        const Verdict v = check(run);
        if (!v.ok()) firstFault = v.text;
      }
    }
  }
};

TEST(KillDuringToss, EveryMessageOnceInTheQueuesAndWhole) {
  std::mt19937 random(Seed("KillDuringToss"));
  orintest::Board board(BoardText());
  ASSERT_TRUE(board.made()) << board.mkboardRun().err;
  Ledger ledger("T");
  KillScenario s(board, {"0", "NETWORKID=2", "/T"});
  s.wanted = Kills(50);
  s.Play(
      random, [&] { LayInbound(board, ledger, {.packets = 12, .perPacket = 8, .zipped = 4}); },
      [&](const std::string& run) { return Check(board, ledger, run, true, false); });

  const orintest::RunResult last = board.Notos("0 NETWORKID=2 /T", 180);
  EXPECT_EQ(last.exitCode, 0) << last.out << last.err;
  const Verdict v = Check(board, ledger,
                          "after " + std::to_string(s.kills) + " kills in " + std::to_string(s.rounds) +
                              " rounds and a last run",
                          true, false);
  EXPECT_TRUE(v.ok()) << v.text;
  EXPECT_TRUE(s.firstFault.empty()) << "first fault: " << s.firstFault;
  for (const std::string& b : s.badExits) ADD_FAILURE() << b;
  EXPECT_GE(s.kills, s.wanted) << "the runs ended before they could be killed";
  // Nothing inbound is left over.
  EXPECT_EQ(board.Files("netmail"), std::vector<std::string>{});
  std::printf("[ KillDuringToss ] %d kills, %d rounds, %zu messages\n", s.kills, s.rounds, ledger.messages());
}

TEST(KillDuringPacking, EveryMessagePackedOncePerDestinationAndWhole) {
  std::mt19937 random(Seed("KillDuringPacking"));
  orintest::Board board(BoardText());
  ASSERT_TRUE(board.made()) << board.mkboardRun().err;
  Ledger ledger("U");
  KillScenario s(board, {"0", "NETWORKID=2", "/U"});
  s.wanted = Kills(50);
  s.Play(
      random, [&] { LayOutgoing(board, ledger, 60); },
      [&](const std::string& run) { return Check(board, ledger, run, false, true); });

  const orintest::RunResult last = board.Notos("0 NETWORKID=2 /U", 180);
  EXPECT_EQ(last.exitCode, 0) << last.out << last.err;
  const Verdict v = Check(board, ledger,
                          "after " + std::to_string(s.kills) + " kills in " + std::to_string(s.rounds) +
                              " rounds and a last run",
                          false, true);
  EXPECT_TRUE(v.ok()) << v.text;
  EXPECT_TRUE(s.firstFault.empty()) << "first fault: " << s.firstFault;
  for (const std::string& b : s.badExits) ADD_FAILURE() << b;
  EXPECT_GE(s.kills, s.wanted) << "the runs ended before they could be killed";
  std::printf("[ KillDuringPacking ] %d kills, %d rounds, %zu messages\n", s.kills, s.rounds, ledger.messages());
}

}  // namespace
