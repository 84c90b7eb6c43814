// The network lock and the journal: the two pieces that let runs of one
// network take turns and finish each other's broken-off work.

#include <fcntl.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "suite/background_deleter.h"
#include "suite/journal.h"
#include "suite/memory_disk.h"
#include "suite/run_lock.h"
#include "suite/files.h"
#include "suite/scratch_board.h"
#include "support/mounts.h"

namespace {

namespace fs = std::filesystem;

// Takes the selected network's lock without waiting.
suite::Status TakeNetwork(suite::Runtime& rt, suite::RunLock& lock) {
  return lock.Take(rt, suite::NetworkLockName(rt), "another run of network " + std::to_string(rt.NetworkNumber), 0);
}

TEST(RunLock, OneHolderAtATimeAndGivesUpWhenBounded) {
  suite_test::ScratchBoard board;
  suite::Runtime& rt = board.rt;
  rt.NetworkNumber = 2;
  rt.ChannelNumber = 1;
  EXPECT_EQ(suite::NetworkLockName(rt), "C:\\ORIN\\DATA\\netlock.2");
  EXPECT_EQ(suite::ChannelLockName(rt), "C:\\ORIN\\DATA\\nodus1.lck");
  suite::RunLock first;
  ASSERT_TRUE(TakeNetwork(rt, first).ok());
  EXPECT_TRUE(fs::exists(board.main / "DATA" / "netlock.2"));

  suite::RunLock second;  // a second descriptor: as another run
  const suite::Status busy = TakeNetwork(rt, second);
  ASSERT_FALSE(busy.ok());
  EXPECT_NE(busy.message().find("gave up waiting for another run of network 2 after 0 seconds (lock "),
            std::string::npos)
      << busy.message();
  EXPECT_NE(board.ConsoleText().find("Waiting for another run of network 2"), std::string::npos);

  rt.NetworkNumber = 3;  // another network is not held up
  suite::RunLock other;
  EXPECT_TRUE(TakeNetwork(rt, other).ok());

  rt.NetworkNumber = 2;
  first.Release();
  EXPECT_TRUE(TakeNetwork(rt, second).ok());
}

TEST(RunLock, DiesWithItsLastHolder) {
  suite_test::ScratchBoard board;
  suite::Runtime& rt = board.rt;
  rt.NetworkNumber = 2;
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    suite::RunLock held;
    const char c = TakeNetwork(rt, held).ok() ? 'y' : 'n';
    (void)::write(ready[1], &c, 1);
    ::pause();  // killed holding it
    ::_exit(0);
  }
  char c = 0;
  ASSERT_EQ(::read(ready[0], &c, 1), 1);
  ASSERT_EQ(c, 'y');
  suite::RunLock mine;
  EXPECT_FALSE(TakeNetwork(rt, mine).ok());
  ::kill(child, SIGKILL);
  ::waitpid(child, nullptr, 0);
  EXPECT_TRUE(TakeNetwork(rt, mine).ok());  // never stale
  ::close(ready[0]);
  ::close(ready[1]);
}

TEST(Journal, WholeLinesOnly) {
  suite_test::ScratchBoard board;
  suite::Runtime& rt = board.rt;
  suite::Journal journal(rt, "C:\\ORIN\\DATA\\work.2");
  EXPECT_FALSE(journal.Exists());
  ASSERT_TRUE(journal.Lines().ok());
  EXPECT_TRUE(journal.Lines()->empty());

  ASSERT_TRUE(journal.Begin({"batch 1", "packet A.PKT"}).ok());
  ASSERT_TRUE(journal.Add("done").ok());
  EXPECT_EQ(*journal.Lines(), (std::vector<std::string>{"batch 1", "packet A.PKT", "done"}));

  // A line cut off while it was written does not count.
  board.Write(rt.host.Resolve(journal.name()), "batch 1\npacket A.PKT\ndo");
  EXPECT_EQ(*journal.Lines(), (std::vector<std::string>{"batch 1", "packet A.PKT"}));

  ASSERT_TRUE(journal.Begin({"batch 2"}).ok());  // anew
  EXPECT_EQ(*journal.Lines(), (std::vector<std::string>{"batch 2"}));
  ASSERT_TRUE(journal.Remove().ok());
  EXPECT_FALSE(journal.Exists());
  EXPECT_TRUE(journal.Remove().ok());  // gone already
}

}  // namespace

