// SEEN-BY and PATH: reading the lines, merging in the own addresses and the
// systems a message goes to, and writing the lines back into a packet.

#include "fido/seenby.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fido/hand_board.h"
#include "fido/tables.h"
#include "suite/files.h"

namespace {

using fido::FidoAddress;
using fido::NetNode;
using fido::SeenByPath;
using fido_test::HandBoard;

using Pairs = std::vector<NetNode>;

SeenByPath Read(std::string_view text, std::size_t pieceSize = 1024) {
  fido::SeenByReader reader;
  for (std::size_t at = 0; at < text.size(); at += pieceSize) reader.Feed(text.substr(at, pieceSize));
  reader.Finish();
  return reader.lists();
}

TEST(SeenByReading, LinesAndWords) {
  struct Case {
    const char* text;
    Pairs seenBy, path;
  };
  const Case cases[] = {
      {"SEEN-BY: 250/1 2 3 251/10\r", {{250, 1}, {250, 2}, {250, 3}, {251, 10}}, {}},
      // nodes and nets of 32768 and above are dropped
      {"SEEN-BY: 250/1 32768 250/40000 40000/1 3\r", {{250, 1}, {250, 3}}, {}},
      {"SEEN-BY: 250/32767\r", {{250, 32767}}, {}},
      // a bare node before any net is ignored
      {"SEEN-BY: 5 250/1\r", {{250, 1}}, {}},
      // a bare node on the next line continues the last net of the same list
      {"SEEN-BY: 250/1\rSEEN-BY: 2\r\x01PATH: 7\r", {{250, 1}, {250, 2}}, {}},
      {"SEEN-BY: 250/1 250/1\r", {{250, 1}, {250, 1}}, {}},  // duplicates are kept as read
      {"\x01PATH: 105/3 4 106/1\r", {}, {{105, 3}, {105, 4}, {106, 1}}},
      // the last line needs no CR; trailing and double blanks add nothing
      {"SEEN-BY: 250/1  2   ", {{250, 1}, {250, 2}}, {}},
      // other lines, other spellings and words that are no numbers are ignored
      {"Hello\rSEEN-BY:250/1\rseen-by: 250/2\r PATH: 1/1\rPATH: 1/2\rSEEN-BY: x/1 1/y 250/a 1/1\r", {{1, 1}}, {}},
  };
  for (const Case& c : cases) {
    for (const std::size_t piece : {std::size_t{1}, std::size_t{7}, std::size_t{1024}}) {
      const SeenByPath lists = Read(c.text, piece);
      EXPECT_EQ(lists.seenBy, c.seenBy) << c.text << " in pieces of " << piece;
      EXPECT_EQ(lists.path, c.path) << c.text << " in pieces of " << piece;
    }
  }
}

TEST(SeenByReading, LongLinesAreTakenAsTheyArrive) {
  std::string text = "SEEN-BY:";
  Pairs expected;
  for (int i = 1; i <= 2000; ++i) {
    text += " 100/" + std::to_string(i);
    expected.push_back({100, static_cast<std::int16_t>(i)});
  }
  text += "\rnot a list " + std::string(5000, 'x') + "\r\x01PATH: 1/1\r";
  const SeenByPath lists = Read(text, 1024);
  EXPECT_EQ(lists.seenBy, expected);
  EXPECT_EQ(lists.path, (Pairs{{1, 1}}));
}

TEST(SeenByMerging, InsertKeepsOrderAndSkipsEqualPairs) {
  const Pairs base{{250, 1}, {250, 2}, {250, 3}, {251, 10}};
  struct Case {
    NetNode add;
    Pairs expected;
  };
  const Case cases[] = {
      {{250, 2}, base},
      {{250, 4}, {{250, 1}, {250, 2}, {250, 3}, {250, 4}, {251, 10}}},
      {{252, 1}, {{250, 1}, {250, 2}, {250, 3}, {251, 10}, {252, 1}}},
      {{100, 1}, {{100, 1}, {250, 1}, {250, 2}, {250, 3}, {251, 10}}},
  };
  for (const Case& c : cases) {
    Pairs list = base;
    fido::InsertSeenBy(list, c.add);
    EXPECT_EQ(list, c.expected) << c.add.net << "/" << c.add.node;
  }
}

class SeenByBoard : public ::testing::Test {
 protected:
  void SetUp() override {
    board.rt.NetworkNumber = 2;
    board.rt.networks[2] = {"1:105/42", 4, "FidoNet"};
    tables.AliasTable = {FidoAddress{1, 105, 42, 0}, FidoAddress{1, 105, 42, 7}, FidoAddress{2, 280, 9, 0},
                         FidoAddress{1, 106, 1, 0}};
  }
  HandBoard board{2};
  fido::Tables tables;
};

TEST_F(SeenByBoard, OwnAddressesAreTheAliasesOfTheZoneWithoutPoint) {
  EXPECT_EQ(fido::OwnSeenByAddresses(board.rt, tables), "105/42 106/1");
}

TEST_F(SeenByBoard, MergeAddsTargetsOwnAddressesAndPath) {
  SeenByPath lists = Read("SEEN-BY: 250/1 2 3 251/10\r\x01PATH: 250/1\r");
  // A bare node continues the net before it, as in the net/node list of the targets.
  fido::MergeSeenByAndPath(board.rt, tables, "105/3 4 250/2 1:250/4 252/1 7", lists);
  EXPECT_EQ(lists.seenBy, (Pairs{{105, 3}, {105, 4}, {105, 42}, {106, 1}, {250, 1}, {250, 2}, {250, 3}, {250, 4},
                                 {251, 10}, {252, 1}, {252, 7}}));
  EXPECT_EQ(lists.path, (Pairs{{250, 1}, {105, 42}}));
}

TEST_F(SeenByBoard, IgnoredWordsOfTheAddedText) {
  SeenByPath lists;
  tables.AliasTable.clear();
  // a bare node without a net before it, a point, numbers out of range, no number
  fido::MergeSeenByAndPath(board.rt, tables, "4 105/3.1 105/40000 x 105/5.0", lists);
  EXPECT_EQ(lists.seenBy, (Pairs{{105, 5}}));
}

TEST_F(SeenByBoard, PointSystemAddsNothingToPath) {
  board.rt.networks[2].SystemId = "1:105/42.7";
  SeenByPath lists = Read("\x01PATH: 250/1\r");
  fido::MergeSeenByAndPath(board.rt, tables, "", lists);
  EXPECT_EQ(lists.path, (Pairs{{250, 1}}));
}

TEST(SeenByWriting, ShortLinesWithFullPairsAtEachStart) {
  EXPECT_EQ(fido::FormatSeenByLines(fido::kSeenByPrefix, {{105, 3}, {105, 4}, {106, 1}}), "SEEN-BY: 105/3 4 106/1\r");
  EXPECT_EQ(fido::FormatSeenByLines(fido::kPathPrefix, {{105, 42}}), "\x01PATH: 105/42\r");
  EXPECT_EQ(fido::FormatSeenByLines(fido::kSeenByPrefix, {}), "");

  Pairs many;
  for (int net = 100; net < 104; ++net)
    for (int node = 1; node < 40; node += 3) many.push_back({static_cast<std::int16_t>(net), static_cast<std::int16_t>(node * 211)});
  for (const std::string_view prefix : {fido::kSeenByPrefix, fido::kPathPrefix}) {
    const std::string text = fido::FormatSeenByLines(prefix, many);
    ASSERT_FALSE(text.empty());
    ASSERT_EQ(text.back(), '\r');
    int lines = 0;
    std::size_t start = 0;
    for (std::size_t cr = text.find('\r'); cr != std::string::npos; cr = text.find('\r', start)) {
      const std::string line = text.substr(start, cr - start);
      ++lines;
      EXPECT_LT(line.size(), 80u) << line;
      ASSERT_TRUE(line.starts_with(prefix)) << line;
      const std::string first = line.substr(prefix.size(), line.find(' ', prefix.size()) - prefix.size());
      EXPECT_NE(first.find('/'), std::string::npos) << line;
      EXPECT_NE(line.back(), ' ');
      start = cr + 1;
    }
    EXPECT_GT(lines, 1);
    // Read back, the lines give the same list.
    const SeenByPath back = Read(text);
    EXPECT_EQ(prefix == fido::kSeenByPrefix ? back.seenBy : back.path, many);
  }
}

TEST_F(SeenByBoard, RewriteInThePacketFromThePositionOn) {
  const std::string before = "Text\r";
  board.WriteText("netmail/x.pkt", before + "SEEN-BY: 250/1 250/2\r\x01PATH: 250/1\rtrailing\r");
  const std::string name = board.Path("netmail").string() + "\\x.pkt";
  suite::OpenedFile& f = suite::OpenFile(board.rt, name, "BINARY", "", 2, 0);
  ASSERT_TRUE(fido::RewriteSeenByAndPath(board.rt, tables, f, static_cast<std::int64_t>(before.size()), "105/3").ok());
  const std::string lines = "SEEN-BY: 105/3 42 106/1 250/1 2\r\x01PATH: 250/1 105/42\r";
  EXPECT_EQ(f.Position(), static_cast<std::int64_t>(before.size() + lines.size()));
  board.rt.files.Close(2);
  // What lay behind the old lines is left for the caller to blank.
  const std::string after = board.ReadText("netmail/x.pkt");
  EXPECT_EQ(after.substr(0, before.size() + lines.size()), before + lines);

  // Without a position the lists start empty and the lines go where the packet stands.
  board.WriteText("netmail/x.pkt", "Text\r");
  suite::OpenedFile& g = suite::OpenFile(board.rt, name, "BINARY", "", 2, 0);
  g.Seek(g.Length());
  ASSERT_TRUE(fido::RewriteSeenByAndPath(board.rt, tables, g, std::nullopt, "105/3 4").ok());
  board.rt.files.Close(2);
  EXPECT_EQ(board.ReadText("netmail/x.pkt"), "Text\rSEEN-BY: 105/3 4 42 106/1\r\x01PATH: 105/42\r");
}

}  // namespace
