// TIC files through the real notos on a board: received ones filed,
// announced, forwarded and listed, hostile ones refused with everything
// around them left alone, and the ones we write for board-born and passing
// files, read back line by line and by a second board.

#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "suite/crc32.h"
#include "suite/runtime.h"
#include "tosser/outbound_support.h"
#include "tosser/tick_entry.h"
#include "tosser/tosser.h"

namespace fs = std::filesystem;
using namespace outtest;

namespace {

constexpr int kExitWorkLeft = 2;

// Two file areas of FidoNet on top of the outbound tests' board: NEWFILES
// (board area FILES, directory "files", linked to 1:105/3 and 1:105/4) and
// NODELIST (directory "nodes", linked to 1:105/3 only). 1:105/3 has the
// session password "secret" and the AllFix password "ALLPW"; 1:105/4 has a
// session password of its own.
BoardOptions FileBoard(std::string systemId = "1:105/42",
                       std::vector<std::string> dials = {"1:105/3 555-0103 H E secret/AREAPW/ALLPW/0",
                                                         "1:105/4 555-0104 H E link4pw"}) {
  BoardOptions o;
  o.systemId = std::move(systemId);
  o.dials = std::move(dials);
  o.extra = R"(
[[area]]
name = "FILES"
network = 2
tag = "NEWFILES"
directory = "files"
links = ["1:105/3", "1:105/4"]
[[area]]
name = "NODELIST"
network = 2
tag = "NODELIST"
directory = "nodes"
links = ["1:105/3"]
)";
  return o;
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t at = 0;
  while (at < text.size()) {
    const std::size_t end = text.find("\r\n", at);
    lines.push_back(text.substr(at, end - at));
    if (end == std::string::npos) break;
    at = end + 2;
  }
  return lines;
}

// Whether a text (lines ended by LF or CR LF) has the line.
bool HasLine(const std::string& text, const std::string& line) {
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    std::string l = text.substr(at, end - at);
    if (!l.empty() && l.back() == '\r') l.pop_back();
    if (l == line) return true;
    at = end + 1;
  }
  return false;
}

std::string CrcText(std::string_view bytes) {
  char hex[16];
  std::snprintf(hex, sizeof hex, "%08X", suite::Crc32(bytes));
  return hex;
}

const std::string kNews = "PK\x03\x04 pretend this is the weekly list";

// A TIC as other FidoNet software writes it.
std::string ForeignTic(const std::string& file, const std::string& content, const std::string& pw = "allpw") {
  return "Area NEWFILES\r\nOrigin 1:105/7\r\nFrom 1:105/3\r\nFile " + file +
         "\r\nDesc Weekly list\r\nLDesc The list of the week\r\nMagic WEEKLY\r\nSize " +
         std::to_string(content.size()) + "\r\nCrc " + CrcText(content) +
         "\r\nCreated by Another Tic Program 1.0\r\nPath 1:105/7 787654321 Sun Nov 06 13:05:22 1994 UTC\r\n"
         "Path 1:105/3 787654400 Sun Nov 06 13:06:40 1994 UTC\r\nSeenby 1:105/7\r\nSeenby 1:105/3\r\nPw " +
         pw + "\r\n";
}

