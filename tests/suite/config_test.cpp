// The board's configuration records and the system start-up: network
// selection, the network list, the NET file's network directory, and the
// start-up's failures, on boards made by the board maker.
#include "suite/config.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "suite/files.h"
#include "suite/runtime.h"
#include "suite/text.h"
#include "support/board.h"

namespace fs = std::filesystem;

namespace {

// ------------------------------------------------------------------ records

TEST(ConfigRecords, MainConfigFieldsSitAtTheirOffsets) {
  // Each setter is checked twice: by the bytes it leaves at a fixed offset in the encoded record,
  // then by the getter after a decode. The offsets are the file layout, so moving one breaks
  // reading existing main.cfg files even if the round trip still passes.
  suite::MainConfig c;
  c.SetSystemName("Board");
  c.SetSysopName("Sam");
  // Four different bytes, so a field cut to 16 bits would come back as 0x0304 and fail.
  c.SetValue80(0x01020304);
  c.SetOffHookMethod(2);
  c.SetSerialSetup(-3);
  c.SetBoardLines(16);
  c.SetWindow("02:00", "04:30");
  c.SetDialValue(7);
  c.SetDialText("9,");
  c.SetText302("X");
  const suite::Bytes b = c.Encode();
  // The loads below reach up to offset 303, so a wrong size has to end the test here.
  ASSERT_EQ(b.size(), 362u);
  // One byte more than the text is read, to show that text fields are padded with blanks.
  EXPECT_EQ(suite::LoadText(b, 0, 6), "Board ");
  EXPECT_EQ(suite::LoadText(b, 40, 4), "Sam ");
  EXPECT_EQ(suite::LoadI32(b, 80), 0x01020304);
  EXPECT_EQ(suite::LoadI16(b, 108), 2);
  EXPECT_EQ(suite::LoadI16(b, 201), -3);
  EXPECT_EQ(suite::LoadI16(b, 210), 16);
  // The two times are five bytes each with nothing between them: the start at 212, the end at 217.
  EXPECT_EQ(suite::LoadText(b, 212, 10), "02:0004:30");
  EXPECT_EQ(suite::LoadI16(b, 222), 7);
  EXPECT_EQ(suite::LoadText(b, 226, 3), "9, ");
  EXPECT_EQ(suite::LoadText(b, 302, 2), "X ");

  // The getters drop the padding blanks again, so "Board " in the record reads as "Board".
  const suite::MainConfig back = suite::MainConfig::Decode(b);
  EXPECT_EQ(back.SystemName(), "Board");
  EXPECT_EQ(back.SysopName(), "Sam");
  EXPECT_EQ(back.OffHookMethod(), 2);
  EXPECT_EQ(back.BoardLines(), 16);
  EXPECT_EQ(back.WindowEnd(), "04:30");

  // A short record keeps zero bytes where the file ends.
  const suite::MainConfig shortOne = suite::MainConfig::Decode(suite::ToBytes("Tiny"));
  EXPECT_EQ(shortOne.raw.size(), 362u);
  // The name field is 40 bytes wide: 4 from the file and 36 zeros. Trimming takes blanks only, so
  // the zeros stay in the returned name.
  EXPECT_EQ(shortOne.SystemName(), std::string("Tiny") + std::string(36, '\0'));
  EXPECT_EQ(shortOne.OffHookMethod(), 0);
}

TEST(ConfigRecords, ChannelAndStatisticsRecords) {
  suite::ChannelRecord r;
  r.SetInitString("ATZ{");
  // 57600 is above 32767, so it fits only because the speed is a 32-bit field.
  r.SetLockedSpeed(57600);
  r.SetLineState(2);
  r.SetPortNumber(9);
  r.SetSecondSerialValue(5);
  const suite::Bytes b = r.Encode();
  ASSERT_EQ(b.size(), 64u);
  EXPECT_EQ(suite::LoadText(b, 0, 5), "ATZ{ ");
  EXPECT_EQ(suite::LoadI32(b, 40), 57600);
  EXPECT_EQ(suite::LoadI16(b, 46), 2);
  EXPECT_EQ(suite::LoadI16(b, 48), 9);
  EXPECT_EQ(suite::LoadI16(b, 52), 5);
  const suite::ChannelRecord back = suite::ChannelRecord::Decode(b);
  EXPECT_EQ(back.InitString(), "ATZ{");
  EXPECT_EQ(back.LockedSpeed(), 57600);
  EXPECT_EQ(back.PortNumber(), 9);

  suite::BoardStatistics s;
  // Counter i lies at offset 8 + 4 * i, so counter 0 is read at 8 and counter 3 at 20 below.
  for (int i = 0; i < 4; ++i) s.SetCounter(i, 1000 + i);
  const suite::Bytes sb = s.Encode();
  ASSERT_EQ(sb.size(), 76u);
  EXPECT_EQ(suite::LoadI32(sb, 8), 1000);
  EXPECT_EQ(suite::LoadI32(sb, 20), 1003);
  EXPECT_EQ(suite::BoardStatistics::Decode(sb).Counter(2), 1002);
}

TEST(ConfigRecords, SystemPathsRoundTripAndTrim) {
  suite::SystemPaths p;
  // Stored with a closing backslash and expected back without it. The second path has none and
  // must come through unchanged.
  p.dirs[suite::SystemPaths::kMain] = "C:\\ORIN\\";
  p.dirs[suite::SystemPaths::kMessage] = "C:\\ORIN\\MSGS";
  const suite::SystemPaths back = suite::SystemPaths::Decode(p.Encode());
  EXPECT_EQ(back.Main(), "C:\\ORIN");
  EXPECT_EQ(back.Message(), "C:\\ORIN\\MSGS");
  EXPECT_EQ(back.Data(), "");
}

TEST(ConfigCommandLine, ChannelAndNetworkWords) {
  struct Case {
    const char* line;
    int channel;
    int network;
  };
  // Channels run to 256, and a number above that counts as 0. A missing NETWORKID gives network 1,
  // but one with no number after it gives 0; blanks before the number are skipped. The two
  // functions read the same line independently, so a refused channel does not affect the network.
  const Case cases[] = {
      {"", 0, 1},
      {"3 NETWORKID=2 /T", 3, 2},
      {"3 networkid=4 /T", 3, 4},
      {"NETWORKID=2 /U", 0, 2},
      {"256 NetworkId=7", 256, 7},
      {"257 NETWORKID=2", 0, 2},
      {"1 NETWORKID=garbage /T", 1, 0},
      {"1 NETWORKID= 3", 1, 3},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(suite::ChannelFromCommandLine(c.line), c.channel) << c.line;
    EXPECT_EQ(suite::NetworkFromCommandLine(c.line), c.network) << c.line;
  }
}

// ------------------------------------------------------------------ start-up

// Runs the system start-up in a board's directory, as the programs do, and
// keeps what it printed.
class StartUp : public ::testing::Test {
 protected:
  // The current directory belongs to the whole process, and some tests change it again after Run,
  // so it is put back after each test even when an assertion ends the test early.
  void SetUp() override { cwd_ = fs::current_path(); }
  void TearDown() override { fs::current_path(cwd_); }

