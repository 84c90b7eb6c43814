/*
 * Checks how DOS names, patterns and time stamps are carried over to a disk where case matters.
 * Directories are built on a scratch board, DOS spellings go into Resolve or List, and the answers
 * are compared with the names really on the disk. Some tests make a Host of their own and give it
 * its drives first, since a drive it does not know is dropped from the name. The current directory
 * and the time zone belong to the whole process, so the order of steps around them matters.
 */
#include "suite/host.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

#include "suite/scratch_board.h"

namespace {

using suite_test::ScratchBoard;
namespace fs = std::filesystem;

TEST(HostTest, DosWildcards) {
  struct Case {
    const char* pattern;
    const char* name;
    bool match;
  };
  // A pattern must cover the whole name, case aside. A question mark may also stand for nothing
  // before a dot or at the end, so A?.TXT takes A.TXT and *.MO? takes X.MO. An extension of * also
  // takes a name without one, while "*." takes only such names.
  const Case cases[] = {
      {"*.*", "README", true},      {"*.*", "a.b", true},       {"*.PKT", "0000ffff.pkt", true},
      {"*.PKT", "x.pktx", false},   {"*.pkt", "x.PKT", true},   {"?", "a", true},
      {"?", "ab", false},           {"A?.TXT", "A.TXT", true},  {"A?.TXT", "AB.TXT", true},
      {"A?.TXT", "ABC.TXT", false}, {"*.MO?", "X.MO", true},    {"*.MO?", "X.Mo1", true},
      {"*.MO?", "X.MO12", false},   {"*.", "NAME", true},       {"*.", "NAME.X", false},
      {"NAME.*", "name", true},     {"NAME.*", "NAMEX", false}, {"*", "anything.at.all", true},
      {"A*B", "AxxB", true},        {"A*B", "AxxC", false},     {"wkpa*.tmp", "WKPA3.TMP", true},
      {"*.PKT", "", false},
  };
  for (const auto& c : cases) EXPECT_EQ(suite::WildcardMatch(c.pattern, c.name), c.match) << c.pattern << " " << c.name;
  EXPECT_TRUE(suite::HasWildcard("C:\\IN\\*.PKT"));
  EXPECT_FALSE(suite::HasWildcard("C:\\IN\\X.PKT"));
}

TEST(HostTest, DirectoryAndNameParts) {
  EXPECT_EQ(suite::DosDirectoryPart("C:\\IN\\*.PKT"), "C:\\IN\\");
  EXPECT_EQ(suite::DosNamePart("C:\\IN\\*.PKT"), "*.PKT");
  // Without a backslash the colon ends the directory part. The separator stays with that part, so
  // the two parts joined give the name again.
  EXPECT_EQ(suite::DosDirectoryPart("C:X.PKT"), "C:");
  EXPECT_EQ(suite::DosNamePart("C:X.PKT"), "X.PKT");
  EXPECT_EQ(suite::DosDirectoryPart("X.PKT"), "");
}

TEST(HostTest, DrivesAndCase) {
  ScratchBoard b;
  suite::Host host;
  // The lines vary on purpose: a comment, a small and a capital drive letter, and a path with and
  // without a blank before it.
  ScratchBoard::Write(b.main / "drives.cfg",
                      "# board drives\r\nc: " + b.root.string() + "\r\nE:" + (b.main / "NETMAIL").string() + "\r\n");
  host.LoadDrives(b.main);
  const fs::path netmail = b.root / "Fido" / "NetMail";
  fs::create_directories(netmail);
  ScratchBoard::Write(netmail / "Pending.3", "x");

  // Components are matched ignoring case; what does not exist is kept as spelled.
  EXPECT_EQ(host.Resolve("C:\\FIDO\\NETMAIL\\pending.3"), netmail / "Pending.3");
  // Fido and NetMail exist and get their real spelling; from NEW on nothing exists, so the rest
  // stays as given.
  EXPECT_EQ(host.Resolve("C:\\fido\\netmail\\NEW\\File.TXT"), netmail / "NEW" / "File.TXT");
  EXPECT_EQ(host.Resolve("e:\\X.PKT"), b.main / "NETMAIL" / "X.PKT");
  // A drive without a line in drives.cfg is dropped.
  EXPECT_EQ(host.Resolve("D:\\ORIN\\NETMAIL"), fs::path("/ORIN/NETMAIL"));
  // Host paths work as they are; relative names start in the current directory.
  EXPECT_EQ(host.Resolve((b.root / "Fido").string() + "/netmail"), netmail);
  fs::current_path(netmail);
  EXPECT_EQ(host.Resolve("PENDING.3"), fs::path("Pending.3"));
  // The answer stays relative: the two dots are passed through and NETMAIL is then matched in the
  // parent directory.
  EXPECT_EQ(host.Resolve("..\\NETMAIL\\pending.3"), fs::path("../NetMail/Pending.3"));
}

// The directories of a name are looked up once; what the program itself
// makes, renames or deletes through the host's disk is seen at once, a
// change made behind its back after ForgetDirectories.
TEST(HostTest, RemembersDirectoriesUntilTheyChange) {
  ScratchBoard b;
  suite::Host host;
  host.SetDrive('C', b.root);
  suite::Disk& disk = host.disk();
  fs::create_directories(b.root / "Fido" / "NetMail");
  const std::string name = "C:\\FIDO\\NETMAIL\\X.PKT";
  EXPECT_EQ(host.Resolve(name), b.root / "Fido" / "NetMail" / "X.PKT");

  ASSERT_TRUE(disk.Rename(b.root / "Fido", b.root / "Old"));
  EXPECT_EQ(host.Resolve(name), b.root / "FIDO" / "NETMAIL" / "X.PKT");  // gone: kept as spelled
  ASSERT_TRUE(disk.MakeDirectory(b.root / "fido"));
  ASSERT_TRUE(disk.MakeDirectory(b.root / "fido" / "netmail"));
  // The failed lookup just before must not be remembered once the directories have been made
  // through the disk.
  EXPECT_EQ(host.Resolve(name), b.root / "fido" / "netmail" / "X.PKT");
  // A directory spelled exactly as the name is the better match.
  ASSERT_TRUE(disk.MakeDirectory(b.root / "FIDO"));
  // FIDO wins although only fido has a netmail inside: the choice is made part by part, without
  // going back to the other directory.
  EXPECT_EQ(host.Resolve(name), b.root / "FIDO" / "NETMAIL" / "X.PKT");
  ASSERT_TRUE(disk.MakeDirectory(b.root / "FIDO" / "NetMail"));
  EXPECT_EQ(host.Resolve(name), b.root / "FIDO" / "NetMail" / "X.PKT");
  // The name's own last part is looked up every time.
  ScratchBoard::Write(b.root / "FIDO" / "NetMail" / "x.pkt", "x");
  EXPECT_EQ(host.Resolve(name), b.root / "FIDO" / "NetMail" / "x.pkt");

  // This rename goes past the host's disk, so the host has no way to notice it until it is told to
  // forget.
  fs::rename(b.root / "FIDO" / "NetMail", b.root / "FIDO" / "NETMAIL");
  host.ForgetDirectories();
  EXPECT_EQ(host.Resolve(name), b.root / "FIDO" / "NETMAIL" / "x.pkt");
}

TEST(HostTest, DosStampIsLocalDosDateAndTime) {
  const char* old = std::getenv("TZ");
  // The value is copied because setenv may invalidate the pointer from getenv. The pointer is
  // still tested at the end, to tell an unset variable from an empty one.
  const std::string saved = old != nullptr ? old : "";
  ::setenv("TZ", "UTC", 1);
  ::tzset();
  std::tm tm{};
  tm.tm_year = 2024 - 1900;
  tm.tm_mon = 2;
  tm.tm_mday = 5;
  tm.tm_hour = 13;
  tm.tm_min = 45;
  tm.tm_sec = 59;
  const std::time_t t = ::timegm(&tm);
  // The date fills the upper 16 bits, with the year counted from 1980: 2024 gives 44, then month 3
  // and day 5. The lower half holds 13, 45 and the seconds halved, 59 / 2 = 29, which come back as
  // 58.
  const std::int32_t want = static_cast<std::int32_t>(((44u << 9 | 3u << 5 | 5u) << 16) | (13u << 11 | 45u << 5 | 29u));
  EXPECT_EQ(suite::DosStamp(t), want);
  EXPECT_EQ(suite::FromDosStamp(want), t - 1);  // two-second steps
  if (old != nullptr) {
    ::setenv("TZ", saved.c_str(), 1);
  } else {
    ::unsetenv("TZ");
  }
  ::tzset();
}

TEST(HostTest, ListGivesFilesWithSizeAndStamp) {
  ScratchBoard b;
  ScratchBoard::Write(b.main / "NETMAIL" / "b.pkt", "12345");
  ScratchBoard::Write(b.main / "NETMAIL" / "A.PKT", "");
  // The directory fits the pattern but must not be listed, so two entries remain. The empty A.PKT
  // is listed and not deleted.
  fs::create_directories(b.main / "NETMAIL" / "dir.pkt");
  const auto list = b.rt.host.List("C:\\orin\\netmail\\*.PKT");
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0].name, "A.PKT");
  EXPECT_EQ(list[1].name, "b.pkt");
  EXPECT_EQ(list[1].size, 5);
  EXPECT_GT(list[1].stamp, 0);
  EXPECT_TRUE(b.rt.host.List("C:\\ORIN\\NOSUCH\\*.*").empty());
}

}  // namespace
