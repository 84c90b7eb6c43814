// The toss and the packing run in this process on a board held in memory,
// on a disk that fills up, refuses names in a directory, or stops dead at
// a chosen operation: the run says so and ends non-zero, no mail is lost or
// torn, and a rerun on a sound disk finishes the work, every message once.
//
// The board is made on the real disk, copied into the memory disk under the
// same path, and copied back after each run for the ledger to read.

#include <cerrno>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "integrity/ledger.h"
#include "integrity/mail.h"
#include "suite/memory_disk.h"
#include "suite/text.h"
#include "support/board.h"
#include "tosser/tosser.h"

namespace {

using namespace integrity;

struct RunOutcome {
  int exitCode = -1;
  std::string said;  // console output and toss log
};

class MemoryDiskRun : public ::testing::Test {
 public:
  void SetUp() override {
    disk_ = std::make_unique<suite::MemoryDisk>();
    board_ = std::make_unique<orintest::Board>(BoardText());
    ASSERT_TRUE(board_->made()) << board_->mkboardRun().err;
  }
  // Takes the board into the memory disk (after the mail is laid).
  void Load() {
    ASSERT_TRUE(disk_->Load(board_->dir(), board_->dir()).ok());
    ASSERT_TRUE(disk_->ChangeDirectory(board_->dir()).ok());
  }
  RunOutcome Notos(const std::string& arguments) {
    RunOutcome r;
    // Every run starts in the board's main directory, as the board starts it.
    EXPECT_TRUE(disk_->ChangeDirectory(board_->dir()).ok());
    ::testing::internal::CaptureStdout();
    r.exitCode = tosser::RunNotos(arguments, *disk_);
    r.said = ::testing::internal::GetCapturedStdout();
    // What the memory disk holds now becomes the board's files for the ledger.
    EXPECT_TRUE(disk_->Save(board_->dir(), board_->dir()).ok());
    r.said += board_->Read("nodus0.tos");
    return r;
  }
  suite::HostPath Dir(const std::string& relative) const { return board_->Path(relative); }

