// notos tossing on a board held in memory (suite::MemoryDisk), killed at
// every change it makes to the disk in turn: nothing is lost or torn at the
// kill, and the rerun finishes the work, every message once.

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "integrity/ledger.h"
#include "integrity/mail.h"
#include "suite/memory_disk.h"
#include "support/board.h"
#include "tosser/tosser.h"

namespace {

using namespace integrity;

struct RunOutcome {
  int exitCode = -1;
  std::string said;  // console output and toss log
};

class MemoryDiskKill : public ::testing::Test {
 protected:
  void SetUp() override {
    board_ = std::make_unique<orintest::Board>(BoardText());
    ASSERT_TRUE(board_->made()) << board_->mkboardRun().err;
  }
  void TearDown() override { ::unsetenv("ORIN_TOSS_BATCH_PACKETS"); }
  RunOutcome Notos(const std::string& arguments) {
    RunOutcome r;
    // Every run starts in the board's main directory, as the board starts it.
    EXPECT_TRUE(disk_->ChangeDirectory(board_->dir()).ok());
    ::testing::internal::CaptureStdout();
    r.exitCode = tosser::RunNotos(arguments, *disk_);
    r.said = ::testing::internal::GetCapturedStdout();
    EXPECT_TRUE(disk_->Save(board_->dir(), board_->dir()).ok());
    r.said += board_->Read("nodus0.tos");
    return r;
  }

  // A toss that dies at any change of the disk (killed there) leaves what a
  // rerun finishes, every message once: the run is killed at each change a
  // whole run makes, one after the other (ORIN_KILL_AT=n in the environment
  // picks one). `batchPackets` is ORIN_TOSS_BATCH_PACKETS (none: unset).
  void KillAtEveryChange(const char* batchPackets) {
    if (batchPackets != nullptr) ::setenv("ORIN_TOSS_BATCH_PACKETS", batchPackets, 1);
    Ledger ledger("K");
    LayInbound(*board_, ledger, {.packets = 3, .perPacket = 6, .zipped = 0});
    const suite::HostPath laid = board_->tempDir() / "laid";
    std::error_code ec;
    std::filesystem::copy(board_->dir(), laid, std::filesystem::copy_options::recursive, ec);
    ASSERT_FALSE(ec) << ec.message();

    const auto fresh = [&] {
      disk_ = std::make_unique<suite::MemoryDisk>();
      EXPECT_TRUE(disk_->Load(laid, board_->dir()).ok());
      EXPECT_TRUE(disk_->ChangeDirectory(board_->dir()).ok());
    };
    fresh();
    const std::int64_t loaded = disk_->Changes();
    const RunOutcome whole = Notos("0 NETWORKID=2 /T");
    ASSERT_EQ(whole.exitCode, 0) << LastLines(whole.said, 1200);
    const std::int64_t changes = disk_->Changes() - loaded;
    ASSERT_GT(changes, 20);

    const char* only = std::getenv("ORIN_KILL_AT");
    for (std::int64_t at = 1; at <= changes; ++at) {
      if (only != nullptr && std::atoll(only) != at) continue;
      SCOPED_TRACE("killed at change " + std::to_string(at) + " of " + std::to_string(changes));
      fresh();
      disk_->CrashAt(at);
      const RunOutcome killed = Notos("0 NETWORKID=2 /T");
      EXPECT_TRUE(disk_->crashed());
      const Verdict atKill = LossesOnly(*board_, ledger, "the killed toss", true);
      EXPECT_TRUE(atKill.ok()) << atKill.text;

      disk_->Revive();
      const RunOutcome rerun = Notos("0 NETWORKID=2 /T");
      EXPECT_EQ(rerun.exitCode, 0) << LastLines(killed.said, 1500) << "\n-----\n" << LastLines(rerun.said, 1500);
      const Verdict v = Check(*board_, ledger, "the toss after the killed one", true, false);
      EXPECT_TRUE(v.ok()) << v.text;
      EXPECT_EQ(board_->Files("netmail"), std::vector<std::string>{});
    }
  }

  std::unique_ptr<orintest::Board> board_;
  std::unique_ptr<suite::MemoryDisk> disk_;
};

TEST_F(MemoryDiskKill, TossKilledAtEveryChangeIsFinishedByTheRerun) { KillAtEveryChange(nullptr); }

// One packet per batch: the journal holds several batches, and the deletions
// of the earlier ones are under way when a later one is killed.
TEST_F(MemoryDiskKill, TossInBatchesKilledAtEveryChangeIsFinishedByTheRerun) { KillAtEveryChange("1"); }

}  // namespace
