// The network lock and the journal: the two pieces that let runs of one
// network take turns and finish each other's broken-off work.

#include <fcntl.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "suite/journal.h"
#include "suite/network_lock.h"
#include "suite/scratch_board.h"

namespace {

namespace fs = std::filesystem;

TEST(NetworkLock, OneHolderPerNetworkAndGivesUpWhenBounded) {
  suite_test::ScratchBoard board;
  suite::Runtime& rt = board.rt;
  rt.NetworkNumber = 2;
  suite::NetworkLock first;
  ASSERT_TRUE(first.Take(rt, 0).ok());
  EXPECT_TRUE(fs::exists(board.main / "DATA" / "netlock.2"));

  suite::NetworkLock second;  // a second descriptor: as another run
  const suite::Status busy = second.Take(rt, 0);
  ASSERT_FALSE(busy.ok());
  EXPECT_NE(busy.message().find("network 2"), std::string::npos) << busy.message();
  EXPECT_NE(board.ConsoleText().find("Waiting for another run of network 2"), std::string::npos);

  rt.NetworkNumber = 3;  // another network is not held up
  suite::NetworkLock other;
  EXPECT_TRUE(other.Take(rt, 0).ok());

  rt.NetworkNumber = 2;
  first.Release();
  EXPECT_TRUE(second.Take(rt, 0).ok());
}

TEST(NetworkLock, DiesWithItsLastHolder) {
  suite_test::ScratchBoard board;
  suite::Runtime& rt = board.rt;
  rt.NetworkNumber = 2;
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    suite::NetworkLock held;
    const char c = held.Take(rt, 0).ok() ? 'y' : 'n';
    (void)::write(ready[1], &c, 1);
    ::pause();  // killed holding it
    ::_exit(0);
  }
  char c = 0;
  ASSERT_EQ(::read(ready[0], &c, 1), 1);
  ASSERT_EQ(c, 'y');
  suite::NetworkLock mine;
  EXPECT_FALSE(mine.Take(rt, 0).ok());
  ::kill(child, SIGKILL);
  ::waitpid(child, nullptr, 0);
  EXPECT_TRUE(mine.Take(rt, 0).ok());  // never stale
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
