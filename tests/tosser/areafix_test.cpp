// AreaFix and AllFix: the request reader and the subscriber line rule on
// their own, then requests tossed by the real notos on a real board and the
// answers read back from the packets it leaves; the hub requests and the
// areas they make; /ADD over a DEADMAIL area; an AreaFix request from
// crashmail answered with a report that crashmail tosses.

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "fido/gateway.h"
#include "suite/msgbase.h"
#include "suite/text.h"
#include "support/board.h"
#include "tosser/area_request_text.h"
#include "tosser/outbound_support.h"
#include "tosser/packet_maker.h"
#include "tosser/subscriber_edit.h"

namespace fs = std::filesystem;
using outtest::Packet;
using outtest::PacketsIn;
using outtest::PacketTo;
using tosstest::Addr;

namespace {

bool Has(std::string_view text, std::string_view part) { return text.find(part) != std::string_view::npos; }

// ------------------------------------------------------------ rules

TEST(AreaRequestText, CommandsAndOptions) {
  // The commands are compared as one string, which checks tags, signs and order together. A bare
  // tag counts as an add and tags come out in capitals. Options found in the text are put behind
  // the subject, which is cut at 64 characters: 62 and " -L" would be 65, so the L is lost.
  struct Case {
    const char* what;
    std::string text;
    std::string subject;
    std::string commands;  // "+TAG -TAG ..." in order
    std::string subjectAfter;
  } cases[] = {
      {"add, remove, bare tag", "fidonews\r\n-SYSOP\r\n+tech", "pw", "+FIDONEWS -SYSOP +TECH", "pw"},
      {"a line with a blank anywhere is passed over", "+FIDONEWS \r\n+A B\r\n+TECH", "pw", "+TECH", "pw"},
      {"control lines and empty lines", "\x04" "0MSGID:x\r\n\r\n\x04" "0PID:y\r\n+TECH\r\n", "pw", "+TECH", "pw"},
      {"the tear line ends the commands", "+ONE\r\n---\r\n+TWO", "pw", "+ONE", "pw"},
      {"text right after the dashes too", "+ONE\r\n---ME\r\n+TWO", "pw", "+ONE", "pw"},
      {"a tear line with a blank ends nothing", "+ONE\r\n--- Tosser 1.0\r\n+TWO", "pw", "+ONE +TWO", "pw"},
      {"%LIST", "%list\r\n+ONE", "pw", "+ONE", "pw -L"},
      {"%QUERY and %UNLINKED", "%QUERY\r\n%UNLINKED", "pw", "", "pw -Q -Q"},
      {"other % lines", "%HELP\r\n%RESCAN", "pw", "", "pw"},
      {"options cut to the subject's width", "%LIST", std::string(62, 'x'), "", std::string(62, 'x') + " -"},
      {"a lone sign and control bytes are no tags", "+\r\n-\r\n+A\x01" "B\r\n+A\rB\r\n+OK", "pw", "+OK", "pw"},
      {"a lone line feed does not end a line", "+ONE\n+TWO\r\n+THREE", "pw", "+THREE", "pw"},
  };
  for (const Case& c : cases) {
    const tosser::AreaRequestText r = tosser::ReadAreaRequest(c.text, c.subject);
    std::string got;
    for (const tosser::AreaCommand& command : r.commands)
      got += (got.empty() ? "" : " ") + std::string(command.add ? "+" : "-") + command.tag;
    EXPECT_EQ(got, c.commands) << c.what;
    EXPECT_EQ(r.subject, c.subjectAfter) << c.what;
  }
  // The password is the subject's first word in capitals, so options behind it do not disturb the
  // comparison.
  EXPECT_EQ(tosser::RequestPassword("fixpw -Q"), "FIXPW");
  // The length is given because the text holds NULs and would otherwise end at the first. Its 8
  // bytes are five letters, two NULs and a blank, and the password ends at the first NUL.
  EXPECT_EQ(tosser::RequestPassword(std::string("FixPw\0\0 ", 8)), "FIXPW");
  // A leading blank is not skipped: the first word is then empty.
  EXPECT_EQ(tosser::RequestPassword(" FIXPW"), "");
  EXPECT_TRUE(tosser::ListOptionsOf("pw -l").all);
  EXPECT_TRUE(tosser::ListOptionsOf("pw -Q").query);
  // An option needs a blank before it; here "-Q" is part of the password.
  EXPECT_FALSE(tosser::ListOptionsOf("pw-Q").query);
}

// Edits the lines of network 2 for the address 1:1/1. An add first takes out the copies that are
// there and then appends one, so an address never ends up twice. All lines come back ended by CR
// LF, those of other networks included.
TEST(SubscriberEdit, TheRequestersLineOnly) {
  struct Case {
    const char* what;
    const char* text;
    bool add;
    const char* result;
    // The number of lines that belong to the network, not of those whose text differs: a removal
    // that finds nothing still gives 1. 0 means that the file has no line for the network.
    int changed;
  } cases[] = {
      {"added at the end", "2=FIDO 1:1/2\r\n3=X 1:1/1\r\n", true, "2=FIDO 1:1/2 1:1/1\r\n3=X 1:1/1\r\n", 1},
      {"already there: one copy, at the end", "2=FIDO 1:1/1 1:1/2\r\n", true, "2=FIDO 1:1/2 1:1/1\r\n", 1},
      {"twice there: both go", "2=FIDO 1:1/1 1:1/1 1:1/2  \r\n", false, "2=FIDO 1:1/2\r\n", 1},
      {"removed when absent: the line counts", "2=FIDO 1:1/2\r\n", false, "2=FIDO 1:1/2\r\n", 1},
      {"an address that only begins the same stays", "2=FIDO 1:1/10 1:1/1.5\r\n", false,
       "2=FIDO 1:1/10 1:1/1.5\r\n", 1},
      {"a line without a tag", "2= 1:1/2", true, "2= 1:1/2 1:1/1\r\n", 1},
      {"the network's number as a value", "02=FIDO\r\n", true, "02=FIDO 1:1/1\r\n", 1},
      {"no line of the network", "3=FIDO 1:1/1\nno equals sign\r", true, "3=FIDO 1:1/1\r\nno equals sign\r\n", 0},
  };
  for (const Case& c : cases) {
    // Starts at a value the function cannot return, so a call that leaves it unset fails the
    // check.
    int changed = -1;
    EXPECT_EQ(tosser::EditSubscriberText(c.text, 2, "1:1/1", c.add, changed), c.result) << c.what;
    EXPECT_EQ(changed, c.changed) << c.what;
  }
  // Any network's line will do, and the address may follow the equals sign directly. It has to
  // match as a whole: 1:1/10 is not 1:1/1.
  EXPECT_TRUE(tosser::Subscribed("2=FIDO 1:1/2\r\n3=1:1/1", "1:1/1"));
  EXPECT_FALSE(tosser::Subscribed("2=FIDO 1:1/10\r\n", "1:1/1"));
}

// ------------------------------------------------------------ real runs

// Network 2 is FidoNet with its EchoMail server 1:105/9. Dialling list:
// 1:105/1 with AreaFix password FIXPW, AllFix password ALLPW and access
// flags 3; 1:105/2 with AreaFix password FIX2 and no flags; 1:105/3 with
// an AllFix password only; the server with its AreaFix password HUBPW.
// SECRET needs flag 4; NEWFILES is a file area.
std::string BoardText(const std::string& extra = "") {
  // The extra text is put behind the last table, so it must open with a table header of its own.
  // In a dial entry the slashes part session password, AreaFix password, AllFix password and
  // access flags. The five areas here are the 5 records that a later test adds its new ones to.
  return R"(
[system]
name = "Test Board"
sysop = "Sam Sysop"
[[network]]
number = 1
type = 1
name = "HearthLink"
systemid = "1234"
[[network]]
number = 2
type = 4
name = "FidoNet"
systemid = "1:105/42"
server = "1:105/9"
netdir = "netmail"
netdir2 = "echomail"
archive = "ZIP"
frontend = "Standalone"
origin = "The Test Board"
zones = "1-6"
dial = ["1:105/1 555-0101 H E sess/fixpw/allpw/3", "1:105/2 555-0102 H E sess/fix2//0",
        "1:105/3 555-0103 H E sess//allpw3/0", "1:105/9 555-0109 H E hub/hubpw//0"]
[[area]]
name = "FIDOTEST"
network = 2
tag = "FIDO.TEST"
links = ["1:105/1"]
list = "The test echo"
[[area]]
name = "SYSOP"
network = 2
tag = "SYSOP"
links = ["1:105/1", "1:105/2"]
[[area]]
name = "TECH"
network = 2
tag = "TECH"
[[area]]
name = "SECRET"
network = 2
tag = "SECRET.AREA"
access = 4
[[area]]
name = "NEWFILES"
network = 2
tag = "NEWFILES"
directory = "files"
links = ["1:105/3"]
list = "New uploads"
[[user]]
name = "Sam Sysop"
)" + extra;
}

