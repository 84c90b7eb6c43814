// Files from other systems, as a hostile or broken peer would send them:
// bundles whose members clash with waiting packets, carry paths or side
// files, or that do not unpack; packets that claim our address; file
// attaches that name our own files. The real notos runs on a board of the
// board maker; nothing outside the board changes, nothing that arrived
// becomes part of our outbound, and no mail is lost.

#include <algorithm>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "fido/packet.h"
#include "fido/stored_message.h"
#include "suite/logs.h"
#include "support/board.h"
#include "support/files.h"
#include "tosser/outbound_support.h"
#include "tosser/own_packet_support.h"
#include "tosser/packet_maker.h"

namespace fs = std::filesystem;
using outtest::Contains;
using outtest::HaveProgram;
using tosstest::Addr;
using tosstest::Message;
using tosstest::PacketBytes;

namespace {

struct Member {
  std::string name;  // as stored in the archive
  std::string bytes;
};

// NetMail from the hub 1:105/3 to the SysOp of this board (1:105/42).
std::string ToUs(const std::string& subject, const std::string& origin = "1:105/3") {
  Message m;
  m.from = Addr(origin);
  m.to = Addr("1:105/42");
  m.toName = "Sam Sysop";
  m.fromName = "Joe Hub";
  m.subject = subject;
  m.text = "Hello\r";
  return PacketBytes(Addr(origin), Addr("1:105/42"), {m});
}

class ForeignFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    board_ = std::make_unique<orintest::Board>(outtest::BoardText());
    ASSERT_TRUE(board_->made()) << board_->mkboardRun().err;
    work_ = board_->tempDir() / "work";
    fs::create_directories(work_);
    // Files beside the board that a hostile name might reach.
    orintest::WriteFile(board_->tempDir() / "victim.pkt", ToUs("victim"));
    orintest::WriteFile(board_->tempDir() / "secret", "secret words");
    outside_ = Outside();
  }

  void TearDown() override {
    if (board_ != nullptr && board_->made()) {
      EXPECT_EQ(Outside(), outside_) << "a file beside the board changed";
    }
  }

  // The files beside the board directory, with their bytes.
  std::map<std::string, std::string> Outside() const {
    std::map<std::string, std::string> files;
    for (const auto& e : fs::directory_iterator(board_->tempDir()))
      if (e.is_regular_file()) files[e.path().filename().string()] = orintest::ReadFile(e.path());
    return files;
  }

  // A zip bundle of the members (stored with exactly these names, no
  // compression) put into the network directory as `bundle`.
  void ZipBundle(const std::vector<Member>& members, const std::string& bundle) {
    const fs::path dir = work_ / bundle;
    fs::create_directories(dir);
    std::vector<std::string> argv = {"/usr/bin/zip", "-q", "-0", "-j", "bundle.zip"};
    for (const Member& m : members) {
      orintest::WriteFile(dir / m.name, m.bytes);
      argv.push_back("./" + m.name);
    }
    const orintest::RunResult r = orintest::RunProgram(argv, dir, 30);
    ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
    fs::rename(dir / "bundle.zip", board_->Path("netmail") / bundle);
  }

  // A run that had to keep a bundle aside for the SysOp says so by its exit code.
  orintest::RunResult Run(const std::string& arguments = "0 NETWORKID=2 /T", int exitCode = 0) {
    orintest::RunResult r = board_->Notos(arguments, 120);
    EXPECT_EQ(r.exitCode, exitCode) << r.out << r.err;
    return r;
  }

  // The subjects of every queue entry the toss made, sorted.
  std::vector<std::string> Tossed() const {
    std::vector<std::string> subjects;
    for (const char* queue : {"data/LOCAL.NET", "data/SPOOL.NET", "data/DISTRIB.NET"})
      for (const auto& e : orintest::ReadQueue(*board_, queue)) subjects.push_back(suite::RTrim(e.header.subject));
    std::sort(subjects.begin(), subjects.end());
    return subjects;
  }
  bool WasTossed(const std::string& subject) const {
    const std::vector<std::string> all = Tossed();
    return std::find(all.begin(), all.end(), subject) != all.end();
  }

  std::string TossLog() const { return board_->Read("nodus0.tos"); }
  std::string NetworkLog() const { return board_->Read("data/network.log"); }

  std::unique_ptr<orintest::Board> board_;
  fs::path work_;
  std::map<std::string, std::string> outside_;
};