  // The stop's exit code, or 0 when the start-up ran through.
  int Run(const orintest::Board& board, suite::Runtime& rt, const std::string& commandLine) {
    // The start-up finds its files from the current directory, so this has to come before the
    // call.
    fs::current_path(board.dir());
    rt.commandLine = commandLine;
    std::FILE* out = std::tmpfile();
    rt.console.Setup(false, false, out);
    int code = 0;
    try {
      suite::SystemStartUp(rt);
    } catch (const suite::ProgramStop& stop) {
      code = stop.exitCode;
    }
    // The same stream was just written to, so it must be flushed and repositioned before it may be
    // read.
    std::fflush(out);
    std::rewind(out);
    char buf[4096];
    output.clear();
    // Reads blocks until one comes back empty, so output longer than the buffer is kept whole.
    for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, out)) > 0;) output.append(buf, n);
    std::fclose(out);
    // A stop can leave the start-up's files open, so they are closed here; the other values in rt
    // stay for the test to look at.
    rt.files.CloseAll();
    fs::current_path(cwd_);
    return code;
  }

  // The console text of the latest Run only; each call clears it first.
  std::string output;

 private:
  fs::path cwd_;
};

// Three networks are listed, but the third has no NET file, so a number can be in the list and
// still not be selectable.
constexpr const char* kTwoNetworks = R"(
[[network]]
number = 1
type = 1
name = "HearthLink"
systemid = "100"

