// The conversions between stored messages and packets, run by notos in this
// process on a board held in memory and killed at every change they make to
// the disk in turn: at the kill every message is in one form or the other
// (a stored message, a packet, or tossed), and the rerun finishes the work,
// every message once.

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "fido/packet.h"
#include "fido/stored_message.h"
#include "suite/memory_disk.h"
#include "suite/text.h"
#include "support/board.h"
#include "support/fake_clock.h"
#include "support/files.h"
#include "tosser/outbound_support.h"
#include "tosser/stored_message_support.h"
#include "tosser/tosser.h"

namespace {

namespace fs = std::filesystem;

using storedtest::BoardText;

// A message from the board's 105/42 whose text names it by `id`.
std::string StoredBytes(std::uint16_t destNet, std::uint16_t destNode, std::uint16_t attribute,
                        const std::string& subject, const std::string& id) {
  return storedtest::StoredBytes({.to = "Joe",
                                  .destNet = destNet,
                                  .destNode = destNode,
                                  .attribute = attribute,
                                  .subject = subject,
                                  .text = "Ident " + id + "\r"});
}

// How often each message identity is found in each form: a stored message,
// a message of a packet, a message tossed into LOCAL.NET.
std::map<std::string, int> Forms(const orintest::Board& board) {
  std::map<std::string, int> seen;
  const auto note = [&](const std::string& text) {
    const std::size_t at = text.find("Ident ");
    if (at != std::string::npos) ++seen[text.substr(at + 6, 2)];
  };
  for (const std::string& name : board.Files("netmail"))
    if (suite::Upper(name).ends_with(".MSG")) note(board.Read("netmail/" + name));
  for (const outtest::Packet& p : outtest::PacketsIn(board.Path("netmail")))
    for (const outtest::PackedMessage& m : p.messages) note(m.text);
  for (const suite::QueueEntry& e : orintest::ReadQueue(board, "data/LOCAL.NET")) note(e.text);
  return seen;
}

class ConversionKill : public ::testing::Test {
 protected:
  int Notos(const std::string& arguments) {
    EXPECT_TRUE(disk_->ChangeDirectory(board_->dir()).ok());
    ::testing::internal::CaptureStdout();
    const int code = tosser::RunNotos(arguments, *disk_, clock_);
    said_ = ::testing::internal::GetCapturedStdout();
    EXPECT_TRUE(disk_->Save(board_->dir(), board_->dir()).ok());
    clock_.Advance(60 * 1000);
    return code;
  }

  // Runs the toss once whole, then killed at each of its changes and rerun.
  // `expected` holds the identities; `check` looks at the board after the rerun.
  // `prepare` runs on each fresh disk first.
  void KillEverywhere(const std::vector<std::string>& expected, const std::function<void()>& check,
                      const std::function<void()>& prepare = [] {}) {
    const suite::HostPath laid = board_->tempDir() / "laid";
    std::error_code ec;
    fs::copy(board_->dir(), laid, fs::copy_options::recursive, ec);
    ASSERT_FALSE(ec) << ec.message();
    const auto fresh = [&] {
      disk_ = std::make_unique<suite::MemoryDisk>();
      EXPECT_TRUE(disk_->Load(laid, board_->dir()).ok());
      prepare();
    };
    fresh();
    const std::int64_t loaded = disk_->Changes();
    ASSERT_EQ(Notos("0 NETWORKID=2 /T"), 0) << said_;
    const std::int64_t changes = disk_->Changes() - loaded;
    for (const std::string& id : expected) EXPECT_EQ(Forms(*board_)[id], 1) << id << " after a whole run";
    check();

    const char* only = std::getenv("ORIN_KILL_AT");
    for (std::int64_t at = 1; at <= changes; ++at) {
      if (only != nullptr && std::atoll(only) != at) continue;
      SCOPED_TRACE("killed at change " + std::to_string(at) + " of " + std::to_string(changes));
      fresh();
      disk_->CrashAt(at);
      Notos("0 NETWORKID=2 /T");
      std::map<std::string, int> atKill = Forms(*board_);
      for (const std::string& id : expected) EXPECT_GE(atKill[id], 1) << id << " lost at the kill";
      disk_->Revive();
      EXPECT_EQ(Notos("0 NETWORKID=2 /T"), 0) << said_;
      std::map<std::string, int> after = Forms(*board_);
      for (const std::string& id : expected) EXPECT_EQ(after[id], 1) << id << " after the rerun";
      check();
      if (HasFailure()) break;
    }
  }

  // Writes a file of the board on the memory disk.
  void Write(std::string_view relative, std::string_view bytes) {
    auto f = disk_->Open(board_->Path(relative), {.write = true, .create = true, .truncate = true});
    ASSERT_TRUE(f.ok());
    ASSERT_TRUE((*f)->Write(suite::ToBytes(bytes)).ok());
  }
  std::string Read(std::string_view relative) {
    const suite::Result<suite::Bytes> b = disk_->ReadWhole(board_->Path(relative));
    return b ? suite::ToText(*b) : std::string();
  }