// A member named as a waiting packet (ours, or another system's not yet
// tossed), in any case, is saved under a fresh name that keeps ".PKT"; the
// waiting packets stay as they were and everything is tossed.
TEST_F(ForeignFiles, MembersNeverReplaceWaitingPackets) {
  if (!HaveProgram("zip") || !HaveProgram("unzip")) GTEST_SKIP() << "zip or unzip missing";
  Message ours;
  ours.from = Addr("1:105/42");
  ours.to = Addr("2:280/5");
  ours.toName = "Joe Remote";
  ours.fromName = "Dan Carver";
  ours.subject = "Our NetMail";
  ours.text = "\x01INTL 2:280/5 1:105/42\rWaiting for the mailer\r";
  const std::string ourBytes = PacketBytes(Addr("1:105/42"), Addr("1:105/3"), {ours});
  board_->Write("netmail/0000AAAA.PKT", ourBytes);
  tosstest::RegisterWaitingPacket(*board_, "netmail/0000AAAA.PKT");
  board_->Write("netmail/0000CCCC.PKT", ToUs("waiting c"));
  ZipBundle({{"0000aaaa.pkt", ToUs("member a")}, {"0000CCCC.PKT", ToUs("member c")}}, "0000FFD9.MO1");

  Run();
  EXPECT_EQ(board_->Read("netmail/0000AAAA.PKT"), ourBytes);
  EXPECT_EQ(Tossed(), (std::vector<std::string>{"member a", "member c", "waiting c"})) << TossLog();
  const std::string log = TossLog();
  EXPECT_TRUE(Contains(log, "  Outgoing packet 0000AAAA.PKT to 1:105/3 FidoNet")) << log;
  EXPECT_TRUE(Contains(log, "  Incoming packet 0000FFD9.MO1 member 0000aaaa.pkt saved as ")) << log;
  EXPECT_TRUE(Contains(log, "  Incoming packet 0000FFD9.MO1 member 0000CCCC.PKT saved as ")) << log;
  EXPECT_TRUE(Contains(log, "  Incoming packet 0000FFD9.MO1 unarchived using PKUNZIP")) << log;
  EXPECT_FALSE(board_->Exists("netmail/0000FFD9.MO1"));
}

// A bundle that does not unpack (cut short: the archiver fails, nothing comes
// out) is kept as NAME.BAD, not deleted; one that unpacks only in part has
// its good members tossed and is kept as well.
TEST_F(ForeignFiles, BundlesThatDoNotUnpackAreKept) {
  if (!HaveProgram("zip") || !HaveProgram("unzip")) GTEST_SKIP() << "zip or unzip missing";
  ZipBundle({{"00000001.PKT", ToUs("in the cut bundle")}}, "0000FFD9.TU1");
  const std::string whole = board_->Read("netmail/0000FFD9.TU1");
  const std::string cut = whole.substr(0, whole.size() * 2 / 3);
  board_->Write("netmail/0000FFD9.TU1", cut);

  ZipBundle({{"00000002.PKT", ToUs("first member")}, {"00000003.PKT", ToUs("second member")}}, "0000FFD9.WE1");
  std::string partly = board_->Read("netmail/0000FFD9.WE1");
  const std::size_t second = partly.find("second member");  // stored: the member's own bytes
  ASSERT_NE(second, std::string::npos);
  partly[second] = 'S';  // its check sum no longer fits
  board_->Write("netmail/0000FFD9.WE1", partly);

  Run("0 NETWORKID=2 /T", suite::kExitWorkLeft);
  const std::string log = TossLog();
  EXPECT_TRUE(Contains(log, "  Incoming packet 0000FFD9.TU1 could not be unarchived by PKUNZIP, kept as 0000FFD9.TU1.BAD"))
      << log;
  EXPECT_FALSE(Contains(log, "0000FFD9.TU1 unarchived using")) << log;
  EXPECT_FALSE(board_->Exists("netmail/0000FFD9.TU1"));
  EXPECT_EQ(board_->Read("netmail/0000FFD9.TU1.BAD"), cut);
  EXPECT_TRUE(Contains(NetworkLog(), "Incoming packet 0000FFD9.TU1 could not be unarchived, kept as 0000FFD9.TU1.BAD"))
      << NetworkLog();

  EXPECT_TRUE(Contains(log, "  Incoming packet 0000FFD9.WE1 partly unarchived by PKUNZIP, kept as 0000FFD9.WE1.BAD"))
      << log;
  EXPECT_EQ(board_->Read("netmail/0000FFD9.WE1.BAD"), partly);
  EXPECT_TRUE(WasTossed("first member")) << TossLog();
  EXPECT_TRUE(Contains(NetworkLog(), "Incoming packet 0000FFD9.WE1 partly unarchived, kept as 0000FFD9.WE1.BAD"))
      << NetworkLog();
}