[[network]]
number = 2
name = "FidoNet"
systemid = "1:105/42"
netdir = "netmail"

[[network]]
number = 3
name = "NoNetFile"
)";

TEST_F(StartUp, NetworkSelectionFallsBackToTheFirstNetFile) {
  orintest::Board withNet1(kTwoNetworks);
  ASSERT_TRUE(withNet1.made()) << withNet1.mkboardRun().err;
  // The same networks without net.1: the first existing NET file is NET.2.
  orintest::Board withoutNet1(kTwoNetworks);
  ASSERT_TRUE(withoutNet1.made()) << withoutNet1.mkboardRun().err;
  withoutNet1.Remove("data/NET.1");

  struct Case {
    const orintest::Board* board;
    const char* line;
    int network;
  };
  // The requested number stands only if its NET file exists; otherwise the lowest number that has
  // one is taken. With NET.1 removed, the default of 1 finds no file and the selection moves on to
  // 2.
  const Case cases[] = {
      {&withNet1, "0 /T", 1},                    // no NETWORKID
      {&withNet1, "0 networkid=2 /T", 2},        // the key in any case
      {&withNet1, "0 NETWORKID=3 /T", 1},        // no NET.3: NET.1 is the first there is
      {&withNet1, "0 NETWORKID=9 /T", 1},        // beyond the list
      {&withNet1, "0 NETWORKID=garbage /T", 1},  // no number: 0, no NET.0
      {&withoutNet1, "0 /T", 2},
      {&withoutNet1, "0 NETWORKID=3 /T", 2},
  };
  for (const Case& c : cases) {
    // A fresh runtime for each case, so that the network chosen by one case cannot carry over to
    // the next.
    suite::Runtime rt;
    ASSERT_EQ(Run(*c.board, rt, c.line), 0) << c.line << "\n" << output;
    EXPECT_EQ(rt.NetworkNumber, c.network) << c.line;
  }
}

TEST_F(StartUp, NetworkListTakesLinesWithTwoCommas) {
  orintest::Board board(R"(
[[file]]
path = "data/networks.lst"
lines = ["1,4,NotNative", "2,4,FidoNet", "7,4,Seventh", "9,4", "no commas at all", "3,2,Fido, Net, Long Name Here"]

[[file]]
path = "data/NET.2"
lines = ["systemid=1:105/42", "netdir=C:\\NETMAIL"]

[[file]]
path = "data/net.7"
lines = ["a first line without its key"]
)");
  ASSERT_TRUE(board.made()) << board.mkboardRun().err;
  suite::Runtime rt;
  ASSERT_EQ(Run(board, rt, "0 NETWORKID=2 /T"), 0) << output;

  // The count is the highest number listed, not the number of lines: four lines qualify, and 7 is
  // the largest of their numbers. The table has one entry more, so that a network's number is also
  // its index.
  ASSERT_EQ(rt.networkCount, 7);  // "9,4" has no second comma and does not count
  ASSERT_EQ(rt.networks.size(), 8u);
  // Network 1 is the native network whatever its line says: "1,4,NotNative" changes neither its
  // name nor its type.
  EXPECT_EQ(rt.Network(1).NetName, "HearthLink");
  EXPECT_EQ(rt.Network(1).NetType, suite::kNativeNetwork);
  EXPECT_EQ(rt.Network(2).NetName, "FidoNet");
  EXPECT_EQ(rt.Network(2).NetType, suite::kFidoNetwork);
  EXPECT_EQ(rt.Network(2).SystemId, "1:105/42");
  // Only the first two commas separate fields; later ones belong to the name. "Fido, Net, Long
  // Name Here" is then cut after 12 characters, which ends it at the L.
  EXPECT_EQ(rt.Network(3).NetName, "Fido, Net, L");  // a name field of 12
  EXPECT_EQ(rt.Network(3).NetType, 2);
  // Numbers skipped by the list still have entries, left blank, so every number up to the count
  // can be looked up.
  for (int n = 4; n <= 6; ++n) {
    EXPECT_EQ(rt.Network(n).NetName, "") << n;
    EXPECT_EQ(rt.Network(n).NetType, 0) << n;
    EXPECT_EQ(rt.Network(n).SystemId, "") << n;
  }
  EXPECT_EQ(rt.Network(7).NetName, "Seventh");
  // With no systemid key in the NET file, the whole first line is taken as the system id.
  EXPECT_EQ(rt.Network(7).SystemId, "a first line without its key");
  EXPECT_EQ(rt.paths.Network(), "C:\\NETMAIL");
  EXPECT_NE(output.find("Loading Network Configuration"), std::string::npos);
}

