// The configuration editor's texts and steps, its list window, and whole
// editing sessions run in the process with scripted keys on a board built
// by hand: what reaches the NET file and the table files.
#include "tosser/config_editor.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fido/config.h"
#include "fido/hand_board.h"
#include "fido/tables.h"
#include "suite/board_paths.h"
#include "suite/console.h"
#include "suite/files.h"
#include "suite/memory_disk.h"
#include "tosser/config_editor_text.h"
#include "tosser/list_window.h"
#include "tosser/tosser.h"

namespace {

using fido::CallMethod;
using fido::FidoAddress;
using fido::SessionType;

TEST(EditorTexts, RoutePatternsShownAndTyped) {
  struct Case {
    FidoAddress pattern;
    const char* text;
  } cases[] = {
      {{1, -1, -1, -1}, "1:*/*.*"}, {{1, 105, -1, 0}, "1:105/*"},   {{-1, -1, -1, -1}, "*:*/*.*"},
      {{2, -1, -1, 0}, "2:*/*"},    {{1, 105, 42, 7}, "1:105/42.7"}, {{1, 105, 42, 0}, "1:105/42"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(tosser::RoutePatternText(c.pattern), c.text);
    EXPECT_EQ(tosser::ParseRoutePattern(c.text), c.pattern) << c.text;  // what is shown reads back
  }
  // Without ":" or "/" the pattern is refused.
  for (const char* bad : {"105/42", "1:105", "*", ""}) EXPECT_FALSE(tosser::ParseRoutePattern(bad)) << bad;
}

TEST(EditorTexts, PathsAreUpperCasedAndLoseOneTrailingBackslashButNotABareDrivesOne) {
  const std::pair<const char*, const char*> cases[] = {
      {"c:\\orin\\netmail\\", "C:\\ORIN\\NETMAIL"}, {"c:", "C:\\"},        {"c:\\", "C:\\"},
      {"d:\\mail  ", "D:\\MAIL"},                  {"netmail", "NETMAIL"}, {"", ""},
  };
  for (const auto& [typed, stored] : cases) EXPECT_EQ(tosser::NormalisedPath(typed), stored) << typed;
}

TEST(EditorTexts, ArchiverFrontEndCallAndSessionCycles) {
  const std::pair<const char*, const char*> archivers[] = {
      {"ARC", "ARJ"}, {"ARJ", "LHA"}, {"LHA", "PAK"}, {"PAK", "PKPAK"}, {"PKPAK", "ZIP"},
      {"ZIP", "ZOO"}, {"ZOO", "ARC"}, {"RAR", "ZIP"}, {"", "ZIP"},      {"ZIP ", "ZIP"},
  };
  for (const auto& [from, to] : archivers) EXPECT_EQ(tosser::NextArchiveMethod(from), to) << from;

  EXPECT_EQ(tosser::NextFrontEnd("Standalone"), "FrontDoor");
  EXPECT_EQ(tosser::NextFrontEnd("FrontDoor"), "Standalone");
  EXPECT_EQ(tosser::NextFrontEnd("standalone"), "Standalone");  // only the exact word steps on

  EXPECT_EQ(tosser::NextCallMethod(CallMethod::Hold), CallMethod::Daily);
  EXPECT_EQ(tosser::NextCallMethod(CallMethod::Daily), CallMethod::Always);
  EXPECT_EQ(tosser::NextCallMethod(CallMethod::Always), CallMethod::Hold);
  EXPECT_EQ(tosser::NextCallMethod(static_cast<CallMethod>('X')), static_cast<CallMethod>('X'));
  EXPECT_EQ(tosser::NextSessionType(SessionType::Emsi), SessionType::Tsynch);
  EXPECT_EQ(tosser::NextSessionType(SessionType::Tsynch), SessionType::Emsi);
  EXPECT_EQ(tosser::NextSessionType(SessionType::Binkp), SessionType::Binkp);
}

TEST(EditorTexts, DialLinesAndRows) {
  fido::DialEntry e;
  e.address = {1, 105, 1, 0};
  e.Phone = "555-0100";
  e.Method = CallMethod::Daily;
  e.Session = SessionType::Emsi;
  EXPECT_EQ(tosser::DialLine(e), "dial=1:105/1 555-0100 L E");
  e.AccessFlags = 5;  // bits 0 and 2
  EXPECT_EQ(tosser::DialLine(e), "dial=1:105/1 555-0100 L E ///5");
  e.AccessFlags = 0;
  e.AreaFixPassword = "AF";
  EXPECT_EQ(tosser::DialLine(e), "dial=1:105/1 555-0100 L E /AF//0");
  e.SessionPassword = "SEC";
  e.AllFixPassword = "XF";
  e.AccessFlags = static_cast<std::int32_t>(0x80000001u);
  EXPECT_EQ(tosser::DialLine(e), "dial=1:105/1 555-0100 L E SEC/AF/XF/-2147483647");

  // Flags rows show bits 0-25 as letters; the column of an unknown call
  // method or session type is left out, its blank too.
  EXPECT_EQ(tosser::FlagCharacters(5), "A C" + std::string(23, ' '));
  EXPECT_EQ(tosser::FlagCharacters(static_cast<std::int32_t>(0xFE000000u)), std::string(25, ' ') + "Z");
  EXPECT_EQ(tosser::ToggleFlag(5, 'C' - 'A'), 1);
  EXPECT_EQ(tosser::ToggleFlag(1, 'C' - 'A'), 5);
  e.Method = static_cast<CallMethod>('X');
  e.Session = static_cast<SessionType>('9');
  EXPECT_EQ(tosser::DialPhoneRow(e), "1:105/1                 555-0100                 ");
  e.Session = SessionType::Tsynch;
  EXPECT_EQ(tosser::DialPhoneRow(e), "1:105/1                 555-0100                 TSYNCH ");
}

TEST(ListWindow, ElevenSlotsAroundTheCurrentMember) {
  // Entries 1-20; the odd ones are members, and entry 10 (not a member) is current.
  const tosser::IsMember odd = [](int i) { return i % 2 == 1; };
  tosser::ListWindow w = tosser::FillWindow(10, 20, odd);
  EXPECT_EQ(w.slot, (std::array<int, 12>{0, 1, 3, 5, 7, 9, 10, 11, 13, 15, 17, 19}));
  w = tosser::FillWindow(19, 20, odd);
  EXPECT_EQ(w.slot, (std::array<int, 12>{0, 9, 11, 13, 15, 17, 19, 0, 0, 0, 0, 0}));
  EXPECT_EQ(tosser::FillWindow(0, 20, odd).slot, (std::array<int, 12>{}));
  EXPECT_EQ(tosser::FirstMember(20, [](int i) { return i > 4; }), 5);
  EXPECT_EQ(tosser::FirstMember(20, [](int) { return false; }), 0);
  EXPECT_EQ(tosser::ListWindow::RowOf(tosser::ListWindow::kCurrentSlot), 15);
}

TEST(ListWindow, CurrentEntryAfterDeleteAndInsert) {
  const tosser::IsMember odd = [](int i) { return i % 2 == 1; };
  // The entry that followed, renumbered; at the end the one before; alone none.
  EXPECT_EQ(tosser::CurrentAfterDelete(tosser::FillWindow(5, 9, odd)), 6);
  EXPECT_EQ(tosser::CurrentAfterDelete(tosser::FillWindow(9, 9, odd)), 7);
  EXPECT_EQ(tosser::CurrentAfterDelete(tosser::FillWindow(3, 4, [](int i) { return i == 3; })), 0);

  struct Case {
    int current, count, position, after;
  } cases[] = {
      {0, 0, 1, 0},  // an empty table: the only record; the next loop picks it
      {0, 3, 1, 1},  // entries but no member: before entry 1, which is the new one
      {2, 3, 2, 2},  // before the current entry, which is the new one
      {3, 3, 3, 3},
  };
  for (const Case& c : cases) {
    const tosser::InsertPlace p = tosser::PlaceForInsert(c.current, c.count);
    EXPECT_EQ(p.position, c.position) << c.current << " of " << c.count;
    EXPECT_EQ(p.current, c.after) << c.current << " of " << c.count;
  }
}

// ------------------------------------------------------------ whole sessions

constexpr int kEsc = suite::kKeyEscape, kEnter = suite::kKeyReturn, kBs = suite::kKeyBackspace;
constexpr int kUp = suite::kKeyUp, kDown = suite::kKeyDown, kIns = suite::kKeyInsert, kDel = suite::kKeyDelete;

// Keys: numbers as they are, and the characters of each text.
struct Keys {
  Keys(std::initializer_list<int> keys) : keys(keys) {}
  Keys& Text(std::string_view text) {
    for (const char c : text) keys.push_back(static_cast<unsigned char>(c));
    return *this;
  }
  Keys& Then(std::initializer_list<int> more) {
    keys.insert(keys.end(), more);
    return *this;
  }
  Keys& Backspaces(int n) {
    keys.insert(keys.end(), static_cast<std::size_t>(n), kBs);
    return *this;
  }
  std::vector<int> keys;
};

// Network 2 (zone 1) to edit and network 3 (zone 2) beside it.
class EditorSession : public ::testing::Test {
 protected:
  void Net2(std::vector<std::string> lines) { board_.FidoNetwork(2, "Two", lines); }
  void Net3() {
    board_.FidoNetwork(3, "Three", {"systemid=2:250/1", "archive=ZIP", "frontend=Standalone", "zones=2",
                                    "dial=2:250/9 555-0900 H E", "route=2:250/9 2:*/*", "alias=2:250/2"});
  }
  // Compiles the tables as a start some time ago did (the NET files older
  // still), so that what the editor writes is newer by some seconds.
  void CompiledEarlier() {
    board_.rt.NetworkNumber = 2;
    fido::CompileTables(board_.rt);
    for (const char* f : {"NET.2", "NET.3"})
      if (board_.Exists(std::string("data/") + f)) board_.Age(std::string("data/") + f, -20);
    for (std::string_view t : {fido::kAliasFile, fido::kRouteFile, fido::kZoneFile, fido::kDialFile})
      if (board_.Exists("data/" + std::string(t))) board_.Age("data/" + std::string(t), -10);
  }
  // Loads the configuration as "/E" does and runs the editor with the keys.
  void Edit(const Keys& keys) {
    board_.rt.NetworkNumber = 2;
    board_.rt.commandLine = "0 NETWORKID=2 /E";
    fido::LoadFidoConfiguration(board_.rt, tosser_.fido);
    std::size_t at = 0;
    board_.rt.console.SetKeySource([keys = keys.keys, at]() mutable { return at < keys.size() ? keys[at++] : -1; });
    tosser::EditFidoConfiguration(tosser_);
  }
  std::string NetFile() { return board_.ReadText("data/NET.2"); }
  std::vector<fido::DialEntry> DialFile() {
    std::vector<fido::DialEntry> out;
    const suite::Bytes b = board_.ReadBytes("data/NODUS.DIA");
    for (std::size_t i = 0; i + fido::DialRecord::kLength <= b.size(); i += fido::DialRecord::kLength)
      out.push_back(fido::DialRecord::Decode(suite::ByteView(b).subspan(i, fido::DialRecord::kLength)));
    return out;
  }

  fido_test::HandBoard board_{3};
  tosser::Tosser tosser_{board_.rt, {}};
};

TEST_F(EditorSession, UnchangedSettingsAreWrittenInTheirOrderWithOneRouteLinePerZone) {
  Net2({"systemid=1:105/42", "unarchive=PKUNZIP", "server=", "netdir=C:\\NET", "archive=ARJ", "frontend=standalone",
        "netdir2=C:\\ECHO", "nodelist=NODES", "origin=Our Origin", "zones=1-6", "route=1:105/1 *:*/*.*",
        "dial=1:105/1 555-0100 l e", "alias=1:105/43"});
  CompiledEarlier();
  Edit(Keys{kEsc});
  // The empty server became the system's address; the list keys are those of
  // the compiled tables (upper case), the unknown key is gone.
  EXPECT_EQ(NetFile(),
            "systemid=1:105/42\r\nserver=1:105/42\r\nnetdir=C:\\NET\r\narchive=ARJ\r\nfrontend=standalone\r\n"
            "netdir2=C:\\ECHO\r\nnodelist=NODES\r\norigin=Our Origin\r\nzones=1-6\r\n"
            "dial=1:105/1 555-0100 L E\r\n"
            "route=1:105/1 1:*/*.*\r\nroute=1:105/1 2:*/*.*\r\nroute=1:105/1 3:*/*.*\r\n"
            "route=1:105/1 4:*/*.*\r\nroute=1:105/1 5:*/*.*\r\nroute=1:105/1 6:*/*.*\r\n"
            "alias=1:105/43\r\n");
}

TEST_F(EditorSession, WithoutZonesTheZonesTextIsAPlaceholderAndTheOriginFieldEndsAt65LessTheAddress) {
  Net2({"systemid=1:105/42", "archive=ZIP", "frontend=Standalone"});
  CompiledEarlier();
  Edit(Keys{'9'}.Backspaces(20).Text(std::string(70, 'x')).Then({kEnter, '6', '6', '6', kEsc}));
  const std::string net = NetFile();
  EXPECT_NE(net.find("\r\norigin=" + std::string(57, 'x') + "\r\n"), std::string::npos) << net;
  EXPECT_NE(net.find("\r\nzones=9999-9999\r\n"), std::string::npos) << net;
  EXPECT_NE(net.find("\r\nfrontend=FrontDoor\r\n"), std::string::npos) << net;
}

TEST_F(EditorSession, DeletingAndInsertingKeepsOtherNetworksEntriesAndMovesTheCurrentEntry) {
  Net2({"systemid=1:105/42", "archive=ZIP", "frontend=Standalone", "zones=1", "dial=1:105/1 555-0100 H E",
        "dial=1:105/2 555-0200 H E"});
  Net3();
  CompiledEarlier();
  Edit(Keys{'D', kDown, kDel, 'N', kDel, 'Y',  // 1:105/2 goes, 1:105/1 is current again
            'C',                               // H to L
            kDel, 'Y',                         // the last member goes: no current entry
            'C', 'T', 'N', suite::kKeyTab,     // nothing to act on
            kIns,                              // before network 3's entry, and current
            'C', 'C', 'M', kUp, kDown, kEsc, kEsc});
  EXPECT_NE(NetFile().find("\r\nzones=1-1\r\ndial=9999:9999/9999 123-123-1234 P 1\r\n"), std::string::npos)
      << NetFile();
  EXPECT_EQ(NetFile().find("dial=1:105/"), std::string::npos) << NetFile();
  // NODUS.DIA as the Insert wrote it: the new entry as it was made, then network 3's.
  const std::vector<fido::DialEntry> dia = DialFile();
  ASSERT_EQ(dia.size(), 2u);
  EXPECT_EQ(tosser::DialLine(dia[0]), "dial=9999:9999/9999 123-123-1234 H E");
  EXPECT_EQ(tosser::DialLine(dia[1]), "dial=2:250/9 555-0900 H E");
}

TEST_F(EditorSession, InsertIntoAnEmptyTableWritesOneRecord) {
  Net2({"systemid=1:105/42", "archive=ZIP", "frontend=Standalone"});
  CompiledEarlier();
  Edit(Keys{'D', kIns, kEsc, kEsc});
  ASSERT_EQ(board_.ReadBytes("data/NODUS.DIA").size(), fido::DialRecord::kLength);
  const fido::DialEntry e = DialFile().at(0);
  EXPECT_EQ(e.address, (FidoAddress{9999, 9999, 9999, 0}));
  EXPECT_EQ(e.Phone, "123-123-1234");
  EXPECT_EQ(e.Method, CallMethod::Hold);
  EXPECT_EQ(e.Session, SessionType::Emsi);
  EXPECT_EQ(e.SessionPassword + e.AreaFixPassword + e.AllFixPassword, "");
  EXPECT_EQ(e.AccessFlags, 0);
}

TEST_F(EditorSession, RefusedEditsLeaveTheEntryAsItWas) {
  Net2({"systemid=1:105/42", "archive=ZIP", "frontend=Standalone", "zones=1", "route=1:105/1 1:*/*",
        "dial=1:105/1 555-0100 H E", "alias=1:105/43"});
  Net3();
  CompiledEarlier();
  Edit(Keys{'A', 'A'}
           .Backspaces(10)
           .Text("2:250/5")  // zone 2 is network 3's
           .Then({kEnter, 'a'})
           .Backspaces(10)
           .Text("1:105/44")
           .Then({kEnter, kEsc, 'R', 'S'})
           .Backspaces(10)
           .Text("1:*/1")  // a via address with a wildcard
           .Then({kEnter, 'R'})
           .Backspaces(10)
           .Text("1:105")  // a pattern without "/"
           .Then({kEnter, 'R'})
           .Backspaces(10)
           .Text("1:105/*")
           .Then({kEnter, kEsc, 'D', 'N'})
           .Backspaces(10)
           .Text("2:250/7")  // a dial entry may move to another network: it leaves this NET file
           .Then({kEnter, kEsc, kEsc}));
  const std::string net = NetFile();
  EXPECT_NE(net.find("\r\nroute=1:105/1 1:105/*\r\nalias=1:105/44\r\n"), std::string::npos) << net;
  EXPECT_EQ(net.find("dial="), std::string::npos) << net;
  EXPECT_EQ(net.find("alias=1:105/42"), std::string::npos) << net;  // the primary address is no AKA
  EXPECT_EQ(net.find("2:250/"), std::string::npos) << net;
}

TEST_F(EditorSession, KeysEndingBeforeEscapeStopTheRunWithoutWritingTheNetFile) {
  Net2({"systemid=1:105/42", "archive=ZIP", "frontend=Standalone", "zones=1"});
  const std::string before = NetFile();
  EXPECT_THROW(Edit(Keys{'5', 'D', kIns}), suite::ProgramStop);
  EXPECT_EQ(NetFile(), before);
}

TEST_F(EditorSession, TheNextStartCompilesTheTablesEvenWhenTheEditorEndsInTheSecondOfTheLastRewrite) {
  Net2({"systemid=1:105/42", "archive=ZIP", "frontend=Standalone", "zones=1", "dial=1:105/1 555-0100 H E"});
  board_.rt.NetworkNumber = 2;
  fido::CompileTables(board_.rt);  // all five tables of this second
  Edit(Keys{'D', kIns, 'C', kEsc, kEsc});
  EXPECT_TRUE(fido::TablesOutOfDate(board_.rt));
  EXPECT_NE(NetFile().find("dial=9999:9999/9999 123-123-1234 L E"), std::string::npos) << NetFile();
}

// The disk "dies" at each of its changes in turn, as when the editor is
// killed there: the NET file and the table file are each the old one or the
// new one, whole, and never a new NET file beside an old table.
TEST_F(EditorSession, StoppedAtAnyChangeOfTheDiskTheEditorLeavesEachFileOldOrNewAndWhole) {
  Net2({"systemid=1:105/42", "archive=ZIP", "frontend=Standalone", "zones=1", "dial=1:105/1 555-0100 H E"});
  CompiledEarlier();  // the session writes only what the editor writes
  const suite::HostPath root = board_.Path("data").parent_path();
  const Keys keys{'D', kIns, kEsc, '5', kEsc};
  struct Outcome {
    bool ended = false;
    std::int64_t changes = 0;
    std::string net, dia;
  };
  const auto run = [&](std::int64_t crashAt) {
    suite::MemoryDisk disk;
    EXPECT_TRUE(disk.Load(root, root).ok());
    board_.rt.host.UseDisk(disk);
    if (crashAt > 0) disk.CrashAt(crashAt);
    Outcome o;
    const std::int64_t before = disk.Changes();
    try {
      Edit(keys);
      o.ended = true;
    } catch (const suite::ProgramStop&) {
      board_.rt.files.CloseAll();
    }
    disk.Revive();
    o.changes = disk.Changes() - before;
    const auto read = [&](std::string_view name) {
      const suite::Result<std::string> r = suite::ReadWholeText(board_.rt, suite::DataFile(board_.rt, name));
      return r ? *r : std::string("(none)");
    };
    o.net = read("NET.2");
    o.dia = read("NODUS.DIA");
    board_.rt.host.UseDisk(suite::RealDisk());
    return o;
  };
  const std::string oldNet = NetFile();
  const std::string oldDia = board_.ReadText("data/NODUS.DIA");
  const Outcome clean = run(0);
  ASSERT_TRUE(clean.ended);
  ASSERT_NE(clean.net, oldNet);
  ASSERT_NE(clean.dia, oldDia);
  ASSERT_GT(clean.changes, 2);
  for (std::int64_t n = 1; n <= clean.changes; ++n) {
    SCOPED_TRACE(n);
    const Outcome o = run(n);
    EXPECT_TRUE(o.net == oldNet || o.net == clean.net) << o.net;
    EXPECT_TRUE(o.dia == oldDia || o.dia == clean.dia);
    if (o.net == clean.net) {
      EXPECT_EQ(o.dia, clean.dia);
    }
  }
}

}  // namespace
