// The EchoMail gateway configuration: the board's area records, the area list
// built from them, and the area directory and links lookups.

#include "fido/gateway.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "fido/config.h"
#include "fido/hand_board.h"
#include "suite/files.h"
#include "suite/text.h"
#include "support/board.h"

namespace {

using fido::AreaRecord;
using fido::GatewayRecord;
using fido_test::HandBoard;
using suite::Bytes;

// Cuts one fixed-width field out of an encoded record with its padding blanks, so the expectations
// check the padding too. The field must lie inside the bytes, which is why the record tests assert
// the record size before the first call.
std::string TextAt(const Bytes& b, std::size_t at, std::size_t width) {
  return suite::ToText(suite::ByteView(b).subspan(at, width));
}

// Joins the encodings back to back, with no header or separator between them, as the board's
// record files hold them. An empty list gives an empty file.
template <typename Record>
Bytes Concat(const std::vector<Record>& records) {
  Bytes out;
  for (const Record& r : records) {
    const Bytes e = r.Encode();
    out.insert(out.end(), e.begin(), e.end());
  }
  return out;
}

// ------------------------------------------------------------------ codecs

TEST(GatewayRecords, AreaDatabaseRecord) {
  // The third argument ends up at the right edge of the 32-column list text: 9 characters of
  // "FIDO.NEWS", 20 blanks and "P/T" make 32. The directory field stays blank.
  const AreaRecord r = AreaRecord::GatewayArea("02000017", "FIDO.NEWS", "P/T");
  const Bytes b = r.Encode();
  ASSERT_EQ(b.size(), 131u);
  EXPECT_EQ(TextAt(b, 0, 8), "02000017");
  EXPECT_EQ(TextAt(b, 8, 32), std::string(32, ' '));
  EXPECT_EQ(TextAt(b, 40, 32), "FIDO.NEWS                    P/T");
  EXPECT_EQ(suite::LoadI16(b, 72), 0);
  EXPECT_EQ(suite::LoadU8(b, 74), 255);
  EXPECT_EQ(suite::LoadI16(b, 75), 1);
  EXPECT_EQ(suite::LoadI16(b, 77), 255);
  EXPECT_EQ(suite::LoadI16(b, 79), 255);
  EXPECT_EQ(suite::LoadI16(b, 81), 0);
  EXPECT_EQ(suite::LoadI32(b, 83), 0);
  EXPECT_EQ(suite::LoadI16(b, 87), 0);
  EXPECT_EQ(suite::LoadI16(b, 89), 1);
  // These twelve bytes lie between the last number and the closing text field: 91 + 12 = 103, and
  // 103 + 28 gives the record length of 131.
  for (std::size_t at = 91; at < 103; ++at) EXPECT_EQ(suite::LoadU8(b, at), 0) << at;
  EXPECT_EQ(TextAt(b, 103, 28), std::string(28, ' '));

  // Round trip of fields that GatewayArea leaves at their defaults. The four bytes of accessFlags
  // all differ, so a swapped byte order would show.
  AreaRecord full;
  full.name = "FILES1";
  full.directory = "/srv/files/one";
  full.accessFlags = 0x01020304;
  full.values91[5] = -7;
  full.tail = "board text";
  const AreaRecord back = AreaRecord::Decode(full.Encode());
  EXPECT_EQ(back.name, "FILES1");
  EXPECT_EQ(back.directory, "/srv/files/one");
  EXPECT_EQ(back.accessFlags, 0x01020304);
  EXPECT_EQ(back.values91[5], -7);
  EXPECT_EQ(back.tail, "board text");
  // The round trip alone would also pass if Encode and Decode shared a wrong offset, so the place
  // of the field is checked in the raw bytes as well.
  EXPECT_EQ(suite::LoadI32(full.Encode(), 83), 0x01020304);
}

TEST(GatewayRecords, NetworkAndGroupRecords) {
  // The record is 8 bytes of name, 80 of link text and a 32-bit validation number, 92 in all.
  // Decode must take the padding off again, as the comparisons with the unpadded strings below
  // show.
  GatewayRecord g{"FIDOTEST", "FIDO.TEST 1:105/1 1:105/2", 1};
  const Bytes gb = g.Encode();
  ASSERT_EQ(gb.size(), 92u);
  EXPECT_EQ(TextAt(gb, 0, 8), "FIDOTEST");
  EXPECT_EQ(TextAt(gb, 8, 80), suite::PadRight("FIDO.TEST 1:105/1 1:105/2", 80));
  EXPECT_EQ(suite::LoadI32(gb, 88), 1);
  const GatewayRecord gback = GatewayRecord::Decode(gb);
  EXPECT_EQ(gback.name, "FIDOTEST");
  EXPECT_EQ(gback.linkText, "FIDO.TEST 1:105/1 1:105/2");
  EXPECT_EQ(gback.validation, 1);

  // A native network's record has the same 8-byte name but just 8 more bytes, which are carried
  // through as they are. "GENERAL" has 7 letters, hence the one blank before "abcdefgh".
  fido::NativeGatewayRecord n;
  n.name = "GENERAL";
  n.rest = suite::ToBytes("abcdefgh");
  const Bytes nb = n.Encode();
  ASSERT_EQ(nb.size(), 16u);
  EXPECT_EQ(suite::ToText(nb), "GENERAL abcdefgh");
  EXPECT_EQ(fido::NativeGatewayRecord::Decode(nb).name, "GENERAL");
  // The record length goes with the network's type, not its number: 16 bytes for types 1 and 2, 92
  // for 3 and 4. Reading a file with the wrong length would cut its records in the wrong places.
  EXPECT_EQ(fido::GatewayRecordLength(1), 16u);
  EXPECT_EQ(fido::GatewayRecordLength(2), 16u);
  EXPECT_EQ(fido::GatewayRecordLength(4), 92u);
  EXPECT_EQ(fido::GatewayRecordLength(3), 92u);

  // The fields add up to the record size: 1 type letter, 1 marker byte, 65 of title, 2 blanks,
  // four 16-bit numbers and 51 blanks make 128.
  const Bytes grp = fido::AreaGroupRecord::GatewayGroup('M').Encode();
  ASSERT_EQ(grp.size(), 128u);
  EXPECT_EQ(TextAt(grp, 0, 1), "M");
  EXPECT_EQ(suite::LoadU8(grp, 1), 255);
  EXPECT_EQ(TextAt(grp, 2, 65), suite::PadRight("Pass Through Fido EchoMail Areas", 65));
  EXPECT_EQ(TextAt(grp, 67, 2), "  ");
  EXPECT_EQ(suite::LoadI16(grp, 69), 1);
  EXPECT_EQ(suite::LoadI16(grp, 71), 0);
  EXPECT_EQ(suite::LoadI16(grp, 73), 1);
  EXPECT_EQ(suite::LoadI16(grp, 75), 0);
  EXPECT_EQ(TextAt(grp, 77, 51), std::string(51, ' '));
  const fido::AreaGroupRecord gr = fido::AreaGroupRecord::Decode(grp);
  EXPECT_EQ(gr.type, 'M');
  EXPECT_EQ(gr.title, "Pass Through Fido EchoMail Areas");
}

TEST(AreaEntryFromGateway, TagAndFlags) {
  // The tag is the first word of the link text, and the forward flag needs at least two links
  // after it. Mode is 'Y' for validation 1 but 'N' for 2. The row with doubled and trailing blanks
  // has more than two blanks but one link, so counting blanks instead of words would wrongly set
  // its forward flag.
  const struct {
    const char* links;
    std::int32_t validation;
    const char* tag;
    char mode, forward;
  } cases[] = {
      {"FIDO.TEST", 0, "FIDO.TEST", 'N', 'N'},
      {"FIDO.TEST 1:105/1", 1, "FIDO.TEST", 'Y', 'N'},
      {"FIDO.TEST 1:105/1 1:105/2", 2, "FIDO.TEST", 'N', 'Y'},
      {"FIDO.TEST  1:105/1   ", 0, "FIDO.TEST", 'N', 'N'},  // blanks do not make words
      {"", 0, "", 'N', 'N'},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.links);
    const fido::EchoAreaEntry e = fido::AreaEntryFromGateway({"AREA1", c.links, c.validation}, 7);
    EXPECT_EQ(e.AreaName, "AREA1");
    EXPECT_EQ(e.AreaTag, c.tag);
    EXPECT_EQ(static_cast<char>(e.ModeFlag), c.mode);
    EXPECT_EQ(static_cast<char>(e.ForwardFlag), c.forward);
    EXPECT_EQ(e.AreaNetwork, 7);
    // One record cannot tell whether other networks carry the area or whether it is pass-through,
    // so both flags start as 'N'. The compile test below shows them set from the other files.
    EXPECT_EQ(static_cast<char>(e.GatewayFlag), 'N');
    EXPECT_EQ(static_cast<char>(e.PassThroughFlag), 'N');
  }
}

