// Telephone numbers: the NODUS.FON dialling translation, and the NETLIST
// lookup that adds the node to the dialling list (NET file and NODUS.DIA).

#include "fido/phone_lookup.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <optional>
#include <string>
#include <vector>

#include "fido/config.h"
#include "fido/hand_board.h"
#include "fido/tables.h"
#include "suite/text.h"

namespace {

using fido_test::HandBoard;

TEST(DialTranslation, FirstMatchingRuleElseThePrefix) {
  struct Case {
    std::optional<std::string> fon;  // NODUS.FON, absent when none
    std::string number, dialed;
  } cases[] = {
      {"1-\r\n1-800- 1-800-\r\n1-555-\r\n", "1-555-1234", "1234"},
      {"1-\r\n1-800- 1-800-\r\n1-555-\r\n", "1-800-4321", "1-800-4321"},
      {"1-\r\n1-800- 1-800-\r\n1-555-\r\n", "44-20-1234", "1-44-20-1234"},
      // The first rule that matches wins, though a later one is longer.
      {"1-\r\n1-5 9-\r\n1-555- 7-\r\n", "1-555-1234", "9-55-1234"},
      {"1-\r\n1-5 9-\r\n1-555- 7-\r\n", "2-555-1234", "1-2-555-1234"},
      // An unpublished number gets no prefix (the call refuses it anyway).
      {"1-\r\n", "-Unpublished-", "-Unpublished-"},
      // An empty line is no rule that matches every number.
      {"1-\r\n\r\n1-555-\r\n", "1-555-1234", "1234"},
      {"1-\r\n\r\n1-555-\r\n", "44-1", "1-44-1"},
      {"9,", "555-0101", "9,555-0101"},
      {std::nullopt, "555-0101", "555-0101"},
  };
  for (const Case& c : cases) {
    HandBoard b(2);
    if (c.fon) b.WriteText("data/NODUS.FON", *c.fon);
    EXPECT_EQ(fido::DialTranslation(b.rt, c.number), c.dialed) << c.number << " with " << c.fon.value_or("(none)");
  }
}

// A NETLIST line: the address in columns 1-17, a blank, the coordinator
// mark, the name in 22-52, the number in 54-71, the modem class in 73-78.
std::string NetlistLine(std::string_view address, std::string_view number) {
  return suite::PadRight(address, 17) + "    " + suite::PadRight("Some Board, Somewhere", 31) + " " +
         suite::PadRight(number, 18) + " V34   ";
}

constexpr const char* kNetHead = "systemid=2:250/1\r\nnetdir=C:\\NETMAIL\r\nzones=2\r\n";

TEST(NodelistLookup, FindsTheNumberAndAddsTheNodeToTheDiallingList) {
  const std::string listed = NetlistLine("2:250/77", "555-0777") + "\r\n" + NetlistLine("2:250/7", "555-0107") +
                             "\r\n" + NetlistLine("2:250/8", "-Unpublished-");  // no line end at the end
  struct Case {
    std::string what;
    std::string net;                 // NET.2 before
    std::optional<std::string> netlist;
    std::string address;
    std::string result;
    std::optional<std::string> netAfter;  // unchanged when none
    bool record;                      // a record appended to NODUS.DIA
  } cases[] = {
      {"in front of the first route line, whatever its case", std::string(kNetHead) + "Route=2:250/2 2:*/*\r\nroute=2:250/3 3:*/*\r\n",
       listed, "2:250/7", "555-0107",
       std::string(kNetHead) + "dial=2:250/7 555-0107 H E\r\nRoute=2:250/2 2:*/*\r\nroute=2:250/3 3:*/*\r\n", true},
      {"no route line, no line end at the end", "systemid=2:250/1\r\nzones=2", listed, "2:250/7", "555-0107",
       std::string("systemid=2:250/1\r\nzones=2\r\ndial=2:250/7 555-0107 H E\r\n"), true},
      {"unpublished, found on the last line", kNetHead, listed, "2:250/8", "-Unpublished-",
       std::string(kNetHead) + "dial=2:250/8 -Unpublished- H E\r\n", true},
      {"not listed", kNetHead, listed, "2:250/9", "Missing", std::nullopt, false},
      {"a longer address is another node", kNetHead, NetlistLine("2:250/77", "555-0777"), "2:250/7", "Missing",
       std::nullopt, false},
      {"no NETLIST file", kNetHead, std::nullopt, "2:250/7", "Missing", std::nullopt, false},
      {"an empty NETLIST file", kNetHead, std::string(), "2:250/7", "Missing", std::nullopt, false},
      {"a number with a blank would change the dial line", kNetHead, NetlistLine("2:250/7", "555 0107 T"),
       "2:250/7", "Missing", std::nullopt, false},
      {"a number with a control character would change the dial command", kNetHead,
       NetlistLine("2:250/7", "555-0107\x1b" "ATZ"), "2:250/7", "Missing", std::nullopt, false},
      {"no number at all", kNetHead, std::string("2:250/7 Short line"), "2:250/7", "Missing", std::nullopt, false},
      {"another line added it meanwhile", std::string(kNetHead) + "dial=2:250/7 555-0107 H E\r\n", listed,
       "2:250/7", "555-0107", std::nullopt, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    HandBoard b(2);
    b.rt.NetworkNumber = 2;
    b.FidoNetwork(2, "FidoNet", {});
    b.WriteText("data/NET.2", c.net);
    if (c.netlist) b.WriteText("data/NETLIST.2", *c.netlist);
    fido::Tables tables;
    tables.ZoneTable = {{1, 3}, {2, 2}};
    EXPECT_EQ(fido::NodelistLookup(b.rt, tables, c.address), c.result);
    EXPECT_EQ(b.ReadText("data/NET.2"), c.netAfter.value_or(c.net));
    if (c.netlist) {
      EXPECT_TRUE(b.Exists("data/NETLIST.2"));
      EXPECT_EQ(b.ReadText("data/NETLIST.2"), *c.netlist);
    }
    const suite::Bytes dia = b.ReadBytes("data/NODUS.DIA");
    if (!c.record) {
      EXPECT_TRUE(dia.empty());
      continue;
    }
    ASSERT_EQ(dia.size(), fido::DialRecord::kLength);
    const fido::DialEntry e = fido::DialRecord::Decode(dia);
    EXPECT_EQ(e.address.Text(), c.address);
    EXPECT_EQ(e.Phone, c.result);
    EXPECT_EQ(e.Method, fido::CallMethod::Hold);
    EXPECT_EQ(e.Session, fido::SessionType::Emsi);
    EXPECT_EQ(e.SessionPassword, "");
    EXPECT_EQ(e.AreaFixPassword, "");
    EXPECT_EQ(e.AllFixPassword, "");
    EXPECT_EQ(e.AccessFlags, 0);
    // The blanks of the empty fields are in the file.
    EXPECT_EQ(suite::ToText(dia).substr(34, 24), std::string(24, ' '));
  }
}

TEST(NodelistLookup, RefusedNumberIsReported) {
  HandBoard b(2);
  b.rt.NetworkNumber = 2;
  b.FidoNetwork(2, "FidoNet", {"systemid=2:250/1"});
  b.WriteText("data/NETLIST.2", NetlistLine("2:250/7", "555 0107") + "\r\n");
  fido::Tables tables;
  EXPECT_EQ(fido::NodelistLookup(b.rt, tables, "2:250/7"), "Missing");
  const std::string console = b.Console();
  EXPECT_NE(console.find("    Looking up telephone number for 2:250/7"), std::string::npos) << console;
  EXPECT_NE(console.find("2:250/7 has a telephone number with a blank or control character in NETLIST.2"),
            std::string::npos)
      << console;
}

// The dial line and the record agree: compiling the NET file again gives the
// same NODUS.DIA, and the next load finds the node in the dialling list. A
// record cut short earlier is no record and is replaced.
TEST(NodelistLookup, TheRecordIsTheOneTheCompilerMakesOfTheLine) {
  HandBoard b(2);
  b.rt.NetworkNumber = 2;
  b.FidoNetwork(2, "FidoNet",
                {"systemid=2:250/1", "zones=2", "dial=2:250/3 555-0103 L 1 pw", "route=2:250/3 2:*/*"});
  fido::CompileTables(b.rt);
  ASSERT_EQ(b.ReadBytes("data/NODUS.DIA").size(), fido::DialRecord::kLength);
  suite::Bytes torn = b.ReadBytes("data/NODUS.DIA");
  torn.resize(torn.size() + 20, std::byte{'x'});
  b.WriteBytes("data/NODUS.DIA", torn);
  b.WriteText("data/NETLIST.2", NetlistLine("2:250/7", "555-0107") + "\r\n");

  fido::Tables tables;
  fido::LoadTables(b.rt, tables);
  ASSERT_EQ(fido::FindDialEntry(tables, "2:250/7"), nullptr);
  EXPECT_EQ(fido::NodelistLookup(b.rt, tables, "2:250/7"), "555-0107");
  const suite::Bytes looked = b.ReadBytes("data/NODUS.DIA");
  EXPECT_EQ(looked.size(), 2 * fido::DialRecord::kLength);

  fido::CompileTables(b.rt);
  EXPECT_EQ(b.ReadBytes("data/NODUS.DIA"), looked);
  fido::LoadTables(b.rt, tables);
  const fido::DialEntry* found = fido::FindDialEntry(tables, "2:250/7");
  ASSERT_NE(found, nullptr);
  EXPECT_EQ(found->Phone, "555-0107");
  // No second lookup adds it again.
  EXPECT_EQ(fido::NodelistLookup(b.rt, tables, "2:250/7"), "555-0107");
  EXPECT_EQ(b.ReadBytes("data/NODUS.DIA"), looked);
}

}  // namespace

namespace {

// Lines of several board lines look nodes up at the same time: every dial
// line and every record is kept.
TEST(NodelistLookup, LinesLookingUpAtOnceKeepEveryDialLine) {
  HandBoard b(2);
  b.rt.NetworkNumber = 2;
  b.FidoNetwork(2, "FidoNet", {"systemid=2:250/1", "zones=2", "route=2:250/2 2:*/*"});
  constexpr int kLines = 3, kNodes = 12;
  std::string netlist;
  for (int line = 0; line < kLines; ++line)
    for (int node = 0; node < kNodes; ++node)
      netlist += NetlistLine("2:" + std::to_string(300 + line) + "/" + std::to_string(node + 1),
                             "555-" + std::to_string(1000 + 100 * line + node)) +
                 "\r\n";
  b.WriteText("data/NETLIST.2", netlist);

  std::vector<pid_t> children;
  for (int line = 0; line < kLines; ++line) {
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      fido::Tables tables;
      int wrong = 0;
      for (int node = 0; node < kNodes; ++node)
        if (fido::NodelistLookup(b.rt, tables, "2:" + std::to_string(300 + line) + "/" + std::to_string(node + 1)) !=
            "555-" + std::to_string(1000 + 100 * line + node))
          ++wrong;
      b.rt.files.CloseAll();
      ::_exit(wrong == 0 ? 0 : 1);
    }
    children.push_back(pid);
  }
  for (const pid_t pid : children) {
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }

  const std::string net = b.ReadText("data/NET.2");
  const suite::Bytes dia = b.ReadBytes("data/NODUS.DIA");
  ASSERT_EQ(dia.size(), kLines * kNodes * fido::DialRecord::kLength);
  for (int line = 0; line < kLines; ++line)
    for (int node = 0; node < kNodes; ++node) {
      const std::string address = "2:" + std::to_string(300 + line) + "/" + std::to_string(node + 1);
      const std::string dialLine = "dial=" + address + " 555-" + std::to_string(1000 + 100 * line + node) + " H E\r\n";
      EXPECT_NE(net.find(dialLine), std::string::npos) << dialLine;
    }
  // All of them in front of the route line, which stays the last.
  EXPECT_TRUE(net.ends_with("route=2:250/2 2:*/*\r\n")) << net;
}

}  // namespace
