/*
 * Runs the command runner against shell scripts that stand in for DOS archivers, on a temporary
 * board whose drive C: is a scratch directory. Most tests first write an archivers.cfg that ties a
 * DOS command text to a script, then run that command and read back the file its output was sent
 * to. What the script printed shows which arguments and directory it got, and the files left on
 * disk show what it was able to do. The text and table tests need no board, and one test hands a
 * child straight to Spawn without any configuration.
 */
#include "suite/runner.h"

#include <gtest/gtest.h>
#include <linux/landlock.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <chrono>

#include "suite/files.h"
#include "suite/scratch_board.h"

namespace {

using suite_test::ScratchBoard;
namespace fs = std::filesystem;

// A stand-in program: a script that records its arguments and working
// directory in its output and then runs `body`.
fs::path FakeProgram(const fs::path& dir, const std::string& name, const std::string& body = "") {
  const fs::path path = dir / name;
  // Each argument gets a line of its own, so a search for "arg:one\n" also proves where the
  // argument ends. The execute permission set below is needed because the script is started by its
  // path.
  ScratchBoard::Write(path,
                      "#!/bin/sh\nfor a in \"$@\"; do echo \"arg:$a\"; done\necho \"cwd:$(pwd)\"\n" + body + "\n");
  ::chmod(path.c_str(), 0755);
  return path;
}

// With a null attribute, size 0 and the version flag, the call creates no ruleset and returns the
// ABI version, 1 or higher. A kernel that lacks Landlock or has it switched off returns -1.
bool KernelHasLandlock() {
  return ::syscall(SYS_landlock_create_ruleset, nullptr, 0, LANDLOCK_CREATE_RULESET_VERSION) >= 1;
}

// The command's own trailing blank separates it from the first argument; further arguments are
// joined with one blank. An empty output name adds no " > ", so the last case comes back
// unchanged, trailing blank included.
TEST(RunnerTest, CommandText) {
  EXPECT_EQ(suite::CommandText({"PKUNZIP -O ", {"00000027.MO1"}, "C:\\TEMP\\NODUS1.UNA"}),
            "PKUNZIP -O 00000027.MO1 > C:\\TEMP\\NODUS1.UNA");
  EXPECT_EQ(suite::CommandText({"ARJ M ", {"C:\\E\\00000027.MO1", "C:\\N\\0000FFFF.PKT"}, "NUL"}),
            "ARJ M C:\\E\\00000027.MO1 C:\\N\\0000FFFF.PKT > NUL");
  EXPECT_EQ(suite::CommandText({"KTX 1 /N -ZS ", {}, ""}), "KTX 1 /N -ZS ");
}

TEST(RunnerTest, ArchiverTableAndOverrides) {
  suite::ArchiverTable table = suite::ArchiverTable::Defaults();
  const suite::HostCommand* unzip = table.Find("PKUNZIP -O ");
  ASSERT_NE(unzip, nullptr);
  EXPECT_EQ(unzip->kind, suite::ChildKind::kUnpack);
  EXPECT_EQ(unzip->argv[0], "unzip");
  ASSERT_NE(table.Find("pkzip  -m"), nullptr);
  EXPECT_EQ(table.Find("PKZIP -M ")->kind, suite::ChildKind::kPack);
  // An empty argv marks a command the table knows but has no host program for. An unknown command,
  // such as COPY below, gives a null pointer instead.
  EXPECT_TRUE(table.Find("ZOO aM ")->argv.empty());
  EXPECT_TRUE(table.Find("LHA M /M ")->argv.empty());
  EXPECT_EQ(table.Find("COPY "), nullptr);

  // An override replaces the argv but leaves a known command its kind, so PKUNZIP stays kUnpack.
  // "-" empties the argv, a new key such as KTX 1 is added as kProgram, and the line without "="
  // does not stop the others from applying.
  table.Apply(
      "# site archivers\r\nPKUNZIP -O = /opt/bin/unzip -o -j\r\nARJ M = -\r\nzoo eo = unzoo -x\r\n"
      "KTX 1 = /opt/ktx\r\nnonsense line\r\n");
  EXPECT_EQ(table.Find("PKUNZIP -O ")->argv, (std::vector<std::string>{"/opt/bin/unzip", "-o", "-j"}));
  EXPECT_EQ(table.Find("PKUNZIP -O ")->kind, suite::ChildKind::kUnpack);
  EXPECT_TRUE(table.Find("ARJ M ")->argv.empty());
  EXPECT_EQ(table.Find("ZOO eO ")->argv[0], "unzoo");
  EXPECT_EQ(table.Find("KTX 1 ")->kind, suite::ChildKind::kProgram);
}

TEST(RunnerTest, OtherProgramsByTheirFirstWord) {
  ScratchBoard b;
  // Without a table entry the first word loses its .EXE and turns to small letters, while the
  // other words keep their case.
  const suite::HostCommand ktx = suite::HostCommandFor(b.rt, "KTX.EXE 1 /N -ZS ");
  EXPECT_EQ(ktx.kind, suite::ChildKind::kProgram);
  EXPECT_EQ(ktx.argv, (std::vector<std::string>{"ktx", "1", "/N", "-ZS"}));

  ScratchBoard::Write(b.main / "ARCHIVERS.CFG", "PKZIP -M = zip -m\n");
  EXPECT_EQ(suite::HostCommandFor(b.rt, "PKZIP -M ").argv, (std::vector<std::string>{"zip", "-m"}));
}

TEST(RunnerTest, RunsWithoutShellAndCapturesOutput) {
  ScratchBoard b;
  // This 4 returns at the front of the trace file's name, 4NODUS.LOG, so it is set before the
  // trace is opened.
  b.rt.commandLine = "4";
  std::string trace;
  suite::TraceFile(b.rt, trace, "OPEN");
  const fs::path fake = FakeProgram(b.root, "fake", "echo oops >&2");
  ScratchBoard::Write(b.main / "archivers.cfg", "FAKE -X = " + fake.string() + " -x\n");
  // On disk the name is -rf, but the command asks for -RF: the argument has to arrive in the
  // spelling found on disk.
  ScratchBoard::Write(b.main / "NETMAIL" / "-rf", "x");

  b.rt.console.MoveTo(15, 7);
  const suite::Command cmd{
      "FAKE -X ", {"C:\\ORIN\\NETMAIL\\-RF", "a;touch pwned", "$(touch pwned2)", "@C:\\ORIN\\NETMAIL\\LIST"},
      "C:\\ORIN\\TEMP\\OUT.TXT"};
  EXPECT_TRUE(suite::RunCommand(b.rt, cmd));
  // The captured output must leave the console cursor on the row set before the run.
  EXPECT_EQ(b.rt.console.Row(), 15);

  const std::string out = ScratchBoard::Read(b.main / "TEMP" / "OUT.TXT");
  EXPECT_NE(out.find("arg:-x\n"), std::string::npos);
  // File names arrive as absolute host paths, so none reads as a switch.
  EXPECT_NE(out.find("arg:" + (b.main / "NETMAIL" / "-rf").string() + "\n"), std::string::npos);
  EXPECT_NE(out.find("arg:" + (b.main / "a;touch pwned").string() + "\n"), std::string::npos);
  // A list file keeps its "@" before its host path.
  EXPECT_NE(out.find("arg:@" + (b.main / "NETMAIL" / "LIST").string() + "\n"), std::string::npos) << out;
  EXPECT_NE(out.find("oops"), std::string::npos);  // standard error is captured too
  // A shell would have split at ";" or expanded "$( )" and run touch in the current directory,
  // which the board sets to C:\ORIN.
  EXPECT_FALSE(fs::exists(b.main / "pwned"));
  EXPECT_FALSE(fs::exists(b.main / "pwned2"));

  // Read before the trace is closed, so the command's line must already have reached the file.
  const std::string traced = ScratchBoard::Read(b.main / "4NODUS.LOG");
  EXPECT_NE(traced.find(suite::CommandText(cmd) + "\r\n"), std::string::npos);
  suite::TraceFile(b.rt, trace, "CLOSE");
}

TEST(RunnerTest, StandardErrorApartFromOutput) {
  ScratchBoard b;
  const fs::path fake = FakeProgram(b.root, "fake", "echo oops >&2");
  suite::ChildProgram child;
  child.program = fake.string();
  // The first entry is only the program's name; the script's "$@" starts at "one".
  child.argv = {"fake", "one"};
  child.output = suite::ChildStream::File(b.root / "out.txt");
  child.error = suite::ChildStream::File(b.root / "err.txt");
  const suite::CommandEnd end = suite::Spawn(child);
  EXPECT_TRUE(end.ran);
  EXPECT_EQ(end.exitCode, 0);
  const std::string out = ScratchBoard::Read(b.root / "out.txt");
  EXPECT_NE(out.find("arg:one\n"), std::string::npos) << out;
  EXPECT_EQ(out.find("oops"), std::string::npos) << out;
  EXPECT_EQ(ScratchBoard::Read(b.root / "err.txt"), "oops\n");
}

// A failed start returns false, yet the output file is still made and holds the message DOS would
// give, ending in CR LF.
TEST(RunnerTest, MissingProgramAndNul) {
  ScratchBoard b;
  EXPECT_FALSE(suite::RunCommand(b.rt, {"NOSUCHPROGRAM /X ", {"FILE"}, "C:\\ORIN\\TEMP\\CAP.TXT"}));
  EXPECT_EQ(ScratchBoard::Read(b.main / "TEMP" / "CAP.TXT"), "Bad command or file name\r\n");

  // A command without a host archiver fails the same way.
  EXPECT_FALSE(suite::RunCommand(b.rt, {"ZOO aM ", {"B.MO1", "P.PKT"}, "C:\\ORIN\\TEMP\\CAP2.TXT"}));
  EXPECT_EQ(ScratchBoard::Read(b.main / "TEMP" / "CAP2.TXT"), "Bad command or file name\r\n");

  const fs::path fake = FakeProgram(b.root, "talker");
  ScratchBoard::Write(b.main / "archivers.cfg", "TALK = " + fake.string() + "\n");
  EXPECT_TRUE(suite::RunCommand(b.rt, {"TALK ", {}, "NUL"}));
  // Output to NUL is thrown away. Both spellings are checked because the host's file names may
  // differ by case alone.
  EXPECT_FALSE(fs::exists(b.main / "NUL"));
  EXPECT_FALSE(fs::exists(b.main / "nul"));
}

// The output file has to be opened before the program starts, since a program run without it would
// already have done its work. The second run, into a directory that exists, proves that the script
// does leave its mark.
TEST(RunnerTest, CommandWhoseOutputFileCannotBeMadeIsNotRun) {
  ScratchBoard b;
  const fs::path fake = FakeProgram(b.root, "toucher", "touch '" + (b.root / "ran").string() + "'");
  ScratchBoard::Write(b.main / "archivers.cfg", "TOUCH = " + fake.string() + "\n");
  EXPECT_FALSE(suite::RunCommand(b.rt, {"TOUCH ", {}, "C:\\ORIN\\NODIR\\CAP.TXT"}));
  EXPECT_FALSE(fs::exists(b.root / "ran"));
  EXPECT_TRUE(suite::RunCommand(b.rt, {"TOUCH ", {}, "C:\\ORIN\\TEMP\\CAP.TXT"}));
  EXPECT_TRUE(fs::exists(b.root / "ran"));
}

TEST(RunnerTest, SpinningArchiverIsStopped) {
  ScratchBoard b;
  const fs::path spinner = FakeProgram(b.root, "spinner", "while :; do :; done");
  ScratchBoard::Write(b.main / "archivers.cfg", "time limit = 1\nARJ M = " + spinner.string() + "\n");
  const auto started = std::chrono::steady_clock::now();
  // A stopped program still counts as run, so the result is true and only the note in the captured
  // output tells of the stop. Ten seconds leave ample room over the limit of one.
  EXPECT_TRUE(suite::RunCommand(b.rt, {"ARJ M ", {"B.MO1", "P.PKT"}, "C:\\ORIN\\TEMP\\CAP.TXT"}));
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10));
  const std::string out = ScratchBoard::Read(b.main / "TEMP" / "CAP.TXT");
  EXPECT_NE(out.find("stopped: time limit of 1 seconds exceeded"), std::string::npos) << out;
}