TEST_F(StartUp, NetworkDirectoryComesFromTheNetFile) {
  struct Case {
    const char* name;
    std::string net2;
    std::string dir;
  };
  // The key must match whole, up to its equals sign, though in any case, and a closing backslash
  // is dropped from the value. With no netdir line the directory becomes the entire first line,
  // key included: "systemid=1:105/42".
  const Case cases[] = {
      {"netdir line in any case", "systemid=1:105/42\r\nNetDir=C:\\FIDO\\IN\\\r\narchive=ZIP\r\n", "C:\\FIDO\\IN"},
      {"no netdir line: the first line", "systemid=1:105/42\r\narchive=ZIP\r\n", "systemid=1:105/42"},
      {"line feeds only", "systemid=1:105/42\nnetdir=/srv/fido/in\narchive=ZIP\n", "/srv/fido/in"},
      {"netdir2 is another key", "systemid=1:1/1\r\nnetdir2=C:\\ECHO\r\nnetdir=C:\\NET\r\n", "C:\\NET"},
  };
  for (const Case& c : cases) {
    orintest::Board board(R"(
[[network]]
number = 2
name = "FidoNet"
)");
    ASSERT_TRUE(board.made()) << board.mkboardRun().err;
    // Written over the NET file after the board is made, so the line ends under test reach the
    // start-up exactly as spelled in the case.
    board.Write("data/NET.2", c.net2);
    suite::Runtime rt;
    ASSERT_EQ(Run(board, rt, "0 NETWORKID=2 /T"), 0) << c.name << "\n" << output;
    EXPECT_EQ(rt.NetworkNumber, 2) << c.name;
    EXPECT_EQ(rt.paths.Network(), c.dir) << c.name;
  }
}

TEST_F(StartUp, ShortOrMissingMainConfigReadsAsZeroBytes) {
  orintest::Board board(R"(
[system]
name = "Full Name"
off_hook = 1
[[file]]
path = "main.cfg"
text = "Tiny"
)");
  ASSERT_TRUE(board.made()) << board.mkboardRun().err;
  {
    suite::Runtime rt;
    ASSERT_EQ(Run(board, rt, "0 /T"), 0) << output;
    // Only four characters are compared because the rest of the field is zero bytes, which RTrim
    // would not remove.
    EXPECT_EQ(suite::RTrim(rt.mainConfig.SystemName().substr(0, 4)), "Tiny");
    // The description's off_hook = 1 is lost with the replaced file: four bytes do not reach
    // offset 108, so the field reads as zero.
    EXPECT_EQ(rt.mainConfig.OffHookMethod(), 0);
    EXPECT_EQ(rt.paths.Data(), "C:\\data");  // syspaths.cfg was read all the same
  }
  board.Remove("main.cfg");
  {
    suite::Runtime rt;
    ASSERT_EQ(Run(board, rt, "0 /T"), 0) << output;
    EXPECT_EQ(rt.mainConfig.raw, suite::Bytes(362));
    EXPECT_TRUE(fs::exists(board.dir() / "main.cfg"));  // made empty by its open
    EXPECT_EQ(fs::file_size(board.dir() / "main.cfg"), 0u);
  }
}