// A NetMail request to our own address. The subject carries the password and the text the
// commands, with lines ended by a bare CR as packets have them.
tosstest::Message Request(const char* from, const char* robot, const std::string& subject, const std::string& text) {
  tosstest::Message m;
  m.from = Addr(from);
  m.to = Addr("1:105/42");
  m.toName = robot;
  m.fromName = "Joe Sender";
  m.subject = subject;
  m.text = text;
  return m;
}

// A test makes a board, changes its files if it needs to, tosses requests and then reads the
// files, queues and packets that the run left. The board is reached through its files and the
// program alone.
class AreaFixTest : public ::testing::Test {
 protected:
  // Replaces any board made before, so a test that calls it twice starts again from fresh files. A
  // failed ASSERT leaves this function but not the test that called it.
  void Make(const std::string& text = BoardText()) {
    board_ = std::make_unique<orintest::Board>(text);
    ASSERT_TRUE(board_->made()) << board_->mkboardRun().err;
  }
  // Writes all requests into one packet from 1:105/1, whoever the messages are from, so a
  // requester is known by the message's address and not by the packet's. The run must end with 0
  // even when it refuses requests.
  orintest::RunResult Toss(const std::vector<tosstest::Message>& requests) {
    board_->Write("netmail/00000001.PKT", tosstest::PacketBytes(Addr("1:105/1"), Addr("1:105/42"), requests));
    orintest::RunResult r = board_->Notos("0 NETWORKID=2 /T", 120);
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
    return r;
  }
  // The messages packed for an address, as (subject, text without control
  // lines and empty lines at its end, each line ended by "\n").
  std::vector<std::pair<std::string, std::string>> SentTo(const std::string& address) const {
    std::vector<std::pair<std::string, std::string>> out;
    // The directory serves both ways: it also holds what came in. The destination in the packet
    // header picks out the ones meant for the address.
    for (const Packet& p : PacketsIn(board_->Path("netmail"))) {
      if (p.header.Destination().Text() != address) continue;
      for (const outtest::PackedMessage& m : p.messages) {
        std::string body;
        // Packed text ends its lines with CR, so that is turned into LF before the split. Lines
        // that begin with ^A are left out, since they are not part of the answer a reader sees.
        for (const std::string& line : suite::TextLines(suite::ReplaceAll(m.text, "\r", "\n")))
          if (line.empty() || line[0] != '\x01') body += line + "\n";
        // The packer's own line ends after the text are not the answer's.
        while (body.ends_with("\n\n")) body.pop_back();
        out.emplace_back(m.subject, body);
      }
    }
    return out;
  }
  // The logs and the run's output in one string, so that a password is looked for in all of them
  // at once.
  std::string Logs() const {
    return board_->Read("data/network.log") + board_->Read("data/NODUS.REP") + board_->Read("nodus0.tos");
  }

  std::unique_ptr<orintest::Board> board_;
};

const std::string kRule(79, '=');

