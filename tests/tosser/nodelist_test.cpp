// /A on a board: the nodelist brought up to date from the lists and diffs in
// the network directory, split into NETLIST and EMSIDATA, and the dialling
// list's numbers amended from it.

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "bench/nodelist_maker.h"
#include "fido/tables.h"
#include "suite/bytes.h"
#include "suite/crc16.h"
#include "suite/text.h"
#include "support/board.h"
#include "support/files.h"

namespace fs = std::filesystem;

namespace {

// Builds the configuration for a board with one network, 2:250/1 in zone 2. The nodelist argument
// is the name whose lists the run looks for in netmail, so "FIDONODE" makes it read FIDONODE.002.
// The dials text is appended straight after the zones line and so still belongs to the [[network]]
// table; when given, it must be a whole setting such as dial = [...].
std::string BoardText(const std::string& nodelist = "NODELIST", const std::string& dials = "") {
  return R"([system]
name = "Test Board"
[[network]]
number = 2
name = "FidoNet"
systemid = "2:250/1"
server = "2:250/0"
netdir = "netmail"
archive = "ZIP"
frontend = "Standalone"
netdir2 = "echomail"
nodelist = ")" + nodelist + R"("
zones = "2"
)" + dials;
}

// A list with its first line for the day of 2026, carrying the check value.
std::string List(int day, const std::string& body) { return nodelistmaker::HeaderLine(day, body) + body; }
// The line is returned with its line feed, so Diff can put text straight after it. A list without
// a line feed gives an empty string, because npos + 1 wraps to 0.
std::string FirstLine(const std::string& list) { return list.substr(0, list.find('\n') + 1); }

// Each line is a case for the analysis. Hub 100 stands before node 5, so net 250 is out of order,
// while region 24 is in order. Node 5 occurs in both, so a number means something only together
// with its net. Five lines have no row in kNetlist: the comment, the Down node, node x9, Host x
// and the node below that host. Node 8 breaks off after its name, and node 9 has a name of over
// 10,000 characters.
const std::string kBody =
    std::string(";S A comment\r\n"
    "Zone,2,Europe,Somewhere,Zone_Coord,1-555-0001,9600,CM,XA\r\n"
    "Region,24,Germany,Berlin,Reg_Coord,49-30-1,9600,V32B,V42B\r\n"
    ",5,Region_Node,Berlin,Op,49-30-5,9600,HST,V32B\r\n"
    ",6,Region_Six,Berlin,Op,49-30-6,9600,H96\r\n"
    "Host,250,Net_250,Hamburg,Host_Op,49-40-1,9600,VFC\r\n"
    ",1,Our_Board,Ham_burg,Sam_Sysop,49-40-11,33600,CM,XA,V34\r\n"
    ",3,Three,Hamburg,Op,49-40-3,2400\r\n"
    "Hub,100,Hub_Board,Hamburg,Hub_Op,49-40-100,9600,H16\r\n"
    ",5,Five,Hamburg,Op,-Unpublished-,9600,CSP\r\n"
    "Down,7,Down_Board,Hamburg,Op,49-40-7,9600,CM\r\n"
    ",8,Few_Commas\r\n") +
    ",9,Huge" + std::string(10000, 'x') + ",Hamburg,Op,49-40-9,9600\r\n" +
    ",x9,Bad_Number,Hamburg,Op,49-40-9,9600\r\n"
    "Host,x,Bad_Net,Hamburg,Op,1,9600\r\n"
    ",1,In_A_Bad_Net,Hamburg,Op,1,9600\r\n";

const std::string kNetlist =
    "2:2/0             ZC Europe                          1-555-0001         ??????\r\n"
    "2:24/0            RC Germany                         49-30-1            V32bis\r\n"
    "2:24/5               Region Node                     49-30-5            HST/DS\r\n"
    "2:24/6               Region Six                      49-30-6            Hayes \r\n"
    "2:250/0           NC Net 250                         49-40-1            VFast \r\n"
    "2:250/1              Our Board                       49-40-11           ??????\r\n"
    "2:250/3              Three                           49-40-3            2400  \r\n"
    "2:250/5              Five                            -Unpublished-      CmpCom\r\n"
    "2:250/8              Few Commas                                         ??????\r\n"
    "2:250/9              Hugexxxxxxxxxxxxxxxxxxxxxxxxxxx                    ??????\r\n"
    "2:250/100            Hub Board                       49-40-100          HST   \r\n";