TEST_F(StartUp, OddCaseNamesAndDrivePaths) {
  // The board's files spelled in other cases, and directories named on a
  // second drive through drives.cfg.
  orintest::Board board(R"(
[paths]
data = "d:\\Data"
network = "D:\\NetMail"
[drives]
D = "store"
[[network]]
number = 2
name = "FidoNet"
systemid = "1:105/42"
netdir = "d:\\netmail"
)");
  ASSERT_TRUE(board.made()) << board.mkboardRun().err;
  ASSERT_TRUE(fs::is_directory(board.dir() / "store" / "Data"));
  // Renamed only after the board maker has finished, so the names on disk differ in case from
  // those the start-up asks for.
  fs::rename(board.dir() / "store" / "Data" / "networks.lst", board.dir() / "store" / "Data" / "NETWORKS.LST");
  fs::rename(board.dir() / "store" / "Data" / "NET.2", board.dir() / "store" / "Data" / "Net.2");
  fs::rename(board.dir() / "syspaths.cfg", board.dir() / "SysPaths.CFG");

  suite::Runtime rt;
  ASSERT_EQ(Run(board, rt, "0 NETWORKID=2 /T"), 0) << output;
  EXPECT_EQ(rt.NetworkNumber, 2);
  EXPECT_EQ(rt.Network(2).NetName, "FidoNet");
  EXPECT_EQ(rt.Network(2).SystemId, "1:105/42");
  EXPECT_EQ(rt.paths.Network(), "d:\\netmail");
  // The path keeps the spelling of the NET file, "d:\netmail"; resolving it maps drive D to the
  // store directory and finds the existing NetMail despite the case.
  EXPECT_EQ(rt.host.Resolve(rt.paths.Network()), board.dir() / "store" / "NetMail");
}

TEST_F(StartUp, EmptySyspathsIsDeletedAndFatal) {
  orintest::Board board(R"(
[[file]]
path = "syspaths.cfg"
text = ""
)");
  ASSERT_TRUE(board.made()) << board.mkboardRun().err;
  suite::Runtime rt;
  // This stop ends with code 1, while a missing file, as in the next test, ends with 2.
  EXPECT_EQ(Run(board, rt, "0 /T"), 1);
  EXPECT_NE(output.find("    *** Fatal Error - Not being run from main ORIN directory ***"), std::string::npos) << output;
  EXPECT_FALSE(fs::exists(board.dir() / "syspaths.cfg"));
}

TEST_F(StartUp, MissingNetworkListStopsNamingTheFile) {
  orintest::Board board("[[file]]\npath = \"data/networks.lst\"\ndelete = true\n");
  ASSERT_TRUE(board.made()) << board.mkboardRun().err;
  suite::Runtime rt;
  EXPECT_EQ(Run(board, rt, "0 /T"), 2);
  EXPECT_NE(output.find("networks.lst: File not found"), std::string::npos) << output;
}

// The real program: the fatal stop removes the trace file, the file-error
// stop leaves it behind, named for channel 0 when the channel is above 256.
TEST(StartUpRun, TraceFileAfterTheStops) {
  {
    orintest::Board board("[[file]]\npath = \"syspaths.cfg\"\ntext = \"\"\n");
    ASSERT_TRUE(board.made()) << board.mkboardRun().err;
    // The trace file's name begins with the channel number, so channel 2 would leave 2NODUS.LOG.
    const orintest::RunResult r = board.Notos("2 NETWORKID=2 /T");
    EXPECT_NE(r.exitCode, 0);
    EXPECT_NE(r.out.find("*** Fatal Error - Not being run from main ORIN directory ***"), std::string::npos) << r.out;
    EXPECT_FALSE(board.Exists("2NODUS.LOG"));
    EXPECT_FALSE(board.Exists("syspaths.cfg"));
  }
  {
    orintest::Board board("[[file]]\npath = \"data/networks.lst\"\ndelete = true\n");
    ASSERT_TRUE(board.made()) << board.mkboardRun().err;
    const orintest::RunResult r = board.Notos("300 NETWORKID=2 /T");
    EXPECT_NE(r.exitCode, 0);
    EXPECT_NE(r.out.find("networks.lst: File not found"), std::string::npos) << r.out;
    // The file has to exist before its text is read on the next line.
    ASSERT_TRUE(board.Exists("0NODUS.LOG"));
    EXPECT_NE(board.Read("0NODUS.LOG").find("networks.lst,INPUT,READ"), std::string::npos);
  }
}