  std::unique_ptr<orintest::Board> board_;
  std::unique_ptr<suite::MemoryDisk> disk_;
};

// A fault of the disk while the inbound packets are tossed into the queue files.
struct TossFault {
  const char* name;
  void (*apply)(suite::MemoryDisk& disk, const MemoryDiskRun& test);
  const char* said;  // what the failed run must say
  bool longMessage = false;  // one more packet, with a message longer than the tosser keeps in memory
  bool logged = true;        // the network log (in the data directory) can take the reason
};

// A packet with one NetMail to the board of about 400 KB: the tosser moves
// its text to a work file in the temporary directory.
void LayLongMessage(const orintest::Board& board, Ledger& ledger) {
  const std::string id = ledger.Next();
  tosstest::Message m;
  m.from = tosstest::Addr("1:105/3");
  m.to = tosstest::Addr("1:105/42");
  m.toName = "Sam Sysop";
  m.subject = id + " long";
  for (int i = 0; i < 8000; ++i) m.text += "A long NetMail for the board, line " + std::to_string(i) + "\r";
  ledger.Expect(id, "LOCAL.NET");
  const fs::path work = board.tempDir() / "laying";
  fs::create_directories(work);
  orintest::WriteFile(work / "3FFFFFFF.PKT",
                      tosstest::PacketBytes(tosstest::Addr("1:105/3"), tosstest::Addr("1:105/42"), {m}));
  fs::rename(work / "3FFFFFFF.PKT", board.Path("netmail") / "3FFFFFFF.PKT");
}

TEST_F(MemoryDiskRun, TossFaultsLoseNothingAndTheRerunFinishes) {
  const TossFault faults[] = {
      {"disk full while queueing",
       [](suite::MemoryDisk& disk, const MemoryDiskRun&) { disk.SetCapacity(disk.BytesUsed() + 24 * 1024); },
       "Disk full"},
      {"a write to a queue file fails with EIO",
       [](suite::MemoryDisk& disk, const MemoryDiskRun& test) { disk.FailWrite(1, EIO, test.Dir("data/SPOOL.NET")); },
       "Device I/O error"},
      {"the data directory refuses new names",
       [](suite::MemoryDisk& disk, const MemoryDiskRun& test) { disk.SetReadOnly(test.Dir("data")); },
       "Permission denied", false, false},
      {"the network directory refuses to let the packets go",
       [](suite::MemoryDisk& disk, const MemoryDiskRun& test) { disk.SetReadOnly(test.Dir("netmail")); },
       "Permission denied"},
      {"disk full while a long message goes to its work file",
       [](suite::MemoryDisk& disk, const MemoryDiskRun&) { disk.SetCapacity(disk.BytesUsed() + 100 * 1024); },
       "Disk full", true},
  };
  for (const TossFault& fault : faults) {
    SCOPED_TRACE(fault.name);
    SetUp();
    Ledger ledger("M");
    LayInbound(*board_, ledger, {.packets = 6, .perPacket = 12, .zipped = 0});
    if (fault.longMessage) LayLongMessage(*board_, ledger);
    Load();
    disk_->ShortWrite(3);  // a short write on the way is no failure
    fault.apply(*disk_, *this);

    const RunOutcome failed = Notos("0 NETWORKID=2 /T");
    EXPECT_NE(failed.exitCode, 0) << LastLines(failed.said);
    EXPECT_GT(suite::InStrNoCase(failed.said, fault.said), 0) << LastLines(failed.said, 1200);
    // The tosser runs unattended after each session: the network log tells the SysOp why it stopped.
    if (fault.logged) {
      EXPECT_GT(suite::InStrNoCase(board_->Read("data/network.log"), fault.said), 0)
          << board_->Read("data/network.log") << LastLines(failed.said);
    }
    if (std::string(fault.said) != "Disk full") {
      EXPECT_EQ(suite::InStrNoCase(failed.said, "Disk full"), 0) << "disk full said of another failure";
    }
    const Verdict atFailure = LossesOnly(*board_, ledger, "the toss on a faulty disk", true);
    EXPECT_TRUE(atFailure.ok()) << atFailure.text;

    disk_->ClearFaults();
    const RunOutcome rerun = Notos("0 NETWORKID=2 /T");
    EXPECT_EQ(rerun.exitCode, 0) << LastLines(rerun.said, 1200);
    const Verdict v = Check(*board_, ledger, "the toss after the fault was cleared", true, false);
    EXPECT_TRUE(v.ok()) << v.text;
    EXPECT_EQ(board_->Files("netmail"), std::vector<std::string>{});
  }
}

// The archivers, child programs, cannot see the memory disk: the packets of
// this run stay unbundled, and the ledger counts them where they are.
TEST_F(MemoryDiskRun, PackingOntoAFullDisk) {
  Ledger ledger("Q");
  LayOutgoing(*board_, ledger, 120);
  Load();
  disk_->SetCapacity(disk_->BytesUsed() + 20 * 1024);
  const RunOutcome full = Notos("0 NETWORKID=2 /U");
  EXPECT_NE(full.exitCode, 0) << LastLines(full.said);
  EXPECT_GT(suite::InStrNoCase(full.said, "Disk full"), 0) << LastLines(full.said, 1200);
  EXPECT_GT(suite::InStrNoCase(board_->Read("data/network.log"), "Disk full"), 0)
      << board_->Read("data/network.log") << LastLines(full.said);
  const Verdict atFailure = LossesOnly(*board_, ledger, "the packing run on a full disk", false);
  EXPECT_TRUE(atFailure.ok()) << atFailure.text;

  disk_->ClearFaults();
  const RunOutcome rerun = Notos("0 NETWORKID=2 /U");
  EXPECT_EQ(rerun.exitCode, 0) << LastLines(rerun.said, 1200);
  const Verdict v = Check(*board_, ledger, "the packing run after room was made", false, true);
  EXPECT_TRUE(v.ok()) << v.text;
}

}  // namespace
