// Incoming mail bundles: recognised by name and first bytes, unpacked by the
// real archivers (zip, arj, arc) into the network directory and tossed by
// the real notos.

#include <chrono>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "fido/outbound_names.h"
#include "suite/host.h"
#include "suite/logs.h"
#include "support/board.h"
#include "support/files.h"
#include "support/mounts.h"
#include "tosser/packet_maker.h"

namespace fs = std::filesystem;
using tosstest::Addr;
using tosstest::Message;
using tosstest::PacketBytes;
using orintest::ReadQueue;
using tosstest::Trimmed;

namespace {

constexpr const char* kBoard = R"(
[system]
name = "Test Board"
[[network]]
number = 1
type = 1
name = "HearthLink"
systemid = "1234"
[[network]]
number = 2
type = 4
name = "FidoNet"
systemid = "1:105/42"
netdir = "netmail"
archive = "ZIP"
frontend = "Standalone"
zones = "1-6"
[[area]]
name = "FIDOTEST"
network = 2
tag = "FIDO.TEST"
links = ["1:105/1"]
)";

bool Have(const char* program) { return fs::exists(fs::path("/usr/bin") / program); }

class InboundTest : public ::testing::Test {
 protected:
  void SetUp() override {
    board_ = std::make_unique<orintest::Board>(kBoard + extra_);
    ASSERT_TRUE(board_->made()) << board_->mkboardRun().err;
    work_ = board_->tempDir() / "work";
    fs::create_directories(work_);
  }

  // A packet of one EchoMail message with this subject, in the work directory.
  fs::path Packet(const std::string& name, const std::string& subject) {
    Message m;
    m.from = Addr("1:105/1");
    m.to = Addr("1:105/42");
    m.subject = subject;
    m.text = "AREA:FIDO.TEST\rFrom a bundle\r";
    const fs::path p = work_ / name;
    std::ofstream(p, std::ios::binary) << PacketBytes(Addr("1:105/1"), Addr("1:105/42"), {m});
    return p;
  }

  // Runs an archiver in the work directory and moves the archive into the
  // network directory under the bundle name.
  void Bundle(const std::vector<std::string>& argv, const std::string& made, const std::string& bundle) {
    const orintest::RunResult r = orintest::RunProgram(argv, work_, 30);
    ASSERT_EQ(r.exitCode, 0) << argv[0] << r.out << r.err;
    fs::rename(work_ / made, board_->Path("netmail") / bundle);
  }

  // A run that set a bundle aside for the SysOp ends with kExitWorkLeft.
  orintest::RunResult Toss(int exitCode = 0) {
    orintest::RunResult r = board_->Notos("0 NETWORKID=2 /T", 120);
    EXPECT_EQ(r.exitCode, exitCode) << r.out << r.err;
    return r;
  }

  std::vector<std::string> LocalSubjects() const {
    std::string error;
    std::vector<std::string> subjects;
    for (const auto& e : ReadQueue(*board_, "data/LOCAL.NET", &error)) subjects.push_back(Trimmed(e.header.subject));
    EXPECT_EQ(error, "");
    std::sort(subjects.begin(), subjects.end());
    return subjects;
  }

  std::string TossLog() const { return board_->Read("nodus0.tos"); }

  std::string extra_;
  std::unique_ptr<orintest::Board> board_;
  fs::path work_;
};

TEST_F(InboundTest, BundlesOfTheRealArchiversAreUnpackedAndTossed) {
  if (!Have("zip") || !Have("unzip") || !Have("arj") || !Have("arc")) GTEST_SKIP() << "zip, arj or arc missing";
  Packet("0000AAAA.PKT", "zipped");
  Bundle({"/usr/bin/zip", "-q", "-j", "z.zip", "0000AAAA.PKT"}, "z.zip", "0000FFFE.MO0");
  Packet("0000BBBB.PKT", "arjed");
  Bundle({"/usr/bin/arj", "a", "-e", "-y", "a.arj", "0000BBBB.PKT"}, "a.arj", "0000FFFE.TU1");
  Packet("0000CCCC.PKT", "arced");
  Bundle({"/usr/bin/arc", "a", "c.arc", "0000CCCC.PKT"}, "c.arc", "0000fffe.we2");  // a lower-case name
  // two packets in one bundle
  Packet("0000DDD1.PKT", "pair one");
  Packet("0000DDD2.PKT", "pair two");
  Bundle({"/usr/bin/zip", "-q", "-j", "d.zip", "0000DDD1.PKT", "0000DDD2.PKT"}, "d.zip", "0000FFFE.SU9");
  Toss();

  EXPECT_EQ(LocalSubjects(), (std::vector<std::string>{"arced", "arjed", "pair one", "pair two", "zipped"}))
      << TossLog();
  const std::string log = TossLog();
  EXPECT_NE(log.find("  Incoming packet 0000FFFE.MO0 unarchived using PKUNZIP"), std::string::npos) << log;
  EXPECT_NE(log.find("  Incoming packet 0000FFFE.TU1 unarchived using ARJ"), std::string::npos) << log;
  EXPECT_NE(log.find("  Incoming packet 0000fffe.we2 unarchived using ARC"), std::string::npos) << log;
  EXPECT_TRUE(board_->Files("netmail").empty()) << testing::PrintToString(board_->Files("netmail"));
  // nothing was unpacked into the main directory
  for (const std::string& f : board_->Files())
    EXPECT_EQ(f.find(".PKT"), std::string::npos) << f;
}