// Member names with "\" (a zip made on Unix keeps them as one literal name)
// are read as the DOS archivers read them, by their last part; a name that
// cannot be made safe is refused and its bundle kept for the SysOp.
TEST_F(ForeignFiles, MemberNamesFromAnotherSystemBecomeBareNames) {
  if (!HaveProgram("zip") || !HaveProgram("unzip")) GTEST_SKIP() << "zip or unzip missing";
  struct Case {
    const char* bundle;
    std::vector<Member> members;
    const char* tossed;   // subject of the member that must be tossed
    const char* refused;  // the member refused, or nullptr
  } cases[] = {
      {"0000FFD1.MO1", {{"..\\..\\victim.pkt", ToUs("through backslashes")}}, "through backslashes", nullptr},
      {"0000FFD2.MO1", {{"-rf.pkt", ToUs("dash")}, {"00000004.PKT", ToUs("beside dash")}}, "beside dash", "-rf.pkt"},
      {"0000FFD3.MO1", {{"..\\..\\", ToUs("no name")}, {"00000005.PKT", ToUs("beside nameless")}}, "beside nameless",
       "..\\..\\"},
  };
  for (const Case& c : cases) ZipBundle(c.members, c.bundle);
  Run("0 NETWORKID=2 /T", suite::kExitWorkLeft);
  const std::string log = TossLog();
  EXPECT_FALSE(WasTossed("victim")) << log;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bundle);
    EXPECT_TRUE(WasTossed(c.tossed)) << log;
    const std::string bundle = c.bundle;
    if (c.refused == nullptr) {
      EXPECT_FALSE(board_->Exists("netmail/" + bundle));
      EXPECT_FALSE(board_->Exists("netmail/" + bundle + ".BAD"));
    } else {
      EXPECT_TRUE(Contains(log, "  Incoming packet " + bundle + " member " + c.refused + " refused: unsafe name")) << log;
      EXPECT_TRUE(Contains(log, "  Incoming packet " + bundle + " had members refused, kept as " + bundle + ".BAD"))
          << log;
      EXPECT_TRUE(board_->Exists("netmail/" + bundle + ".BAD"));
    }
  }
  for (const std::string& name : board_->Files("netmail")) {
    EXPECT_EQ(name.find('\\'), std::string::npos) << name;
    EXPECT_NE(name.front(), '-') << name;
  }
}