TEST(RunnerTest, UnpackerStaysInsideItsDirectory) {
  ScratchBoard b;
  // The stand-in "unpacker" tries what a hostile archive could make an
  // archiver do: climb out, write an absolute path, leave links and folders.
  const fs::path outside = b.main / "outside.txt";
  const std::string body =
      "echo one > one.pkt\n"
      "mkdir -p sub/deeper && echo two > sub/deeper/TWO.PKT\n"
      "ln -s " +
      (b.main / "DATA" / "secret").string() +
      " link.pkt\n"
      "echo up > ../../../outside.txt\n"
      "echo abs > " +
      (b.root / "abs.txt").string() +
      "\n"
      "echo \"tmp:$TMPDIR\"\n";
  const fs::path fake = FakeProgram(b.root, "unpacker", body);
  ScratchBoard::Write(b.main / "archivers.cfg", "PKUNZIP -O = " + fake.string() + "\n");
  ScratchBoard::Write(b.main / "DATA" / "secret", "secret");
  ScratchBoard::Write(b.main / "NETMAIL" / "BUNDLE.MO1", "PK");
  ScratchBoard::Write(b.main / "NETMAIL" / "two.pkt", "old");
  ScratchBoard::Write(b.main / "NETMAIL" / ".unpack0-broken" / "out" / "half.pkt", "left by a run that broke off");
  ScratchBoard::Write(b.main / "NETMAIL" / ".unpack7-busy" / "out" / "x.pkt", "another line at work");
  // Members are delivered into the current directory, and the relative name bundle.mo1 is looked
  // up there too, in any case.
  fs::current_path(b.main / "NETMAIL");

  const suite::CommandEnd end = suite::RunChild(b.rt, {"PKUNZIP -O ", {"bundle.mo1"}, "C:\\ORIN\\TEMP\\CAP.TXT"});
  EXPECT_TRUE(end.ran);
  const std::string out = ScratchBoard::Read(b.main / "TEMP" / "CAP.TXT");
  // The archive comes by a fixed name, in a fresh directory below this one.
  EXPECT_NE(out.find("arg:../ARCHIVE.IN\n"), std::string::npos) << out;
  EXPECT_NE(out.find("cwd:" + (b.main / "NETMAIL").string() + "/.unpack0-"), std::string::npos) << out;

  EXPECT_EQ(ScratchBoard::Read(b.main / "NETMAIL" / "one.pkt"), "one\n");
  // A waiting file is never replaced, in any case: the member gets a fresh name.
  EXPECT_EQ(ScratchBoard::Read(b.main / "NETMAIL" / "two.pkt"), "old");
  EXPECT_FALSE(fs::exists(b.main / "NETMAIL" / "TWO.PKT"));
  EXPECT_EQ(ScratchBoard::Read(b.main / "NETMAIL" / "TWO_1.PKT"), "two\n");
  const auto two = std::find_if(end.members.begin(), end.members.end(),
                                [](const suite::UnpackedMember& m) { return m.member == "TWO.PKT"; });
  // Stops the test here if the member is missing, because the iterator is dereferenced next.
  ASSERT_NE(two, end.members.end());
  EXPECT_EQ(two->fate, suite::UnpackedMember::Fate::kRenamed);
  EXPECT_EQ(two->name, "TWO_1.PKT");
  // symlink_status looks at the link itself; a plain exists would follow it to DATA/secret.
  EXPECT_FALSE(fs::exists(fs::symlink_status(b.main / "NETMAIL" / "link.pkt")));
  // Folders are flattened: sub/deeper/TWO.PKT was delivered by its last name alone.
  EXPECT_FALSE(fs::exists(b.main / "NETMAIL" / "sub"));
  EXPECT_EQ(ScratchBoard::Read(b.main / "NETMAIL" / "BUNDLE.MO1"), "PK");
  for (const auto& e : fs::directory_iterator(b.main / "NETMAIL")) {
    if (e.path().filename() == ".unpack7-busy") continue;  // another line's
    EXPECT_EQ(e.path().filename().string().find(".unpack"), std::string::npos) << "work directory left behind";
  }
  EXPECT_TRUE(fs::exists(b.main / "NETMAIL" / ".unpack7-busy" / "out" / "x.pkt"));
  EXPECT_FALSE(fs::exists(b.main / "NETMAIL" / "half.pkt"));

  // The skip leaves the test at once, so it stands after the checks that hold on any kernel. Only
  // the two refused writes below depend on Landlock.
  if (!KernelHasLandlock()) GTEST_SKIP() << "kernel without Landlock: writes outside cannot be refused";
  EXPECT_FALSE(fs::exists(outside));
  EXPECT_FALSE(fs::exists(b.root / "abs.txt"));
}

}  // namespace
