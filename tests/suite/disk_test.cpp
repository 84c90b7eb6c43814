// The disk's promises, held by the real disk and the one in memory alike,
// and the faults the memory disk makes.

#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "suite/disk.h"
#include "suite/memory_disk.h"

namespace {

namespace fs = std::filesystem;
using suite::ByteView;
using suite::Disk;
using suite::DiskFile;
using suite::HostPath;

ByteView Bytes(std::string_view s) { return {reinterpret_cast<const std::byte*>(s.data()), s.size()}; }

std::string Text(Disk& disk, const HostPath& path) {
  const auto bytes = disk.ReadWhole(path);
  return bytes ? std::string(reinterpret_cast<const char*>(bytes->data()), bytes->size()) : "<" + bytes.message() + ">";
}

std::unique_ptr<DiskFile> OpenToAppend(Disk& disk, const HostPath& path) {
  auto file = disk.Open(path, {.write = true, .create = true, .append = true});
  EXPECT_TRUE(file.ok()) << file.message();
  return file ? std::move(*file) : nullptr;
}

// Each disk under test with a directory of its own.
class DiskContract : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override {
    if (GetParam()) {
      dir_ = fs::temp_directory_path() / ("orin-disk-" + std::to_string(::getpid()));
      fs::remove_all(dir_);
      fs::create_directories(dir_);
      disk_ = &suite::RealDisk();
    } else {
      dir_ = "/board";
      ASSERT_TRUE(memory_.MakeDirectories(dir_).ok());
      disk_ = &memory_;
    }
  }
  void TearDown() override {
    if (GetParam()) fs::remove_all(dir_);
  }
  Disk& disk() { return *disk_; }

  HostPath dir_;
  Disk* disk_ = nullptr;
  suite::MemoryDisk memory_;
};

TEST_P(DiskContract, FilesNamesAndListings) {
  const HostPath a = dir_ / "A.PKT", b = dir_ / "B.PKT";
  auto file = OpenToAppend(disk(), a);
  std::int64_t start = -1, end = -1;
  ASSERT_TRUE(file->Write(Bytes("first"), &start, &end).ok());
  EXPECT_EQ(start, 0);
  EXPECT_EQ(end, 5);
  ASSERT_TRUE(file->Write(Bytes("+more"), &start, &end).ok());
  EXPECT_EQ(start, 5);
  file.reset();
  EXPECT_EQ(Text(disk(), a), "first+more");

  const auto info = disk().Stat(a);
  ASSERT_TRUE(info.ok());
  EXPECT_EQ(info->kind, suite::FileKind::Regular);
  EXPECT_EQ(info->size, 10);
  EXPECT_EQ(disk().Stat(dir_ / "none")->kind, suite::FileKind::None);
  EXPECT_EQ(disk().Stat(dir_)->kind, suite::FileKind::Directory);

  // A rename that must not replace is refused when the name is taken.
  ASSERT_TRUE(disk().Open(b, {.write = true, .create = true}).ok());
  const suite::Status taken = disk().RenameNoReplace(a, b);
  EXPECT_EQ(taken.kind(), suite::StatusKind::Exists) << taken.message();
  ASSERT_TRUE(disk().Rename(a, b).ok());
  EXPECT_EQ(Text(disk(), b), "first+more");
  EXPECT_TRUE(disk().Unlink(a).NotFound());

  const auto names = disk().List(dir_);
  ASSERT_TRUE(names.ok());
  EXPECT_EQ(*names, std::vector<std::string>{"B.PKT"});
  EXPECT_TRUE(disk().Open(dir_ / "none", {.read = true}).status().NotFound());
}

TEST_P(DiskContract, TakeBackLeavesWhatOthersAppended) {
  const HostPath q = dir_ / "LOCAL.NET";
  auto mine = OpenToAppend(disk(), q);
  std::int64_t start = 0, end = 0;
  ASSERT_TRUE(mine->Write(Bytes("ours"), &start, &end).ok());
  mine->TakeBack(start, end);
  EXPECT_EQ(Text(disk(), q), "");
  ASSERT_TRUE(mine->Write(Bytes("ours"), &start, &end).ok());
  auto theirs = OpenToAppend(disk(), q);
  ASSERT_TRUE(theirs->Write(Bytes("theirs")).ok());
  mine->TakeBack(start, end);  // someone appended after us: ours stays
  EXPECT_EQ(Text(disk(), q), "ourstheirs");
}

INSTANTIATE_TEST_SUITE_P(RealAndMemory, DiskContract, ::testing::Values(true, false),
                         [](const auto& info) { return info.param ? "Real" : "Memory"; });

TEST(MemoryDisk, FaultsAsTheSystemGivesThem) {
  suite::MemoryDisk disk;
  ASSERT_TRUE(disk.MakeDirectories("/b/data").ok());
  const HostPath q = "/b/data/LOCAL.NET";
  auto file = OpenToAppend(disk, q);
  ASSERT_TRUE(file->Write(Bytes("entry one;")).ok());

  // Full after a part of the next entry: the part is taken back.
  disk.SetCapacity(disk.BytesUsed() + 4);
  const suite::Status full = file->Write(Bytes("entry two;"));
  EXPECT_TRUE(full.NoSpace()) << full.message();
  EXPECT_EQ(full.error(), ENOSPC);
  EXPECT_EQ(Text(disk, q), "entry one;");
  disk.SetCapacity(-1);

  // A short write is no failure; a failing write is one, with its error.
  disk.ShortWrite(1);
  ASSERT_TRUE(file->Write(Bytes("entry two;")).ok());
  disk.FailWrite(1, EIO, q);
  const suite::Status io = file->Write(Bytes("entry three;"));
  EXPECT_EQ(io.kind(), suite::StatusKind::IoError) << io.message();
  EXPECT_FALSE(io.NoSpace());
  EXPECT_EQ(Text(disk, q), "entry one;entry two;");

  // A read-only directory refuses names; its files may still be written.
  disk.SetReadOnly("/b/data");
  EXPECT_EQ(disk.Open("/b/data/new", {.write = true, .create = true}).status().kind(), suite::StatusKind::Refused);
  EXPECT_EQ(disk.Unlink(q).kind(), suite::StatusKind::Refused);
  EXPECT_EQ(disk.CheckWritable("/b/data").error(), EACCES);
  EXPECT_TRUE(file->Write(Bytes("x")).ok());
  disk.ClearFaults();

  // The crash point: that change and all after it do not reach the disk,
  // except the work that runs to its end.
  disk.CrashAt(2);
  EXPECT_TRUE(file->Write(Bytes("y")).ok());
  const suite::WorkOutcome outcome = disk.RunToTheEnd([&] {
    const suite::Status a = file->Write(Bytes("z1"));
    const suite::Status b = file->Write(Bytes("z2"));
    return suite::WorkOutcome{a && b ? 0 : EIO, 0};
  });
  EXPECT_EQ(outcome.error, 0);
  EXPECT_TRUE(disk.crashed());
  EXPECT_FALSE(file->Write(Bytes("lost")).ok());
  EXPECT_FALSE(disk.Unlink(q).ok());
  EXPECT_EQ(Text(disk, q), "entry one;entry two;xyz1z2");
  disk.Revive();
  EXPECT_TRUE(disk.Unlink(q).ok());
}

}  // namespace