// A forged packet that claims our address, with a planted list file that
// names a file beside the board, and more side files: the side files are
// dropped, the packet is tossed as incoming mail, and our own attach goes
// into a packet of our own whose list names only our file.
TEST_F(ForeignFiles, SideFilesFromBundlesAreDroppedAndForgedPacketsAreNotOurs) {
  if (!HaveProgram("zip") || !HaveProgram("unzip")) GTEST_SKIP() << "zip or unzip missing";
  Message forged;
  forged.from = Addr("1:105/42");
  forged.to = Addr("1:105/3");
  forged.toName = "Joe Hub";
  forged.fromName = "Sam Sysop";
  forged.subject = "forged";
  forged.text = "Not from us\r";
  const std::string secret = (board_->tempDir() / "secret").string();
  // A stored message as the gateway's own mailer would send it: from our
  // address, crash, with a file of the board attached.
  board_->Write("data/SECRET.DAT", "board secret");
  fido::StoredMessageHeader stored;
  stored.fromName = "Sam Sysop";
  stored.toName = "Joe Hub";
  stored.subject = board_->Path("data/SECRET.DAT").string();
  stored.origNet = 105;
  stored.origNode = 42;
  stored.destNet = 105;
  stored.destNode = 3;
  stored.attribute = fido::attr::kFileAttached | fido::attr::kCrash;
  ZipBundle({{"0000BBBB.PKT", PacketBytes(Addr("1:105/42"), Addr("1:105/3"), {forged})},
             {"1.MSG", suite::ToText(stored.Encode()) + std::string(1, '\0')},
             {"0000BBBB.LST", secret + "\r\n"},
             {"0000BBBB.IMM", "Immediate\r\n"},
             {"0000BBBB.REQ", "SECRET\r\n"},
             {"00690003.FLO", secret + "\r\n"},
             {"00690003.CUT", "x"}},
            "0000FFD9.SA1");
  board_->Write("files/NEWS.ZIP", "news");
  suite::MessageHeader attach = outtest::NetHeader("Joe Hub", "1:105/3", "NEWS.ZIP");
  attach.attachedName = "NEWS.ZIP";
  attach.attachedPath = "C:\\files\\NEWS.ZIP";
  attach.attachedSize = 4;
  outtest::WriteQueue(*board_, "data/attached.2", {{attach, ""}});
  outtest::WriteQueue(*board_, "data/pending.2", {{outtest::EchoHeader("EMPTYONE", "Nobody"), "Nobody\r\n"}});

  Run();
  const std::string log = TossLog();
  for (const char* side : {"0000BBBB.LST", "0000BBBB.IMM", "0000BBBB.REQ", "00690003.FLO", "00690003.CUT", "1.MSG"})
    EXPECT_TRUE(Contains(log, std::string("  Incoming packet 0000FFD9.SA1 side file ") + side + " dropped")) << log;
  EXPECT_TRUE(Contains(log, "  Incoming packet 0000BBBB.PKT to 1:105/3 FidoNet")) << log;
  EXPECT_TRUE(WasTossed("forged")) << log;
  for (const std::string& name : board_->Files("netmail")) {
    EXPECT_NE(name, "00690003.FLO");
    EXPECT_NE(name, "00690003.CUT");
    EXPECT_FALSE(Contains(board_->Read("netmail/" + name), secret)) << name;
    EXPECT_FALSE(Contains(board_->Read("netmail/" + name), "SECRET.DAT")) << name;
  }
  // Our attach went into a packet of ours, listing our file only.
  const std::vector<outtest::Packet> waiting = outtest::PacketsIn(board_->Path("netmail"));
  ASSERT_EQ(waiting.size(), 1u) << log;
  EXPECT_NE(waiting[0].name, "0000BBBB.PKT");
  ASSERT_EQ(waiting[0].messages.size(), 1u);
  EXPECT_EQ(waiting[0].messages[0].subject, "NEWS.ZIP");
  EXPECT_EQ(board_->Read("netmail/" + waiting[0].name.substr(0, 8) + ".LST"), "C:\\files\\NEWS.ZIP\r\n");
}

// A packet that claims our address but that we did not write is tossed as
// incoming mail, never taken for an outgoing packet of ours: not continued,
// not bundled.
TEST_F(ForeignFiles, APacketIsOursOnlyBecauseWeWroteIt) {
  if (!HaveProgram("zip") || !HaveProgram("unzip")) GTEST_SKIP() << "zip or unzip missing";
  Message echo;
  echo.from = Addr("1:105/42");
  echo.to = Addr("1:105/3");
  echo.subject = "planted echo";
  echo.text = "AREA:FIDO.TEST\rPlanted\r";
  board_->Write("netmail/0000DDDD.PKT", PacketBytes(Addr("1:105/42"), Addr("1:105/3"), {echo}));
  outtest::WriteQueue(*board_, "data/pending.2", {{outtest::EchoHeader("FIDOTEST", "Ours"), "Our words\r\n"}});

  Run("0 NETWORKID=2 /U");
  const std::string log = TossLog();
  EXPECT_TRUE(Contains(log, "  Incoming packet 0000DDDD.PKT to 1:105/3 FidoNet")) << log;
  EXPECT_FALSE(Contains(log, "Outgoing packet 0000DDDD.PKT")) << log;
  EXPECT_FALSE(board_->Exists("netmail/0000DDDD.PKT"));
  std::vector<std::string> bundled;
  for (const outtest::Packet& p : outtest::BundledPackets(*board_))
    for (const outtest::PackedMessage& m : p.messages) bundled.push_back(m.subject);
  EXPECT_EQ(bundled, (std::vector<std::string>{"Ours", "Ours"}));  // one for each link

  // The record of our packets names those that still wait (the notices'
  // packets), not the ones that went into bundles.
  std::vector<std::string> recorded, waiting;
  const std::string record = board_->Read("data/outpkt.2");
  for (std::size_t pos = 0; pos < record.size();) {
    const std::size_t end = record.find("\r\n", pos);
    ASSERT_NE(end, std::string::npos) << record;
    recorded.push_back(record.substr(pos, record.find(' ', pos) - pos));
    pos = end + 2;
  }
  for (const outtest::Packet& p : outtest::PacketsIn(board_->Path("netmail"))) waiting.push_back(p.name);
  std::sort(recorded.begin(), recorded.end());
  EXPECT_EQ(recorded, waiting) << record;
  EXPECT_EQ(waiting.size(), 2u);
}