TEST_F(AreaFixTest, CommandsChangeSubscriptionsAndAreAnswered) {
  Make();
  // The text mixes commands with lines that must not act. "+FIDO.TEST " is passed over for its
  // blank, and "--- Tosser 1" has one too, so it does not end the commands. The bare "---" does,
  // and +AFTER.TEAR behind it must leave no trace in the answer.
  Toss({Request("1:105/1", "AreaFix", "fixpw",
                "\x01MSGID: 1:105/1 00000001\rFIDO.TEST\r-SYSOP\r+TECH\r+NEW.AREA\r+FIDO.TEST \r--- Tosser 1\r"
                "+SECRET.AREA\r+NEWFILES\r-NOT.HERE\r---\r+AFTER.TEAR\r")});

  const auto answers = SentTo("1:105/1");
  ASSERT_EQ(answers.size(), 1u) << board_->Read("nodus0.tos");
  EXPECT_EQ(answers[0].first, "AreaFix Request Report");
  const std::string title = "List of FidoNet EchoMail Areas to which you subscribe";
  // One entry for each command in the order of the request, except that taking out an unknown
  // area, -NOT.HERE, gives none. SECRET.AREA needs access 4 and the requester has 3. The list that
  // follows is made after the changes, so SYSOP is gone from it and TECH is there.
  EXPECT_EQ(answers[0].second,
            "FIDO.TEST {Echo} Added\n"
            "SYSOP {Echo} Deleted\n"
            "TECH {Echo} Added\n"
            "NEW.AREA is not a known EchoMail Area\n"
            "  so a Request will be sent to my EchoMail Hub\n"
            "SECRET.AREA {Echo} Not Added {Invalid Access Flag}\n"
            "NEWFILES {Tick} Not Added {Tried AreaFix}\n" +
                kRule + "\n" + title + "\n" + std::string(title.size(), '=') + "\n\n" +
                "FIDO.TEST                 The test echo\n"
                "TECH                      TECH\n\n" +
                kRule + "\n");

  EXPECT_EQ(board_->Read("msgs/FIDOTEST.NET"), "2=FIDO.TEST 1:105/1\r\n");
  // Only the requester's address goes; the other subscriber stays on the line.
  EXPECT_EQ(board_->Read("msgs/SYSOP.NET"), "2=SYSOP 1:105/2\r\n");
  EXPECT_EQ(board_->Read("msgs/TECH.NET"), "2=TECH 1:105/1\r\n");
  // A refused add leaves the line without an address, and the file area below keeps its own
  // subscriber.
  EXPECT_EQ(board_->Read("msgs/SECRET.NET"), "2=SECRET.AREA\r\n");
  EXPECT_EQ(board_->Read("msgs/NEWFILES.NET"), "2=NEWFILES 1:105/3\r\n");

  const std::string logs = Logs();
  for (const char* line : {"CH 0 NODUS Added 1:105/1 to Echo FIDO.TEST\r\n",
                           "CH 0 NODUS Deleted 1:105/1 from Echo SYSOP\r\n",
                           "CH 0 NODUS Did not Add 1:105/1 to Echo SECRET.AREA {Invalid Access Flag}\r\n",
                           "CH 0 NODUS Did not Add 1:105/1 to Tick NEWFILES {Tried AreaFix}\r\n", "CH 0 \r\n"})
    EXPECT_TRUE(Has(logs, line)) << line << "\n" << logs;
  // Put in capitals first, so that the password is found in whatever case it might have been
  // written.
  EXPECT_FALSE(Has(suite::Upper(logs), "FIXPW")) << logs;
  // The request itself reaches the SysOp.
  bool request = false;
  // Names in the queue's records can have trailing blanks, which have to go before the comparison.
  for (const suite::QueueEntry& e : tosstest::ReadQueue(*board_, "data/LOCAL.NET"))
    request = request || suite::RTrim(e.header.toName) == "AreaFix";
  EXPECT_TRUE(request);
}

// Requests that change nothing: each command refused with its reason, the
// list sent all the same.
TEST_F(AreaFixTest, RefusedRequestsChangeNothing) {
  Make();
  // Taken before the run and compared as one string afterwards, so a change in any of the three
  // files shows.
  const std::string before = board_->Read("msgs/FIDOTEST.NET") + board_->Read("msgs/TECH.NET") +
                             board_->Read("msgs/NEWFILES.NET");
  // Different ways to be refused: a wrong password, an empty one, an AllFix password sent to
  // AreaFix, and a sender that is not in the dialling list but uses another's password. The last
  // request has the right password, asks AllFix for a message area, and adds a file area it
  // already has, which is reported as added.
  Toss({
      Request("1:105/1", "AreaFix", "wrong", "+TECH\r-FIDO.TEST\r"),
      Request("1:105/2", "areafix", "", "+TECH\r"),
      Request("1:105/3", "AreaFix", "allpw3", "+TECH\r%QUERY\r"),
      Request("1:105/77", "AreaFix", "fixpw", "+TECH\r%LIST\r"),
      Request("1:105/3", "AllFix", "allpw3", "+FIDO.TEST\r+NEWFILES\r%QUERY\r"),
  });
  struct Expect {
    const char* to;
    std::vector<std::string> lines;
  } expects[] = {
      {"1:105/1",
       {"TECH not Added {Invalid Password}\n", "FIDO.TEST not Deleted {Invalid Password}\n",
        "FIDO.TEST                 The test echo\n"}},
      {"1:105/2", {"TECH not Added {Invalid Password}\n", "SYSOP                     SYSOP\n"}},
      {"1:105/3",
       {"TECH not Added {Invalid Password}\n",
        "List of FidoNet EchoMail Areas\n",
        " FIDO.TEST                 The test echo\n",  // may receive, not subscribed
        "*Indicates EchoMail Areas to which you subscribe\n",
        "FIDO.TEST {Echo} Not Added {Tried AllFix}\n", "NEWFILES {Tick} Added\n",
        "List of FidoNet Tick Areas\n", "*NEWFILES                  New uploads\n",
        "*Indicates Tick Areas to which you subscribe\n"}},
      {"1:105/77", {"TECH not Added {Invalid Password}\n", "FIDO.TEST                 The test echo\n"}},
  };
  for (const Expect& e : expects) {
    // 1:105/3 wrote to both robots and gets two answers, so all answers to an address are joined
    // before the search.
    std::string all;
    for (const auto& [subject, body] : SentTo(e.to)) all += subject + "\n" + body;
    for (const std::string& line : e.lines) EXPECT_TRUE(Has(all, line)) << e.to << ": " << line << "\n" << all;
    // "{Tick} Added" is allowed, for the file area that was subscribed already; an added message
    // area is not.
    EXPECT_FALSE(Has(all, "{Echo} Added")) << all;
  }
  // -L lists every area the requester may receive, without the subscription words.
  std::string unlisted;
  for (const auto& [subject, body] : SentTo("1:105/77")) unlisted += body;
  EXPECT_TRUE(Has(unlisted, "List of FidoNet EchoMail Areas\n")) << unlisted;
  // The unknown sender gets a list, but an area with an access flag is not shown in it.
  EXPECT_FALSE(Has(unlisted, "SECRET.AREA")) << unlisted;
  // Adding a subscribed area again leaves the file as it was.
  EXPECT_EQ(board_->Read("msgs/FIDOTEST.NET") + board_->Read("msgs/TECH.NET") + board_->Read("msgs/NEWFILES.NET"),
            before);
  // No refused command may leave a request for the server behind.
  EXPECT_FALSE(board_->Exists("data/AREAFIX.2"));
  const std::string logs = suite::Upper(Logs());
  for (const char* pw : {"FIXPW", "ALLPW", "WRONG"}) EXPECT_FALSE(Has(logs, pw)) << pw;
}