TEST_F(StartUp, MailerLineValues) {
  orintest::Board board(R"(
[system]
lines = 99
[[network]]
number = 1
type = 1
name = "HearthLink"
net_lines = ["systemid=4711", "netdir=C:\\HEARTH  "]
)");
  ASSERT_TRUE(board.made()) << board.mkboardRun().err;
  {
    // The record is decoded, changed and written back whole, so the fields set by the board maker
    // are kept. The inner block matters: its end closes the output stream, which puts the bytes on
    // disk before the start-up reads them.
    std::ifstream in(board.dir() / "main.cfg", std::ios::binary);
    std::string raw((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    suite::MainConfig c = suite::MainConfig::Decode(suite::ToBytes(raw));
    c.SetValue80(12);
    c.SetSerialSetup(3);
    c.SetText302("COM    ");
    const suite::Bytes b = c.Encode();
    std::ofstream out(board.dir() / "main.cfg", std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
  }
  suite::Runtime rt;
  ASSERT_EQ(Run(board, rt, "0 /HOST"), 0) << output;
  // Run has gone back to the old directory, so the board's is entered again for the set-up;
  // TearDown leaves it.
  fs::current_path(board.dir());
  suite::MailerLine m;
  suite::MailerLineSetUp(rt, m);
  EXPECT_EQ(m.pathTexts[suite::SystemPaths::kMain], "C:\\\\");  // "C:\" keeps its own backslash and gets one more
  EXPECT_EQ(m.pathTexts[suite::SystemPaths::kData], "C:\\data\\");
  // Unlike the data directory, the message directory gets no closing backslash.
  EXPECT_EQ(m.pathTexts[suite::SystemPaths::kMessage], "C:\\msgs");
  EXPECT_EQ(m.SystemNumber, 4711);
  // The blanks after the directory in the NET file are dropped before the backslash is added.
  EXPECT_EQ(m.NetDirText, "C:\\HEARTH\\");
  EXPECT_EQ(m.Value80, 90);
  EXPECT_EQ(rt.line.SerialSetup, 3);
  // The board lines and Value80 are not passed on as stored: 99 gives 4 here, and 12 gives 90
  // above.
  EXPECT_EQ(m.BoardLines, 4);
  EXPECT_EQ(m.Text302, "COM");
}

// The board maker refuses numbers that its records cannot hold instead of
// writing them cut to their width.
TEST(BoardMakerCore, NumbersThatDoNotFitTheirFieldsAreRefused) {
  // Several of these numbers would look valid if cut to their field: 4294967297 becomes 1 in 32
  // bits, and 65540 becomes 4 in 16 bits. The check must therefore come before any narrowing. The
  // line in a message counts from the description's first line.
  const struct {
    const char* description;
    const char* error;
  } cases[] = {
      {"[[channel]]\nnumber = 4294967297\n", "[[channel]] number must be 1 to 256"},
      {"[system]\nlines = 70000\n", "70000 at line 2 does not fit its field (-32768 to 32767)"},
      {"[[channel]]\nnumber = 1\nspeed = 4294967296\n", "4294967296 at line 3 does not fit"},
      {"[[channel]]\nnumber = 1\nstate = -40000\n", "-40000 at line 3 does not fit"},
      {"[[network]]\nnumber = 2\ntype = 65540\nname = \"X\"\n", "65540 at line 3 does not fit"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.description);
    orintest::Board board(c.description);
    // A refusal does not throw from the constructor; it shows in made(), with the reason in the
    // board maker's error output.
    EXPECT_FALSE(board.made());
    EXPECT_NE(board.mkboardRun().err.find(c.error), std::string::npos) << board.mkboardRun().err;
  }
}

// ---------------------------------------------------------- STATORIN.DAT

TEST_F(StartUp, BoardStatisticsStartAtZeroAndKeepTheirCounters) {
  orintest::Board board("");
  ASSERT_TRUE(board.made()) << board.mkboardRun().err;
  suite::Runtime rt;
  ASSERT_EQ(Run(board, rt, "0 /T"), 0) << output;
  fs::current_path(board.dir());
  suite::BoardStatistics s = suite::OpenBoardStatistics(rt);
  // Opening a board without statistics gives an all-zero record, and the file already has its full
  // 76 bytes before anything is closed.
  EXPECT_EQ(s.raw, suite::Bytes(76));
  EXPECT_EQ(fs::file_size(board.Path("data/STATORIN.DAT")), 76u);
  s.SetCounter(0, 41);
  s.SetCounter(3, 7);
  // Closing is what stores the counters: s is only a copy in memory until then. It also frees file
  // number 1, which the second open needs.
  suite::CloseBoardStatistics(rt, s);
  EXPECT_FALSE(rt.files.IsOpen(1));
  const suite::BoardStatistics again = suite::OpenBoardStatistics(rt);
  EXPECT_EQ(again.Counter(0), 41);
  EXPECT_EQ(again.Counter(3), 7);
  suite::CloseBoardStatistics(rt, again);
}

}  // namespace