// A packet of ours that was sent and deleted, and a file of the same name
// that came after it (perhaps in the same inode), is not ours.
TEST_F(ForeignFiles, AFileInThePlaceOfOurPacketIsNotOurs) {
  Message echo;
  echo.from = Addr("1:105/42");
  echo.to = Addr("1:105/3");
  echo.subject = "in our place";
  echo.text = "AREA:FIDO.TEST\rNot ours\r";
  const std::string bytes = PacketBytes(Addr("1:105/42"), Addr("1:105/3"), {echo});
  board_->Write("netmail/0000EEEE.PKT", bytes);
  tosstest::RegisterWaitingPacket(*board_, "netmail/0000EEEE.PKT");
  board_->Remove("netmail/0000EEEE.PKT");
  board_->Write("netmail/0000EEEE.PKT", bytes);
  Run();
  EXPECT_TRUE(Contains(TossLog(), "  Incoming packet 0000EEEE.PKT to 1:105/3 FidoNet")) << TossLog();
  EXPECT_FALSE(board_->Exists("netmail/0000EEEE.PKT"));
}

// A file attach from another system may name only a file that came from
// another system: never one of our packets, side files or bundles. Such a
// message is tossed without its file.
TEST_F(ForeignFiles, AttachesNameOnlyFilesFromOtherSystems) {
  Message ours;
  ours.from = Addr("1:105/42");
  ours.to = Addr("1:105/3");
  ours.subject = "Our NetMail";
  ours.text = "Waiting\r";
  board_->Write("netmail/0000AAAA.PKT", PacketBytes(Addr("1:105/42"), Addr("1:105/3"), {ours}));
  tosstest::RegisterWaitingPacket(*board_, "netmail/0000AAAA.PKT");
  board_->Write("netmail/0000AAAA.LST", "C:\\files\\NEWS.ZIP\r\n");
  board_->Write("netmail/0000FFD9.MO1.BAD", "kept");
  board_->Write("netmail/REMOTE.ZIP", "a file the hub sent");

  struct Case {
    const char* subject;
    const char* name;  // the attached name kept, or "" when refused
  } cases[] = {
      {"0000AAAA.PKT", ""}, {"0000aaaa.pkt", ""},  {"0000AAAA.LST", ""},      {"00690003.FLO", ""},
      {"0000FFD9.MO1", ""}, {"*.PKT", ""},         {"..\\..\\victim.pkt", ""}, {"-rf", ""},
      {"REMOTE.ZIP", "REMOTE.ZIP"}, {"C:\\UPLOADS\\REMOTE.ZIP", "REMOTE.ZIP"},
  };
  std::vector<Message> messages;
  for (const Case& c : cases) {
    Message m;
    m.from = Addr("1:105/3");
    m.to = Addr("1:105/4");  // in transit to a third system
    m.toName = "Joe Third";
    m.fromName = "Joe Hub";
    m.subject = c.subject;
    m.attribute = fido::attr::kFileAttached;
    m.text = "\x01INTL 1:105/4 1:105/3\rFile for you\r";
    messages.push_back(m);
  }
  board_->Write("netmail/00000009.PKT", PacketBytes(Addr("1:105/3"), Addr("1:105/42"), messages));
  Run("0 NETWORKID=2 /T");

  const auto spool = orintest::ReadQueue(*board_, "data/SPOOL.NET");
  ASSERT_EQ(spool.size(), std::size(cases)) << TossLog();
  const std::string log = TossLog();
  for (std::size_t i = 0; i < spool.size(); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(c.subject);
    const suite::MessageHeader& h = spool[i].header;
    EXPECT_EQ(suite::RTrim(h.subject), c.subject);
    EXPECT_EQ(suite::RTrim(h.attachedName), c.name);
    if (std::string(c.name).empty()) {
      EXPECT_EQ(suite::RTrim(h.attachedPath), "");
      EXPECT_EQ(h.attachedSize, 0);
      EXPECT_TRUE(Contains(log, std::string("  Attached file ") + c.subject + " not taken")) << log;
    } else {
      EXPECT_EQ(suite::RTrim(h.attachedPath), "C:\\netmail\\REMOTE.ZIP");
      EXPECT_EQ(h.attachedSize, 19);
    }
  }
  EXPECT_EQ(board_->Read("netmail/0000AAAA.LST"), "C:\\files\\NEWS.ZIP\r\n");
  EXPECT_TRUE(board_->Exists("netmail/0000AAAA.PKT"));
}

}  // namespace