// Drops every carriage return, which turns the CR LF ends of kBody into bare line feeds.
std::string WithLf(std::string text) {
  std::string out;
  for (char c : text)
    if (c != '\r') out += c;
  return out;
}

TEST(NodelistAnalysis, ListBecomesNetlistAndEmsiData) {
  // The same list with CR LF and with LF line ends, each with an end-of-file mark.
  for (const std::string& body : {kBody, WithLf(kBody)}) {
    // A new board for each form of the list, so the second pass cannot succeed on files left by
    // the first.
    orintest::Board board(BoardText());
    ASSERT_TRUE(board.made()) << board.mkboardRun().err;
    // List works out the header from the body in the form it is written here, so each variant
    // carries its own check value. The end-of-file mark is added afterwards and is not part of the
    // text the value was made from.
    board.Write("netmail/NODELIST.002", List(2, body) + "\x1a");
    const orintest::RunResult r = board.Notos("0 NETWORKID=2 /A");
    ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
    EXPECT_EQ(board.Read("data/NETLIST.2"), kNetlist);
    // These are the fields of the board's own entry, node 1 of net 250, one to a line, with
    // underscores turned into blanks and the flags joined by blanks. The line ends are CR LF even
    // when the list had bare line feeds.
    EXPECT_EQ(board.Read("data/EMSIDATA.2"), "Our Board\r\nHam burg\r\nSam Sysop\r\n49-40-11\r\n33600\r\nCM XA V34\r\n");
    // The sorting of net 250 must leave no work file behind, and the list itself must stay in the
    // network directory.
    EXPECT_EQ(board.Files("temp"), std::vector<std::string>{});
    EXPECT_EQ(board.Files("netmail"), std::vector<std::string>{"NODELIST.002"});
    // Coordinators shown; the net whose Hub came before its nodes sorted, the others not.
    EXPECT_NE(r.out.find("2:250/0           NC Net 250"), std::string::npos) << r.out;
    // The net number is the extension of the name in this message. Net 250 lists 100 before 5 and
    // needs the sort; region 24 lists 5 and then 6 and must not be sorted.
    EXPECT_NE(r.out.find("Sorting !0000200.250"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("Sorting !0000200.024"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("3 lines of NODELIST.002 are no nodelist entries of a known net"), std::string::npos)
        << r.out;
  }
}

TEST(NodelistAnalysis, ANetTooLargeToHoldIsSortedOnTheDisk) {
  orintest::Board board(BoardText());
  ASSERT_TRUE(board.made()) << board.mkboardRun().err;
  std::string body = "Zone,2,Europe,Somewhere,Zc,1-1,9600\r\nHost,250,Net_250,Hamburg,Nc,1-2,9600\r\n";
  // The nodes run from 3000 down to 1, so every one of them is out of place until the net has been
  // sorted.
  for (int node = 3000; node >= 1; --node)
    body += "," + std::to_string(node) + ",Board_" + std::to_string(node) + ",Hamburg,Op,49-40-" + std::to_string(node) +
            ",9600,CM\r\n";
  board.Write("netmail/NODELIST.002", List(2, body));
  const orintest::RunResult r = board.Notos("0 NETWORKID=2 /A");
  ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
  EXPECT_NE(r.out.find("Sorting !0000200.250"), std::string::npos) << r.out;
  const std::string netlist = board.Read("data/NETLIST.2");
  std::vector<std::string> addresses;
  // Takes the text before the first blank of each line, which is the address. The loop ends
  // because the last line closes with a line feed, which puts the next position at the size of the
  // text.
  for (std::size_t at = 0; at < netlist.size(); at = netlist.find('\n', at) + 1)
    addresses.push_back(netlist.substr(at, netlist.find(' ', at) - at));
  // One zone line, one host line and 3000 nodes.
  ASSERT_EQ(addresses.size(), 3002u);
  EXPECT_EQ(addresses[0], "2:2/0");
  EXPECT_EQ(addresses[1], "2:250/0");
  // The zone and the host take indexes 0 and 1, so node 1 is at index 2 and node 3000 at 3001.
  // ASSERT stops at the first wrong address instead of reporting thousands.
  for (int node = 1; node <= 3000; ++node) ASSERT_EQ(addresses[static_cast<std::size_t>(node) + 1], "2:250/" + std::to_string(node));
}

// Reads the binary dialling list back as "address phone" strings in file order, so a test can
// compare it with the dial lines of the NET file.
std::vector<std::string> DialPhones(const orintest::Board& board) {
  const std::string bytes = board.Read("data/NODUS.DIA");
  std::vector<std::string> phones;
  // The file is a row of records of one fixed length. The condition asks for a whole record, so a
  // shorter remainder at the end is not decoded.
  for (std::size_t at = 0; at + fido::DialRecord::kLength <= bytes.size(); at += fido::DialRecord::kLength) {
    const fido::DialEntry e =
        fido::DialRecord::Decode(suite::ToBytes(std::string_view(bytes).substr(at, fido::DialRecord::kLength)));
    phones.push_back(e.address.Text() + " " + suite::RTrim(e.Phone));
  }
  return phones;
}

TEST(NodelistAnalysis, DialNumbersAmendedFromTheList) {
  // Only the first and the last entry should change. 2:250/100 goes from 111 to 49-40-100 and
  // keeps its trailing H E; 2:24/6 goes from 666 to 49-30-6. Node 9 does have a row in kNetlist,
  // but without a phone, so there is nothing to replace 222 with.
  orintest::Board board(BoardText("NODELIST", R"(dial = ["2:250/100 111 H E", "2:250/9 222 L E", "2:250/100.1 333 H E", "2:250/5 444 H E", "2:250/3 49-40-3 P 1 pw/af/al/7", "2:24/6 666"])"));
  ASSERT_TRUE(board.made()) << board.mkboardRun().err;
  board.Write("netmail/NODELIST.002", List(2, kBody));
  orintest::RunResult r = board.Notos("0 NETWORKID=2 /A");
  ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
  // Kept as the reference for the second run, which must leave the file the same byte for byte.
  const std::string net = board.Read("data/NET.2");
  // A node not in the list, a point, an unpublished number and a number as
  // listed stay; a line of address and number alone gets the new number.
  EXPECT_NE(net.find("dial=2:250/100 49-40-100 H E\r\n"
                     "dial=2:250/9 222 L E\r\n"
                     "dial=2:250/100.1 333 H E\r\n"
                     "dial=2:250/5 444 H E\r\n"
                     "dial=2:250/3 49-40-3 P 1 pw/af/al/7\r\n"
                     "dial=2:24/6 49-30-6\r\n"),
            std::string::npos)
      << net;
  EXPECT_NE(r.out.find("  2:250/100 Amended To 49-40-100"), std::string::npos) << r.out;
  // The amended numbers must reach the binary dialling list as well as the NET file, with the
  // entries in the same order.
  EXPECT_EQ(DialPhones(board), (std::vector<std::string>{"2:250/100 49-40-100", "2:250/9 222", "2:250/100.1 333",
                                                          "2:250/5 444", "2:250/3 49-40-3", "2:24/6 49-30-6"}));
  // Nothing more to amend: the NET file and the tables stay as they are.
  r = board.Notos("0 NETWORKID=2 /A");
  ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
  EXPECT_EQ(board.Read("data/NET.2"), net);
  EXPECT_EQ(r.out.find("Amended To"), std::string::npos) << r.out;
  // With no number amended, the second run has no reason to build the configuration again.
  EXPECT_EQ(r.out.find("Building Fido Configuration"), std::string::npos) << r.out;
}

// A diff from one list to another: the old list's first line, the new one's
// in place of it, then the commands.
std::string Diff(const std::string& oldList, const std::string& newList, const std::string& commands) {
  // D1 removes the old header and A1 adds the new one, so the commands passed in start at the
  // second line of the old list. The copied first line in front ties the diff to one particular
  // list.
  return FirstLine(oldList) + "D1\r\nA1\r\n" + FirstLine(newList) + commands;
}

// Starting from day 301, two diffs form a chain, 301 to 308 to 315. One diff is older than the
// list, and one starts from a list the chain never reaches. A single run has to sort all of them
// out.
TEST(NodelistUpdate, DiffsAppliedInTurnOldOnesDeletedNewerOnesWait) {
  orintest::Board board(BoardText());
  ASSERT_TRUE(board.made()) << board.mkboardRun().err;
  const std::string head = "Zone,2,Europe,Somewhere,Zone_Coord,1-555-0001,9600,CM,XA\r\nHost,250,Net_250,Hamburg,Op,49-40-1,9600,VFC\r\n";
  const std::string l301 = List(301, head + ",1,One,Hamburg,Op,49-40-11,9600\r\n");
  const std::string l308 = List(308, head + ",1,One,Hamburg,Op,49-40-12,9600\r\n,2,Two,Hamburg,Op,49-40-2,9600\r\n");
  const std::string l315 = List(315, head + ",2,Two,Hamburg,Op,49-40-2,9600\r\n,3,Three,Hamburg,Op,49-40-3,9600\r\n");
  const std::string l322 = List(322, head);
  board.Write("netmail/NODELIST.301", l301 + "\x1a");
  // Arrived in another order than they follow one another.
  board.Write("netmail/NODEDIFF.315", Diff(l308, l315, "C2\r\nD1\r\nC1\r\nA1\r\n,3,Three,Hamburg,Op,49-40-3,9600\r\n\x1a"));
  // C2 copies the zone and host lines, D1 drops the old node 1, and A2 adds the new node 1 and
  // node 2, which gives l308. The diff for 315 then copies two lines, drops node 1, copies node 2
  // and adds node 3.
  board.Write("netmail/NODEDIFF.308", Diff(l301, l308, "C2\r\nD1\r\nA2\r\n,1,One,Hamburg,Op,49-40-12,9600\r\n,2,Two,Hamburg,Op,49-40-2,9600\r\n"));
  // Leads from day 287 to day 294, both before the list of day 301, so it is deleted without being
  // applied.
  board.Write("netmail/NODEDIFF.294", Diff(List(287, head), List(294, head), "C2\r\n"));
  // Needs the list of day 322, but the chain ends at 315. It must stay in the directory until a
  // diff for 322 has arrived.
  board.Write("netmail/NODEDIFF.329", Diff(l322, List(329, head), "C2\r\n"));
  const orintest::RunResult r = board.Notos("0 NETWORKID=2 /A");
  ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
  EXPECT_EQ(board.Files("netmail"), (std::vector<std::string>{"NODEDIFF.329", "NODELIST.315"}));
  // An exact comparison: l315 has no end-of-file mark, so the marks on the first list and on the
  // last diff must not get into the result.
  EXPECT_EQ(board.Read("netmail/NODELIST.315"), l315);
  EXPECT_NE(r.out.find("Deleting Old Node Diff NODEDIFF.294"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("Updating Node List With Node Diff NODEDIFF.308"), std::string::npos) << r.out;
  // The list of day 308 exists only as a step between the two diffs and goes once 315 has been
  // made from it.
  EXPECT_NE(r.out.find("Deleting Old Node List NODELIST.308"), std::string::npos) << r.out;
  // Node 3 first appears in the list of day 315, so this row shows that NETLIST was built after
  // the updates and not from the list found at the start.
  EXPECT_NE(board.Read("data/NETLIST.2").find("2:250/3              Three"), std::string::npos);
  EXPECT_NE(board.Read("data/network.log").find("FidoNet Node List Updated With Node Diff NODEDIFF.315"),
            std::string::npos);
}

TEST(NodelistUpdate, ADiffThatCannotBeAppliedLeavesTheList) {
  const std::string head = "Host,250,Net_250,Hamburg,Op,49-40-1,9600\r\n";
  const std::string l002 = List(2, head + ",1,One,Hamburg,Op,49-40-11,9600\r\n");
  const std::string l009 = List(9, head + ",1,One,Hamburg,Op,49-40-12,9600\r\n");
  // The field what labels a failure, diff is the content of the diff file, and why is a piece of
  // the reason the run must print. The first case adds number 49-40-99 under a header made for
  // 49-40-12, so only the check value gives it away. In the third, two lines are left after the
  // header of l002, but C5 asks for five.
  struct Case {
    std::string what, diff, why;
  } cases[] = {
      {"the wrong check value", Diff(l002, l009, "C1\r\nD1\r\nA1\r\n,1,One,Hamburg,Op,49-40-99,9600\r\n"),
       "check value"},
      {"another list's first line", Diff(List(2, head), l009, "C1\r\nD1\r\nA1\r\n,1,One,Hamburg,Op,49-40-12,9600\r\n"),
       "first line"},
      {"a count past the list's end", Diff(l002, l009, "C5\r\n"), "past the end"},
      {"a count that is no number", Diff(l002, l009, "Cx\r\n"), "no count"},
  };
  for (const Case& c : cases) {
    orintest::Board board(BoardText());
    ASSERT_TRUE(board.made()) << board.mkboardRun().err;
    board.Write("netmail/NODELIST.002", l002);
    board.Write("netmail/NODEDIFF.009", c.diff);
    const orintest::RunResult r = board.Notos("0 NETWORKID=2 /A");
    // A refused diff ends the run with 2, unlike the 1 for a missing list. Both files must stay as
    // they were.
    EXPECT_EQ(r.exitCode, 2) << c.what << "\n" << r.out << r.err;
    EXPECT_EQ(board.Files("netmail"), (std::vector<std::string>{"NODEDIFF.009", "NODELIST.002"})) << c.what;
    EXPECT_EQ(board.Read("netmail/NODELIST.002"), l002) << c.what;
    EXPECT_NE(r.out.find("Node Diff NODEDIFF.009 not applied"), std::string::npos) << c.what << "\n" << r.out;
    EXPECT_NE(r.out.find(c.why), std::string::npos) << c.what << "\n" << r.out;
    // The analysis still runs on the old list: 49-40-11 is the number in l002, while the refused
    // update would have brought 49-40-12.
    EXPECT_NE(board.Read("data/NETLIST.2").find("49-40-11"), std::string::npos) << c.what;
  }
}

constexpr const char* kNlpatch = "/usr/lib/ifmail/nlpatch";

// Applies one diff with both notos and nlpatch and compares the results, so the test does not rest
// on this project's own reading of the format alone.
TEST(NodelistUpdate, PatchedListIsWhatNlpatchMakes) {
  if (::access(kNlpatch, X_OK) != 0) GTEST_SKIP() << kNlpatch << " is not installed (Debian package ifmail)";
  const nodelistmaker::Made made = nodelistmaker::Maker(7).Make(3000, 600, 2, 9);
  orintest::Board board(BoardText());
  ASSERT_TRUE(board.made()) << board.mkboardRun().err;
  board.Write("netmail/NODELIST.002", made.oldList);
  board.Write("netmail/NODEDIFF.009", made.diff);

  // nlpatch gets its own copies in its own directory, because notos replaces the list and removes
  // the diff in netmail.
  const fs::path peer = board.tempDir() / "nlpatch";
  fs::create_directories(peer);
  orintest::WriteFile(peer / "NODELIST.002", made.oldList);
  orintest::WriteFile(peer / "NODEDIFF.009", made.diff);
  // Every path in this configuration lies below the peer directory, so nlpatch reads and writes
  // there and not in a system-wide setup.
  orintest::WriteFile(peer / "config", "logfile " + (peer / "log").string() + "\ndebugfile " +
                                           (peer / "debug").string() + "\naddress 2:250/1\nnodelist " +
                                           (peer / "NODELIST").string() + "\ninbound " + peer.string() +
                                           "\noutbound " + peer.string() + "\n");
  const orintest::RunResult p =
      orintest::RunProgram({kNlpatch, "-I" + (peer / "config").string(), "NODELIST.002", "NODEDIFF.009"}, peer);
  ASSERT_EQ(p.exitCode, 0) << p.out << p.err << orintest::ReadFile(peer / "log");

  const orintest::RunResult r = board.Notos("0 NETWORKID=2 /A");
  ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
  EXPECT_EQ(board.Files("netmail"), std::vector<std::string>{"NODELIST.009"});
  const std::string ours = board.Read("netmail/NODELIST.009");
  // Comparing inside EXPECT_TRUE keeps a failure short; EXPECT_EQ would print both lists of
  // thousands of lines.
  EXPECT_TRUE(ours == orintest::ReadFile(peer / "NODELIST.009")) << "the patched lists differ";
  // The list the maker built directly is a third witness, which would also catch an error shared
  // by both programs.
  EXPECT_TRUE(ours == made.newList);
}

// Lets the shell search its PATH; exit code 0 means the program was found. The name goes into the
// command line unquoted, so pass a plain program name.
bool HaveProgram(const char* name) {
  return orintest::RunProgram({"/bin/sh", "-c", std::string("command -v ") + name}, "/").exitCode == 0;
}

// The list and its diff both arrive zipped, and one run must unpack them, apply the diff and clear
// up. The archive extension holds the last two digits of the day: Z02 for 002 and Z09 for 009.
TEST(NodelistUpdate, ArchivedListAndDiffAreUnpacked) {
  if (!HaveProgram("zip") || !HaveProgram("unzip")) GTEST_SKIP() << "zip or unzip missing";
  orintest::Board board(BoardText());
  ASSERT_TRUE(board.made()) << board.mkboardRun().err;
  const std::string head = "Host,250,Net_250,Hamburg,Op,49-40-1,9600\r\n";
  const std::string l002 = List(2, head + ",1,One,Hamburg,Op,49-40-11,9600\r\n");
  const std::string l009 = List(9, head + ",1,One,Hamburg,Op,49-40-12,9600\r\n");
  const fs::path work = board.tempDir() / "arc";
  fs::create_directories(work);
  orintest::WriteFile(work / "NODELIST.002", l002);
  orintest::WriteFile(work / "NODEDIFF.009", Diff(l002, l009, "C1\r\nD1\r\nA1\r\n,1,One,Hamburg,Op,49-40-12,9600\r\n"));
  orintest::WriteFile(work / "README", "not a list\r\n");
  for (const auto& [archive, members] : std::vector<std::pair<std::string, std::vector<std::string>>>{
           {"NODELIST.Z02", {"NODELIST.002", "README"}}, {"NODEDIFF.Z09", {"NODEDIFF.009"}}}) {
    // The -j option stores the members without their directories, so NODELIST.002 lies at the top
    // of the archive.
    std::vector<std::string> argv{"/usr/bin/zip", "-q", "-j", (board.Path("netmail") / archive).string()};
    for (const std::string& m : members) argv.push_back((work / m).string());
    const orintest::RunResult z = orintest::RunProgram(argv, work);
    ASSERT_EQ(z.exitCode, 0) << z.out << z.err;
  }
  const orintest::RunResult r = board.Notos("0 NETWORKID=2 /A");
  ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
  // Only the new list may remain: both archives, the unpacked old list and diff, and the README
  // packed beside the list must be gone.
  EXPECT_EQ(board.Files("netmail"), std::vector<std::string>{"NODELIST.009"});
  EXPECT_EQ(board.Read("netmail/NODELIST.009"), l009);
  EXPECT_NE(r.out.find("  Incoming Node List NODELIST.Z02 unarchived using PKUNZIP"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("  Incoming Node Diff NODEDIFF.Z09 unarchived using PKUNZIP"), std::string::npos) << r.out;
  EXPECT_NE(board.Read("data/network.log").find("Received Archived FidoNet Node List NODELIST.Z02"),
            std::string::npos);
}

TEST(NodelistRun, NoListIsFatalAndANameWithoutListTakesNoDiffs) {
  {
    orintest::Board board(BoardText());
    ASSERT_TRUE(board.made()) << board.mkboardRun().err;
    // The extension TXT is not a day number, so this file does not count as a list although its
    // content is valid. The run ends with 1 and writes no NETLIST.
    board.Write("netmail/NODELIST.TXT", List(2, kBody));
    const orintest::RunResult r = board.Notos("0 NETWORKID=2 /A");
    EXPECT_EQ(r.exitCode, 1) << r.out << r.err;
    EXPECT_NE(r.out.find("    *** Fatal Error - No NODELIST.### files found ***"), std::string::npos) << r.out;
    EXPECT_FALSE(board.Exists("data/NETLIST.2"));
  }
  // With the name FIDONODE the list is still analysed, but the run does not look for diffs, so the
  // FIDODIFF file stays unread and untouched.
  orintest::Board board(BoardText("FIDONODE"));
  ASSERT_TRUE(board.made()) << board.mkboardRun().err;
  const std::string l002 = List(2, kBody);
  board.Write("netmail/FIDONODE.002", l002);
  board.Write("netmail/FIDODIFF.009", Diff(l002, List(9, kBody), "C15\r\n"));
  const orintest::RunResult r = board.Notos("0 NETWORKID=2 /A");
  ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
  EXPECT_EQ(r.out.find("Reading Node Diff Files"), std::string::npos) << r.out;
  EXPECT_EQ(board.Files("netmail"), (std::vector<std::string>{"FIDODIFF.009", "FIDONODE.002"}));
  // The list was written without an end-of-file mark here and gives the same rows as the marked
  // one in the first test.
  EXPECT_EQ(board.Read("data/NETLIST.2"), kNetlist);
}

}  // namespace