namespace {

// A file written anew on a full disk keeps its old content whole, and no
// work file is left beside it.
TEST(ReplaceFile, WholeOrNotAtAll) {
  suite_test::ScratchBoard board;
  suite::Runtime& rt = board.rt;
  orintest::MountGuard mounts;
  if (!mounts.Tmpfs(board.main / "DATA", "64k")) GTEST_SKIP() << "no tmpfs mounts here";
  ASSERT_TRUE(suite::ReplaceFile(rt, "C:\\ORIN\\DATA\\pktname.2", "1800000000 17120000.PKT\r\n").ok());
  const std::string big(200 * 1024, 'x');
  const suite::Status full = suite::ReplaceFile(rt, "C:\\ORIN\\DATA\\pktname.2", big);
  EXPECT_FALSE(full.ok());
  EXPECT_EQ(board.ReadBoard("C:\\ORIN\\DATA\\pktname.2"), "1800000000 17120000.PKT\r\n");
  EXPECT_FALSE(fs::exists(board.main / "DATA" / "pktname.2.new"));
  mounts.UndoAll();
}

}  // namespace

namespace {

// The deleter behind the toss's batches: on the real disk on a thread of its
// own, on the memory disk when waited for; the same outcome on both.
TEST(BackgroundDeleter, DeletesWhatIsHandedOverAndNamesTheFileItCouldNotDelete) {
  for (const bool real : {true, false}) {
    SCOPED_TRACE(real ? "real disk" : "memory disk");
    suite_test::ScratchBoard board;
    suite::MemoryDisk memory;
    if (!real) {
      ASSERT_TRUE(memory.Load(board.main, board.main).ok());
    }
    suite::Disk& disk = real ? suite::RealDisk() : static_cast<suite::Disk&>(memory);
    const auto make = [&](const fs::path& path) {
      auto file = disk.Open(path, {.write = true, .create = true});
      ASSERT_TRUE(file.ok());
      ASSERT_TRUE((*file)->Write(suite::ToBytes(std::string("x"))).ok());
    };
    std::vector<suite::HostPath> paths;
    for (int i = 0; i < 50; ++i) {
      paths.push_back(board.main / ("P" + std::to_string(i) + ".PKT"));
      make(paths.back());
    }
    ASSERT_TRUE(disk.MakeDirectory(board.main / "SUBDIR").ok());
    make(board.main / "SUBDIR" / "KEEP");
    {
      suite::BackgroundDeleter deleter(disk);
      deleter.Delete({paths.begin(), paths.begin() + 25}, {});
      deleter.Delete({paths.begin() + 25, paths.end()}, {});
      deleter.Delete({board.main / "GONE.PKT"}, {"C:\\ORIN\\GONE.PKT"});  // gone already: no failure
      EXPECT_TRUE(deleter.Wait().ok());
      for (const auto& p : paths) EXPECT_EQ(disk.Stat(p)->kind, suite::FileKind::None) << p;

      // A directory is no file to unlink: the failure names it, the rest still goes.
      const suite::HostPath last = board.main / "LAST.PKT";
      make(last);
      deleter.Delete({board.main / "SUBDIR", last}, {"C:\\ORIN\\SUBDIR", "C:\\ORIN\\LAST.PKT"});
      const suite::Status s = deleter.Wait();
      EXPECT_FALSE(s.ok());
      EXPECT_NE(s.message().find("C:\\ORIN\\SUBDIR"), std::string::npos) << s.message();
      EXPECT_EQ(disk.Stat(last)->kind, suite::FileKind::None);
      deleter.Reset();
      EXPECT_TRUE(deleter.Wait().ok());
      // Files handed over a few at a time while the earlier ones are still
      // being deleted: every one goes.
      std::vector<suite::HostPath> many;
      for (int round = 0; round < 40; ++round) {
        std::vector<suite::HostPath> some;
        for (int i = 0; i < 7; ++i) {
          some.push_back(board.main / ("R" + std::to_string(round) + "_" + std::to_string(i) + ".PKT"));
          make(some.back());
          many.push_back(some.back());
        }
        deleter.Delete(some, {});
      }
      EXPECT_TRUE(deleter.Wait().ok());
      for (const auto& p : many) EXPECT_EQ(disk.Stat(p)->kind, suite::FileKind::None) << p;
      // Handed over and not waited for: the end of the deleter still deletes it.
      make(last);
      deleter.Delete({last}, {});
    }
    EXPECT_EQ(disk.Stat(board.main / "LAST.PKT")->kind, suite::FileKind::None);
  }
}

}  // namespace