TEST_F(InboundTest, BundlesThatCannotBeUnpackedStay) {
  board_->Write("netmail/00000001.SA3", std::string("\x01\x02 not an archive", 17));
  board_->Write("netmail/00000002.FR1", "Hello, I am text");
  board_->Write("netmail/00000003.MOX", "\x01\x02 not a bundle name");
  board_->Write("netmail/00000004.XX5", "\x01\x02 not a bundle name");
  Toss(suite::kExitWorkLeft);
  const std::string log = TossLog();
  EXPECT_NE(log.find("  Incoming packet 00000001.SA3 unknown archive method 1 2"), std::string::npos) << log;
  EXPECT_NE(log.find("  Incoming packet 00000002.FR1 unknown archive method 72 101"), std::string::npos) << log;
  EXPECT_EQ(log.find("00000003.MOX"), std::string::npos);
  EXPECT_EQ(log.find("00000004.XX5"), std::string::npos);
  for (const char* kept : {"00000001.SA3", "00000002.FR1", "00000003.MOX", "00000004.XX5"})
    EXPECT_TRUE(board_->Exists(std::string("netmail/") + kept)) << kept;
}

class MissingArchiverTest : public InboundTest {
 protected:
  MissingArchiverTest() {
    extra_ = R"(
[[file]]
path = "archivers.cfg"
lines = ["ARJ E /Y ="]
)";
  }
};

TEST_F(MissingArchiverTest, IsReportedAndTheBundleKept) {
  if (!Have("arj")) GTEST_SKIP() << "arj missing";
  Packet("0000BBBB.PKT", "arjed");
  Bundle({"/usr/bin/arj", "a", "-e", "-y", "a.arj", "0000BBBB.PKT"}, "a.arj", "0000FFFE.TH4");
  Toss(suite::kExitWorkLeft);
  EXPECT_NE(TossLog().find("  Incoming packet 0000FFFE.TH4 unable to find ARJ.EXE"), std::string::npos) << TossLog();
  EXPECT_TRUE(board_->Exists("netmail/0000FFFE.TH4"));
  EXPECT_TRUE(LocalSubjects().empty());
}

// An archiver that never finishes (a hostile or broken bundle) is stopped at
// the time limit; the bundle is kept under another name, not deleted.
class SpinningArchiverTest : public InboundTest {
 protected:
  SpinningArchiverTest() {
    extra_ = R"(
[[file]]
path = "spin.sh"
text = "#!/bin/sh\nwhile :; do :; done\n"
)";
  }
};

TEST_F(SpinningArchiverTest, BundleIsKeptUnderAnotherName) {
  const fs::path spin = board_->Path("spin.sh");
  fs::permissions(spin, fs::perms::owner_all);
  board_->Write("archivers.cfg", "TIME LIMIT = 1\r\nPKUNZIP -O = " + spin.string() + "\r\n");
  board_->Write("netmail/0000FFFE.MO1", "PK\x03\x04 not really a zip");
  Toss(suite::kExitWorkLeft);
  const std::string log = TossLog();
  EXPECT_NE(log.find("  Incoming packet 0000FFFE.MO1 could not be unarchived by PKUNZIP, kept as 0000FFFE.MO1.BAD"),
            std::string::npos)
      << log;
  EXPECT_FALSE(board_->Exists("netmail/0000FFFE.MO1"));
  EXPECT_EQ(board_->Read("netmail/0000FFFE.MO1.BAD"), "PK\x03\x04 not really a zip");

  // A bundle of the same name a week later does not take the place of the one kept.
  board_->Write("netmail/0000FFFE.MO1", "PK\x03\x04 next week");
  Toss(suite::kExitWorkLeft);
  EXPECT_NE(TossLog().find("  Incoming packet 0000FFFE.MO1 could not be unarchived by PKUNZIP, kept as 0000FFFE.MO1.BAD1"),
            std::string::npos)
      << TossLog();
  EXPECT_EQ(board_->Read("netmail/0000FFFE.MO1.BAD"), "PK\x03\x04 not really a zip");
  EXPECT_EQ(board_->Read("netmail/0000FFFE.MO1.BAD1"), "PK\x03\x04 next week");
}