// ----------------------------------------------- the area list of a compile

TEST(CompileTables, AreaListWithGatewayAndPassThroughFlags) {
  // Networks 1 to 5 exist: 1 is native, 2 and 3 are Fido, 4 is made a type-2 network below and 5
  // stays unset. A DBNETCFG file numbered 9 therefore belongs to no network.
  HandBoard b(5);
  b.FidoNetwork(2, "FidoNet", {"systemid=1:105/42", "zones=1"});
  b.FidoNetwork(3, "PhoneNet", {"systemid=7:70/7", "zones=7"});
  b.rt.networks[4] = {"", 2, "Native2"};
  auto native = [](const char* name) {
    fido::NativeGatewayRecord r;
    r.name = name;
    return r;
  };
  // DBNETCFG.n lists the areas that network n carries. GENERAL is here and in network 2, which
  // makes it a gateway area; OTHER is in no Fido network and so gets no entry in the area list.
  b.WriteBytes("data/DBNETCFG.1", Concat<fido::NativeGatewayRecord>({native("GENERAL"), native("OTHER")}));
  b.WriteBytes("data/DBNETCFG.2", Concat<GatewayRecord>({
                                      {"FIDOTEST", "FIDO.TEST 1:105/1 1:105/2", 1},
                                      {"GENERAL", "GENERAL.CHAT 1:105/1", 0},
                                      {"PASSTHRU", "PASS.THRU 1:105/1", 0},
                                      {"SHARED", "SHARED", 0},
                                  }));
  // The same area name in two Fido networks gives two entries, one per network with its own tag,
  // and both are marked as gateways.
  b.WriteBytes("data/DBNETCFG.3", Concat<GatewayRecord>({{"SHARED", "SHARED.THREE 7:70/1", 0}}));
  b.WriteBytes("data/DBNETCFG.4", Concat<fido::NativeGatewayRecord>({native("PASSTHRU")}));
  b.WriteBytes("data/DBNETCFG.9", Concat<GatewayRecord>({{"FIDOTEST", "FIDO.TEST", 0}}));
  // FIDOTEST has a record without the pass-through text and PASSTHRU has one with it, so the flag
  // must come from the record's contents and not from its mere presence. GENERAL and SHARED have
  // no record here and stay 'N'.
  AreaRecord keep;
  keep.name = "FIDOTEST";
  b.WriteBytes("main/DATABASE.CFG",
               Concat<AreaRecord>({keep, AreaRecord::GatewayArea("PASSTHRU", "PASS.THRU", "P/T")}));

  // The compile step gets the runtime but not the table, so what is checked below has gone through
  // the board's files and been loaded again.
  fido::CompileTables(b.rt);
  fido::Tables t;
  fido::LoadEchoAreaTable(b.rt, t);

  // FIDOTEST gets mode 'Y' from its validation number 1 and forward 'Y' from its two links. It
  // stays out of the gateways although DBNETCFG.9 names it too.
  struct Expected {
    const char* name;
    const char* tag;
    std::int16_t network;
    char mode, gateway, forward, pass;
  } expected[] = {
      {"FIDOTEST", "FIDO.TEST", 2, 'Y', 'N', 'Y', 'N'},     // DBNETCFG.9 is not counted
      {"GENERAL", "GENERAL.CHAT", 2, 'N', 'Y', 'N', 'N'},   // also in the native network
      {"PASSTHRU", "PASS.THRU", 2, 'N', 'Y', 'N', 'Y'},     // also in a type-2 network
      {"SHARED", "SHARED", 2, 'N', 'Y', 'N', 'N'},          // carried by two Fido networks
      {"SHARED", "SHARED.THREE", 3, 'N', 'Y', 'N', 'N'},
  };
  // This has to stop the test on a mismatch, because the loop indexes the loaded table by the
  // expected rows.
  ASSERT_EQ(t.EchoAreaTable.size(), std::size(expected));
  for (std::size_t i = 0; i < std::size(expected); ++i) {
    const auto& x = expected[i];
    const fido::EchoAreaEntry& e = t.EchoAreaTable[i];
    SCOPED_TRACE(std::string(x.name) + " in " + std::to_string(x.network));
    EXPECT_EQ(e.AreaName, x.name);
    EXPECT_EQ(e.AreaTag, x.tag);
    EXPECT_EQ(e.AreaNetwork, x.network);
    EXPECT_EQ(static_cast<char>(e.ModeFlag), x.mode);
    EXPECT_EQ(static_cast<char>(e.GatewayFlag), x.gateway);
    EXPECT_EQ(static_cast<char>(e.ForwardFlag), x.forward);
    EXPECT_EQ(static_cast<char>(e.PassThroughFlag), x.pass);
  }
  // The compiled list is stored as fixed 89-byte entries, so five areas make 445 bytes.
  EXPECT_EQ(b.ReadBytes("data/NODUS.ECO").size(), 5u * 89);
  // The compile step removes the file of a network number beyond the board's count, while the file
  // of network 4 is left in place.
  EXPECT_FALSE(b.Exists("data/DBNETCFG.9"));
  EXPECT_TRUE(b.Exists("data/DBNETCFG.4"));

  const std::string out = b.Console();
  // The newline is part of each searched text, so "1 EchoMail Area" cannot be satisfied by the
  // plural form. The search does not check the order of the lines.
  for (const char* line : {"  FidoNet\n", "       4 EchoMail Areas\n", "  PhoneNet\n", "       1 EchoMail Area\n",
                           "  Initialising EchoMail Gateway Configuration\n",
                           "  Building EchoMail Pass Through Configuration\n",
                           "  Building EchoMail Gateway Configuration\n", "    HearthLink\n", "    Native2\n",
                           "  Saving EchoMail Gateway Configuration\n"})
    EXPECT_NE(out.find(line), std::string::npos) << line;
}

