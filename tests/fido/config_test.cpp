// The Fido configuration load: network checks, the default NET file, the
// change check, the simple settings and today's callers.

#include "fido/config.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "fido/hand_board.h"
#include "suite/files.h"
#include "support/board.h"

namespace {

using fido_test::HandBoard;

// These tests load a Fido configuration and judge it by the resulting settings, tables, network
// numbers, console text and files on disk. Most work in-process on a HandBoard: a test writes the
// NET files, sets the network number and the command line, and only then calls
// LoadFidoConfiguration, which reads all three. The ChangeCheck fixture compiles the tables first
// and then shifts file times, so a recompile depends on ages and not on how fast the test runs.
// The NotosStart tests at the end run the program itself on a generated board and look at its exit
// code and output.
const std::vector<std::string> kPlainNet = {
    "systemid=1:105/42", "server=1:105/1", "netdir=C:\\ORIN\\NETMAIL", "archive=ZIP", "frontend=Standalone",
    "zones=1",           "dial=1:105/1 555-0100 L E pw", "route=1:105/1 *:*/*.*",
};

// Each case breaks one precondition of the load and expects ProgramStop with its own message. The
// two archive cases carry a valid front end, so that the front end check cannot stop them first.
TEST(LoadFidoConfiguration, FatalMessages) {
  struct Case {
    const char* name;
    int networks;
    int selected;
    std::vector<std::string> net2;  // empty: network 2 has no NET file
    int net2Type;
    const char* message;
  } cases[] = {
      {"network number above the count", 5, 9, kPlainNet, 4,
       "Fatal Error - NETWORKID does not specify a valid network"},
      {"no Fido network at all", 2, 2, kPlainNet, 2, "Fatal Error - NETWORKID does not specify a Fido network"},
      {"no NET file", 3, 2, {}, 4, "*** Fatal Error - NET.2 missing ***"},
      {"front end of neither kind", 2, 2, {"frontend=Front Door", "archive=ZIP"}, 4,
       "*** Fatal Error - Front End must be Standalone or FrontDoor ***"},
      {"no front end", 2, 2, {"archive=ZIP"}, 4, "*** Fatal Error - Front End must be Standalone or FrontDoor ***"},
      {"archive with a trailing blank", 2, 2, {"frontend=Standalone", "archive=ARJ "}, 4,
       "*** Fatal Error - Archive method is not ZIP PAK ARJ LHA ARC PKPAK ZOO ***"},
      {"unknown archive", 2, 2, {"frontend=Standalone", "archive=RAR"}, 4,
       "*** Fatal Error - Archive method is not ZIP PAK ARJ LHA ARC PKPAK ZOO ***"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HandBoard b(c.networks);
    if (!c.net2.empty()) b.FidoNetwork(2, "Two", c.net2);
    // The type is set after FidoNetwork, so the value of the case stands whatever the helper
    // stored. The second case needs this: its NET file is complete, and type 2 alone makes it
    // fail.
    b.rt.networks[2].NetType = static_cast<std::int16_t>(c.net2Type);
    b.rt.NetworkNumber = static_cast<std::int16_t>(c.selected);
    b.rt.commandLine = "0 NETWORKID=" + std::to_string(c.selected) + " /T";
    fido::FidoNet fido;
    EXPECT_THROW(fido::LoadFidoConfiguration(b.rt, fido), suite::ProgramStop);
    // The added line feed makes the message end its line, so a longer text that merely starts the
    // same way does not pass.
    EXPECT_NE(b.Console().find(std::string(c.message) + "\n"), std::string::npos) << b.Console();
  }
}

// Network 2 has the Fido type but no NET file, so the search has to pass over it and settle on 3.
// The server address comes from kPlainNet and shows that NET.3 was really read, not just the
// number changed.
TEST(LoadFidoConfiguration, NativeNetworkSelectsTheFirstFidoNetworkWithANetFile) {
  HandBoard b(3);
  b.rt.networks[2] = {"2:2/2", 4, "NoFile"};
  b.FidoNetwork(3, "Three", kPlainNet);
  b.rt.NetworkNumber = 1;
  b.rt.commandLine = "0 NETWORKID=1 /T";
  fido::FidoNet fido;
  fido::LoadFidoConfiguration(b.rt, fido);
  EXPECT_EQ(b.rt.NetworkNumber, 3);
  EXPECT_EQ(fido.config.ServerAddress, "1:105/1");
  // net.1 is missing: network 1's own address becomes "0".
  EXPECT_EQ(b.rt.Network(1).SystemId, "0");
}

// Under /T a selected network without a NET file ends the run, as FatalMessages shows. With these
// switches the load moves on to network 3 instead. The lower-case "/tsynch" also checks that the
// switch is recognised in any case.
TEST(LoadFidoConfiguration, MailerSwitchesFallBackToAFidoNetworkWithANetFile) {
  for (const char* word : {"/HOST", "/tsynch", "/POLL"}) {
    SCOPED_TRACE(word);
    HandBoard b(3);
    b.rt.networks[2] = {"2:2/2", 4, "NoFile"};
    b.FidoNetwork(3, "Three", kPlainNet);
    b.rt.NetworkNumber = 2;
    b.rt.commandLine = std::string("1 NETWORKID=2 ") + word;
    fido::FidoNet fido;
    fido::LoadFidoConfiguration(b.rt, fido);
    EXPECT_EQ(b.rt.NetworkNumber, 3);
  }
}

// With an editor switch a missing NET file is no error: the load writes a default one and goes on
// with it. The checks follow that file from its bytes through the settings to the compiled tables.
TEST(LoadFidoConfiguration, EditorWritesTheDefaultNetFileAndLoadsIt) {
  for (const char* word : {"/E", "/CE"}) {
    SCOPED_TRACE(word);
    HandBoard b(2);
    b.rt.networks[2] = {"", 4, "Fresh"};
    // This file keeps network 1's address as it was. Without it the address would be set to "0",
    // as in the test of the native network above.
    b.WriteText("data/net.1", "systemid=1\r\n");
    b.rt.NetworkNumber = 2;
    b.rt.commandLine = std::string("0 NETWORKID=2 ") + word;
    fido::FidoNet fido;
    fido::LoadFidoConfiguration(b.rt, fido);

    EXPECT_EQ(b.ReadText("data/NET.2"),
              "systemid=9999:9999/9999\r\nserver=9999:9999/9999\r\nnetdir=C:\\ORIN\\NETMAIL\r\narchive=ZIP\r\n"
              "frontend=Standalone\r\nnetdir2=C:\\ORIN\\ECHOMAIL\r\nnodelist=FILENAME\r\n"
              "dial=9999:9999/9999 123-123-1234 H E\r\nroute=9999:9999/9999 *:*/*.*\r\n");
    EXPECT_EQ(b.rt.Network(2).SystemId, "9999:9999/9999");
    EXPECT_EQ(b.rt.Network(1).SystemId, "");  // net.1 exists
    const fido::FidoNetConfig& c = fido.config;
    EXPECT_EQ(c.SystemIdText, "9999:9999/9999");
    EXPECT_EQ(c.OutboundDir, "C:\\ORIN\\NETMAIL");
    EXPECT_EQ(c.EchoMailDir, "C:\\ORIN\\ECHOMAIL");
    EXPECT_EQ(c.NodelistName, "FILENAME");
    EXPECT_EQ(c.ArchiverCommand, "PKZIP -M ");
    EXPECT_EQ(c.OriginText, "The Test Board");  // no origin line: the system name
    // The new file is newer than the (missing) tables: they were compiled and loaded.
    ASSERT_EQ(fido.tables.DialTable.size(), 1u);
    EXPECT_EQ(fido.tables.DialTable[0].Phone, "123-123-1234");
    ASSERT_EQ(fido.tables.RouteTable.size(), 1u);
    EXPECT_EQ(fido.tables.RouteTable[0].pattern, (fido::FidoAddress{0, -1, -1, -1}));
  }
}

// A key counts only when the text before the first "=" is exactly the lower-case word. "SystemID"
// and "netdir " stand after the good lines, so accepting them would overwrite the expected values.
// For a repeated key the last line wins.
TEST(LoadFidoConfiguration, SimpleSettingsTakeExactLowerCaseKeys) {
  HandBoard b(2);
  b.FidoNetwork(2, "Two",
                {
                    "systemid=1:105/42",
                    "SystemID=1:2/3",
                    "server=1:105/1",
                    "netdir=/srv/orin/netmail",
                    "netdir =/wrong",
                    " archive=ZIP",
                    "archive=arj",
                    "unarchive=pkunzip -o",
                    "frontend=frontdoor",
                    "netdir2=/srv/orin/echomail",
                    "nodelist=NODELIST",
                    "no equals sign",
                    "origin=First origin",
                    "origin=Second = origin ",
                    "colour=blue",
                });
  b.rt.NetworkNumber = 2;
  b.rt.commandLine = "0 NETWORKID=2 /C";
  fido::FidoNet fido;
  fido::LoadFidoConfiguration(b.rt, fido);
  const fido::FidoNetConfig& c = fido.config;
  EXPECT_EQ(c.SystemIdText, "1:105/42");
  EXPECT_EQ(c.ServerAddress, "1:105/1");
  EXPECT_EQ(c.OutboundDir, "/srv/orin/netmail");
  // The archive method and the unarchive command are stored in upper case, whereas the directories
  // and the front end keep the case they were written in.
  EXPECT_EQ(c.ArchiveMethod, "ARJ");
  EXPECT_EQ(c.ArchiverCommand, "ARJ M ");
  EXPECT_EQ(c.UnarchiveText, "PKUNZIP -O");
  EXPECT_EQ(c.FrontEnd, "frontdoor");  // accepted: it contains one of the two words
  EXPECT_EQ(c.EchoMailDir, "/srv/orin/echomail");
  EXPECT_EQ(c.NodelistName, "NODELIST");
  // The value is all that follows the first "=", so the second "=" and the trailing blank both
  // survive.
  EXPECT_EQ(c.OriginText, "Second = origin ");
  const std::string out = b.Console();
  for (const char* line : {"  Loading Fido Network Configuration\n", "  Building Valid Zone List\n",
                           "  Building Valid EchoMail Area Name List\n", "  Loading Alias Information\n",
                           "  Loading Routing Information\n", "  Loading Dialing List\n",
                           "  Loading Today's Callers\n"})
    EXPECT_NE(out.find(line), std::string::npos) << line;
  // "/C" alone skips the change check (its run compiles anyway).
  EXPECT_EQ(out.find("Checking for Changes"), std::string::npos);
  EXPECT_EQ(out.find("Building Fido Configuration"), std::string::npos);
}

TEST(LoadFidoConfiguration, OriginTextHoldsNoZeroBytes) {
  // Packed message texts end at a zero byte: neither the zero bytes of a short
  // main.cfg nor a zero byte in the origin line may reach the origin text.
  struct Case {
    const char* name;
    std::string mainCfg;  // the bytes main.cfg held
    std::string originLine;
    std::string origin;
  } cases[] = {
      {"empty main.cfg", "", "", ""},
      {"short main.cfg", "Tiny", "", "Tiny"},
      {"zero byte in the origin line", "Board", std::string("origin=A\0B", 10), "A B"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HandBoard b(2);
    std::vector<std::string> net = {"systemid=1:105/42", "archive=ZIP", "frontend=Standalone"};
    if (!c.originLine.empty()) net.push_back(c.originLine);
    b.FidoNetwork(2, "Two", net);
    // Replaces the configuration the board was made with, and must come before the load, which
    // takes the system name from it when there is no origin line. The first two cases rely on that
    // fallback.
    b.rt.mainConfig = suite::MainConfig::Decode(suite::ToBytes(c.mainCfg));
    b.rt.NetworkNumber = 2;
    b.rt.commandLine = "0 NETWORKID=2 /C";
    fido::FidoNet fido;
    fido::LoadFidoConfiguration(b.rt, fido);
    EXPECT_EQ(fido.config.OriginText, c.origin);
  }
}

// The default NET file is written whole or not at all: it goes under a
// temporary name first (here a full disk), so no part of it ever stands as
// the network's NET file.
TEST(LoadFidoConfiguration, DefaultNetFileThatCannotBeWrittenEndsTheRunAndLeavesNone) {
  HandBoard b(2);
  b.rt.networks[2] = {"", 4, "Fresh"};
  // On Linux every write to /dev/full fails with "no space left". The link stands at the temporary
  // name, so the write of the default file fails there, before anything is moved to NET.2.
  std::filesystem::create_symlink("/dev/full", b.Path("data/NET.2.new"));
  b.rt.NetworkNumber = 2;
  b.rt.commandLine = "0 NETWORKID=2 /E";
  fido::FidoNet fido;
  EXPECT_THROW(fido::LoadFidoConfiguration(b.rt, fido), suite::ProgramStop);
  EXPECT_NE(b.Console().find("NET.2: Disk full\n"), std::string::npos) << b.Console();
  // exists() follows links, so this would also fail if the link itself had been renamed to NET.2.
  EXPECT_FALSE(std::filesystem::exists(b.Path("data/NET.2")));
}

// The method is matched in any case but not trimmed: "zoo" finds its command, "ZIP " does not. An
// unknown method gives an empty text. The commands end in a blank, which is part of the expected
// value.
TEST(ArchiverCommandFor, EveryMethod) {
  const struct {
    const char* method;
    const char* command;
  } cases[] = {
      {"ZIP", "PKZIP -M "}, {"PAK", "PAK M "}, {"ARJ", "ARJ M "},       {"LHA", "LHA M /M "}, {"ARC", "ARC M "},
      {"PKPAK", "PKPAK -M "}, {"ZOO", "ZOO aM "}, {"zoo", "ZOO aM "}, {"ZIP ", ""},        {"", ""},
      {"RAR", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(fido::ArchiverCommandFor(c.method), c.command) << c.method;
}

// ------------------------------------------------------------ change check

class ChangeCheck : public ::testing::Test {
 protected:
  // Starts every test from an up-to-date state: tables one hour old, their source two hours old.
  // Age takes seconds relative to now, so a test makes a file the newest with 0. The compile must
  // come before the ageing, since it writes the tables anew.
  ChangeCheck() : b(2) {
    b.FidoNetwork(2, "Two", kPlainNet);
    b.rt.NetworkNumber = 2;
    fido::CompileTables(b.rt);
    // The tables an hour older than now, the NET file two hours older.
    for (const char* t : {"data/NODUS.ZON", "data/NODUS.ALI", "data/NODUS.ROU", "data/NODUS.DIA"}) b.Age(t, -3600);
    b.Age("data/NET.2", -7200);
  }
  // Runs one load and tells whether it compiled. The console keeps the output of earlier loads, so
  // the search starts at the length it had before this one; otherwise a second call in the same
  // test would find the first call's line.
  bool Recompiled(const std::string& commandLine) {
    b.rt.commandLine = commandLine;
    const std::size_t before = b.Console().size();
    fido::FidoNet fido;
    fido::LoadFidoConfiguration(b.rt, fido);
    return b.Console().find("Building Fido Configuration", before) != std::string::npos;
  }
  HandBoard b;
};

TEST_F(ChangeCheck, UnchangedSourcesDoNotRecompile) {
  EXPECT_FALSE(fido::TablesOutOfDate(b.rt));
  EXPECT_FALSE(Recompiled("0 NETWORKID=2 /T"));
  EXPECT_NE(b.Console().find("  Checking for Changes in Fido Configuration\n"), std::string::npos);
}

TEST_F(ChangeCheck, ANewerNetFileRecompiles) {
  b.Age("data/NET.2", 0);
  EXPECT_TRUE(fido::TablesOutOfDate(b.rt));
  EXPECT_TRUE(Recompiled("0 NETWORKID=2 /T"));
  // The compile has written new tables, later than the NET file, so the next start does not
  // compile again.
  EXPECT_FALSE(fido::TablesOutOfDate(b.rt));
}

// The NET file is 7200 seconds old, newer than NODUS.ROU at 10800 but older than the other three
// tables at 3600. A comparison with the newest table would miss the change.
TEST_F(ChangeCheck, ANewerNetFileOlderThanSomeTablesStillRecompiles) {
  b.Age("data/NODUS.ROU", -10800);  // the oldest table counts
  EXPECT_TRUE(fido::TablesOutOfDate(b.rt));
}

TEST_F(ChangeCheck, ANewerGatewayFileRecompiles) {
  b.WriteText("data/DBNETCFG.2", std::string(92, ' '));
  EXPECT_TRUE(fido::TablesOutOfDate(b.rt));
}

// A table that is absent is left out of the comparison, and the remaining three are still newer
// than the source. The load also gets by without the file and does not create it.
TEST_F(ChangeCheck, AMissingTableAloneDoesNotRecompile) {
  std::filesystem::remove(b.Path("data/NODUS.ROU"));
  EXPECT_FALSE(Recompiled("0 NETWORKID=2 /T"));
  EXPECT_FALSE(b.Exists("data/NODUS.ROU"));
}

// A compile killed while it put its tables in place left a work file and
// tables of two generations (or some missing): the next load compiles again.
TEST_F(ChangeCheck, ACompileThatBrokeOffRecompiles) {
  // Renaming keeps the file time, and a missing table alone does not cause a compile, so it is the
  // leftover name ending in "$" that makes the tables count as out of date.
  std::filesystem::rename(b.Path("data/NODUS.ROU"), b.Path("data").string() + "/NODUS.ROU$");
  EXPECT_TRUE(fido::TablesOutOfDate(b.rt));
  EXPECT_TRUE(Recompiled("0 NETWORKID=2 /T"));
  EXPECT_TRUE(b.Exists("data/NODUS.ROU"));
  EXPECT_FALSE(b.Exists("data/NODUS.ROU$"));
  EXPECT_FALSE(fido::TablesOutOfDate(b.rt));
}

TEST_F(ChangeCheck, NoTablesAtAllRecompile) {
  for (const char* t : {"data/NODUS.ZON", "data/NODUS.ALI", "data/NODUS.ROU", "data/NODUS.DIA"})
    std::filesystem::remove(b.Path(t));
  EXPECT_TRUE(Recompiled("0 NETWORKID=2 /T"));
  EXPECT_TRUE(b.Exists("data/NODUS.ROU"));
}

// The order matters: the /C load leaves the old tables in place, so the NET file is still newer
// when /CE runs. The other way round, /CE would have refreshed them and the /C check would prove
// nothing.
TEST_F(ChangeCheck, PlainCompileSwitchSkipsTheCheckButNotTheEditorOne) {
  b.Age("data/NET.2", 0);
  EXPECT_FALSE(Recompiled("0 NETWORKID=2 /C"));
  EXPECT_TRUE(Recompiled("0 NETWORKID=2 /CE"));
}

TEST_F(ChangeCheck, NetworksWithoutSystemIdAreNotSources) {
  // Makes NET.2 newer than the tables, which would call for a compile if the network still had its
  // address.
  b.Age("data/NET.2", 0);
  b.rt.networks[2].SystemId = "";
  EXPECT_FALSE(fido::TablesOutOfDate(b.rt));
}

// ---------------------------------------------------------- today's callers

TEST(LoadFidoConfiguration, TodaysCallersAreNotCalledDailyAgain) {
  HandBoard b(2);
  b.FidoNetwork(2, "Two",
                {"systemid=1:105/1", "archive=ZIP", "frontend=Standalone", "dial=1:105/42 555-0142 L E",
                 "dial=1:105/42 555-0143 L E", "dial=1:105/43 555-0143 P E", "dial=1:105/44 555-0144 L E"});
  b.WriteText("data/callers.lst",
              "  17 Fred Sysop @1:105/42 called at 10:02 @FIDO session\r\n"
              "  18 Anna Sysop @1:105/43 @Fido\r\n"
              "  19 Other User @1:105/44 called at 11:00 by modem\r\n");
  b.rt.NetworkNumber = 2;
  b.rt.commandLine = "0 NETWORKID=2 /T";
  fido::FidoNet fido;
  fido::LoadFidoConfiguration(b.rt, fido);
  const auto& d = fido.tables.DialTable;
  // Stops the test here on a wrong count, because the lines below index the table directly.
  ASSERT_EQ(d.size(), 4u);
  EXPECT_EQ(d[0].Method, fido::CallMethod::Hold);
  EXPECT_EQ(d[1].Method, fido::CallMethod::Daily);  // only the first entry of the address
  EXPECT_EQ(d[2].Method, fido::CallMethod::Always);
  EXPECT_EQ(d[3].Method, fido::CallMethod::Daily);  // no "@Fido" on its line
  // The table on disk keeps its daily entry.
  fido::Tables onDisk;
  // Reads the file into a separate set of tables, since the hold is set only in the tables in
  // memory.
  fido::LoadDialTable(b.rt, onDisk);
  EXPECT_EQ(onDisk.DialTable[0].Method, fido::CallMethod::Daily);
}

// ------------------------------------------------------ the real program

TEST(NotosStart, FatalConfigurationsEndTheRun) {
  const struct {
    const char* name;
    const char* networks;  // the [[network]] tables of the description
    const char* arguments;
    const char* message;
  } cases[] = {
      // (with no NET.9 the start-up would pick the first NET file instead)
      {"network number above the count",
       "[[network]]\nnumber = 2\ntype = 4\nname = \"FidoNet\"\nnet_lines = [\"systemid=1:1/1\", "
       "\"frontend=Standalone\", \"archive=ZIP\"]\n"
       "[[file]]\npath = \"data/NET.9\"\nlines = [\"systemid=9:9/9\"]\n",
       "0 NETWORKID=9 /C", "Fatal Error - NETWORKID does not specify a valid network"},
      {"no Fido network",
       "[[network]]\nnumber = 2\ntype = 2\nname = \"Other\"\nnet_lines = [\"systemid=1:1/1\"]\n",
       "0 NETWORKID=2 /C", "Fatal Error - NETWORKID does not specify a Fido network"},
      {"no NET file", "[[network]]\nnumber = 2\ntype = 4\nname = \"FidoNet\"\n", "0 NETWORKID=2 /C",
       "*** Fatal Error - NET.2 missing ***"},
      {"front end",
       "[[network]]\nnumber = 2\ntype = 4\nname = \"FidoNet\"\nnet_lines = [\"systemid=1:1/1\", "
       "\"frontend=Binkley\", \"archive=ZIP\"]\n",
       "0 NETWORKID=2 /C", "*** Fatal Error - Front End must be Standalone or FrontDoor ***"},
      {"archive with a trailing blank",
       "[[network]]\nnumber = 2\ntype = 4\nname = \"FidoNet\"\nnet_lines = [\"systemid=1:1/1\", "
       "\"frontend=Standalone\", \"archive=ARJ \"]\n",
       "0 NETWORKID=2 /C", "*** Fatal Error - Archive method is not ZIP PAK ARJ LHA ARC PKPAK ZOO ***"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    orintest::Board board(std::string("[system]\nname = \"Fatal Board\"\n") + c.networks);
    ASSERT_TRUE(board.made()) << board.mkboardRun().err;
    const orintest::RunResult r = board.Notos(c.arguments);
    EXPECT_EQ(r.exitCode, 1) << r.out << r.err;
    EXPECT_NE(r.out.find(c.message), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("Building Fido Configuration"), std::string::npos);
    EXPECT_FALSE(board.Exists("0NODUS.LOG"));  // the trace file is removed
  }
}

// Three runs on one board: a forced compile, a start with nothing changed, and a start after one
// NET file was touched. The table bytes of the first run are kept to compare with those of the
// last.
TEST(NotosStart, DemoBoardCompilesOnceAndAgainOnlyAfterANetFileChanges) {
  std::ifstream in(std::filesystem::path(ORIN_SOURCE_DIR) / "demo/board.toml", std::ios::binary);
  std::ostringstream desc;
  desc << in.rdbuf();
  orintest::Board board(desc.str());
  ASSERT_TRUE(board.made()) << board.mkboardRun().err;

  const orintest::RunResult compile = board.Notos("0 NETWORKID=2 /C");
  ASSERT_EQ(compile.exitCode, 0) << compile.out << compile.err;
  EXPECT_NE(compile.out.find("Building Fido Configuration"), std::string::npos);
  const char* const tables[] = {"data/NODUS.ZON", "data/NODUS.ALI", "data/NODUS.ROU", "data/NODUS.DIA",
                                "data/NODUS.ECO"};
  std::vector<std::string> compiled;
  for (const char* t : tables) {
    compiled.push_back(board.Read(t));
    EXPECT_FALSE(compiled.back().empty()) << t;
  }

  // A start without changes loads the tables as they are.
  const auto hourAgo = std::filesystem::file_time_type::clock::now() - std::chrono::hours(1);
  // File times are set instead of waiting: tables one hour back, sources two hours back. This
  // gives a clear order even where the file system keeps coarse times.
  for (const char* t : tables) std::filesystem::last_write_time(board.Path(t), hourAgo);
  for (const char* f : {"data/NET.2", "data/NET.3", "data/DBNETCFG.2", "data/DBNETCFG.3"})
    std::filesystem::last_write_time(board.Path(f), hourAgo - std::chrono::hours(1));
  // Without /C this time, because that switch would skip the change check under test.
  const orintest::RunResult again = board.Notos("0 NETWORKID=2");
  ASSERT_EQ(again.exitCode, 0) << again.out << again.err;
  EXPECT_NE(again.out.find("  Checking for Changes in Fido Configuration"), std::string::npos) << again.out;
  EXPECT_EQ(again.out.find("Building Fido Configuration"), std::string::npos) << again.out;
  // An unchanged time shows that the table was not even rewritten with the same content.
  EXPECT_EQ(std::filesystem::last_write_time(board.Path("data/NODUS.ROU")), hourAgo);

  // An edited NET file of the other network rebuilds them, to the same bytes.
  std::filesystem::last_write_time(board.Path("data/NET.3"), hourAgo + std::chrono::minutes(30));
  const orintest::RunResult changed = board.Notos("0 NETWORKID=2");
  ASSERT_EQ(changed.exitCode, 0) << changed.out << changed.err;
  EXPECT_NE(changed.out.find("Building Fido Configuration"), std::string::npos) << changed.out;
  for (std::size_t i = 0; i < std::size(tables); ++i) EXPECT_EQ(board.Read(tables[i]), compiled[i]) << tables[i];
}

}  // namespace