// A bundle whose members are named with "..", an absolute path, directories
// and shell characters: every packet lands in the network directory under
// its bare name, nothing anywhere else, and no name is run as a command.
TEST_F(InboundTest, MemberNamesCannotLeaveTheNetworkDirectory) {
  if (!Have("unzip")) GTEST_SKIP() << "unzip missing";
  fs::copy_file(fs::path(ORIN_SOURCE_DIR) / "tests/tosser/testdata/traversal.zip",
                board_->Path("netmail") / "0000FFFE.MO1");
  fs::remove("/tmp/orin-traversal-test.pkt");
  Toss(suite::kExitWorkLeft);
  EXPECT_FALSE(fs::exists("/tmp/orin-traversal-test.pkt"));
  EXPECT_FALSE(fs::exists(board_->dir() / "escape.pkt"));
  EXPECT_FALSE(fs::exists(board_->tempDir() / "escape.pkt"));
  EXPECT_FALSE(fs::exists(board_->dir() / "sub"));
  for (const auto& e : fs::recursive_directory_iterator(board_->tempDir()))
    EXPECT_EQ(e.path().filename().string().find("PWNED"), std::string::npos) << e.path();
  EXPECT_FALSE(fs::exists(board_->dir() / "PWNED"));
  // The members that came out were tossed from the network directory.
  const std::vector<std::string> subjects = LocalSubjects();
  EXPECT_NE(std::find(subjects.begin(), subjects.end(), "inner"), subjects.end()) << TossLog();
  EXPECT_FALSE(board_->Exists("netmail/0000FFFE.MO1"));
}

// A bundle that cannot be deleted once unpacked stops the run with the
// reason, before its packets are tossed: tossed now and unpacked again by the
// next run, its mail would be queued twice.
TEST_F(InboundTest, BundleThatCannotBeDeletedStopsTheRun) {
  if (!Have("zip") || !Have("unzip")) GTEST_SKIP() << "zip or unzip missing";
  Packet("0000AAAA.PKT", "zipped");
  Bundle({"/usr/bin/zip", "-q", "-j", "z.zip", "0000AAAA.PKT"}, "z.zip", "0000FFFE.MO0");
  orintest::MountGuard mounts;
  if (!mounts.Pinned(board_->Path("netmail") / "0000FFFE.MO0")) GTEST_SKIP() << "no bind mounts here";
  const orintest::RunResult r = board_->Notos("0 NETWORKID=2 /T", 120);
  EXPECT_EQ(r.exitCode, 2) << r.out;
  EXPECT_NE(r.out.find("0000FFFE.MO0: Device or resource busy: unarchived but not deleted"), std::string::npos)
      << r.out;
  EXPECT_NE(TossLog().find("unarchived but not deleted"), std::string::npos) << TossLog();
  EXPECT_TRUE(LocalSubjects().empty());
  mounts.UndoAll();

  // The next run deletes the bundle instead of unpacking it again.
  Toss();
  EXPECT_EQ(LocalSubjects(), std::vector<std::string>{"zipped"}) << TossLog();
  EXPECT_NE(TossLog().find("  Incoming packet 0000FFFE.MO0 was unarchived by a run that broke off: deleted"),
            std::string::npos)
      << TossLog();
  EXPECT_FALSE(board_->Exists("netmail/0000FFFE.MO0"));
  EXPECT_FALSE(board_->Exists("data/unpkjrnl.2"));
}

// A run killed while it moved a bundle's members out left one member out and
// its journal behind: the next run takes only the others, so each message is
// tossed once.
TEST_F(InboundTest, HalfUnpackedBundleIsFinishedWithoutDoubles) {
  if (!Have("zip") || !Have("unzip")) GTEST_SKIP() << "zip or unzip missing";
  Packet("0000DDD1.PKT", "pair one");
  Packet("0000DDD2.PKT", "pair two");
  Bundle({"/usr/bin/zip", "-q", "-j", "d.zip", "0000DDD1.PKT", "0000DDD2.PKT"}, "d.zip", "0000FFFE.SU9");
  fs::copy_file(work_ / "0000DDD1.PKT", board_->Path("netmail") / "0000DDD1.PKT");  // out already
  const fs::path bundle = board_->Path("netmail/0000FFFE.SU9");
  const auto mtime = std::chrono::file_clock::to_sys(fs::last_write_time(bundle));
  const std::time_t stamp = std::chrono::system_clock::to_time_t(
      std::chrono::time_point_cast<std::chrono::system_clock::duration>(mtime));
  board_->Write("data/unpkjrnl.2", "bundle " + std::to_string(fs::file_size(bundle)) + " " +
                                       std::to_string(suite::DosStamp(stamp)) +
                                       " 0000FFFE.SU9\ntake\t0000DDD1.PKT\t0000DDD1.PKT\ntake\t0000DDD2.PKT\t0000DDD2.PKT\n");
  Toss();
  EXPECT_EQ(LocalSubjects(), (std::vector<std::string>{"pair one", "pair two"})) << TossLog();
  EXPECT_NE(TossLog().find("was being unarchived by a run that broke off: 1 member(s) out already"),
            std::string::npos)
      << TossLog();
  EXPECT_TRUE(board_->Files("netmail").empty()) << testing::PrintToString(board_->Files("netmail"));
  EXPECT_FALSE(board_->Exists("data/unpkjrnl.2"));
}

}  // namespace