  std::unique_ptr<orintest::Board> board_;
  std::unique_ptr<suite::MemoryDisk> disk_;
  orintest::FakeClock clock_{2026, 12, 18, 13, 5, 22};
  std::string said_;
};

TEST_F(ConversionKill, StoredMessagesIntoPackets) {
  board_ = std::make_unique<orintest::Board>(BoardText("Standalone"));
  ASSERT_TRUE(board_->made()) << board_->mkboardRun().err;
  board_->Write("FILES/X.ZIP", "zip bytes");
  board_->Write("netmail/1.MSG", StoredBytes(105, 42, 0, "For the board", "S1"));
  board_->Write("netmail/2.MSG",
                StoredBytes(280, 5, fido::attr::kFileAttached | fido::attr::kCrash, board_->Path("FILES/X.ZIP").string(), "S2"));
  board_->Write("netmail/3.MSG", StoredBytes(105, 7, fido::attr::kFileRequest, "FILES NEWS", "S3"));
  KillEverywhere({"S1", "S2", "S3"}, [&] {
    std::vector<std::string> left;
    for (const std::string& f : board_->Files("netmail"))
      if (!suite::Upper(f).ends_with(".PKT") && !suite::Upper(f).ends_with(".LST") &&
          !suite::Upper(f).ends_with(".IMM") && !suite::Upper(f).ends_with(".REQ"))
        left.push_back(f);
    EXPECT_EQ(left, std::vector<std::string>{});
    EXPECT_EQ(board_->Read("netmail/00690007.REQ"), "FILES\r\nNEWS\r\n");
    EXPECT_FALSE(board_->Exists("data/msgjrnl.2"));
  });
}

TEST_F(ConversionKill, PacketsIntoStoredMessages) {
  std::string outgoing;
  for (const char* id : {"P1", "P2", "P3"})
    outgoing += std::string("[[outgoing]]\nnetwork = 2\nto = \"Joe\"\nto_address = \"") +
                (std::string(id) == "P3" ? "1:105/7" : "2:280/5") + "\"\nsubject = \"Hi\"\ntext = [\"Ident " + id +
                "\"]\n";
  board_ = std::make_unique<orintest::Board>(BoardText("Standalone", outgoing));
  ASSERT_TRUE(board_->made()) << board_->mkboardRun().err;
  // A first run with the gateway's own mailer packs our packets (on the
  // disk the conversion then runs on: a packet is ours by its file); then the
  // front end changes.
  const auto prepare = [&] {
    ASSERT_EQ(Notos("0 NETWORKID=2 /T"), 0) << said_;
    ASSERT_EQ(outtest::PacketsIn(board_->Path("netmail")).size(), 2u);
    std::string net = Read("data/NET.2");
    const std::size_t at = net.find("frontend=Standalone");
    ASSERT_NE(at, std::string::npos) << net;
    net.replace(at, 19, "frontend=FrontDoor");
    Write("data/NET.2", net);
    Write("netmail/1.MSG", StoredBytes(280, 5, 0, "Waiting", "M1"));
    clock_.Advance(3600 * 1000);
  };
  KillEverywhere({"P1", "P2", "P3", "M1"}, [&] {
    EXPECT_TRUE(outtest::PacketsIn(board_->Path("netmail")).empty());
    std::vector<std::string> names = board_->Files("netmail");
    EXPECT_EQ(names, (std::vector<std::string>{"1.MSG", "2.MSG", "3.MSG", "4.MSG"}));
    EXPECT_FALSE(board_->Exists("data/pktjrnl.2"));
  }, prepare);
}

}  // namespace

namespace {

// Two messages converted within one second: the second packet waits for the
// next second's name (on the test's clock, which the wait moves).
TEST_F(ConversionKill, PacketNamesOneSecondApart) {
  board_ = std::make_unique<orintest::Board>(BoardText("Standalone"));
  ASSERT_TRUE(board_->made()) << board_->mkboardRun().err;
  board_->Write("netmail/1.MSG", StoredBytes(280, 5, 0, "One", "T1"));
  board_->Write("netmail/2.MSG", StoredBytes(280, 6, 0, "Two", "T2"));
  disk_ = std::make_unique<suite::MemoryDisk>();
  ASSERT_TRUE(disk_->Load(board_->dir(), board_->dir()).ok());
  ASSERT_EQ(Notos("0 NETWORKID=2 /T"), 0) << said_;
  std::vector<std::string> packets;
  for (const std::string& f : board_->Files("netmail"))
    if (f.ends_with(".PKT")) packets.push_back(f);
  EXPECT_EQ(packets, (std::vector<std::string>{"18130522.PKT", "18130523.PKT"}));
  EXPECT_EQ(clock_.sleeps, std::vector<int>{1});
}

}  // namespace
