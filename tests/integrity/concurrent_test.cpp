// notos beside the board and beside other notos runs: the board appending
// to its outgoing queue while packing runs, runs of the same network
// started together, and toss runs of two networks filling LOCAL.NET at
// once. Nothing is lost, doubled or torn.

#include <atomic>
#include <chrono>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "integrity/ledger.h"
#include "integrity/mail.h"
#include "integrity/runs.h"
#include "support/board.h"
#include "suite/text.h"

namespace {

using namespace integrity;

// Starts the runs together, waits for all; the runs that failed, with their
// output. A run that gives up waiting for another is allowed to fail when
// it says so (its work is left to a later run).
std::vector<std::string> RunTogether(const orintest::Board& board, const std::vector<std::vector<std::string>>& runs,
                                     const std::string& round) {
  std::vector<std::unique_ptr<Run>> started;
  for (std::size_t i = 0; i < runs.size(); ++i)
    started.push_back(
        std::make_unique<Run>(board, runs[i], board.tempDir() / ("together-" + std::to_string(i) + ".out")));
  std::vector<std::string> failed;
  for (auto& run : started) {
    const int code = run->Wait();
    const std::string out = run->output();
    if (code == 0) continue;
    const bool saysLock = suite::InStrNoCase(out, "lock") > 0;
    if (!saysLock || run->timedOut())
      failed.push_back(round + ": notos " + run->line() + " exits " + std::to_string(code) +
                       (run->timedOut() ? " (killed after the time limit)" : "") + ": " + LastLines(out));
  }
  return failed;
}

// The board appends whole entries to pending.2 while packing runs follow
// each other; a last run packs what is left.
TEST(BoardAppendsDuringPacking, EveryAppendedRecordPackedOnce) {
  std::mt19937 random(Seed("BoardAppendsDuringPacking"));
  orintest::Board board(BoardText());
  ASSERT_TRUE(board.made()) << board.mkboardRun().err;
  Ledger ledger("A");
  std::vector<outtest::Entry> entries;
  for (int i = 0; i < 600; ++i) entries.push_back(OutgoingEntry(ledger));
  std::vector<int> pauses;
  std::uniform_int_distribution<int> pause(0, 3);
  for (std::size_t i = 0; i < entries.size(); ++i) pauses.push_back(pause(random));

  const std::filesystem::path pending = board.Path("data/pending.2");
  std::atomic<bool> done{false};
  int appendFailures = 0;
  std::thread writer([&] {
    for (std::size_t i = 0; i < entries.size(); ++i) {
      if (!AppendEntry(pending, entries[i])) ++appendFailures;
      SleepMs(pauses[i]);
    }
    done = true;
  });
  int runs = 0;
  std::vector<std::string> failed;
  while (!done) {
    const orintest::RunResult r = board.Notos("0 NETWORKID=2 /U", 120);
    ++runs;
    if (r.exitCode != 0) failed.push_back("run " + std::to_string(runs) + " exits " + std::to_string(r.exitCode));
  }
  writer.join();
  const orintest::RunResult last = board.Notos("0 NETWORKID=2 /U", 120);
  EXPECT_EQ(last.exitCode, 0) << last.out << last.err;
  // A NetMail moved to netmail.2 by a run whose pending file came late is
  // packed by the next run that finds pending.2; the board always writes one.
  AppendEntry(pending, OutgoingEntry(ledger));
  const orintest::RunResult flush = board.Notos("0 NETWORKID=2 /U", 120);
  EXPECT_EQ(flush.exitCode, 0) << flush.out << flush.err;

  EXPECT_EQ(appendFailures, 0);
  for (const std::string& f : failed) ADD_FAILURE() << f;
  const Verdict v = Check(board, ledger, std::to_string(runs) + " packing runs while the board appended", false, true);
  EXPECT_TRUE(v.ok()) << v.text;
  std::printf("[ BoardAppendsDuringPacking ] %d runs, %zu records\n", runs, ledger.messages());
}

// Rounds of fresh inbound and outgoing mail, each handled by runs of
// network 2 started together; then a last run.
void Together(const std::vector<std::vector<std::string>>& runs, const char* name, int rounds) {
  std::mt19937 random(Seed(name));
  orintest::Board board(BoardText());
  ASSERT_TRUE(board.made()) << board.mkboardRun().err;
  Ledger inbound("I");
  Ledger outgoing("O");
  std::vector<std::string> failed;
  std::string firstFault;
  for (int round = 1; round <= rounds; ++round) {
    LayInbound(board, inbound, {.packets = 8, .perPacket = 8, .zipped = 2});
    LayOutgoing(board, outgoing, 60);
    const std::string shown = "round " + std::to_string(round);
    for (const std::string& f : RunTogether(board, runs, shown)) failed.push_back(f);
    if (firstFault.empty()) {
      const Verdict in = Check(board, inbound, shown + ", inbound", true, false);
      const Verdict out = Check(board, outgoing, shown + ", outgoing", false, true);
      firstFault = in.text + (in.ok() || out.ok() ? "" : "\n") + out.text;
    }
  }
  const orintest::RunResult last = board.Notos("0 NETWORKID=2 /T", 180);
  EXPECT_EQ(last.exitCode, 0) << last.out << last.err;
  for (const std::string& f : failed) ADD_FAILURE() << f;
  const Verdict in = Check(board, inbound, "after " + std::to_string(rounds) + " rounds, inbound", true, false);
  const Verdict out = Check(board, outgoing, "after " + std::to_string(rounds) + " rounds, outgoing", false, true);
  EXPECT_TRUE(in.ok()) << in.text;
  EXPECT_TRUE(out.ok()) << out.text;
  EXPECT_TRUE(firstFault.empty()) << "first fault: " << firstFault;
}

TEST(RunsTogether, TossAndPack) {
  Together({{"0", "NETWORKID=2", "/T"}, {"1", "NETWORKID=2", "/U"}}, "RunsTogether.TossAndPack", 4);
}

TEST(RunsTogether, TossAndHost) {
  Together({{"0", "NETWORKID=2", "/T"}, {"1", "NETWORKID=2", "/HOST"}}, "RunsTogether.TossAndHost", 4);
}

TEST(RunsTogether, EightMixed) {
  Together({{"0", "NETWORKID=2", "/T"},
            {"1", "NETWORKID=2", "/U"},
            {"1", "NETWORKID=2", "/HOST"},
            {"0", "NETWORKID=2", "/POLL"},
            {"1", "NETWORKID=2", "/T"},
            {"0", "NETWORKID=2", "/U"},
            {"1", "NETWORKID=2", "/DIAL"},
            {"0", "NETWORKID=2", "/TSYNCH"}},
           "RunsTogether.EightMixed", 4);
}

// Toss runs of networks 2 and 3 at once, both appending to LOCAL.NET.
TEST(RunsTogether, TwoNetworksFillLocalNet) {
  Seed("RunsTogether.TwoNetworksFillLocalNet");
  orintest::Board board(BoardText());
  ASSERT_TRUE(board.made()) << board.mkboardRun().err;
  Ledger ledger("N");
  std::vector<std::string> failed;
  for (int round = 1; round <= 4; ++round) {
    InboundShape fido{.packets = 8, .perPacket = 10, .zipped = 0};
    LayInbound(board, ledger, fido);
    InboundShape other{.packets = 8, .perPacket = 10, .zipped = 0, .netdir = "othernet", .otherNet = true};
    LayInbound(board, ledger, other);
    for (const std::string& f :
         RunTogether(board, {{"0", "NETWORKID=2", "/T"}, {"1", "NETWORKID=3", "/T"}}, "round " + std::to_string(round)))
      failed.push_back(f);
  }
  for (const char* id : {"2", "3"}) {
    const orintest::RunResult last = board.Notos(std::string("0 NETWORKID=") + id + " /T", 180);
    EXPECT_EQ(last.exitCode, 0) << last.out << last.err;
  }
  for (const std::string& f : failed) ADD_FAILURE() << f;
  const Verdict v = Check(board, ledger, "toss runs of networks 2 and 3 together", true, false);
  EXPECT_TRUE(v.ok()) << v.text;
}

}  // namespace