// Requests for areas the board does not carry go to the server, newest
// first, and each makes a pass-through area of its own.
TEST_F(AreaFixTest, HubRequestsForTwoRequesters) {
  // The area 02000007 makes the new numbers go on from 8, and the board's own group shows that the
  // new group is appended and does not replace it.
  Make(BoardText(R"(
[[area]]
name = "02000007"
network = 2
tag = "OLD.PASS"
[[group]]
type = "M"
title = "Local areas"
)"));
  Toss({Request("1:105/1", "AreaFix", "fixpw", "+NEWS\r"), Request("1:105/2", "AreaFix", "fix2", "+TECH2\r+news\r")});

  const auto toServer = SentTo("1:105/9");
  ASSERT_EQ(toServer.size(), 1u) << board_->Read("nodus0.tos");
  EXPECT_EQ(toServer[0].first, "HUBPW");
  // The requests of both senders go in one message. NEWS was asked for by two systems and appears
  // twice: requests are not merged, just as each gets an area of its own below. The subject is the
  // password for the server.
  EXPECT_EQ(toServer[0].second, "NEWS\nTECH2\nNEWS\n---\n");
  // The file in which requests wait is gone once they have been sent.
  EXPECT_FALSE(board_->Exists("data/AREAFIX.2"));

  // Three new areas after 02000007, each with the server and its requester.
  const std::vector<std::pair<std::string, std::string>> made = {
      {"02000008", "2=NEWS 1:105/9 1:105/1\r\n"},
      {"02000009", "2=TECH2 1:105/9 1:105/2\r\n"},
      {"02000010", "2=NEWS 1:105/9 1:105/2\r\n"}};
  const std::string db = board_->Read("DATABASE.CFG");
  ASSERT_EQ(db.size() % fido::AreaRecord::kLength, 0u);
  // The number of areas before the run, found by taking the new ones off the end. With five areas
  // and 02000007 it is 6, and the new records are those at index 6, 7 and 8.
  const std::size_t old = db.size() / fido::AreaRecord::kLength - made.size();
  for (std::size_t i = 0; i < made.size(); ++i) {
    const fido::AreaRecord r = fido::AreaRecord::Decode(
        suite::ToBytes(db.substr((old + i) * fido::AreaRecord::kLength, fido::AreaRecord::kLength)));
    EXPECT_EQ(r.name, made[i].first);
    EXPECT_EQ(r.marker, 255);
    EXPECT_EQ(r.passThrough, 1);
    // A pass-through area has no directory, which holds for one asked of AllFix as well.
    EXPECT_EQ(suite::RTrim(r.directory), "");
    EXPECT_EQ(board_->Read("msgs/" + made[i].first + ".NET"), made[i].second);
  }
  EXPECT_EQ(fido::AreaRecord::Decode(suite::ToBytes(db.substr(old * fido::AreaRecord::kLength))).listText,
            suite::PadRight("NEWS", 29) + "P/T");

  // The group of pass-through areas follows the board's own, from the
  // first new area to the last.
  const std::string groups = board_->Read("DBGROUP.CFG");
  ASSERT_EQ(groups.size(), 2 * fido::AreaGroupRecord::kLength);
  const fido::AreaGroupRecord g =
      fido::AreaGroupRecord::Decode(suite::ToBytes(groups.substr(fido::AreaGroupRecord::kLength)));
  EXPECT_EQ(g.type, 'M');
  EXPECT_EQ(g.marker, 255);
  EXPECT_EQ(g.title, "Pass Through Fido EchoMail Areas");
  // The group gives its first and last area counted from 1, while old is an index from 0: with 6
  // areas before, the group runs from 7 to 9.
  EXPECT_EQ(g.values[0], static_cast<std::int16_t>(old + 1));
  EXPECT_EQ(g.values[2], static_cast<std::int16_t>(old + 3));

  bool told = false;
  for (const suite::QueueEntry& e : tosstest::ReadQueue(*board_, "data/LOCAL.NET"))
    if (suite::RTrim(e.header.subject) == "New Pass Through EchoMail Areas") {
      told = true;
      // The SysOp's notice keeps the order in which the requests came in, the same as that of the
      // new areas.
      EXPECT_TRUE(Has(e.text, "\r\n\r\n1:105/1 NEWS\r\n1:105/2 TECH2\r\n1:105/2 NEWS\r\n")) << e.text;
    }
  EXPECT_TRUE(told);
  // Mail for the server was packed, so a poll is asked for; the test without a server expects no
  // such file.
  EXPECT_EQ(board_->Read("POLL1.NET"), "TUNEUP /CNI\r\n");
  EXPECT_FALSE(Has(suite::Upper(Logs()), "HUBPW"));
}

// An AllFix request goes to the server's AllFix, without a password when its
// dialling entry has none; the area made is still a message area, in a
// group of files.
TEST_F(AreaFixTest, AllFixHubRequest) {
  Make();
  Toss({Request("1:105/3", "AllFix", "allpw3", "+NEW.FILES\r")});
  std::string answer;
  for (const auto& [subject, body] : SentTo("1:105/3")) answer += body;
  EXPECT_TRUE(Has(answer, "NEW.FILES is not a known Tick Area\n  so a Request will be sent to my EchoMail Hub\n"))
      << answer;
  const auto toServer = SentTo("1:105/9");
  ASSERT_EQ(toServer.size(), 1u);
  // The server's dialling entry has an AreaFix password but nothing in the AllFix place. The other
  // one must not be sent in its stead.
  EXPECT_EQ(toServer[0].first, "");
  EXPECT_EQ(toServer[0].second, "NEW.FILES\n---\n");
  EXPECT_FALSE(board_->Exists("data/ALLFIX.2"));
  // This board has no group of its own, so the new group is the file's first record.
  const fido::AreaGroupRecord g = fido::AreaGroupRecord::Decode(suite::ToBytes(board_->Read("DBGROUP.CFG")));
  EXPECT_EQ(g.type, 'F');
  const std::string db = board_->Read("DATABASE.CFG");
  const fido::AreaRecord r =
      fido::AreaRecord::Decode(suite::ToBytes(db.substr(db.size() - fido::AreaRecord::kLength)));
  // With no numbered area on the board the count starts at 1, behind the network's 02.
  EXPECT_EQ(r.name, "02000001");
  EXPECT_EQ(suite::RTrim(r.directory), "");
  EXPECT_EQ(board_->Read("msgs/02000001.NET"), "2=NEW.FILES 1:105/9 1:105/3\r\n");
  bool told = false;
  for (const suite::QueueEntry& e : tosstest::ReadQueue(*board_, "data/LOCAL.NET"))
    told = told || suite::RTrim(e.header.subject) == "New Pass Through Tick Areas";
  EXPECT_TRUE(told);
}

// Hub requests that a run claimed and then broke off on: the next run goes
// on where the marks of the claimed file say, and takes the new requests
// after them.
TEST_F(AreaFixTest, HubRequestsLeftByABrokenOffRun) {
  // The claimed file holds the request lines and, behind them, the marks of the steps done:
  // "*sent" once the mail to the server is packed, then a "*made" for each area. The next run
  // skips what is marked.
  struct Case {
    const char* what;
    const char* claimed;
    std::vector<std::string> toServer;  // the texts
    // In the second case the mark accounts for NEWS, the first line, so TECH2 is next. It gets the
    // number 02000001 because numbers follow DATABASE.CFG, and this fresh board has no such area
    // there.
    std::vector<std::pair<std::string, std::string>> areas;
    bool madeUnmarked = false;  // the first area was made, its mark not written
  } cases[] = {
      {"claimed, nothing sent", "1:105/1 NEWS\r\n", {"NEWS\n---\n", "LATE\n---\n"},
       {{"02000001", "2=NEWS 1:105/9 1:105/1\r\n"}, {"02000002", "2=LATE 1:105/9 1:105/2\r\n"}}},
      {"sent, one area made", "1:105/1 NEWS\r\n1:105/2 TECH2\r\n*sent\n*made 02000001\r\n", {"LATE\n---\n"},
       {{"02000001", "2=TECH2 1:105/9 1:105/2\r\n"}, {"02000002", "2=LATE 1:105/9 1:105/2\r\n"}}},
      {"sent, an area made but not marked", "1:105/1 NEWS\r\n*sent\n", {"LATE\n---\n"},
       {{"02000001", "2=NEWS 1:105/9 1:105/1\r\n"}, {"02000002", "2=LATE 1:105/9 1:105/2\r\n"}}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Make();
    board_->Write("data/AreaFix.w2", c.claimed);
    // Puts the board in the state between two steps: the area and its subscriber file exist, but
    // the mark is missing. The run must recognise the area and not make it a second time.
    if (c.madeUnmarked) {
      board_->Write("DATABASE.CFG", board_->Read("DATABASE.CFG") +
                                        suite::ToText(fido::AreaRecord::GatewayArea("02000001", "NEWS", "P/T").Encode()));
      board_->Write("msgs/02000001.NET", "2=NEWS 1:105/9 1:105/1\r\n");
    }
    Toss({Request("1:105/2", "AreaFix", "fix2", "+LATE\r")});
    std::vector<std::string> texts;
    for (const auto& [subject, body] : SentTo("1:105/9")) texts.push_back(body);
    // The whole list is compared, so a message sent twice would show as well. Claimed and new
    // requests do not share a message: the first case gives two.
    EXPECT_EQ(texts, c.toServer);
    for (const auto& [area, line] : c.areas) EXPECT_EQ(board_->Read("msgs/" + area + ".NET"), line) << area;
    // Five areas from the board and the ones of the case. For the unmarked area this is the check
    // that it was not added again.
    EXPECT_EQ(board_->Read("DATABASE.CFG").size() / fido::AreaRecord::kLength, 5 + c.areas.size());
    // Both the claimed file and the one for new requests must be gone, or the next run would do
    // the work again.
    EXPECT_FALSE(board_->Exists("data/AreaFix.w2"));
    EXPECT_FALSE(board_->Exists("data/AREAFIX.2"));
  }
}

// No server in the NET file: the requests wait in their file.
TEST_F(AreaFixTest, HubRequestsWaitWithoutAServer) {
  std::string text = BoardText();
  // 19 is the length of the whole line with its line end. If the text of the board changes so that
  // it is no longer found, replace throws and the test fails at once.
  text.replace(text.find("server = \"1:105/9\"\n"), 19, "");
  Make(text);
  Toss({Request("1:105/1", "AreaFix", "fixpw", "+NEWS\r")});
  EXPECT_EQ(board_->Read("data/AREAFIX.2"), "1:105/1 NEWS\r\n");
  EXPECT_TRUE(Has(board_->Read("nodus0.tos"), "No EchoMail server")) << board_->Read("nodus0.tos");
  // Nothing was packed for a server, so there is nothing to poll for.
  EXPECT_FALSE(board_->Exists("POLL1.NET"));
}

// Without DATABASE.CFG or an area's subscriber file the request is still
// answered: the commands refused with their reasons, a status line, no crash.
TEST_F(AreaFixTest, MissingAreaFiles) {
  Make();
  board_->Remove("msgs/TECH.NET");
  Toss({Request("1:105/1", "AreaFix", "fixpw", "+TECH\r")});
  std::string all;
  for (const auto& [subject, body] : SentTo("1:105/1")) all += body;
  EXPECT_TRUE(Has(all, "TECH {Echo} Not Added {No Subscriber File}\n")) << all;
  // The missing file must not be created by the attempt, as that would turn a refused add into a
  // subscription.
  EXPECT_FALSE(board_->Exists("msgs/TECH.NET"));

  Make();
  board_->Remove("DATABASE.CFG");
  Toss({Request("1:105/1", "AreaFix", "fixpw", "+TECH\r")});
  all.clear();
  for (const auto& [subject, body] : SentTo("1:105/1")) all += body;
  // Without the area records no tag can be looked up. The command is refused; it is not taken for
  // an unknown area and passed on to the server.
  EXPECT_TRUE(Has(all, "TECH not Added {Area Not Configured}\n")) << all;
  EXPECT_TRUE(Has(board_->Read("nodus0.tos"), "DATABASE.CFG is missing")) << board_->Read("nodus0.tos");
  EXPECT_EQ(board_->Read("msgs/TECH.NET"), "2=TECH\r\n");
}

// Mail that is not a request to us is not answered: NetMail in transit to
// another system's robot, and EchoMail to "AreaFix".
TEST_F(AreaFixTest, OnlyRequestsToUs) {
  Make();
  // Both messages carry the right password and a command that would succeed, so nothing but their
  // address or kind can keep them from being obeyed. The AREA line at the start of the second text
  // makes it EchoMail.
  tosstest::Message transit = Request("1:105/1", "AreaFix", "fixpw", "+TECH\r");
  transit.to = Addr("1:105/9");
  tosstest::Message echo = Request("1:105/1", "AreaFix", "fixpw", "AREA:FIDO.TEST\r+TECH\r");
  Toss({transit, echo});
  EXPECT_TRUE(SentTo("1:105/1").empty());
  EXPECT_EQ(board_->Read("msgs/TECH.NET"), "2=TECH\r\n");
}

// ------------------------------------------------------------ /ADD

// A DEADMAIL area of the board: records and texts as the board keeps them.
struct DeadMail {
  // dat gathers the fixed-size records and bin the texts, one behind the other; each record says
  // where its text begins.
  std::string dat, bin;
  void Add(const std::string& from, std::int16_t network, const std::string& text, const std::string& subject,
           const std::string& attached = "") {
    suite::MessageHeader h;
    h.fromName = "Writer";
    h.toName = "All";
    h.fromAddress = from;
    h.toAddress = "{EchoMail}";
    h.fromNetwork = network;
    h.toNetwork = network;
    h.subject = subject;
    h.area = "DEADMAIL";
    h.attachedName = attached;
    // Positions count from 1: the first text is at 1, and a second behind 20 bytes is at 21. It
    // has to be worked out before the text is appended.
    h.textPosition = static_cast<std::int32_t>(bin.size() + 1);
    h.textLength = static_cast<std::int32_t>(text.size());
    dat += suite::ToText(h.Encode());
    bin += text;
  }
};

// The literal is split after \x04 because a hex escape takes all hex digits that follow, and the
// 0A of "0AREA" would be read as part of it.
std::string EchoText(const std::string& tag) { return "\x04" "0AREA:" + tag + "\r\nHello\r\n"; }

TEST_F(AreaFixTest, AddTwiceFromDeadMail) {
  Make(BoardText(R"(
[[area]]
name = "02000007"
network = 2
tag = "OLD.PASS"
)"));
  DeadMail d;
  // The address behind "via" is the system that delivered the message and becomes the subscriber.
  // The first two messages share it, though their writers differ, and so go into one area; the
  // third came by another system and gets its own.
  d.Add("1:105/1 via 1:105/1", 2, EchoText("new.echo"), "first");
  d.Add("1:105/5 via 1:105/1", 2, EchoText("NEW.ECHO"), "second");
  d.Add("1:105/2 via 1:105/2", 2, EchoText("NEW.ECHO"), "third");
  // From here on nothing may be moved: an area the board carries, a message with a file, another
  // network, a tag with a blank, and a text without an area line.
  d.Add("1:105/1 via 1:105/1", 2, EchoText("FIDO.TEST"), "carried");
  d.Add("1:105/1 via 1:105/1", 2, EchoText("FILE.ECHO"), "with a file", "NEWS.ZIP");
  d.Add("1234", 1, EchoText("NATIVE"), "native");
  d.Add("1:105/1 via 1:105/1", 2, EchoText("BAD TAG"), "blank in tag");
  d.Add("1:105/1 via 1:105/1", 2, "no area line\r\n", "no tag");
  board_->Write("msgs/DEADMAIL.DAT", d.dat);
  board_->Write("msgs/DEADMAIL.BIN", d.bin);

  orintest::RunResult r = board_->Notos("0 NETWORKID=2 /ADD");
  EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
  const auto local = tosstest::ReadQueue(*board_, "data/LOCAL.NET");
  // The report and the three moved messages, the report first.
  ASSERT_EQ(local.size(), 4u) << r.out;
  EXPECT_EQ(suite::RTrim(local[0].header.subject), "New EchoMail Areas from DEADMAIL");
  EXPECT_EQ(local[0].text,
            "The following new EchoMail Areas have been set up and configured as\r\n"
            "as a result of a scan of your DEADMAIL.\r\n\r\n"
            "NEW.ECHO from 1:105/1 FidoNet\r\nNEW.ECHO from 1:105/2 FidoNet\r\n");
  // The sender is the only subscriber; unlike an area made for a hub request, the server is not
  // added.
  EXPECT_EQ(board_->Read("msgs/02000008.NET"), "2=NEW.ECHO 1:105/1\r\n");
  EXPECT_EQ(board_->Read("msgs/02000009.NET"), "2=NEW.ECHO 1:105/2\r\n");
  // Each message into the area whose subscriber sent it.
  const std::pair<const char*, const char*> moved[] = {{"first", "02000008"}, {"second", "02000008"},
                                                      {"third", "02000009"}};
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(suite::RTrim(local[i + 1].header.subject), moved[i].first);
    EXPECT_EQ(suite::RTrim(local[i + 1].header.area), moved[i].second);
    // The copy in the queue starts with state 0, while the record it came from is marked 1 below.
    EXPECT_EQ(local[i + 1].header.status, 0);
    // The text moves unchanged: the first keeps its tag in small letters although the area is
    // named in capitals.
    EXPECT_EQ(local[i + 1].text, i == 0 ? EchoText("new.echo") : EchoText("NEW.ECHO"));
  }
  // Scan states: moved 1, the rest untouched.
  const std::string dat = board_->Read("msgs/DEADMAIL.DAT");
  // Moved messages are marked and not taken out, so the file keeps its length and the eight
  // records their places.
  ASSERT_EQ(dat.size(), d.dat.size());
  const std::int16_t states[] = {1, 1, 1, 0, 0, 0, 0, 0};
  for (std::size_t i = 0; i < 8; ++i)
    EXPECT_EQ(suite::MessageHeader::Decode(suite::ToBytes(dat.substr(i * 582, 582))).status, states[i]) << i;
  EXPECT_EQ(board_->Read("POLL1.NET"), "TUNEUP /CNI\r\n");
  EXPECT_TRUE(Has(board_->Read("data/network.log"), "Adding NEW.ECHO from 1:105/2 FidoNet from DEADMAIL"));
  const std::string groups = board_->Read("DBGROUP.CFG");
  ASSERT_EQ(groups.size(), fido::AreaGroupRecord::kLength);
  const fido::AreaGroupRecord g = fido::AreaGroupRecord::Decode(suite::ToBytes(groups));
  EXPECT_EQ(g.marker, 255);
  const std::size_t areas = board_->Read("DATABASE.CFG").size() / fido::AreaRecord::kLength;
  // Two new areas at the end of the file, counted from 1: with 8 areas in all the group runs from
  // 7 to 8.
  EXPECT_EQ(g.values[0], static_cast<std::int16_t>(areas - 1));
  EXPECT_EQ(g.values[2], static_cast<std::int16_t>(areas));

  // Again: nothing new, a report of its heading alone, no more areas.
  const std::string db = board_->Read("DATABASE.CFG");
  // The marks make the second run pass over the three moved messages. The untouched five are
  // looked at again and must be refused again.
  r = board_->Notos("0 NETWORKID=2 /ADD");
  EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
  const auto again = tosstest::ReadQueue(*board_, "data/LOCAL.NET");
  ASSERT_EQ(again.size(), 5u);
  EXPECT_EQ(again[4].text,
            "The following new EchoMail Areas have been set up and configured as\r\n"
            "as a result of a scan of your DEADMAIL.\r\n\r\n");
  EXPECT_EQ(board_->Read("DATABASE.CFG"), db);
  EXPECT_EQ(board_->Read("DBGROUP.CFG"), groups);
  EXPECT_EQ(board_->Read("POLL1.NET"), "TUNEUP /CNI\r\n");
}

// One /ADD takes new areas up to 30720 bytes of "<sender> <TAG>" lines (each
// with its line end); the next takes the rest.
TEST_F(AreaFixTest, AddStopsAtItsLimit) {
  Make();
  DeadMail d;
  constexpr int kMessages = 400;
  // 66 T and a number from 1000 to 1399, so each tag is different and all lines have the same
  // length.
  const auto tag = [](int i) {
    const std::string n = std::to_string(1000 + i);
    return std::string(70 - n.size(), 'T') + n;  // "1:105/1 " + 70 + 2 = 80 bytes a line
  };
  for (int i = 0; i < kMessages; ++i) d.Add("1:105/1 via 1:105/1", 2, EchoText(tag(i)), "m" + std::to_string(i));
  board_->Write("msgs/DEADMAIL.DAT", d.dat);
  board_->Write("msgs/DEADMAIL.BIN", d.bin);
  const std::size_t areas = board_->Read("DATABASE.CFG").size() / fido::AreaRecord::kLength;
  // Counts against the areas from before the first run, so after the second run it gives the sum
  // of both.
  const auto made = [&] { return board_->Read("DATABASE.CFG").size() / fido::AreaRecord::kLength - areas; };

  EXPECT_EQ(board_->Notos("0 NETWORKID=2 /ADD").exitCode, 0);
  // 384 lines of 80 bytes are exactly 30720 and do not pass the limit; the line that passes it is
  // still taken.
  EXPECT_EQ(made(), 385u);  // 385 lines are the first beyond 30720 bytes
  EXPECT_EQ(board_->Notos("0 NETWORKID=2 /ADD").exitCode, 0);
  // The 15 areas left over: the messages marked by the first run are not counted again.
  EXPECT_EQ(made(), static_cast<std::size_t>(kMessages));
  const auto local = tosstest::ReadQueue(*board_, "data/LOCAL.NET");
  EXPECT_EQ(local.size(), kMessages + 2u);  // the messages and two reports
  const std::string dat = board_->Read("msgs/DEADMAIL.DAT");
  for (int i = 0; i < kMessages; ++i)
    ASSERT_EQ(suite::MessageHeader::Decode(suite::ToBytes(dat.substr(i * 582u, 582))).status, 1) << i;
}

// ------------------------------------------------------------ peers

// crashmail as 1:105/1 sends an AreaFix request as it writes NetMail; our
// answer, packed for it, is tossed into its NetMail area.
TEST_F(AreaFixTest, CrashmailRequestAnswered) {
  if (!outtest::HaveProgram("crashmail") || !outtest::HaveProgram("crashwrite"))
    GTEST_SKIP() << "crashmail is not installed";
  Make();
  const fs::path peer = board_->tempDir() / "peer";
  for (const char* d : {"in", "out", "tmp", "pkt", "net", "bad", "req"}) fs::create_directories(peer / d);
  {
    // The block around this stream closes the file at its end, so the settings are completely on
    // disk before another program reads them.
    std::ofstream prefs(peer / "cm.prefs");
    prefs << "SYSOP \"Joe Sender\"\nLOGFILE \"" << (peer / "cm.log").string() << "\"\nLOGLEVEL 6\n"
          << "DUPEFILE \"" << (peer / "dupes").string() << "\" 200\nDUPEMODE IGNORE\n"
          << "INBOUND \"" << (peer / "in").string() << "\"\nOUTBOUND \"" << (peer / "out").string() << "\"\n"
          << "TEMPDIR \"" << (peer / "tmp").string() << "\"\nCREATEPKTDIR \"" << (peer / "tmp").string() << "\"\n"
          << "PACKETDIR \"" << (peer / "pkt").string() << "\"\nDEFAULTZONE 1\n"
          << "AKA 1:105/1.0\nDOMAIN \"FidoNet\"\n"
          << "NODE 1:105/42.0 \"\" \"SESS\"\n"
          << "NETMAIL \"NETMAIL\" 1:105/1.0 MSG \"" << (peer / "net").string() << "\"\n"
          << "AREA \"BAD\" 1:105/1.0 MSG \"" << (peer / "bad").string() << "\"\n";
    std::ofstream(peer / "request.txt") << "+TECH\n-SYSOP\n%QUERY\n";
  }
  // Has the peer's own program write the request packet, with the password as subject and a text
  // whose lines end in LF.
  const orintest::RunResult wrote = orintest::RunProgram(
      {"/usr/bin/crashwrite", "DIR", (peer / "req").string(), "FROMNAME", "Joe Sender", "FROMADDR", "1:105/1",
       "TONAME", "AreaFix", "TOADDR", "1:105/42", "SUBJECT", "fixpw", "TEXT", (peer / "request.txt").string(),
       "PKTFROMADDR", "1:105/1", "PKTTOADDR", "1:105/42"},
      peer, 30);
  ASSERT_FALSE(wrote.timedOut);
  int requests = 0;
  for (const auto& e : fs::directory_iterator(peer / "req")) {
    fs::copy_file(e.path(), board_->Path("netmail") / e.path().filename());
    ++requests;
  }
  // Exactly one packet has to come over, or the checks below would say nothing about this request.
  ASSERT_EQ(requests, 1) << wrote.out << wrote.err;
  // Started directly and not through Toss, which would write a packet of its own beside the
  // peer's.
  const orintest::RunResult r = board_->Notos("0 NETWORKID=2 /T", 120);
  EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
  EXPECT_EQ(board_->Read("msgs/TECH.NET"), "2=TECH 1:105/1\r\n");
  EXPECT_EQ(board_->Read("msgs/SYSOP.NET"), "2=SYSOP 1:105/2\r\n");

  int n = 0;
  for (const Packet& p : PacketsIn(board_->Path("netmail")))
    if (p.header.Destination().Text() == "1:105/1")
      fs::copy_file(board_->Path("netmail/" + p.name), peer / "in" / ("1000000" + std::to_string(n++) + ".pkt"));
  ASSERT_EQ(n, 1) << board_->Read("nodus0.tos");
  const orintest::RunResult toss =
      orintest::RunProgram({"/usr/bin/crashmail", "SETTINGS", (peer / "cm.prefs").string(), "TOSS"}, peer, 60);
  ASSERT_FALSE(toss.timedOut);
  // Read only to explain a failure: the log is printed if the answer is not found.
  std::ifstream logIn(peer / "cm.log");
  std::stringstream log;
  log << logIn.rdbuf();

  std::string found;
  for (const auto& e : fs::directory_iterator(peer / "net")) {
    // In a *.MSG directory 1.msg is by custom the high-water mark and no mail.
    if (e.path().extension() != ".msg" || e.path().filename() == "1.msg") continue;
    std::ifstream in(e.path(), std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    const std::string bytes = ss.str();
    // A *.MSG file starts with a header of 190 bytes; a shorter file has no text, and substr(190)
    // would throw.
    if (bytes.size() < 190) continue;
    // The subject follows two names of 36 bytes each, at 72. c_str() ends each field at its first
    // NUL and so drops the fill behind it.
    const std::string subject = bytes.substr(72, 72).c_str();
    const std::string to = bytes.substr(36, 36).c_str();
    if (subject == "AreaFix Request Report" && to == "Joe Sender") found = bytes.substr(190);
  }
  ASSERT_FALSE(found.empty()) << toss.out << "\n" << log.str();
  // The peer stores the text with its CR line ends. Finding the two lines next to each other shows
  // that the LF-ended commands were read one by one and answered in order.
  EXPECT_TRUE(Has(found, "TECH {Echo} Added\rSYSOP {Echo} Deleted\r")) << found;
  // %QUERY lists all areas open to the requester: the star marks TECH as subscribed, while SYSOP,
  // just given up, has a blank in its place.
  EXPECT_TRUE(Has(found, "*TECH                      TECH\r")) << found;
  EXPECT_TRUE(Has(found, " SYSOP                     SYSOP\r")) << found;
  EXPECT_FALSE(Has(found, "FIXPW")) << found;
}

}  // namespace
