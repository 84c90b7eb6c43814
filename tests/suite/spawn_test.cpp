// The one spawn: standard streams from files, descriptors or nothing; a
// detached child in a session of its own, left to nobody to reap, with only
// the descriptors it is meant to have.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <sstream>
#include <string>
#include <thread>

#include "suite/runner.h"
#include "support/files.h"

namespace fs = std::filesystem;

namespace {

class Spawn : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/orin-spawn-XXXXXX";
    dir_ = ::mkdtemp(pattern);
  }
  void TearDown() override { fs::remove_all(dir_); }

  // Waits until the file exists and is not empty; its bytes.
  std::string WaitForFile(const fs::path& path) {
    for (int i = 0; i < 500; ++i) {
      const std::string text = orintest::ReadFile(path);
      if (!text.empty()) return text;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return {};
  }

  fs::path dir_;
};

TEST_F(Spawn, StreamsFromFilesAndDescriptors) {
  orintest::WriteFile(dir_ / "in.txt", "line one\nline two\n");
  suite::ChildProgram cat;
  cat.program = "/bin/cat";
  cat.argv = {"cat"};
  cat.input = suite::ChildStream::File(dir_ / "in.txt");
  cat.output = suite::ChildStream::File(dir_ / "out.txt");
  suite::CommandEnd end = suite::Spawn(cat);
  EXPECT_TRUE(end.ran);
  EXPECT_EQ(end.exitCode, 0);
  EXPECT_EQ(orintest::ReadFile(dir_ / "out.txt"), "line one\nline two\n");

  int pipe[2];
  ASSERT_EQ(::pipe2(pipe, O_CLOEXEC), 0);
  cat.output = suite::ChildStream::Descriptor(pipe[1]);
  end = suite::Spawn(cat);
  ::close(pipe[1]);
  char buf[64];
  const ssize_t n = ::read(pipe[0], buf, sizeof buf);
  ::close(pipe[0]);
  EXPECT_EQ(std::string(buf, n > 0 ? static_cast<std::size_t>(n) : 0), "line one\nline two\n");

  cat.input = suite::ChildStream::Null();
  cat.output = suite::ChildStream::File(dir_ / "empty.txt");
  end = suite::Spawn(cat);
  EXPECT_EQ(end.exitCode, 0);
  EXPECT_TRUE(fs::exists(dir_ / "empty.txt"));
  EXPECT_EQ(fs::file_size(dir_ / "empty.txt"), 0u);

  cat.input = suite::ChildStream::File(dir_ / "missing.txt");
  end = suite::Spawn(cat);
  EXPECT_FALSE(end.ran);
  EXPECT_EQ(end.error, ENOENT);
}

TEST_F(Spawn, DetachedChildRunsInItsOwnSessionWithoutOurLocks) {
  // A lock file as a run holds it, on a descriptor that would be inherited.
  const int lock = ::open((dir_ / "NET.LCK").c_str(), O_RDWR | O_CREAT, 0644);
  ASSERT_GE(lock, 0);
  ASSERT_EQ(::flock(lock, LOCK_EX), 0);
  ASSERT_EQ(::dup2(lock, 50), 50);
  const int kept = ::dup2(lock, 51);
  ASSERT_EQ(kept, 51);

  suite::ChildProgram child;
  child.program = "/bin/sh";
  // It goes on only once Spawn has returned: a spawn that waited for it would never return.
  child.argv = {"sh", "-c", "while [ ! -e go ]; do sleep 0.05; done; ls /proc/$$/fd > fds.tmp; "
                            "cut -d' ' -f6 /proc/$$/stat > sid.tmp; mv fds.tmp fds.txt; mv sid.tmp sid.txt"};
  child.directory = dir_.string();
  child.wait = suite::ChildWait::kDetached;
  child.keep = {kept};
  const suite::CommandEnd end = suite::Spawn(child);
  EXPECT_TRUE(end.ran);
  // Nothing is left for us to reap: it is no child of ours.
  int status = 0;
  EXPECT_EQ(::waitpid(-1, &status, WNOHANG), -1);
  EXPECT_EQ(errno, ECHILD);

  orintest::WriteFile(dir_ / "go", "go");
  const std::string fds = WaitForFile(dir_ / "fds.txt");
  ASSERT_FALSE(fds.empty());
  std::istringstream words(fds);
  std::string word;
  bool sawKept = false;
  while (words >> word) {
    EXPECT_NE(word, "50") << fds;
    EXPECT_NE(word, std::to_string(lock)) << fds;
    if (word == "51") sawKept = true;
  }
  EXPECT_TRUE(sawKept) << fds;
  const std::string sid = WaitForFile(dir_ / "sid.txt");
  EXPECT_NE(std::stol(sid), static_cast<long>(::getsid(0))) << sid;
  ::close(50);
  ::close(51);
  ::close(lock);
}

// An archiver that a killed run leaves running still holds the run's lock,
// so that the next run waits for it.
TEST_F(Spawn, WaitedForChildHoldsTheRunsLocks) {
  const int lock = ::open((dir_ / "NET.LCK").c_str(), O_RDWR | O_CREAT, 0644);
  ASSERT_GE(lock, 0);
  ASSERT_EQ(::dup2(lock, 50), 50);
  suite::ChildProgram child;
  child.program = "/bin/sh";
  child.argv = {"sh", "-c", "ls /proc/$$/fd"};
  child.output = suite::ChildStream::File(dir_ / "fds.txt");
  const suite::CommandEnd end = suite::Spawn(child);
  EXPECT_EQ(end.exitCode, 0);
  std::istringstream words(orintest::ReadFile(dir_ / "fds.txt"));
  std::string word;
  bool sawLock = false;
  while (words >> word) sawLock = sawLock || word == "50";
  EXPECT_TRUE(sawLock) << orintest::ReadFile(dir_ / "fds.txt");
  ::close(50);
  ::close(lock);
}

TEST_F(Spawn, ProgramThatCannotStart) {
  suite::ChildProgram child;
  child.program = (dir_ / "missing").string();
  child.argv = {"missing"};
  child.wait = suite::ChildWait::kDetached;
  suite::CommandEnd end = suite::Spawn(child);
  EXPECT_FALSE(end.ran);
  EXPECT_EQ(end.error, ENOENT);

  child.wait = suite::ChildWait::kWait;
  child.output = suite::ChildStream::File(dir_ / "out.txt");
  child.badCommandMessage = true;
  end = suite::Spawn(child);
  EXPECT_EQ(end.error, ENOENT);
  EXPECT_EQ(end.exitCode, 127);
  EXPECT_EQ(orintest::ReadFile(dir_ / "out.txt"), "Bad command or file name\r\n");
}

}  // namespace