// A TIC name already taken in the network directory is drawn again.
TEST(TicName, DrawnAgainWhenTaken) {
  suite::Runtime rt;
  tosser::Tosser tosser{rt, {}, false};
  const fs::path dir = fs::temp_directory_path() / ("orin-ticname-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  tosser.fido.config.OutboundDir = dir.string();
  rt.random.seed(7);
  const std::string first = tosser::DrawTicFileName(tosser);
  EXPECT_TRUE(first.size() == 12 && first.starts_with("TK") && first.ends_with(".TIC") &&
              first.find_first_not_of("0123456789", 2) == 8)
      << first;
  orintest::WriteFile(dir / first, "taken");
  rt.random.seed(7);
  const std::string second = tosser::DrawTicFileName(tosser);
  EXPECT_NE(second, first);
  EXPECT_FALSE(fs::exists(dir / second));
  fs::remove_all(dir);
}

class Tic : public ::testing::Test {
 protected:
  void Make(const BoardOptions& options = FileBoard()) {
    board_ = std::make_unique<orintest::Board>(BoardText(options));
    ASSERT_TRUE(board_->made()) << board_->mkboardRun().err;
    fs::create_directories(board_->dir() / "files");
    fs::create_directories(board_->dir() / "nodes");
  }
  orintest::RunResult Run(int exitCode = 0) {
    orintest::RunResult r = board_->Notos("0 NETWORKID=2 /T", 120);
    EXPECT_EQ(r.exitCode, exitCode) << r.out << r.err;
    return r;
  }
  std::string TossLog() const { return board_->Read("nodus0.tos"); }
  std::unique_ptr<orintest::Board> board_;
};

const suite::QueueEntry* EntryFor(const std::vector<suite::QueueEntry>& entries, std::string_view file) {
  for (const auto& e : entries)
    if (suite::RTrim(e.header.attachedName) == file) return &e;
  return nullptr;
}

// Received TIC files of several kinds in one run: each filed where its area
// keeps files, announced in LOCAL.NET and queued for forwarding by the
// area's flags, listed in NEWUPLDS.LST, its magic name registered.
TEST_F(Tic, ReceivedFilesAreFiledAnnouncedAndForwarded) {
  Make();
  board_->Write("netmail/NEWS.ZIP", kNews);
  board_->Write("netmail/news.tic", ForeignTic("NEWS.ZIP", kNews));
  // A nodelist is filed and also left for the nodelist pass; its TIC comes
  // with LF line ends, lower-case keywords, a domain and a point 0 in the
  // sender's address, and no Crc.
  board_->Write("netmail/NODELIST.Z01", "nodelist bytes");
  board_->Write("netmail/nodes.tic",
                "area NODELIST\nfrom 1:105/3.0@fidonet\nfile NODELIST.Z01\ndesc Nodelist of the week\npw ALLPW\n");
  // A TIC whose file never came: announced with size 0, nothing filed.
  board_->Write("netmail/gone.tic", "Area NEWFILES\r\nFrom 1:105/3\r\nFile GONE.ZIP\r\nDESC gone file\r\nPw ALLPW\r\n");
  // An area we do not carry: announced under DEADMAIL, not forwarded.
  board_->Write("netmail/ODD.TXT", "odd");
  board_->Write("netmail/odd.tic", "Area UNKNOWN.AREA\r\nFrom 1:105/3\r\nFile ODD.TXT\r\nDesc Odd\r\nPw ALLPW\r\n");
  // Our own, waiting for the mailer.
  const std::string ours = "Area NEWFILES\r\nOrigin 1:105/42\r\nFrom 1:105/42\r\nFile MINE.ZIP\r\n";
  board_->Write("netmail/TK000001.TIC", ours);

  const orintest::RunResult r = Run();
  const std::string log = TossLog();
  EXPECT_TRUE(HasLine(log, "  NEWS.ZIP     {NEWFILES} 1:105/3")) << log;
  EXPECT_TRUE(HasLine(log, "  NODELIST.Z01 {NODELIST} 1:105/3")) << log;
  EXPECT_TRUE(HasLine(log, "  Outgoing Tick File to FidoNet")) << log;
  EXPECT_TRUE(Contains(r.out, "Checking Tick Files")) << r.out;

  EXPECT_EQ(board_->Read("files/NEWS.ZIP"), kNews);
  EXPECT_EQ(board_->Read("nodes/NODELIST.Z01"), "nodelist bytes");
  const std::vector<std::string> left = board_->Files("netmail");
  EXPECT_EQ(left, (std::vector<std::string>{"NODELIST.Z01", "ODD.TXT", "TK000001.TIC"})) << r.out;
  EXPECT_EQ(board_->Read("netmail/TK000001.TIC"), ours);

  const auto local = ReadQueue(*board_, "data/LOCAL.NET");
  ASSERT_EQ(local.size(), 4u) << r.out;
  const suite::QueueEntry* news = EntryFor(local, "NEWS.ZIP");
  ASSERT_NE(news, nullptr);
  const suite::MessageHeader& h = news->header;
  EXPECT_EQ(h.fromUser, 1);
  EXPECT_EQ(suite::RTrim(h.fromName), "Tick");
  EXPECT_EQ(suite::RTrim(h.toName), "All");
  EXPECT_EQ(suite::RTrim(h.fromAddress), "1:105/7 via 1:105/3");
  EXPECT_EQ(suite::RTrim(h.toAddress), "1:105/42");
  EXPECT_EQ(h.fromNetwork, 2);
  EXPECT_EQ(h.toNetwork, 2);
  EXPECT_EQ(suite::RTrim(h.subject), "Weekly list");
  EXPECT_EQ(h.attachedSize, static_cast<std::int32_t>(kNews.size()));
  EXPECT_EQ(suite::RTrim(h.attachedPath), "files\\NEWS.ZIP");
  EXPECT_EQ(suite::RTrim(h.area), "FILES");
  EXPECT_EQ(news->text, "Magic WEEKLY\r\n" + kHide + "Path 1:105/7 787654321 Sun Nov 06 13:05:22 1994 UTC\r\n" + kHide +
                            "Path 1:105/3 787654400 Sun Nov 06 13:06:40 1994 UTC\r\n" + kHide + "Seenby 1:105/7\r\n" +
                            kHide + "Seenby 1:105/3\r\nLDesc The list of the week\r\nSize " +
                            std::to_string(kNews.size()) + "\r\n");

  const suite::QueueEntry* gone = EntryFor(local, "GONE.ZIP");
  ASSERT_NE(gone, nullptr);
  EXPECT_EQ(gone->header.attachedSize, 0);
  EXPECT_EQ(suite::RTrim(gone->header.subject), "gone file");
  EXPECT_EQ(suite::RTrim(gone->header.fromAddress), "1:105/3 via 1:105/3");
  const suite::QueueEntry* odd = EntryFor(local, "ODD.TXT");
  ASSERT_NE(odd, nullptr);
  EXPECT_EQ(suite::RTrim(odd->header.area), "DEADMAIL");
  EXPECT_EQ(odd->text, "AREA:UNKNOWN.AREA\r\n");

  // NEWFILES has two links (forwarded: SPOOL.NET), NODELIST one (DISTRIB.NET).
  const auto spool = ReadQueue(*board_, "data/SPOOL.NET");
  const auto distrib = ReadQueue(*board_, "data/DISTRIB.NET");
  ASSERT_EQ(spool.size(), 2u);
  ASSERT_NE(EntryFor(spool, "NEWS.ZIP"), nullptr);
  EXPECT_EQ(EntryFor(spool, "NEWS.ZIP")->text, news->text);
  EXPECT_NE(EntryFor(spool, "GONE.ZIP"), nullptr);
  ASSERT_EQ(distrib.size(), 1u);
  EXPECT_EQ(suite::RTrim(distrib[0].header.attachedName), "NODELIST.Z01");

  const std::string uploads = board_->Read("NEWUPLDS.LST");
  EXPECT_TRUE(HasLine(uploads, "FILES,1,NEWS.ZIP,files\\NEWS.ZIP")) << uploads;
  EXPECT_TRUE(HasLine(uploads, "NODELIST,1,NODELIST.Z01,nodes\\NODELIST.Z01")) << uploads;
  EXPECT_EQ(Lines(uploads).size(), 3u) << uploads;  // with ODD.TXT, kept in the network directory
  EXPECT_EQ(board_->Read("data/NODUS.MAG"), "WEEKLY files\\NEWS.ZIP\r\n");
}

// TIC files that must not file anything: refused one by one, each kept
// aside under NAME.BAD with its file; the board's queues, areas and every
// other file of the network directory and beyond stay as they were.
TEST_F(Tic, HostileTicsAreRefusedAndNothingAroundThemChanges) {
  Make();
  struct Case {
    const char* what;
    const char* tic;
    std::string text;
    const char* file;  // present in the network directory, kept aside with the TIC
  };
  const std::vector<Case> cases = {
      {"a file above the network directory", "up.tic", ForeignTic("..\\SECRET.TXT", "top secret"), nullptr},
      {"a drive", "drive.tic", ForeignTic("C:\\data\\NET.2", "x"), nullptr},
      {"an absolute path", "root.tic", ForeignTic("/etc/hostname", "x"), nullptr},
      {"a wildcard", "wild.tic", ForeignTic("*.*", "x"), nullptr},
      {"our outgoing TIC file", "ours.tic", ForeignTic("TK000001.TIC", "x"), nullptr},
      {"no File line", "nofile.tic", "Area NEWFILES\r\nFrom 1:105/3\r\nPw ALLPW\r\n", nullptr},
      {"a stranger", "stranger.tic",
       "Area NEWFILES\r\nFrom 1:105/99\r\nFile EVIL1.ZIP\r\nDesc Free stuff\r\n", "EVIL1.ZIP"},
      {"a wrong password", "wrongpw.tic", ForeignTic("EVIL2.ZIP", "evil2", "guess"), "EVIL2.ZIP"},
      {"no password", "nopw.tic", "Area NEWFILES\r\nFrom 1:105/3\r\nFile EVIL3.ZIP\r\n", "EVIL3.ZIP"},
      {"a session password for the AllFix one", "sesspw.tic", ForeignTic("EVIL4.ZIP", "evil4", "secret"), "EVIL4.ZIP"},
      {"a CRC that differs", "crc.tic", ForeignTic("EVIL5.ZIP", "what the TIC promised"), "EVIL5.ZIP"},
  };
  board_->Write("SECRET.TXT", "top secret");
  const std::string ours = "Area NEWFILES\r\nFrom 1:105/42\r\nFile MINE.ZIP\r\n";
  board_->Write("netmail/TK000001.TIC", ours);
  for (const Case& c : cases) {
    board_->Write(std::string("netmail/") + c.tic, c.text);
    if (c.file != nullptr) board_->Write(std::string("netmail/") + c.file, std::string("file of ") + c.what);
  }
  std::map<std::string, std::string> before;
  for (const char* dir : {"", "data", "msgs"})
    for (const std::string& f : board_->Files(dir)) before[std::string(dir) + "/" + f] = board_->Read(std::string(dir) + "/" + f);

  const orintest::RunResult r = Run(kExitWorkLeft);
  const std::string netlog = board_->Read("data/network.log");
  for (const Case& c : cases) {
    const std::string tic = std::string("netmail/") + c.tic;
    EXPECT_FALSE(board_->Exists(tic)) << c.what;
    EXPECT_EQ(board_->Read(tic + ".BAD"), c.text) << c.what;
    if (c.file != nullptr) {
      EXPECT_FALSE(board_->Exists(std::string("netmail/") + c.file)) << c.what;
      EXPECT_EQ(board_->Read(std::string("netmail/") + c.file + ".BAD"), std::string("file of ") + c.what) << c.what;
    }
    EXPECT_TRUE(Contains(r.out, std::string("Tick File ") + c.tic + " refused (")) << c.what << "\n" << r.out;
    EXPECT_TRUE(Contains(netlog, std::string("Tick File ") + c.tic + " refused (")) << c.what << "\n" << netlog;
  }
  EXPECT_FALSE(Contains(r.out + netlog, "ALLPW")) << "a password in the output";
  EXPECT_EQ(board_->Read("netmail/TK000001.TIC"), ours);
  EXPECT_TRUE(board_->Files("files").empty());
  EXPECT_FALSE(board_->Exists("NEWUPLDS.LST"));
  EXPECT_FALSE(board_->Exists("data/NODUS.MAG"));
  for (const auto& [name, bytes] : before) {
    if (name == "data/network.log" || name.ends_with(".tos")) continue;
    EXPECT_EQ(board_->Read(name), bytes) << name;
  }
  for (const char* queue : {"data/LOCAL.NET", "data/SPOOL.NET", "data/DISTRIB.NET", "data/validate.2"})
    EXPECT_FALSE(board_->Exists(queue)) << queue;
}

// A file that cannot be copied into its area (the area's directory is a
// file here) stays in the network directory with its TIC file, and the board
// hears nothing of it until a later run files it.
TEST_F(Tic, FileThatCannotBeFiledStaysWithItsTic) {
  Make();
  fs::remove_all(board_->dir() / "files");
  board_->Write("files", "in the way");
  board_->Write("netmail/NEWS.ZIP", kNews);
  board_->Write("netmail/news.tic", ForeignTic("NEWS.ZIP", kNews));
  const orintest::RunResult r = Run(kExitWorkLeft);
  EXPECT_TRUE(Contains(r.out, "NEWS.ZIP could not be copied to files\\NEWS.ZIP")) << r.out;
  EXPECT_EQ(board_->Read("netmail/NEWS.ZIP"), kNews);
  EXPECT_EQ(board_->Read("netmail/news.tic"), ForeignTic("NEWS.ZIP", kNews));
  EXPECT_FALSE(board_->Exists("data/LOCAL.NET"));
  EXPECT_FALSE(board_->Exists("NEWUPLDS.LST"));

  board_->Remove("files");
  fs::create_directories(board_->dir() / "files");
  Run();
  EXPECT_EQ(board_->Read("files/NEWS.ZIP"), kNews);
  EXPECT_FALSE(board_->Exists("netmail/news.tic"));
  EXPECT_EQ(ReadQueue(*board_, "data/LOCAL.NET").size(), 1u);
}

// The TIC file written for a system: the one listed in the system's ".LST"
// file beside the file itself. Name -> lines.
std::map<std::string, std::vector<std::string>> TicsListedFor(const orintest::Board& board, const std::string& file) {
  std::map<std::string, std::vector<std::string>> out;
  for (const std::string& name : board.Files("netmail")) {
    if (!suite::Upper(name).ends_with(".LST")) continue;
    const std::vector<std::string> listed = Lines(board.Read("netmail/" + name));
    for (std::size_t i = 0; i + 1 < listed.size(); ++i) {
      if (!listed[i].ends_with(file)) continue;
      const std::string tic = listed[i + 1].substr(listed[i + 1].find_last_of("\\/") + 1);
      std::vector<std::string> lines = Lines(board.Read("netmail/" + tic));
      if (!lines.empty() && lines.back().empty()) lines.pop_back();
      out[name] = lines;
    }
  }
  return out;
}

// A file uploaded on the board goes to both links of its area, each with a
// TIC file of its own: a "Pw" line only for the system with a password, the
// magic name of its message, our path line and the seen-by list.
TEST_F(Tic, BoardBornFileGetsATicForEachLink) {
  Make(FileBoard("1:105/42", {"1:105/3 555-0103 H E secret"}));
  board_->Write("files/NEWS.ZIP", kNews);
  suite::MessageHeader h = EchoHeader("FILES", "Weekly list");
  h.attachedName = "NEWS.ZIP";
  h.writtenTime = 787654321;
  WriteQueue(*board_, "data/tick.2", {{h, "The weekly list\r\nmagic name WEEKLY\r\nof files\r\n"}});

  const orintest::RunResult r = Run();
  EXPECT_TRUE(HasLine(TossLog(), "    {FILES} NEWS.ZIP --> 1:105/3")) << TossLog();
  EXPECT_FALSE(board_->Exists("data/unsent.2"));
  const auto tics = TicsListedFor(*board_, "files\\NEWS.ZIP");
  ASSERT_EQ(tics.size(), 2u) << r.out;
  const std::vector<std::string> head = {"Area NEWFILES", "Origin 1:105/42", "From 1:105/42", "File NEWS.ZIP",
                                         "Desc Weekly list", "Created by NODUS " + std::string(suite::kProgramVersion)};
  const std::vector<std::string> tail = {"Magic WEEKLY", "Path 1:105/42 787654321 " + std::string(kDate),
                                         "Seenby 1:105/42", "Seenby 1:105/3", "Seenby 1:105/4"};
  std::vector<std::string> with = head, without = head;
  with.push_back("Pw SECRET");  // the dialling list keeps passwords in upper case
  with.insert(with.end(), tail.begin(), tail.end());
  without.insert(without.end(), tail.begin(), tail.end());
  std::vector<std::vector<std::string>> got;
  for (const auto& [list, lines] : tics) got.push_back(lines);
  EXPECT_TRUE((got == std::vector<std::vector<std::string>>{with, without}) ||
              (got == std::vector<std::vector<std::string>>{without, with}))
      << ::testing::PrintToString(got) << r.out;
  EXPECT_EQ(board_->Read("data/NODUS.MAG"), "WEEKLY files\\NEWS.ZIP\r\n");

  // Each packet carries the two attaches: the TIC file and the file.
  const std::vector<Packet> packets = PacketsIn(board_->Path("netmail"));
  for (const char* to : {"1:105/3", "1:105/4"}) {
    const Packet* p = PacketTo(packets, to);
    ASSERT_NE(p, nullptr) << to;
    ASSERT_EQ(p->messages.size(), 2u) << to;
    EXPECT_TRUE(p->messages[0].subject.starts_with("TK") && p->messages[0].subject.ends_with(".TIC")) << to;
    EXPECT_EQ(p->messages[1].subject, "NEWS.ZIP") << to;
    EXPECT_EQ(p->messages[0].from, "Tick") << to;
  }
}

// A file that came from 1:105/3 passes on to 1:105/4 with its path and
// seen-by lines continued; the second board, 1:105/4, files it from our TIC.
TEST_F(Tic, PassingFileTravelsOnAndASecondBoardFilesIt) {
  Make();
  board_->Write("netmail/NEWS.ZIP", kNews);
  board_->Write("netmail/news.tic", ForeignTic("NEWS.ZIP", kNews));
  Run();
  // The board forwards the announcement by queueing it for the network.
  const auto spool = ReadQueue(*board_, "data/SPOOL.NET");
  ASSERT_EQ(spool.size(), 1u);
  WriteQueue(*board_, "data/tick.2", {{spool[0].header, spool[0].text}});
  board_->Remove("data/SPOOL.NET");
  const orintest::RunResult r = Run();
  EXPECT_TRUE(HasLine(TossLog(), "    {FILES} NEWS.ZIP --> 1:105/4")) << TossLog();

  const auto tics = TicsListedFor(*board_, "files\\NEWS.ZIP");
  ASSERT_EQ(tics.size(), 1u) << r.out;
  const std::vector<std::string>& lines = tics.begin()->second;
  ASSERT_GE(lines.size(), 14u) << r.out;
  const std::vector<std::string> expectedHead = {
      "Area NEWFILES", "Origin 1:105/7", "From 1:105/42", "File NEWS.ZIP", "Desc Weekly list",
      "Created by NODUS " + std::string(suite::kProgramVersion), "Pw LINK4PW", "Magic WEEKLY",
      "Path 1:105/7 787654321 Sun Nov 06 13:05:22 1994 UTC", "Path 1:105/3 787654400 Sun Nov 06 13:06:40 1994 UTC"};
  EXPECT_EQ(std::vector<std::string>(lines.begin(), lines.begin() + 10), expectedHead);
  EXPECT_TRUE(lines[10].starts_with("Path 1:105/42 ")) << lines[10];
  EXPECT_EQ(std::vector<std::string>(lines.begin() + 11, lines.end()),
            (std::vector<std::string>{"Seenby 1:105/7", "Seenby 1:105/3", "LDesc The list of the week",
                                      "Size " + std::to_string(kNews.size()), "Seenby 1:105/4"}));

  // The second board: 1:105/4, which knows us with the AllFix password we send.
  orintest::Board second(BoardText(FileBoard("1:105/4", {"1:105/42 555-0142 H E x/y/LINK4PW/0"})));
  ASSERT_TRUE(second.made()) << second.mkboardRun().err;
  fs::create_directories(second.dir() / "files");
  const std::string ticName = [&] {
    const std::vector<std::string> listed = Lines(board_->Read("netmail/" + tics.begin()->first));
    return listed[1].substr(listed[1].find_last_of("\\/") + 1);
  }();
  second.Write("netmail/" + ticName, board_->Read("netmail/" + ticName));
  second.Write("netmail/NEWS.ZIP", board_->Read("files/NEWS.ZIP"));
  const orintest::RunResult r2 = second.Notos("0 NETWORKID=2 /T", 120);
  EXPECT_EQ(r2.exitCode, 0) << r2.out;
  EXPECT_EQ(second.Read("files/NEWS.ZIP"), kNews);
  EXPECT_FALSE(second.Exists("netmail/" + ticName));
  const auto local = ReadQueue(second, "data/LOCAL.NET");
  ASSERT_EQ(local.size(), 1u) << r2.out;
  EXPECT_EQ(suite::RTrim(local[0].header.fromAddress), "1:105/7 via 1:105/42");
  EXPECT_TRUE(Contains(local[0].text, kHide + "Path 1:105/42 ")) << local[0].text;
  EXPECT_TRUE(Contains(local[0].text, kHide + "Seenby 1:105/4\r\n")) << local[0].text;
}

}  // namespace