// ------------------------------------------------------------------ lookups

TEST(AreaDirectory, FirstRecordOfTheName) {
  HandBoard b(1);
  EXPECT_EQ(fido::AreaDirectory(b.rt, "FILES1"), "");  // no DATABASE.CFG
  // The third record repeats the second one's name in lower case with another directory. Since
  // names compare without regard to case, it would win if the search went on past the first match.
  AreaRecord one, two, again;
  one.name = "MSGS";
  two.name = "FILES1";
  two.directory = "/srv/files/one  ";
  again.name = "files1";
  again.directory = "/srv/elsewhere";
  b.WriteBytes("main/DATABASE.CFG", Concat<AreaRecord>({one, two, again}));
  // Case and trailing blanks of the requested name do not matter, and the blanks after the stored
  // directory are cut from the answer.
  EXPECT_EQ(fido::AreaDirectory(b.rt, "files1  "), "/srv/files/one");
  // A known area without a directory and an unknown area give the same empty answer, so a caller
  // cannot tell the two apart by it.
  EXPECT_EQ(fido::AreaDirectory(b.rt, "MSGS"), "");
  EXPECT_EQ(fido::AreaDirectory(b.rt, "NOSUCH"), "");
}

// Each usable line of an area's NET file is "network=tag links". The lookup finds the line by its
// number, drops the first word and trims the rest.
TEST(AreaLinks, TheNetworksLineAfterItsFirstWord) {
  HandBoard b(12);
  b.WriteText("msgs/FIDOTEST.NET",
              "12=FIDO.TEST 9:9/9\r\n"
              "2=FIDO.TEST 1:105/1 1:105/2.5   \r\n"
              "3=\r\n"
              "4=TAGONLY\r\n"
              "no equals sign\r\n"
              "2=SECOND 7:7/7\r\n"
              "5= 5:5/5\r\n");
  fido::AreaLinksMemory memory;
  const struct {
    std::int16_t network;
    const char* links;
  } cases[] = {
      {2, "1:105/1 1:105/2.5"}, {12, "9:9/9"}, {3, ""}, {4, ""}, {5, "5:5/5"}, {6, ""}, {1, ""},
  };
  // One memory serves the whole loop, so an answer remembered for one network must not be given
  // out for the next. Networks 6 and 1 have no line and get an empty answer.
  for (const auto& c : cases) EXPECT_EQ(fido::AreaLinks(b.rt, memory, "FIDOTEST", c.network), c.links) << c.network;
  EXPECT_EQ(fido::AreaLinks(b.rt, memory, "NOAREA", 2), "");

  // The last answer is kept until the memory is cleared.
  EXPECT_EQ(fido::AreaLinks(b.rt, memory, "FIDOTEST", 2), "1:105/1 1:105/2.5");
  b.WriteText("msgs/FIDOTEST.NET", "2=FIDO.TEST 1:105/9\r\n");
  // The file now holds another link, but this repeats the very last question, so the old answer
  // comes back without any sign of the change.
  EXPECT_EQ(fido::AreaLinks(b.rt, memory, "FIDOTEST", 2), "1:105/1 1:105/2.5");
  memory.Clear();
  EXPECT_EQ(fido::AreaLinks(b.rt, memory, "FIDOTEST", 2), "1:105/9");

  // Another area's answer is taken from memory while its file is unchanged,
  // and read again once it changed (in size, or only in its time), is gone
  // or is empty (and then deleted, as an empty file always is).
  b.WriteText("msgs/OTHER.NET", "2=OTHER 1:105/3\r\n");
  // Asks for FIDOTEST first, so that OTHER is not the last question when its turn comes. Otherwise
  // the last-answer rule tested above would apply and the checks of the file would not be reached.
  const auto other = [&] {
    EXPECT_EQ(fido::AreaLinks(b.rt, memory, "FIDOTEST", 2), "1:105/9");
    return fido::AreaLinks(b.rt, memory, "OTHER", 2);
  };
  EXPECT_EQ(other(), "1:105/3");
  EXPECT_EQ(other(), "1:105/3");
  b.WriteText("msgs/OTHER.NET", "2=OTHER 1:105/3 1:105/4\r\n");
  EXPECT_EQ(other(), "1:105/3 1:105/4");
  // This text is as long as the one before it, so the size cannot reveal the change and the file
  // time has to.
  b.WriteText("msgs/OTHER.NET", "2=OTHER 1:105/5 1:105/6\r\n");
  const auto file = b.Path("msgs/OTHER.NET");
  // Two writes in quick succession may carry the same file time, so it is moved on by two seconds
  // to make the difference certain.
  std::filesystem::last_write_time(file, std::filesystem::last_write_time(file) + std::chrono::seconds(2));
  EXPECT_EQ(other(), "1:105/5 1:105/6");
  b.WriteText("msgs/OTHER.NET", "");
  EXPECT_EQ(other(), "");
  EXPECT_FALSE(std::filesystem::exists(file));
  EXPECT_EQ(other(), "");

  // With looks, a file found unchanged once is not looked at again until the
  // next look: a change meanwhile is seen from then on.
  b.WriteText("msgs/OTHER.NET", "2=OTHER 1:105/7\r\n");
  // Until here no look was started, and the file was checked at each question. From this call on,
  // one check holds for the whole look.
  memory.NewLook();
  EXPECT_EQ(other(), "1:105/7");
  b.WriteText("msgs/OTHER.NET", "2=OTHER 1:105/7 1:105/8\r\n");
  // The file has grown, which the size check would notice, but it was already looked at in this
  // look, so the older answer stands.
  EXPECT_EQ(other(), "1:105/7");
  memory.NewLook();
  EXPECT_EQ(other(), "1:105/7 1:105/8");
}

