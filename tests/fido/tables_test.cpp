// The compiled configuration tables: record codecs, the compiler's key rules,
// the loaders and the queries.

#include "fido/tables.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "fido/config.h"
#include "fido/gateway.h"
#include "fido/hand_board.h"
#include "suite/files.h"
#include "support/board.h"
#include "support/files.h"

namespace {

using fido::FidoAddress;
using fido::RouteEntry;
using fido_test::HandBoard;
using suite::Bytes;

// ------------------------------------------------------------------ codecs

std::string Hex(const Bytes& b) {
  // Two digits per byte, high half first, so a byte at offset n shows at character 2n. The
  // expected strings below can be read straight as file layouts.
  static const char* const kDigits = "0123456789abcdef";
  std::string s;
  for (std::byte x : b) {
    s += kDigits[static_cast<unsigned>(x) >> 4];
    s += kDigits[static_cast<unsigned>(x) & 15];
  }
  return s;
}

// Each codec is checked in both directions. Encoding alone would miss a decoder that reads other
// offsets, and a round trip alone would pass when both sides share the same wrong offset.
TEST(TableRecords, EncodeAtTheirOffsetsAndDecodeBack) {
  // Zone: zone, network.
  const Bytes zone = fido::ZoneRecord::Encode({-2, 3});
  // Numbers are 16-bit two's complement with the low byte first: -2 is FFFE and is stored as fe
  // ff, 3 as 03 00.
  EXPECT_EQ(Hex(zone), "feff0300");
  EXPECT_EQ(fido::ZoneRecord::Decode(zone).zone, -2);
  EXPECT_EQ(fido::ZoneRecord::Decode(zone).network, 3);

  // Four 16-bit words in the order zone, net, node, point: 105 is 0x69 and 42 is 0x2a. The other
  // records store their addresses in these same 8 bytes.
  const Bytes alias = fido::AliasRecord::Encode({1, 105, 42, 7});
  EXPECT_EQ(Hex(alias), "010069002a000700");
  EXPECT_EQ(fido::AliasRecord::Decode(alias), (FidoAddress{1, 105, 42, 7}));

  // Route: the packet name never reaches the file; the last 12 bytes are zero.
  const Bytes route = fido::RouteRecord::Encode({{1, 105, 1, 0}, {2, -1, -1, -1}, "ABCDEF01.PKT"});
  // The literals join into one string of 28 bytes: 8 for the via address, 8 for the pattern and 12
  // zeros. A wildcard is -1, stored as ffff.
  EXPECT_EQ(Hex(route), "0100690001000000" "0200ffffffffffff" "000000000000000000000000");
  const RouteEntry r = fido::RouteRecord::Decode(route);
  EXPECT_EQ(r.via, (FidoAddress{1, 105, 1, 0}));
  EXPECT_EQ(r.pattern, (FidoAddress{2, -1, -1, -1}));
  // The name given to Encode is lost on the way, so code that needs a packet name after loading
  // has to set it again.
  EXPECT_EQ(r.PacketName, "");

  // The record is 62 bytes: address 8, phone 24, method 1, session 1, three passwords of 8 each
  // and 4 for the flags. The texts are chosen to be longer than their field, shorter and empty.
  fido::DialEntry d;
  d.address = {2, 250, 10, 0};
  d.Phone = "1-800-555-0100-EXTENSION-99";  // cut to 24
  d.Method = fido::CallMethod::Daily;
  d.Session = fido::SessionType::Tsynch;
  d.SessionPassword = "SECRETPASS";  // cut to 8
  d.AreaFixPassword = "AF";
  d.AllFixPassword = "";
  d.AccessFlags = -2;
  const Bytes dial = fido::DialRecord::Encode(d);
  ASSERT_EQ(dial.size(), 62u);
  // Bytes 8 to 57 are the text part. Short texts are filled with spaces, not NULs, and the two
  // one-letter codes stand between the phone and the passwords.
  EXPECT_EQ(suite::ToText(Bytes(dial.begin() + 8, dial.begin() + 58)),
            "1-800-555-0100-EXTENSION" "L1" "SECRETPA" "AF      " "        ");
  // The flags are one signed 32-bit number behind the 8 + 50 bytes before it. A negative value
  // shows that the sign survives.
  EXPECT_EQ(suite::LoadI32(dial, 58), -2);
  const fido::DialEntry back = fido::DialRecord::Decode(dial);
  EXPECT_EQ(back.address, d.address);
  // Decoding gives the cut text, so what was beyond the field width is gone. The fill spaces are
  // taken off again, which turns "AF      " back into "AF" and eight spaces into an empty text.
  EXPECT_EQ(back.Phone, "1-800-555-0100-EXTENSION");
  EXPECT_EQ(back.Method, fido::CallMethod::Daily);
  EXPECT_EQ(back.Session, fido::SessionType::Tsynch);
  EXPECT_EQ(back.SessionPassword, "SECRETPA");
  EXPECT_EQ(back.AreaFixPassword, "AF");
  EXPECT_EQ(back.AllFixPassword, "");
  EXPECT_EQ(back.AccessFlags, -2);

  using fido::AreaFlag;
  // The record is 89 bytes: name 8, tag 75, a flag at 83, the network at 84 and three more flags
  // from 86.
  fido::EchoAreaEntry e{"FIDOTEST", "FIDO.TEST", AreaFlag::Yes, 3, AreaFlag::No, AreaFlag::Yes, AreaFlag::No};
  const Bytes echo = fido::EchoAreaRecord::Encode(e);
  ASSERT_EQ(echo.size(), 89u);
  // The name fills its 8 bytes exactly, so the tag follows with no space between them. A shorter
  // name would show fill characters here.
  EXPECT_EQ(suite::ToText(Bytes(echo.begin(), echo.begin() + 17)), "FIDOTESTFIDO.TEST");
  EXPECT_EQ(static_cast<char>(echo[83]), 'Y');
  EXPECT_EQ(suite::LoadI16(echo, 84), 3);
  EXPECT_EQ(suite::ToText(Bytes(echo.begin() + 86, echo.end())), "NYN");
  const fido::EchoAreaEntry eb = fido::EchoAreaRecord::Decode(echo);
  EXPECT_EQ(eb.AreaName, "FIDOTEST");
  EXPECT_EQ(eb.AreaTag, "FIDO.TEST");
  EXPECT_EQ(eb.AreaNetwork, 3);
  EXPECT_EQ(static_cast<char>(eb.ForwardFlag), 'Y');
  // A flag byte that is neither "Y" nor "N" is kept as it is.
  Bytes odd = echo;
  // Offset 87 is the middle one of the last three flags. Decoding must carry the odd letter
  // through instead of mapping it to yes or no, or the re-encoded record would differ.
  odd[87] = static_cast<std::byte>('x');
  EXPECT_EQ(fido::EchoAreaRecord::Encode(fido::EchoAreaRecord::Decode(odd)), odd);
}

// --------------------------------------------------------------- compiling

// Compiles the board and loads the five tables.
fido::Tables CompileAndLoad(HandBoard& b) {
  // The tables go through the files: the compiler writes them and the loader reads them back, so a
  // test using this helper checks both. The networks must be set up on the board before the call.
  fido::CompileTables(b.rt);
  fido::Tables t;
  fido::LoadTables(b.rt, t);
  return t;
}

std::vector<std::string> RouteTexts(const fido::Tables& t) {
  std::vector<std::string> out;
  for (const RouteEntry& r : t.RouteTable) {
    const FidoAddress& v = r.via;
    const FidoAddress& p = r.pattern;
    out.push_back(v.Text() + " " + std::to_string(p.zone) + "," + std::to_string(p.net) + "," +
                  std::to_string(p.node) + "," + std::to_string(p.point));
  }
  return out;
}

// The two networks together use every kind of line the compiler turns into records, besides lines
// such as netdir= and origin= that add none. The expected tables follow the order of the networks
// and, within one network, the order of its lines.
TEST(CompileTables, TwoNetworksGiveTheFiveTables) {
  HandBoard b(3);
  b.FidoNetwork(2, "FidoNet", {
                                  "systemid=1:105/42",
                                  "server=1:105/1",
                                  "netdir=C:\\ORIN\\NETMAIL",
                                  "archive=ZIP",
                                  "frontend=Standalone",
                                  "zones=1-2",
                                  "dial=1:105/1 555-1234 L E sesspw/afpw/allpw/255",
                                  "dial=1:105/2 555-9999 P 1",
                                  "route=1:105/1 *:*/*.*",
                                  "route=1:105/2 1:105/2.*",
                                  "alias=1:105/43.1",
                                  "origin=Gateway to nowhere",
                              });
  b.FidoNetwork(3, "PhoneNet", {
                                   "systemid=7:70/7",
                                   "zones=7",
                                   "alias=7:71/1",
                                   "route=7:70/1 7:*/*",
                               });
  const fido::Tables t = CompileAndLoad(b);

  // A range becomes one record per zone, so "1-2" gives two and "7" gives one. Each record carries
  // the number of the network whose file named the zone.
  ASSERT_EQ(t.ZoneTable.size(), 3u);
  EXPECT_EQ(t.ZoneTable[0].zone, 1);
  EXPECT_EQ(t.ZoneTable[0].network, 2);
  EXPECT_EQ(t.ZoneTable[1].zone, 2);
  EXPECT_EQ(t.ZoneTable[2].zone, 7);
  EXPECT_EQ(t.ZoneTable[2].network, 3);

  // The systemid address is a record of this table too, ahead of the aliases of its network. That
  // is how a lookup of the board's own addresses can find the primary one.
  ASSERT_EQ(t.AliasTable.size(), 4u);
  EXPECT_EQ(t.AliasTable[0].Text(), "1:105/42");
  EXPECT_EQ(t.AliasTable[1].Text(), "1:105/43.1");
  EXPECT_EQ(t.AliasTable[2].Text(), "7:70/7");
  EXPECT_EQ(t.AliasTable[3].Text(), "7:71/1");

  EXPECT_EQ(RouteTexts(t), (std::vector<std::string>{"1:105/1 1,-1,-1,-1", "1:105/1 2,-1,-1,-1",
                                                      "1:105/2 1,105,2,-1", "7:70/1 7,-1,-1,0"}));

  // The fields of a dial line are address, phone, method, session and the password group. L gives
  // Daily and P gives Always; E gives Emsi and 1 gives Tsynch.
  ASSERT_EQ(t.DialTable.size(), 2u);
  EXPECT_EQ(t.DialTable[0].address.Text(), "1:105/1");
  EXPECT_EQ(t.DialTable[0].Phone, "555-1234");
  EXPECT_EQ(t.DialTable[0].Method, fido::CallMethod::Daily);
  EXPECT_EQ(t.DialTable[0].Session, fido::SessionType::Emsi);
  // The whole line is upper-cased before the fields are cut.
  EXPECT_EQ(t.DialTable[0].SessionPassword, "SESSPW");
  EXPECT_EQ(t.DialTable[0].AreaFixPassword, "AFPW");
  EXPECT_EQ(t.DialTable[0].AllFixPassword, "ALLPW");
  EXPECT_EQ(t.DialTable[0].AccessFlags, 255);
  EXPECT_EQ(t.DialTable[1].Method, fido::CallMethod::Always);
  EXPECT_EQ(t.DialTable[1].Session, fido::SessionType::Tsynch);

  EXPECT_TRUE(t.EchoAreaTable.empty());

  // What the compile shows: networks, zones, routes, addresses; never a dial line.
  const std::string out = b.Console();
  // Addresses and patterns are shown as they were typed, and a single zone is shown as a range
  // from itself to itself ("7-7").
  for (const char* line : {"Building Fido Configuration", "  FidoNet\n", "    Domain Zones 1-2\n",
                           "    Routing *:*/*.* --> 1:105/1\n", "    Primary Address 1:105/42\n",
                           "    Alias 1:105/43.1\n", "  PhoneNet\n", "    Domain Zones 7-7\n",
                           "    Routing 7:*/* --> 7:70/1\n"})
    EXPECT_NE(out.find(line), std::string::npos) << line;
  // Passwords are looked for as typed and in upper case, since the compiler works on an
  // upper-cased copy and either form could reach the screen.
  for (const char* secret : {"SESSPW", "sesspw", "AFPW", "ALLPW", "555-1234"})
    EXPECT_EQ(out.find(secret), std::string::npos) << secret;

  // Files hold whole records of their lengths.
  EXPECT_EQ(b.ReadBytes("data/NODUS.ZON").size(), 3u * 4);
  // Sizes are checked on the raw files because the loader drops a partial record at the end. The
  // route file, for example, must be exactly 4 * 28 = 112 bytes.
  EXPECT_EQ(b.ReadBytes("data/NODUS.ALI").size(), 4u * 8);
  EXPECT_EQ(b.ReadBytes("data/NODUS.ROU").size(), 4u * 28);
  EXPECT_EQ(b.ReadBytes("data/NODUS.DIA").size(), 2u * 62);
}

TEST(CompileTables, SkipsNetworksThatAreNotFidoOrHaveNoNetFile) {
  HandBoard b(4);
  b.FidoNetwork(2, "FidoNet", {"systemid=1:1/1", "zones=1"});
  b.rt.networks[3] = {"", 4, "NoFile"};  // Fido type, no NET file
  // This file is complete and names a zone, so only the type of network 4 can keep zone 4 out of
  // the table.
  b.WriteText("data/NET.4", "systemid=4:4/4\r\nzones=4\r\n");
  b.rt.networks[4] = {"4:4/4", 2, "Other"};  // not a Fido network
  const fido::Tables t = CompileAndLoad(b);
  ASSERT_EQ(t.ZoneTable.size(), 1u);
  EXPECT_EQ(t.ZoneTable[0].zone, 1);
  // A network without its file is passed over silently: not even its name is printed.
  EXPECT_EQ(b.Console().find("NoFile"), std::string::npos);
}

// Lines are handled from top to bottom with the zone range as running state, so the same route
// line can give different entries depending on what came before it. Several cases differ only in
// that order.
TEST(CompileTables, RouteRules) {
  // Each case holds the lines of one or two network files and the routes they give in the form of
  // RouteTexts, where -1 is a wildcard. An empty list means that the lines give no route and are
  // no error either.
  struct Case {
    const char* name;
    std::vector<std::string> net2;
    std::vector<std::string> net3;
    std::vector<std::string> routes;
  } cases[] = {
      {"a zone range with *:*/*.* gives one entry per zone",
       {"zones=1-6", "route=1:105/1 *:*/*.*"},
       {},
       {"1:105/1 1,-1,-1,-1", "1:105/1 2,-1,-1,-1", "1:105/1 3,-1,-1,-1", "1:105/1 4,-1,-1,-1",
        "1:105/1 5,-1,-1,-1", "1:105/1 6,-1,-1,-1"}},
      {"before any zones line the range is zone 0",
       {"route=1:105/1 *:*/*.*", "zones=1"},
       {},
       {"1:105/1 0,-1,-1,-1"}},
      {"the range carries over into the next network",
       {"zones=1-2"},
       {"route=9:9/9 *:*/*", "zones=9"},
       {"9:9/9 1,-1,-1,-1", "9:9/9 2,-1,-1,-1"}},
      {"net and node wildcards", {"route=1:105/1 1:*/*"}, {}, {"1:105/1 1,-1,-1,0"}},
      {"node wildcard", {"route=1:105/1 1:105/*"}, {}, {"1:105/1 1,105,-1,0"}},
      {"point wildcard", {"route=1:105/1 1:105/20.*"}, {}, {"1:105/1 1,105,20,-1"}},
      {"a plain address", {"route=1:105/1 2:250/3.4"}, {}, {"1:105/1 2,250,3,4"}},
      {"keys are found anywhere in any case",
       {"origin=Home of the route=1:1/1 *:*/* gang", "Route=1:2/3 1:2/*"},
       {},
       // the origin line's fields are cut at its first "=" and blank
       {"0:0/0 0,-1,-1,-1", "1:2/3 1,2,-1,0"}},
      {"zones= wins over route= on one line", {"zones=3 route=1:1/1 *:*/*"}, {}, {}},
      {"a reversed zone range makes no zones", {"zones=6-1", "route=1:1/1 *:*/*"}, {}, {}},
      {"lines without a key are ignored", {"garbage", "", "route 1:1/1 *:*/*", "=== ="}, {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HandBoard b(3);
    b.FidoNetwork(2, "Two", c.net2);
    // The third network is set up only where a case needs it, to show what carries over from the
    // one before.
    if (!c.net3.empty()) b.FidoNetwork(3, "Three", c.net3);
    EXPECT_EQ(RouteTexts(CompileAndLoad(b)), c.routes);
  }
}

// *:105/20 asks for one node in every zone, which the compiler refuses. It prints the reason and
// then stops by throwing ProgramStop, so no tables are loaded here.
TEST(CompileTables, ZoneWildcardWithNetOrNodeIsFatal) {
  HandBoard b(2);
  b.FidoNetwork(2, "Two", {"zones=1", "route=1:105/1 *:105/20"});
  EXPECT_THROW(fido::CompileTables(b.rt), suite::ProgramStop);
  EXPECT_NE(b.Console().find("*** Fatal Error - Routing has Zone wildcard with Net/Node specified ***\n"),
            std::string::npos);
}

TEST(CompileTables, ZonesAndNumbersOutOfRange) {
  HandBoard b(2);
  // The bad number is tried alone, as the end of a range and inside an address. The good line
  // after them shows that the compile goes on.
  b.FidoNetwork(2, "Two", {"zones=70000", "zones=3-99999", "zones=40", "route=1:99999/1 1:1/1"});
  const fido::Tables t = CompileAndLoad(b);
  // 70000 is no 16-bit number: zone 0; 3-0 is empty; 40 is a zone.
  ASSERT_EQ(t.ZoneTable.size(), 2u);
  EXPECT_EQ(t.ZoneTable[0].zone, 0);
  EXPECT_EQ(t.ZoneTable[1].zone, 40);
  ASSERT_EQ(t.RouteTable.size(), 1u);
  // Only the part that is out of range becomes 0. The zone and the node of the same address keep
  // their values.
  EXPECT_EQ(t.RouteTable[0].via, (FidoAddress{1, 0, 1, 0}));
}

// Only the zone of the alias is replaced; net, node and point stay.
TEST(CompileTables, AliasOfAnotherZoneTakesThePrimaryZone) {
  HandBoard b(2);
  b.FidoNetwork(2, "Two", {"systemid=1:105/42", "alias=2:105/42", "alias=1:106/10"});
  const fido::Tables t = CompileAndLoad(b);
  ASSERT_EQ(t.AliasTable.size(), 3u);
  // After the change this alias equals the primary address in entry 0. Both records are kept: the
  // compiler does not remove duplicates.
  EXPECT_EQ(t.AliasTable[1].Text(), "1:105/42");
  EXPECT_EQ(t.AliasTable[2].Text(), "1:106/10");
  const std::string out = b.Console();
  EXPECT_NE(out.find("    Alias 2:105/42 *** changed to 1:105/42 as Zone is different ***\n"), std::string::npos);
  // An alias already in the primary zone is shown without the note about a change.
  EXPECT_NE(out.find("    Alias 1:106/10\n"), std::string::npos);
}

// The primary address is running state like the zone range. The second network has none of its
// own, so its alias 5:5/5 is moved to zone 1, the zone of the network before it.
TEST(CompileTables, PrimaryAddressCarriesIntoTheNextNetwork) {
  HandBoard b(3);
  b.FidoNetwork(2, "Two", {"systemid=1:105/42"});
  b.FidoNetwork(3, "Three", {"alias=5:5/5"});  // no systemid of its own
  const fido::Tables t = CompileAndLoad(b);
  // Two records, not three: the carried address only supplies the zone and is not written again
  // for the second network.
  ASSERT_EQ(t.AliasTable.size(), 2u);
  EXPECT_EQ(t.AliasTable[1].Text(), "1:5/5");
}

// Two rules differ here. A missing field separated by spaces repeats the last one present, while a
// missing part of the password group stays empty, or 0 for the flags.
TEST(CompileTables, DialFieldSplitting) {
  // Method and session are plain characters because the repeat rule can give letters with no
  // meaning of their own: with the phone as last field, both become its first character, '5'.
  struct Case {
    const char* line;
    const char* phone;
    char method, session;
    const char* session_pw;
    const char* areafix_pw;
    const char* allfix_pw;
    std::int32_t flags;
  } cases[] = {
      {"dial=1:2/3 555-1234 L E pw1/pw2/pw3/4096", "555-1234", 'L', 'E', "PW1", "PW2", "PW3", 4096},
      {"dial=1:2/3 555-1234 H 1 onlyone", "555-1234", 'H', '1', "ONLYONE", "", "", 0},
      {"dial=1:2/3 555-1234 H E a/b", "555-1234", 'H', 'E', "A", "B", "", 0},
      {"dial=1:2/3 555-1234 H E //x/7", "555-1234", 'H', 'E', "", "", "X", 7},
      {"dial=1:2/3 555-1234 P E", "555-1234", 'P', 'E', "", "", "", 0},
      // Missing fields repeat the last one.
      {"dial=1:2/3 555-1234", "555-1234", '5', '5', "", "", "", 0},
      {"dial=1:2/3 555-1234 L", "555-1234", 'L', 'L', "", "", "", 0},
      // A flags number out of 32-bit range gives 0.
      {"dial=1:2/3 5 L E a/b/c/99999999999", "5", 'L', 'E', "A", "B", "C", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    HandBoard b(2);
    b.FidoNetwork(2, "Two", {c.line});
    const fido::Tables t = CompileAndLoad(b);
    ASSERT_EQ(t.DialTable.size(), 1u);
    const fido::DialEntry& d = t.DialTable[0];
    EXPECT_EQ(d.address.Text(), "1:2/3");
    EXPECT_EQ(d.Phone, c.phone);
    EXPECT_EQ(static_cast<char>(d.Method), c.method);
    EXPECT_EQ(static_cast<char>(d.Session), c.session);
    EXPECT_EQ(d.SessionPassword, c.session_pw);
    // Passwords are split by position, so empty parts count: "//x/7" leaves the first two empty,
    // puts X third and 7 in the flags.
    EXPECT_EQ(d.AreaFixPassword, c.areafix_pw);
    EXPECT_EQ(d.AllFixPassword, c.allfix_pw);
    EXPECT_EQ(d.AccessFlags, c.flags);
  }
}

// The second configuration is smaller on purpose. Appending would leave four zone records, and
// overwriting without shortening the file would leave old ones behind the new.
TEST(CompileTables, RecompileReplacesTheOldTables) {
  HandBoard b(2);
  b.FidoNetwork(2, "Two", {"zones=1-3"});
  fido::CompileTables(b.rt);
  b.FidoNetwork(2, "Two", {"zones=4"});
  const fido::Tables t = CompileAndLoad(b);
  ASSERT_EQ(t.ZoneTable.size(), 1u);
  EXPECT_EQ(t.ZoneTable[0].zone, 4);
}

// The tables the real notos compiles ("/C") for a board made by the board
// maker, byte for byte against testdata/two_networks/ (ORIN_UPDATE_GOLDEN=1
// rewrites them from the run).
using orintest::ReadFile;

// Here the program itself runs on a full board, so the command line, the reading of the
// configuration and the compile are checked together.
TEST(CompileTables, TwoNetworkBoardMatchesTheGoldenTables) {
  const std::filesystem::path testdata = std::filesystem::path(ORIN_SOURCE_DIR) / "tests/fido/testdata";
  orintest::Board board(ReadFile(testdata / "two_networks.toml"));
  ASSERT_TRUE(board.made()) << board.mkboardRun().err;
  const orintest::RunResult r = board.Notos("0 NETWORKID=2 /C");
  ASSERT_EQ(r.exitCode, 0) << r.out << r.err;

  for (const char* table : {"NODUS.ZON", "NODUS.ALI", "NODUS.ROU", "NODUS.DIA", "NODUS.ECO"}) {
    SCOPED_TRACE(table);
    const std::string made = board.Read(std::string("data/") + table);
    const std::filesystem::path golden = testdata / "two_networks" / table;
    // Only whether the variable is set counts, not its value. The golden file is written before
    // the comparison, so in such a run the table is compared with itself.
    if (std::getenv("ORIN_UPDATE_GOLDEN") != nullptr) {
      std::filesystem::create_directories(golden.parent_path());
      std::ofstream(golden, std::ios::binary) << made;
    }
    // Without this check, a table that came out empty would match a golden file that is empty too.
    ASSERT_FALSE(made.empty());
    // Compared as hex so that a failure prints readable bytes instead of raw binary data.
    EXPECT_EQ(Hex(suite::ToBytes(made)), Hex(suite::ToBytes(ReadFile(golden))));
  }

  // What the compile printed: the changed alias, and no dial line or password.
  EXPECT_NE(r.out.find("    Alias 2:250/42 *** changed to 1:250/42 as Zone is different ***"), std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("    Routing 22:1/5.* --> 21:1/1"), std::string::npos);
  // Both output streams are searched, since a password in an error message would be as bad as one
  // in the normal output.
  for (const char* secret : {"HUBPASS", "hubpass", "FIXPASS", "FILEPASS", "SESSPW", "OTHERPW", "555-0101"})
    EXPECT_EQ((r.out + r.err).find(secret), std::string::npos) << secret;
  // The run ends with its trace file removed.
  EXPECT_FALSE(board.Exists("0NODUS.LOG"));
}

// ----------------------------------------------------------------- loading

TEST(LoadTables, PartialLastRecordIsReportedAndIgnored) {
  // The files are written by hand because the compiler writes whole records only. The loader
  // divides the size by the record length: 61 route bytes are two records of 28 and 5 left over,
  // and 5 zone bytes are one record of 4 and 1 left over.
  HandBoard b(2);
  Bytes route = fido_test::Records<fido::RouteRecord>(std::vector<RouteEntry>{
      {{1, 1, 1, 0}, {1, -1, -1, -1}, {}}, {{2, 2, 2, 0}, {2, -1, -1, -1}, {}}});
  route.resize(route.size() + 5, std::byte{0x41});
  b.WriteBytes("data/NODUS.ROU", route);
  Bytes zones = fido::ZoneRecord::Encode({1, 2});
  zones.push_back(std::byte{1});
  b.WriteBytes("data/NODUS.ZON", zones);

  fido::Tables t;
  fido::LoadTables(b.rt, t);
  ASSERT_EQ(t.RouteTable.size(), 2u);
  EXPECT_EQ(t.RouteTable[1].via, (FidoAddress{2, 2, 2, 0}));
  ASSERT_EQ(t.ZoneTable.size(), 1u);
  const std::string out = b.Console();
  EXPECT_NE(out.find("NODUS.ROU ends in a partial record of 5 bytes"), std::string::npos);
  EXPECT_NE(out.find("NODUS.ZON ends in a partial record of 1 bytes"), std::string::npos);
  // Missing tables are empty and nothing is reported for them.
  EXPECT_TRUE(t.AliasTable.empty());
  EXPECT_TRUE(t.DialTable.empty());
  // The name must not appear in any message: a table file that does not exist is an ordinary
  // state, unlike one that ends in the middle of a record.
  EXPECT_EQ(out.find("NODUS.ALI"), std::string::npos);
}

// ----------------------------------------------------------------- queries

TEST(TableQueries, NetworkForZone) {
  // Zone 2 is claimed by both networks, which makes the order of the table records visible in the
  // result.
  HandBoard b(3);
  b.FidoNetwork(2, "Two", {"zones=1-2"});
  b.FidoNetwork(3, "Three", {"zones=2-3"});
  const fido::Tables t = CompileAndLoad(b);
  // Network 3 is selected so that the fallback differs from network 2. A result of 2 can then only
  // come from the table.
  b.rt.NetworkNumber = 3;
  EXPECT_EQ(fido::NetworkForZone(b.rt, t, 2), 2);  // the lower network wins
  EXPECT_EQ(fido::NetworkForZone(b.rt, t, 3), 3);
  EXPECT_EQ(fido::NetworkForZone(b.rt, t, 1), 2);
  EXPECT_EQ(fido::NetworkForZone(b.rt, t, 0), 3);   // the selected network
  EXPECT_EQ(fido::NetworkForZone(b.rt, t, 44), 3);  // unknown zone
  EXPECT_TRUE(fido::ZoneKnown(t, 3));
  EXPECT_FALSE(fido::ZoneKnown(t, 4));
  // With no zone records at all, every lookup falls back to the selected network.
  EXPECT_EQ(fido::NetworkForZone(b.rt, fido::Tables{}, 2), 3);
}

// The given text is compared with the text of each alias. Trailing spaces do not count but leading
// ones do, and a mere beginning such as "1:105/4" is no match.
TEST(TableQueries, OwnAddresses) {
  fido::Tables t;
  t.AliasTable = {{1, 105, 42, 0}, {1, 105, 42, 3}};
  EXPECT_TRUE(fido::IsOwnAddress(t, "1:105/42"));
  EXPECT_TRUE(fido::IsOwnAddress(t, "1:105/42   "));
  EXPECT_TRUE(fido::IsOwnAddress(t, "1:105/42.3"));
  EXPECT_FALSE(fido::IsOwnAddress(t, "1:105/42.0"));  // texts compare, and point 0 is never written
  EXPECT_FALSE(fido::IsOwnAddress(t, " 1:105/42"));
  EXPECT_FALSE(fido::IsOwnAddress(t, "1:105/4"));
}

// The result is a position counted from 1, with 0 for no match, so it must be reduced by one
// before it indexes RouteTable. Because the first match wins, a broad pattern hides narrower ones
// behind it.
TEST(TableQueries, FindRouteTakesTheFirstMatchInOrder) {
  fido::Tables t;
  t.RouteTable = {
      {{1, 105, 1, 0}, {1, 105, -1, 0}, {}},    // 1:105/*
      {{1, 105, 2, 0}, {1, 105, 20, -1}, {}},   // 1:105/20.*
      {{2, 2, 2, 0}, {2, -1, -1, -1}, {}},      // 2:*/*.*
      {{3, 3, 3, 0}, {2, -1, -1, 0}, {}},       // 2:*/*
  };
  // The second route would match as well, because its point wildcard takes point 0 too. It is
  // never reached for this address.
  EXPECT_EQ(fido::FindRoute(t, "1:105/20"), 1);
  EXPECT_EQ(fido::FindRoute(t, "1:105/20.1"), 2);  // 1:105/* does not take points
  EXPECT_EQ(fido::FindRoute(t, "1:106/20"), 0);
  // Routes 3 and 4 both cover zone 2, but only route 3 takes points.
  EXPECT_EQ(fido::FindRoute(t, "2:5/5.5"), 3);
  EXPECT_EQ(fido::FindRoute(fido::Tables{}, "1:105/20"), 0);

  // The new route goes in front of all others, with the address as both via and pattern, so it
  // wins over any wildcard. Every route number found earlier is now one too low: 1:105/20 moves
  // from 1 to 2.
  fido::InsertDirectRoute(t, "2:5/5.5");
  ASSERT_EQ(t.RouteTable.size(), 5u);
  EXPECT_EQ(t.RouteTable[0].via, (FidoAddress{2, 5, 5, 5}));
  EXPECT_EQ(t.RouteTable[0].pattern, (FidoAddress{2, 5, 5, 5}));
  // The inserted entry has a name of 12 spaces, whereas a decoded one has an empty name. A test
  // for "no packet yet" has to allow for both.
  EXPECT_EQ(t.RouteTable[0].PacketName, "            ");
  EXPECT_EQ(t.RouteTable[1].via, (FidoAddress{1, 105, 1, 0}));
  EXPECT_EQ(t.RouteTable[4].via, (FidoAddress{3, 3, 3, 0}));
  EXPECT_EQ(fido::FindRoute(t, "2:5/5.5"), 1);
  EXPECT_EQ(fido::FindRoute(t, "1:105/20"), 2);
}

TEST(TableQueries, AreaLookups) {
  HandBoard b(3);
  fido::Tables t;
  constexpr fido::AreaFlag Y = fido::AreaFlag::Yes, N = fido::AreaFlag::No;
  // Two areas share one tag in different letter case and belong to different networks, so only the
  // network number can tell them apart.
  t.EchoAreaTable = {
      {"FIDOTEST", "FIDO.TEST", Y, 2, N, Y, N},
      {"OTHERNET", "Shared.Tag", N, 3, Y, N, Y},
      {"SHARED2", "SHARED.TAG", N, 2, N, N, N},
  };
  b.rt.NetworkNumber = 2;
  // The tag matches in any case, but the network must match too. Without such an area the result
  // is the name DEADMAIL rather than an empty text.
  EXPECT_EQ(fido::BoardAreaForTag(t, "fido.test", 2), "FIDOTEST");
  EXPECT_EQ(fido::BoardAreaForTag(t, "FIDO.TEST", 3), "DEADMAIL");
  EXPECT_EQ(fido::BoardAreaForTag(t, "SHARED.TAG", 3), "OTHERNET");
  EXPECT_EQ(fido::BoardAreaForTag(t, "shared.tag", 2), "SHARED2");
  EXPECT_EQ(fido::BoardAreaForTag(t, "NOSUCH", 2), "DEADMAIL");

  // The reverse lookup takes its network from the runtime instead of an argument, so its answer
  // changes with NetworkNumber. It also ignores case, unlike the flag lookup further down.
  EXPECT_EQ(fido::FidoTagForArea(b.rt, t, "fidotest"), "FIDO.TEST");
  EXPECT_EQ(fido::FidoTagForArea(b.rt, t, "OTHERNET"), "DEADMAIL");  // carried by network 3 only
  b.rt.NetworkNumber = 3;
  EXPECT_EQ(fido::FidoTagForArea(b.rt, t, "OTHERNET"), "Shared.Tag");

  const auto x = static_cast<fido::AreaFlag>('x');  // neither yes nor no
  // The flags start with a letter no lookup would give, which shows that a failed lookup leaves
  // the caller's values untouched. The caller must therefore check the result or set defaults
  // first.
  fido::AreaFlags f{x, x, x, x};
  EXPECT_FALSE(fido::LookUpAreaFlags(t, "fidotest", f));  // names compare exactly
  EXPECT_EQ(static_cast<char>(f.ModeFlag), 'x');
  EXPECT_EQ(static_cast<char>(f.PassThroughFlag), 'x');
  EXPECT_TRUE(fido::LookUpAreaFlags(t, "OTHERNET", f));
  EXPECT_EQ(static_cast<char>(f.ModeFlag), 'N');
  EXPECT_EQ(static_cast<char>(f.GatewayFlag), 'Y');
  EXPECT_EQ(static_cast<char>(f.ForwardFlag), 'N');
  EXPECT_EQ(static_cast<char>(f.PassThroughFlag), 'Y');
  // A name filled with spaces to the field width finds the shorter stored name. The gateway flag
  // going from Y to N shows that the values of the call before were replaced.
  EXPECT_TRUE(fido::LookUpAreaFlags(t, "SHARED2 ", f));  // the 8-character field
  EXPECT_EQ(static_cast<char>(f.GatewayFlag), 'N');
}

// Entries 0 and 2 share an address and differ in their phone, so the result shows which one was
// taken.
TEST(TableQueries, DialEntryLookupTakesTheFirst) {
  fido::Tables t;
  t.DialTable.resize(3);
  t.DialTable[0].address = {1, 2, 3, 0};
  t.DialTable[0].Phone = "first";
  t.DialTable[1].address = {1, 2, 3, 4};
  t.DialTable[2].address = {1, 2, 3, 0};
  t.DialTable[2].Phone = "second";
  ASSERT_NE(fido::FindDialEntry(t, "1:2/3"), nullptr);
  EXPECT_EQ(fido::FindDialEntry(t, "1:2/3")->Phone, "first");
  // The result points into DialTable itself and is no copy, so it must not be used after the table
  // has changed size.
  EXPECT_EQ(fido::FindDialEntry(t, "1:2/3.4"), &t.DialTable[1]);
  EXPECT_EQ(fido::FindDialEntry(t, "1:2/4"), nullptr);
}

}  // namespace
