/*
 * Runs the file routines against a scratch board on the real disk and checks both what they return
 * and what they leave behind. Names go in as DOS paths under C:\ORIN in varying case, while the
 * outcome is looked up under b.main, the host directory they resolve to. The routines work on the
 * shared runtime b.rt, chiefly its table of numbered files, so a file opened under a number stays
 * open until that number is closed. Tests that need a full disk or an undeletable file ask a mount
 * guard for it and skip where the system refuses.
 */
#include "suite/files.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utime.h>

#include "suite/scratch_board.h"
#include "support/mounts.h"

namespace {

using suite_test::ScratchBoard;
namespace fs = std::filesystem;

// Sets access and modification time alike, so that an order by date does not hang on how fast the
// files were written. A failed ASSERT leaves only this helper; the calling test is marked failed
// but runs on.
void SetMtime(const fs::path& path, std::time_t t) {
  utimbuf times{t, t};
  ASSERT_EQ(::utime(path.c_str(), &times), 0);
}

TEST(FilesTest, EmptyFileCountsAsAbsentAndIsDeleted) {
  ScratchBoard b;
  ScratchBoard::Write(b.main / "DATA" / "empty.dat", "");
  ScratchBoard::Write(b.main / "DATA" / "Full.Dat", "abc");

  // The question itself deletes: the capitals find empty.dat, its zero bytes make the answer
  // false, and the file is gone afterwards.
  EXPECT_FALSE(suite::FileExists(b.rt, "C:\\ORIN\\DATA\\EMPTY.DAT"));
  EXPECT_FALSE(fs::exists(b.main / "DATA" / "empty.dat"));
  EXPECT_TRUE(suite::FileExists(b.rt, "C:\\ORIN\\DATA\\FULL.DAT"));
  EXPECT_EQ(suite::FileSize(b.rt, "c:\\orin\\data\\full.dat"), 3);
  EXPECT_GT(suite::FileStamp(b.rt, "c:\\orin\\data\\full.dat"), 0);

  ScratchBoard::Write(b.main / "DATA" / "empty2.dat", "");
  // Asking for the size cleans up in the same way, so the answer for an empty file is -1, as for
  // an absent one, and not 0.
  EXPECT_EQ(suite::FileSize(b.rt, "C:\\ORIN\\DATA\\EMPTY2.DAT"), -1);
  EXPECT_FALSE(fs::exists(b.main / "DATA" / "empty2.dat"));
  EXPECT_EQ(suite::FileStamp(b.rt, "C:\\ORIN\\DATA\\NONE.DAT"), -1);
  // A missing directory gives the same -1 as a missing file in a directory that exists.
  EXPECT_EQ(suite::FileSize(b.rt, "C:\\ORIN\\NOWHERE\\NONE.DAT"), -1);
}

TEST(FilesTest, WildcardExistenceDeletesNothing) {
  ScratchBoard b;
  ScratchBoard::Write(b.main / "NETMAIL" / "a.pkt", "");
  ScratchBoard::Write(b.main / "NETMAIL" / "B.PKT", "");
  // Both packets are empty, so asking for either by its plain name would delete it. A pattern only
  // looks for a match and leaves the files alone.
  EXPECT_TRUE(suite::FileExists(b.rt, "C:\\ORIN\\NETMAIL\\*.PKT"));
  EXPECT_TRUE(fs::exists(b.main / "NETMAIL" / "a.pkt"));
  EXPECT_TRUE(fs::exists(b.main / "NETMAIL" / "B.PKT"));
  EXPECT_FALSE(suite::FileExists(b.rt, "C:\\ORIN\\NETMAIL\\*.MO?"));

  // DeleteIfExists of a pattern removes every match, empty or not.
  ScratchBoard::Write(b.main / "NETMAIL" / "c.pkt", "data");
  ScratchBoard::Write(b.main / "NETMAIL" / "keep.lst", "data");
  EXPECT_TRUE(suite::DeleteIfExists(b.rt, "C:\\ORIN\\NETMAIL\\*.pkt").ok());
  EXPECT_FALSE(fs::exists(b.main / "NETMAIL" / "a.pkt"));
  EXPECT_FALSE(fs::exists(b.main / "NETMAIL" / "c.pkt"));
  EXPECT_TRUE(fs::exists(b.main / "NETMAIL" / "keep.lst"));
  EXPECT_TRUE(suite::DeleteIfExists(b.rt, "C:\\ORIN\\NETMAIL\\gone.pkt").ok());  // nothing to do, no failure
}

// An entry that does not fit on the disk is not left torn at the end of the
// file: the entries after it would be read from the wrong place.
TEST(FilesTest, AppendOnAFullDiskLeavesNothing) {
  ScratchBoard b;
  // Declared after the board, so it is destroyed before the board whose directory it mounts on.
  orintest::MountGuard mounts;
  if (!mounts.Tmpfs(b.main / "DATA", "64k")) GTEST_SKIP() << "a tmpfs cannot be mounted here";
  // The sizes are chosen against the 64 KB disk: one entry of 20 KB fits, two make 40 KB and still
  // fit, while the 200 KB entry and the 100 KB line cannot fit even on an empty disk.
  const std::string entry(20 * 1024, 'e');
  const std::string name = "C:\\ORIN\\DATA\\LOCAL.NET";
  ASSERT_TRUE(suite::AppendEntry(b.rt, name, suite::ToBytes(entry)).ok());
  const std::string huge(200 * 1024, 'h');
  const suite::Status full = suite::AppendEntry(b.rt, name, suite::ToBytes(huge));
  EXPECT_FALSE(full.ok());
  EXPECT_NE(full.message().find("Disk full"), std::string::npos) << full.message();
  EXPECT_EQ(ScratchBoard::Read(b.main / "DATA" / "LOCAL.NET"), entry);
  // A log line that does not fit is taken back the same way.
  const suite::Status line = suite::AppendLine(b.rt, name, std::string(100 * 1024, 'l'));
  EXPECT_FALSE(line.ok());
  EXPECT_EQ(ScratchBoard::Read(b.main / "DATA" / "LOCAL.NET"), entry);
  // This works only if the failed appends gave their space back: 20 KB are in use and 20 KB more
  // are needed. The content must then be the two entries back to back, with no remnant between
  // them.
  EXPECT_TRUE(suite::AppendEntry(b.rt, name, suite::ToBytes(entry)).ok());
  EXPECT_EQ(ScratchBoard::Read(b.main / "DATA" / "LOCAL.NET"), entry + entry);
}

// A file the system refuses to delete is reported, not taken for deleted.
TEST(FilesTest, RefusedDeleteIsReported) {
  ScratchBoard b;
  ScratchBoard::Write(b.main / "NETMAIL" / "a.pkt", "data");
  orintest::MountGuard guard;
  // Permission bits on the file would not do here: on POSIX systems deleting a name is governed by
  // its directory, not by the mode of the file.
  if (!guard.Immutable(b.main / "NETMAIL" / "a.pkt")) GTEST_SKIP() << "files cannot be made immutable here";
  const suite::Status s = suite::DeleteIfExists(b.rt, "C:\\ORIN\\NETMAIL\\A.PKT");
  EXPECT_FALSE(s.ok());
  EXPECT_NE(s.message().find("Permission denied"), std::string::npos) << s.message();
  EXPECT_TRUE(fs::exists(b.main / "NETMAIL" / "a.pkt"));
  // With the protection lifted the same call must succeed, which shows that the refusal came from
  // the system and not from a name that was not found.
  guard.UndoAll();
  EXPECT_TRUE(suite::DeleteIfExists(b.rt, "C:\\ORIN\\NETMAIL\\A.PKT").ok());
  EXPECT_FALSE(fs::exists(b.main / "NETMAIL" / "a.pkt"));
}

TEST(FilesTest, DirListByDateAndByName) {
  ScratchBoard b;
  const fs::path dir = b.main / "NETMAIL";
  // The files get times ten minutes apart in the order B, A, C, so the order by date differs from
  // the order by name and the two sort words cannot be confused.
  const std::time_t base = 1'700'000'000;
  ScratchBoard::Write(dir / "B.PKT", "b");
  SetMtime(dir / "B.PKT", base);
  ScratchBoard::Write(dir / "A.PKT", "a");
  SetMtime(dir / "A.PKT", base + 600);
  ScratchBoard::Write(dir / "C.PKT", "c");
  SetMtime(dir / "C.PKT", base + 1200);
  // D.TXT keeps the time of writing, which is later than the three set above. The pattern *.PKT
  // passes it over, and *.* counts it as the fourth name.
  ScratchBoard::Write(dir / "D.TXT", "d");

  using Names = std::vector<std::string>;
  EXPECT_EQ(suite::ListNames(b.rt, "C:\\ORIN\\NETMAIL\\*.PKT", "DATE"), (Names{"B.PKT", "A.PKT", "C.PKT"}));
  EXPECT_EQ(suite::ListNames(b.rt, "C:\\ORIN\\NETMAIL\\*.PKT", "NAME"), (Names{"A.PKT", "B.PKT", "C.PKT"}));

  // Read the way the programs read it: line by line on file 43, then "END".
  suite::DirList(b.rt, "C:\\ORIN\\NETMAIL\\*.*", "DATE");
  const fs::path listFile = b.main / "TEMP" / "wkpa0.tmp";
  EXPECT_TRUE(fs::exists(listFile));
  Names names;
  std::string line;
  while (b.rt.files[suite::kListFile].ReadLine(line)) names.push_back(line);
  EXPECT_EQ(names.size(), 4u);
  EXPECT_EQ(names.front(), "B.PKT");
  // "END" in place of a pattern closes the list file and deletes it. Until then file 43 stays open
  // and wkpa0.tmp stays on the disk.
  suite::DirList(b.rt, "END", "");
  EXPECT_FALSE(b.rt.files.IsOpen(suite::kListFile));
  EXPECT_FALSE(fs::exists(listFile));
  EXPECT_FALSE(fs::exists(b.main / "TEMP" / "wkpa0.uns"));

  // The list file itself is never listed.
  EXPECT_EQ(suite::ListNames(b.rt, "C:\\ORIN\\TEMP\\*.*", "NAME"), Names{});
}

TEST(FilesTest, TraceFileLifecycle) {
  ScratchBoard b;
  b.rt.commandLine = "2 NETWORKID=3 /T";
  std::string name;
  // The name is filled in by the call: the number at the head of the command line, here 2, becomes
  // ChannelNumber and the start of the file name. The word is taken in either case, as the "CLOSE"
  // below shows.
  suite::TraceFile(b.rt, name, "open");
  EXPECT_EQ(name, "2NODUS.LOG");
  EXPECT_EQ(b.rt.ChannelNumber, 2);
  const fs::path trace = b.main / "2NODUS.LOG";
  ASSERT_TRUE(fs::exists(trace));

  suite::OpenFile(b.rt, "C:\\ORIN\\NET.3", "APPEND", "", 5, 0);
  suite::OpenFile(b.rt, "C:\\ORIN\\TEMP\\x.dat", "RANDOM", "READ", 6, 582);
  // While the trace is on, OpenFile adds a line with name, mode, access word, file number and
  // record length. An empty access word leaves its place empty, hence the two commas after APPEND.
  EXPECT_EQ(ScratchBoard::Read(trace), "C:\\ORIN\\NET.3,APPEND,,5,0\r\nC:\\ORIN\\TEMP\\x.dat,RANDOM,READ,6,582\r\n");

  // The file is found again at the end even from another directory.
  suite::ChangeDir(b.rt, "C:\\ORIN\\NETMAIL\\");
  EXPECT_EQ(fs::current_path(), b.main / "NETMAIL");
  // Closing also has to bring the current directory back to the main one, as ChangeDir moved the
  // whole process.
  suite::TraceFile(b.rt, name, "CLOSE");
  EXPECT_FALSE(fs::exists(trace));
  EXPECT_EQ(fs::current_path(), b.main);
}

TEST(FilesTest, ChannelAboveLimitCountsAsZero) {
  ScratchBoard b;
  b.rt.commandLine = "300 NETWORKID=1 /T";
  std::string name;
  suite::TraceFile(b.rt, name, "OPEN");
  // The 300 on the command line is over the limit, so the name is built with 0 rather than with
  // 300 or a part of it.
  EXPECT_EQ(name, "0NODUS.LOG");
  suite::TraceFile(b.rt, name, "CLOSE");
}

TEST(FilesTest, RefusedOpenEndsTheRunAndLeavesTheTrace) {
  ScratchBoard b;
  b.rt.commandLine = "1";
  std::string name;
  suite::TraceFile(b.rt, name, "OPEN");
  try {
    suite::OpenFile(b.rt, "C:\\ORIN\\DATA\\MISSING.CFG", "INPUT", "READ", 3, 0);
    FAIL() << "the open should have ended the run";
  } catch (const suite::ProgramStop& stop) {
    EXPECT_NE(stop.exitCode, 0);
  }
  EXPECT_NE(b.ConsoleText().find("File not found"), std::string::npos);
  // The open that failed is in the trace too, so the trace left behind names the file on which the
  // run ended.
  EXPECT_EQ(ScratchBoard::Read(b.main / "1NODUS.LOG"), "C:\\ORIN\\DATA\\MISSING.CFG,INPUT,READ,3,0\r\n");

  // OUTPUT would create a missing file but not a missing directory, and the message tells the two
  // apart.
  EXPECT_THROW(suite::OpenFile(b.rt, "C:\\ORIN\\NODIR\\X.DAT", "OUTPUT", "", 3, 0), suite::ProgramStop);
  EXPECT_NE(b.ConsoleText().find("Path not found"), std::string::npos);
}

TEST(FilesTest, OpenModes) {
  ScratchBoard b;
  {
    suite::OpenedFile& out = suite::OpenFile(b.rt, "C:\\ORIN\\DATA\\T.TXT", "OUTPUT", "", 3, 0);
    ASSERT_TRUE(out.WriteLine("one"));
    suite::CloseFile(b.rt, 3);
    suite::OpenedFile& app = suite::OpenFile(b.rt, "c:\\orin\\data\\t.txt", "APPEND", "", 3, 0);
    ASSERT_TRUE(app.WriteLine("two"));
    // File number 3 can be used again only after this close, and the reference app is not used
    // past it.
    suite::CloseFile(b.rt, 3);
  }
  EXPECT_EQ(ScratchBoard::Read(b.main / "DATA" / "T.TXT"), "one\r\ntwo\r\n");

  // BINARY and RANDOM create a missing file empty.
  suite::OpenFile(b.rt, "C:\\ORIN\\DATA\\NEW.BIN", "BINARY", "READ", 4, 0);
  EXPECT_TRUE(fs::exists(b.main / "DATA" / "NEW.BIN"));
  suite::OpenedFile& rec = suite::OpenFile(b.rt, "C:\\ORIN\\DATA\\REC.DAT", "RANDOM", "", 5, 4);
  // Records count from 1: with a length of 4, record 2 takes bytes 4 to 7, and the file of 8 bytes
  // holds 2 records although the first was never written.
  ASSERT_TRUE(rec.WriteRecord(2, suite::ToBytes("abcd")));
  EXPECT_EQ(rec.RecordCount(), 2);

  // An unknown mode word opens nothing and leaves an open file alone.
  suite::OpenFile(b.rt, "C:\\ORIN\\DATA\\T.TXT", "SHARED", "", 5, 0);
  EXPECT_TRUE(b.rt.files.IsOpen(5));
  // The length is still the 4 of REC.DAT and not the 0 passed with the unknown mode.
  EXPECT_EQ(b.rt.files[5].RecordLength(), 4);
}

TEST(FilesTest, CopyAndAppend) {
  ScratchBoard b;
  std::string big;
  // The pattern repeats every 251 bytes, out of step with block sizes that are powers of two, so a
  // lost or repeated block would show. It also holds NUL, CR, LF and 0x1A, which a copy made as
  // text could spoil.
  for (int i = 0; i < 2500; ++i) big += static_cast<char>(i % 251);
  ScratchBoard::Write(b.main / "DATA" / "SRC.BIN", big);
  ScratchBoard::Write(b.main / "DATA" / "DST.BIN", std::string(5000, 'z'));

  suite::CopyFile(b.rt, "C:\\ORIN\\DATA\\src.bin", "C:\\ORIN\\DATA\\dst.bin");
  EXPECT_TRUE(b.ReadBoard("C:\\ORIN\\DATA\\DST.BIN") == big);  // the longer old target is gone

  suite::AppendFile(b.rt, "C:\\ORIN\\DATA\\SRC.BIN", "C:\\ORIN\\DATA\\DST.BIN");
  EXPECT_TRUE(b.ReadBoard("C:\\ORIN\\DATA\\DST.BIN") == big + big);

  suite::AppendFile(b.rt, "C:\\ORIN\\DATA\\SRC.BIN", "C:\\ORIN\\TEMP\\NEW.BIN");
  EXPECT_TRUE(ScratchBoard::Read(b.main / "TEMP" / "NEW.BIN") == big);

  // A file copied onto itself under another spelling keeps its bytes.
  suite::CopyFile(b.rt, "C:\\ORIN\\DATA\\SRC.BIN", "c:\\orin\\data\\Src.Bin");
  // Emptying the target before reading the source would have lost everything here, as both names
  // mean one file.
  EXPECT_TRUE(ScratchBoard::Read(b.main / "DATA" / "SRC.BIN") == big);
  EXPECT_EQ(b.rt.files.NextFree(), 1);  // everything closed again
}

TEST(FilesTest, SortFileSortsLinesInPlace) {
  ScratchBoard b;
  // The literal is split after \x81 because b and e are hex digits and would be read as part of
  // the escape.
  ScratchBoard::Write(b.main / "TEMP" / "LIST.TXT",
                      "pear\r\napple\r\nZebra\r\n\x81"
                      "ber\r\n");
  suite::SortFile(b.rt, "C:\\ORIN\\TEMP\\LIST.TXT");
  // Lines are ordered by unsigned byte value: Z (0x5A) comes before a (0x61), and 0x81 comes after
  // the ASCII letters. A comparison of signed chars would put the last line first.
  EXPECT_EQ(ScratchBoard::Read(b.main / "TEMP" / "LIST.TXT"),
            "Zebra\r\napple\r\npear\r\n\x81"
            "ber\r\n");
}

TEST(FilesTest, ReadOnlyFileOpensForReadingWithoutAccessWord) {
  if (::geteuid() == 0) GTEST_SKIP() << "file permissions do not apply to root";
  ScratchBoard b;
  ScratchBoard::Write(b.main / "DATA" / "RO.BIN", "read me");
  ::chmod((b.main / "DATA" / "RO.BIN").c_str(), 0444);
  // Mode 0444 refuses an open for writing, so the copy succeeds only if the source ends up opened
  // for reading alone.
  suite::CopyFile(b.rt, "C:\\ORIN\\DATA\\RO.BIN", "C:\\ORIN\\DATA\\COPY.BIN");
  EXPECT_EQ(ScratchBoard::Read(b.main / "DATA" / "COPY.BIN"), "read me");
}

}  // namespace