// ---------------------------------------------------------- the board maker

template <typename Record>
std::vector<Record> Decoded(const std::string& bytes) {
  std::vector<Record> out;
  const Bytes b = suite::ToBytes(bytes);
  // A length that is no multiple of the record size is reported but does not stop the test. The
  // loop takes whole records alone, so 267 bytes of 131-byte records give two records and the last
  // 5 bytes are left out.
  EXPECT_EQ(b.size() % Record::kLength, 0u);
  for (std::size_t at = 0; at + Record::kLength <= b.size(); at += Record::kLength)
    out.push_back(Record::Decode(suite::ByteView(b).subspan(at, Record::kLength)));
  return out;
}

TEST(BoardMaker, WritesTheGatewayFiles) {
  std::ifstream in(std::filesystem::path(ORIN_SOURCE_DIR) / "tests/fido/testdata/two_networks.toml", std::ios::binary);
  std::ostringstream desc;
  desc << in.rdbuf();
  orintest::Board board(desc.str());
  ASSERT_TRUE(board.made()) << board.mkboardRun().err;

  // One DATABASE.CFG record per board area, in the order of first mention.
  const auto areas = Decoded<AreaRecord>(board.Read("DATABASE.CFG"));
  ASSERT_EQ(areas.size(), 6u);
  const char* const names[] = {"FIDOTEST", "ORINCHAT", "02000001", "SHARED", "OTHERGEN", "FILES1"};
  for (std::size_t i = 0; i < areas.size(); ++i) EXPECT_EQ(areas[i].name, names[i]);
  EXPECT_EQ(areas[0].listText, "FIDO.TEST");
  EXPECT_EQ(areas[0].passThrough, 0);
  // The pass-through area differs from FIDOTEST in both places: the flag is 1 and "P/T" fills the
  // last three of the 32 list-text columns.
  EXPECT_EQ(areas[2].passThrough, 1);
  EXPECT_EQ(areas[2].listText, "PASS.THRU                    P/T");
  EXPECT_EQ(areas[5].directory, "files/one");
  EXPECT_EQ(areas[5].accessFlags, 6);

  const auto net2 = Decoded<GatewayRecord>(board.Read("data/DBNETCFG.2"));
  ASSERT_EQ(net2.size(), 4u);
  EXPECT_EQ(net2[0].name, "FIDOTEST");
  EXPECT_EQ(net2[0].linkText, "FIDO.TEST 1:105/1 1:105/7");
  EXPECT_EQ(net2[0].validation, 1);
  EXPECT_EQ(net2[3].linkText, "SHARED.ECHO 1:105/1");
  const auto net3 = Decoded<GatewayRecord>(board.Read("data/DBNETCFG.3"));
  ASSERT_EQ(net3.size(), 2u);
  // An area without links has just its tag as link text, with no blank after it.
  EXPECT_EQ(net3[1].linkText, "OTHER.GENERAL");
  const auto net1 = Decoded<fido::NativeGatewayRecord>(board.Read("data/DBNETCFG.1"));
  ASSERT_EQ(net1.size(), 1u);
  EXPECT_EQ(net1[0].name, "ORINCHAT");

  // Subscriber files: one line per Fido network that carries the area.
  EXPECT_EQ(board.Read("msgs/SHARED.NET"), "2=SHARED.ECHO 1:105/1\r\n3=SHARED.ECHO 21:1/1\r\n");
  // An area without links still gets its line, in the "number=tag" form for which AreaLinks gives
  // an empty answer. For FILES1 there is no line to write, and then no file is made at all.
  EXPECT_EQ(board.Read("msgs/OTHERGEN.NET"), "3=OTHER.GENERAL\r\n");
  EXPECT_EQ(board.Read("msgs/FIDOTEST.NET"), "2=FIDO.TEST 1:105/1 1:105/7\r\n");
  EXPECT_FALSE(board.Exists("msgs/FILES1.NET"));

  const auto groups = Decoded<fido::AreaGroupRecord>(board.Read("DBGROUP.CFG"));
  ASSERT_EQ(groups.size(), 2u);
  EXPECT_EQ(groups[0].title, "Fido EchoMail");
  EXPECT_EQ(groups[0].marker, 0);
  // Everything after the first 128-byte record must equal the encoded pass-through group byte for
  // byte, including the fields that Decoded would not show here.
  EXPECT_EQ(board.Read("DBGROUP.CFG").substr(128), suite::ToText(fido::AreaGroupRecord::GatewayGroup('M').Encode()));
}

