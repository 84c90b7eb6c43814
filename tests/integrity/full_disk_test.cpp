// notos on a small tmpfs that fills up: the run fails and says so, leaves
// no torn entry or packet and deletes no mail that is not on disk
// elsewhere; with room made, a rerun finishes the work, every message once.
// Needs the right to mount (root); skipped otherwise.

#include <sys/mount.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "integrity/ledger.h"
#include "integrity/mail.h"
#include "integrity/runs.h"
#include "support/board.h"
#include "suite/text.h"

namespace {

using namespace integrity;
namespace fs = std::filesystem;

// A tmpfs of the given size mounted over a directory of the board, its
// files copied in; unmounted (lazily) when it goes.
class Tmpfs {
 public:
  Tmpfs(const fs::path& dir, std::size_t bytes) : dir_(dir) {
    const fs::path aside = dir.parent_path() / (dir.filename().string() + ".aside");
    std::error_code ec;
    fs::remove_all(aside, ec);
    fs::copy(dir, aside, fs::copy_options::recursive, ec);
    if (ec) {
      error_ = "copy: " + ec.message();
      return;
    }
    if (::mount("tmpfs", dir.c_str(), "tmpfs", 0, Size(bytes).c_str()) != 0) {
      error_ = std::string("mount -t tmpfs: ") + std::strerror(errno);
      return;
    }
    mounted_ = true;
    fs::copy(aside, dir, fs::copy_options::recursive | fs::copy_options::overwrite_existing, ec);
    if (ec) error_ = "copy back: " + ec.message();
    fs::remove_all(aside, ec);
  }
  ~Tmpfs() { Unmount(); }
  Tmpfs(const Tmpfs&) = delete;
  Tmpfs& operator=(const Tmpfs&) = delete;

  bool mounted() const { return mounted_ && error_.empty(); }
  const std::string& error() const { return error_; }

  bool Resize(std::size_t bytes) {
    return ::mount("tmpfs", dir_.c_str(), "tmpfs", MS_REMOUNT, Size(bytes).c_str()) == 0;
  }
  void Unmount() {
    if (mounted_) ::umount2(dir_.c_str(), MNT_DETACH);
    mounted_ = false;
  }

 private:
  static std::string Size(std::size_t bytes) { return "size=" + std::to_string(bytes); }

  fs::path dir_;
  bool mounted_ = false;
  std::string error_;
};

std::size_t BytesUnder(const fs::path& dir) {
  std::size_t n = 0;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(dir, ec); it != fs::recursive_directory_iterator(); it.increment(ec))
    if (!ec && it->is_regular_file()) n += (it->file_size() + 4095) / 4096 * 4096;
  return n;
}

class FullDisk : public ::testing::Test {
 protected:
  void SetUp() override {
    board_ = std::make_unique<orintest::Board>(BoardText());
    ASSERT_TRUE(board_->made()) << board_->mkboardRun().err;
  }
  void TearDown() override {
    tmpfs_.reset();  // always unmounted before the board goes
    board_.reset();
  }
  // Mounts a tmpfs of `room` bytes beyond what the directory holds.
  void Mount(const std::string& relative, std::size_t room) {
    const fs::path dir = relative.empty() ? board_->dir() : board_->Path(relative);
    tmpfs_ = std::make_unique<Tmpfs>(dir, BytesUnder(dir) + room);
    if (!tmpfs_->mounted()) {
      const std::string why = tmpfs_->error();
      tmpfs_.reset();
      GTEST_SKIP() << "no tmpfs for the test (" << why << "): run as root to test a full disk";
    }
  }
  // The failed run: non-zero and saying why.
  void ExpectFailure(const orintest::RunResult& r) {
    const std::string said = r.out + r.err + board_->Read("nodus0.tos");
    EXPECT_NE(r.exitCode, 0) << "a run short of disk space ends with 0:\n" << LastLines(r.out);
    EXPECT_TRUE(suite::InStrNoCase(said, "No space left on device") > 0 || suite::InStrNoCase(said, "Disk full") > 0)
        << "a run short of disk space does not say so:\n" << LastLines(r.out + r.err);
  }

  std::unique_ptr<orintest::Board> board_;
  std::unique_ptr<Tmpfs> tmpfs_;
};

TEST_F(FullDisk, TossIntoAFullDataDirectory) {
  Ledger ledger("D");
  LayInbound(*board_, ledger, {.packets = 20, .perPacket = 20, .zipped = 0});
  Mount("data", 160 * 1024);
  const orintest::RunResult full = board_->Notos("0 NETWORKID=2 /T", 180);
  ExpectFailure(full);
  const Verdict atFailure = LossesOnly(*board_, ledger, "the toss run on a full disk", true);
  EXPECT_TRUE(atFailure.ok()) << atFailure.text;

  ASSERT_TRUE(tmpfs_->Resize(16 << 20));
  const orintest::RunResult rerun = board_->Notos("0 NETWORKID=2 /T", 180);
  EXPECT_EQ(rerun.exitCode, 0) << LastLines(rerun.out + rerun.err);
  const Verdict v = Check(*board_, ledger, "the toss run after room was made", true, false);
  EXPECT_TRUE(v.ok()) << v.text;
  EXPECT_EQ(board_->Files("netmail"), std::vector<std::string>{});
}

TEST_F(FullDisk, PackOntoAFullDisk) {
  Ledger ledger("P");
  LayOutgoing(*board_, ledger, 300);
  Mount("", 96 * 1024);  // the whole board
  const orintest::RunResult full = board_->Notos("0 NETWORKID=2 /U", 180);
  ExpectFailure(full);
  const Verdict atFailure = LossesOnly(*board_, ledger, "the packing run on a full disk", false);
  EXPECT_TRUE(atFailure.ok()) << atFailure.text << "\n" << LastLines(full.out + full.err) << "\nJOURNAL:\n" << board_->Read("data/packjrnl.2");

  ASSERT_TRUE(tmpfs_->Resize(16 << 20));
  // The board writes again before the next run.
  LayOutgoing(*board_, ledger, 3);
  const orintest::RunResult rerun = board_->Notos("0 NETWORKID=2 /U", 180);
  EXPECT_EQ(rerun.exitCode, 0) << LastLines(rerun.out + rerun.err);
  const Verdict v = Check(*board_, ledger, "the packing run after room was made", false, true);
  EXPECT_TRUE(v.ok()) << v.text;
}

}  // namespace