TEST(BoardMaker, RefusesBadAreas) {
  // The large numbers are chosen to look valid once cut to 32 bits: 4294967298 would become
  // network 2, which exists, 4294967296 would become 0 and -4294967295 would become 1. They must
  // be refused before any such cut.
  const struct {
    const char* area;
    const char* error;
  } cases[] = {
      {"name = \"TOOLONGNAME\"\nnetwork = 2", "longer than 8 characters"},
      {"name = \"X\"\nnetwork = 7", "network 7 is not in networks.lst"},
      {"network = 2", "name is missing"},
      {"name = \"X\"\nnetwork = 2\nlinks = \"1:1/1\"", "links must be a list"},
      // numbers that their fields cannot hold are not cut to fit
      {"name = \"X\"\nnetwork = 4294967298", "network 4294967298 does not fit its field"},
      {"name = \"X\"\nnetwork = 2\naccess = 4294967296", "access 4294967296 does not fit its field"},
      {"name = \"X\"\nnetwork = 2\nvalidation = -4294967295", "validation -4294967295 does not fit"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.area);
    // The network block is the same in all cases and the area is added after it, so the refusal
    // can be put down to the area's lines.
    orintest::Board board(std::string("[[network]]\nnumber = 2\ntype = 4\nname = \"FidoNet\"\n"
                                      "systemid = \"1:1/1\"\n[[area]]\n") +
                          c.area + "\n");
    EXPECT_FALSE(board.made());
    EXPECT_NE(board.mkboardRun().err.find(c.error), std::string::npos) << board.mkboardRun().err;
  }
}

TEST(BoardMaker, RefusesGroupNumbersThatDoNotFit) {
  // A marker of 256 would become 0 in a single byte, which is itself a legal marker. One number
  // that is too large, or one element that is no number, refuses the whole list.
  const struct {
    const char* group;
    const char* error;
  } cases[] = {
      {"marker = 256", "group 1: marker 256 does not fit its field (0 to 255)"},
      {"values = [1, 70000]", "group 1: values must be a list of up to four numbers"},
      {"values = [1, \"x\"]", "group 1: values must be a list of up to four numbers"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.group);
    orintest::Board board(std::string("[[group]]\ntitle = \"T\"\n") + c.group + "\n");
    EXPECT_FALSE(board.made());
    EXPECT_NE(board.mkboardRun().err.find(c.error), std::string::npos) << board.mkboardRun().err;
  }
}

}  // namespace
