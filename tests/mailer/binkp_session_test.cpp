// The binkp frames, CRAM-MD5, and the session machine against a scripted
// partner on a channel with a clock the test moves: the password exchange,
// the partner's errors, a resumed file, a duplicate, bad frames and data, a
// stalled and a chattering partner.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>

#include "mailer/binkp_auth.h"
#include "mailer/binkp_frame.h"
#include "mailer/binkp_link.h"
#include "mailer/binkp_session.h"
#include "support/scripted_line.h"

namespace {

namespace fs = std::filesystem;
using mailer::binkp::Command;
using mailer::binkp::FileArgs;

// Turns a command into the bytes a partner would send, to be scripted on the channel or joined
// with other frames.
std::string Cmd(Command c, std::string_view args) { return suite::ToText(mailer::binkp::CommandFrame(c, args)); }
// A data frame is a two-byte header followed by the payload: "hello" becomes 00 05 and its five
// bytes. The length has 15 bits, so a payload may be 0x7FFF bytes at most.
std::string DataFrame(std::string_view bytes) {
  std::byte header[2];
  mailer::binkp::DataHeader(bytes.size(), header);
  return std::string(reinterpret_cast<const char*>(header), 2) + std::string(bytes);
}

// The frames in a byte stream, data frames with their bytes.
struct Parsed {
  // Tells which of the other fields count: id and args for a command, data for a data frame.
  bool command = false;
  std::uint8_t id = 0;
  std::string args;
  std::string data;
  // "M_NAME args" for a command, "data n" for data.
  std::string Text() const {
    // A command without arguments keeps the blank after its name, so the end of a batch reads
    // "M_EOB " in comparisons.
    return command ? std::string(mailer::binkp::CommandName(id)) + " " + args : "data " + std::to_string(data.size());
  }
};
// Feeds the reader as a link would: copy what fits into its room, report the count, then take out
// all finished frames before the next copy, which frees room again. A frame cut off at the end of
// the bytes is left out of the result.
std::vector<Parsed> Frames(std::string_view bytes) {
  mailer::binkp::FrameReader reader;
  std::vector<Parsed> out;
  std::size_t at = 0;
  while (at < bytes.size()) {
    auto room = reader.Room();
    const std::size_t n = std::min(room.size(), bytes.size() - at);
    std::memcpy(room.data(), bytes.data() + at, n);
    reader.Filled(n);
    at += n;
    while (auto f = reader.Next()) out.push_back({f->command, f->id, f->args, suite::ToText(f->data)});
  }
  return out;
}

TEST(BinkpFrame, CommandsAndDataRoundTrip) {
  // Covers both ends of the length range, 0x7FFF bytes and none, with commands between them so
  // that a miscounted length would garble the next frame.
  const std::string stream = Cmd(Command::kAdr, "2:5020/1@fidonet") + DataFrame(std::string(0x7FFF, 'z')) +
                             Cmd(Command::kEob, "") + DataFrame("");
  const auto frames = Frames(stream);
  ASSERT_EQ(frames.size(), 4u);
  EXPECT_EQ(frames[0].Text(), "M_ADR 2:5020/1@fidonet");
  // The top bit of the first header byte marks a command. Here the length is 17, the command byte
  // and 16 characters, so the header is 80 11.
  EXPECT_EQ(stream[0], '\x80');
  EXPECT_EQ(frames[1].data, std::string(0x7FFF, 'z'));
  EXPECT_EQ(frames[2].Text(), "M_EOB ");
  EXPECT_EQ(frames[3].Text(), "data 0");
  // A trailing zero byte of an argument is dropped.
  EXPECT_EQ(Frames(Cmd(Command::kNul, std::string("SYS x\0", 6)))[0].args, "SYS x");
}

TEST(BinkpFrame, CommandWithoutCommandByteIsBad) {
  mailer::binkp::FrameReader reader;
  // 80 00 announces a command of length zero, which lacks even its command byte. The complete
  // frame behind it must not come out either. The length 6 is given because the string would
  // otherwise end at the first zero byte.
  const std::string bytes("\x80\x00\x80\x02\x05x", 6);
  std::memcpy(reader.Room().data(), bytes.data(), bytes.size());
  reader.Filled(bytes.size());
  EXPECT_FALSE(reader.Next().has_value());
  EXPECT_TRUE(reader.bad());
}

TEST(BinkpFrame, FileArguments) {
  struct Case {
    std::string_view args;
    // M_FILE carries an offset as its fourth argument; M_GOT and M_SKIP end with the time. An
    // offset of -1 leaves it to the receiver to name the starting point.
    bool withOffset;
    bool ok;
    std::string name;
    std::int64_t size, time, offset;
  };
  const Case cases[] = {
      {"file.pkt 100 1700000000 0", true, true, "file.pkt", 100, 1700000000, 0},
      {"my\\x20file.txt 5 7 -1", true, true, "my file.txt", 5, 7, -1},
      {"  a.b   5  7  3 ", true, true, "a.b", 5, 7, 3},
      {"a.b 5 7", false, true, "a.b", 5, 7, 0},
      {"a.b 5 7", true, false, "", 0, 0, 0},      // no offset
      {"a.b -5 7 0", true, false, "", 0, 0, 0},   // negative size
      {"a.b 5 7 -2", true, false, "", 0, 0, 0},   // offset below -1
      {"a.b 5x 7 0", true, false, "", 0, 0, 0},   // not a number
      {"a.b 99999999999999999999 7 0", true, false, "", 0, 0, 0},
      {"", false, false, "", 0, 0, 0},
  };
  for (const Case& c : cases) {
    const auto f = mailer::binkp::ParseFileArgs(c.args, c.withOffset);
    // Has to be an assertion that stops the test, as the lines below read through `f`.
    ASSERT_EQ(f.has_value(), c.ok) << c.args;
    if (!c.ok) continue;
    EXPECT_EQ(f->name, c.name) << c.args;
    EXPECT_EQ(f->size, c.size) << c.args;
    EXPECT_EQ(f->time, c.time) << c.args;
    EXPECT_EQ(f->offset, c.offset) << c.args;
  }
  // Blank and backslash are written as \x and two hex digits, since a blank separates arguments.
  // Reading back leaves \xZZ as it stands, because ZZ is not a hex number.
  EXPECT_EQ(mailer::binkp::FileArgsText({"a b\\c", 1, 2, 3}, true), "a\\x20b\\x5cc 1 2 3");
  EXPECT_EQ(mailer::binkp::UnescapeName("a\\x20b\\x5cc\\xZZ"), "a b\\c\\xZZ");
}

TEST(BinkpAuth, CramMd5) {
  // RFC 2104's second test: key "Jefe", text "what do ya want for nothing?".
  std::string hex;
  // The challenge travels as hex text, so the sample text is converted first: 'w' is 0x77 and
  // gives "77".
  for (const char c : std::string("what do ya want for nothing?")) {
    static constexpr char kHex[] = "0123456789abcdef";
    hex += kHex[static_cast<unsigned char>(c) >> 4];
    hex += kHex[c & 15];
  }
  EXPECT_EQ(mailer::binkp::CramResponse("Jefe", hex), "CRAM-MD5-750c783e6ab0b503eaa86e310a5db738");
  // The hex digits of a digest may come in either case, while one wrong digit, the last one below,
  // is enough to fail.
  EXPECT_TRUE(mailer::binkp::PasswordMatches("CRAM-MD5-750C783E6AB0B503EAA86E310A5DB738", "Jefe", hex));
  EXPECT_FALSE(mailer::binkp::PasswordMatches("CRQJ-GQ1-061e815q2ii8i366fol38q827a5hp879", "Jefe", hex));
  EXPECT_TRUE(mailer::binkp::PasswordMatches("Jefe", "Jefe", hex));  // a caller without CRAM
  EXPECT_TRUE(mailer::binkp::PasswordMatches("jefe", "JEFE", ""));
  EXPECT_FALSE(mailer::binkp::PasswordMatches("jeff", "JEFE", ""));
  // The dialling list's upper case against a partner's lower case.
  EXPECT_TRUE(mailer::binkp::PasswordMatches(mailer::binkp::CramResponse("jefe", hex), "JEFE", hex));
  // The challenge is found among other options and returned as written. An odd number of hex
  // digits or another hash method gives no challenge.
  EXPECT_EQ(mailer::binkp::OfferedChallenge("NDA CRAM-MD5-0a1B GZ"), "0a1B");
  EXPECT_FALSE(mailer::binkp::OfferedChallenge("CRAM-MD5-0a1").has_value());
  EXPECT_FALSE(mailer::binkp::OfferedChallenge("CRAM-SHA1-0a1b").has_value());
  EXPECT_NE(mailer::binkp::MakeChallenge(), mailer::binkp::MakeChallenge());
  EXPECT_EQ(mailer::binkp::MakeChallenge().size(), 32u);
}

// The board's side, recorded: files to send from a directory, received
// files written into another.
class Recorder final : public mailer::binkp::Delegate {
 public:
  explicit Recorder(const fs::path& dir) : dir_(dir) { fs::create_directories(dir / "in"); }
  void Status(std::string_view line) override { status += std::string(line) + "\n"; }
  // The first value set means refuse, with the second as the reason. Otherwise the third is the
  // password the caller has to prove. It reads the first address, so the session must have at
  // least one before it asks.
  Verdict CheckCaller(const mailer::binkp::Remote& r) override {
    if (r.addresses[0] == "1:105/42") return {true, "Address 1:105/42 is one of ours", ""};
    return {false, "", callerPassword};
  }
  std::string CheckAnswerer(const mailer::binkp::Remote&) override { return {}; }
  // Batch 0 holds all the files, written to disk at this moment; later batches are empty, which
  // lets a session with several batches come to its end.
  std::vector<mailer::binkp::OutFile> Batch(int n, const mailer::binkp::Remote&) override {
    std::vector<mailer::binkp::OutFile> files;
    if (n == 0)
      for (const auto& [name, bytes] : toSend) {
        std::ofstream(dir_ / name, std::ios::binary) << bytes;
        files.push_back({name, dir_ / name, name});
      }
    return files;
  }
  // More than 1 << 20 bytes (1048576) is refused with a null file and a reason, which the session
  // turns into M_SKIP. Truncating makes a repeated name start from nothing.
  std::unique_ptr<suite::DiskFile> StartReceiving(const FileArgs& f, std::string& why) override {
    if (f.size > 1 << 20) {
      why = "too big";
      return nullptr;
    }
    auto opened = suite::RealDisk().Open(dir_ / "in" / f.name, {.write = true, .create = true, .truncate = true});
    return opened.ok() ? std::move(*opened) : nullptr;
  }
  // Reads the file back from disk, so the session must have written all of it before this call.
  // The counter is kept beside the map because a second receipt of the same name would just
  // overwrite its entry.
  bool Received(const FileArgs& f, std::int64_t) override {
    std::ifstream in(dir_ / "in" / f.name, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    received[f.name] = s.str();
    ++receivedCount;
    return true;
  }
  void Abandoned(const FileArgs& f) override { abandoned.push_back(f.name); }
  void Sent(const mailer::binkp::OutFile& f, std::int64_t bytes, std::int64_t) override {
    sent.emplace_back(f.name, bytes);
  }

  std::map<std::string, std::string> toSend;
  std::string callerPassword;
  std::string status;
  std::map<std::string, std::string> received;
  int receivedCount = 0;
  std::vector<std::string> abandoned;
  std::vector<std::pair<std::string, std::int64_t>> sent;

 private:
  fs::path dir_;
};

// A session against a scripted partner: `react` sees each frame we write
// (each Write is one frame) and may script answers.
class BinkpScripted : public ::testing::Test {
 protected:
  BinkpScripted() : line_(clock_) {
    char pattern[] = "/tmp/binkp-test-XXXXXX";
    // mkdtemp writes the final name into the array it is given, which is why the pattern is a
    // local array and not a literal.
    dir_ = ::mkdtemp(pattern);
    recorder_ = std::make_unique<Recorder>(dir_);
    settings_.own.addresses = {"1:105/42"};
    settings_.own.system = "Test";
    settings_.own.mailer = "NODUS/7.00.05";
    // Time for the session is the fake clock's, so its limits of minutes pass without real
    // waiting.
    settings_.nowMs = [this] { return clock_.now(); };
    settings_.disk = &suite::RealDisk();
    // With blocks of 1000 bytes a file of 2500 needs several data frames.
    settings_.blockSize = 1000;
    // `react` is looked up at each write, so a test can set it after the fixture is built; left
    // empty, the partner stays silent. It gets the first frame of a write, which is enough as long
    // as one write is one frame.
    line_.onWrite = [this](orintest::ScriptedChannel& c, const std::string& w) {
      const auto frames = Frames(w);
      if (!frames.empty() && react) react(c, frames[0]);
    };
  }
  ~BinkpScripted() override { fs::remove_all(dir_); }

  // Runs a whole session and returns at its end, so arrivals and `react` must be set beforehand.
  // What was written stays on the line for the checks.
  mailer::binkp::Outcome Run() {
    mailer::binkp::ChannelLink link(line_);
    return mailer::binkp::RunSession(link, *recorder_, settings_);
  }
  // What we wrote, frame by frame.
  std::vector<std::string> Written() const {
    std::vector<std::string> out;
    for (const Parsed& f : Frames(line_.Written())) out.push_back(f.Text());
    return out;
  }
  // Compares the whole text of a frame, arguments included, so a command with an extra or missing
  // argument does not match.
  bool WroteCommand(std::string_view text) const {
    for (const std::string& w : Written())
      if (w == text) return true;
    return false;
  }

  // The answering side's greeting with a challenge and a login that succeeds.
  // A binkp/1.0 partner: one batch.
  void AnswererGreets(std::string_view version = "binkp/1.0",
                      std::string_view challenge = "00112233445566778899aabbccddeeff") {
    // The challenge comes before the address, so it is known by the time the caller sends its
    // password. The version decides about batches: binkp/1.1 goes on to another one after files
    // have moved, binkp/1.0 ends after the first.
    line_.Arrive(0, Cmd(Command::kNul, "VER test/1 " + std::string(version)) +
                        Cmd(Command::kNul, "OPT NR CRAM-MD5-" + std::string(challenge)) +
                        Cmd(Command::kAdr, "1:105/1@fidonet"));
  }

  // Starts at 12 * 3600 seconds, which now() gives as 43200000 milliseconds. It must be declared
  // before line_, which is constructed from it.
  orintest::FakeClock clock_{12 * 3600};
  orintest::ScriptedChannel line_;
  fs::path dir_;
  std::unique_ptr<Recorder> recorder_;
  mailer::binkp::Settings settings_;
  std::function<void(orintest::ScriptedChannel&, const Parsed&)> react;
};

bool Is(const Parsed& f, Command c) { return f.command && f.id == static_cast<std::uint8_t>(c); }

TEST_F(BinkpScripted, CallerAnswersTheChallengeAndExchangesFiles) {
  settings_.password = "SECRET";
  recorder_->toSend = {{"0000C001.PKT", std::string(2500, 'p')}};
  AnswererGreets("binkp/1.1");
  // Counts our M_EOB frames: the first is answered by confirming our file, the second by the
  // partner's own end of batch.
  int eobs = 0;
  react = [&](orintest::ScriptedChannel& c, const Parsed& f) {
    if (Is(f, Command::kPwd)) {
      // Login, a file, its data and the end of the batch arrive together, so the session has to
      // work through several frames from one arrival.
      c.ArriveIn(10, Cmd(Command::kOk, "secure") + Cmd(Command::kFile, "in.pkt 5 1700000000 0") + DataFrame("hello") +
                         Cmd(Command::kEob, ""));
    } else if (Is(f, Command::kEob)) {
      // The first batch ends with the acknowledgement, the second is empty.
      c.ArriveIn(10, ++eobs == 1 ? Cmd(Command::kGot, "0000C001.PKT 2500 0") : Cmd(Command::kEob, ""));
    }
  };
  const auto out = Run();
  EXPECT_EQ(out.result, "Success") << recorder_->status;
  // The expected answer comes from CramResponse, which the BinkpAuth test checks against a known
  // digest. The search below makes sure the password itself was not written as well.
  const std::string expected = mailer::binkp::CramResponse("SECRET", "00112233445566778899aabbccddeeff");
  EXPECT_TRUE(WroteCommand("M_PWD " + expected)) << line_.Written();
  EXPECT_EQ(line_.Written().find("SECRET"), std::string::npos);
  EXPECT_EQ(recorder_->received["in.pkt"], "hello");
  EXPECT_TRUE(WroteCommand("M_GOT in.pkt 5 1700000000"));
  ASSERT_EQ(recorder_->sent.size(), 1u);
  EXPECT_EQ(recorder_->sent[0].second, 2500);
  // Files moved in the first batch: a second one, empty, ends the session.
  EXPECT_EQ(out.batches, 2) << recorder_->status;
}

// The partner's second M_EOB is already waiting when its M_GOT completes the first batch. It has
// to count for the second batch; dropped with the first, it would leave the session waiting for an
// end that does not come.
TEST_F(BinkpScripted, NextBatchEndArrivingWithTheLastAcknowledgement) {
  recorder_->toSend = {{"0000C001.PKT", "pkt"}};
  AnswererGreets("binkp/1.1");
  react = [](orintest::ScriptedChannel& c, const Parsed& f) {
    if (Is(f, Command::kPwd)) c.ArriveIn(10, Cmd(Command::kOk, "secure") + Cmd(Command::kEob, ""));
    // The partner is through with the first batch once it confirms our
    // file, and ends its (empty) second one at once.
    if (Is(f, Command::kEob)) c.ArriveIn(10, Cmd(Command::kGot, "0000C001.PKT 3 0") + Cmd(Command::kEob, ""));
  };
  const auto out = Run();
  EXPECT_EQ(out.result, "Success") << recorder_->status;
  EXPECT_EQ(out.batches, 2);
}

TEST_F(BinkpScripted, PlainPasswordOnlyWithoutAChallenge) {
  settings_.password = "SECRET";
  // An address alone, with no OPT frame and so no challenge: the password goes out as it is.
  line_.Arrive(0, Cmd(Command::kAdr, "1:105/1"));
  react = [](orintest::ScriptedChannel& c, const Parsed& f) {
    if (Is(f, Command::kPwd)) c.ArriveIn(10, Cmd(Command::kOk, "secure") + Cmd(Command::kEob, ""));
  };
  EXPECT_EQ(Run().result, "Success");
  EXPECT_TRUE(WroteCommand("M_PWD SECRET"));
}

TEST_F(BinkpScripted, PartnerErrorsEndTheSession) {
  struct Case {
    Command command;
    std::string result;
  };
  for (const Case& c : {Case{Command::kErr, "Remote Error"}, Case{Command::kBsy, "Remote Busy"}}) {
    BinkpScripted::SetUp();
    // A line of its own for each case, without reactions: all the partner says is scripted at
    // once, and the error comes before any login. That is why the handshake must count as not
    // done.
    orintest::ScriptedChannel line(clock_);
    line.Arrive(0, Cmd(Command::kAdr, "1:105/1") + Cmd(c.command, "Incorrect password"));
    mailer::binkp::ChannelLink link(line);
    const auto out = mailer::binkp::RunSession(link, *recorder_, settings_);
    EXPECT_EQ(out.result, c.result);
    EXPECT_EQ(out.detail, "Incorrect password");
    EXPECT_FALSE(out.handshake);
  }
}

TEST_F(BinkpScripted, FileResumedFromTheOffsetThePartnerAsks) {
  std::string bytes;
  // The letters repeat every 26 bytes, so byte 2000 is 'y' (2000 % 26 is 24), and a restart a few
  // bytes off would fail the comparison.
  for (int i = 0; i < 2500; ++i) bytes += static_cast<char>('a' + i % 26);
  recorder_->toSend = {{"BIG.ZIP", bytes}};
  AnswererGreets();
  std::string arrived;
  // The M_GET repeats our M_FILE arguments with the last one, 0, replaced by 2000. The test for "
  // 0" with its blank keeps the renewed M_FILE, which ends in " 2000", from being answered with
  // another M_GET.
  react = [&](orintest::ScriptedChannel& c, const Parsed& f) {
    if (Is(f, Command::kPwd)) c.ArriveIn(10, Cmd(Command::kOk, "secure") + Cmd(Command::kEob, ""));
    // The partner had 2000 bytes from an earlier session.
    if (Is(f, Command::kFile) && f.args.ends_with(" 0"))
      c.ArriveIn(1, Cmd(Command::kGet, f.args.substr(0, f.args.size() - 1) + "2000"));
    if (Is(f, Command::kEob)) c.ArriveIn(10, Cmd(Command::kGot, "BIG.ZIP 2500 0"));
  };
  const auto out = Run();
  EXPECT_EQ(out.result, "Success") << recorder_->status;
  // After the M_GET: the file again from 2000, and the rest of it.
  const auto frames = Frames(line_.Written());
  // Finds the renewed M_FILE by its beginning and end, leaving the file time between them open.
  // Data sent before the M_GET took effect lies in front of it and is not collected.
  std::size_t again = 0;
  while (again < frames.size() &&
         !(frames[again].Text().starts_with("M_FILE BIG.ZIP 2500 ") && frames[again].Text().ends_with(" 2000")))
    ++again;
  ASSERT_LT(again, frames.size()) << line_.Written();
  std::string tail;
  // Joins data frames up to the next command; that must be the last 500 bytes and nothing more.
  for (std::size_t i = again + 1; i < frames.size() && !frames[i].command; ++i) tail += frames[i].data;
  EXPECT_EQ(tail, bytes.substr(2000));
  ASSERT_EQ(recorder_->sent.size(), 1u);
  // The reported count is the full size, 2500, although the resumed part was 500 bytes.
  EXPECT_EQ(recorder_->sent[0], (std::pair<std::string, std::int64_t>{"BIG.ZIP", 2500}));
}

TEST_F(BinkpScripted, DuplicateFileAcknowledgedWithoutReceivingAgain) {
  AnswererGreets();
  // The partner offers the same file twice and sends the data both times without waiting. The
  // second three bytes have to be read past, and both offers confirmed, or the partner would keep
  // the file for another session.
  react = [](orintest::ScriptedChannel& c, const Parsed& f) {
    if (Is(f, Command::kPwd))
      c.ArriveIn(10, Cmd(Command::kOk, "secure") + Cmd(Command::kFile, "a.pkt 3 7 0") + DataFrame("abc") +
                         Cmd(Command::kFile, "a.pkt 3 7 0") + DataFrame("abc") + Cmd(Command::kEob, ""));
  };
  EXPECT_EQ(Run().result, "Success");
  EXPECT_EQ(recorder_->receivedCount, 1);
  int gots = 0;
  // Adds 1 for each frame that matches, as a comparison counts as 0 or 1.
  for (const std::string& w : Written()) gots += w == "M_GOT a.pkt 3 7";
  EXPECT_EQ(gots, 2);
}

TEST_F(BinkpScripted, OfferedFilesRefusedOrAskedForTheirOffset) {
  AnswererGreets();
  // The first offer is above the recorder's limit and is skipped. The second has offset -1 and is
  // answered with M_GET from 0. The data and the M_EOB are scripted as a reply to that M_GET, so
  // without it the session could not succeed.
  react = [](orintest::ScriptedChannel& c, const Parsed& f) {
    if (Is(f, Command::kPwd))
      c.ArriveIn(10, Cmd(Command::kOk, "secure") + Cmd(Command::kFile, "huge.zip 999999999999 7 0") +
                         Cmd(Command::kFile, "nr.pkt 2 7 -1"));
    if (Is(f, Command::kGet)) c.ArriveIn(1, Cmd(Command::kFile, "nr.pkt 2 7 0") + DataFrame("ok") + Cmd(Command::kEob, ""));
  };
  EXPECT_EQ(Run().result, "Success") << recorder_->status;
  EXPECT_TRUE(WroteCommand("M_SKIP huge.zip 999999999999 7"));
  EXPECT_TRUE(WroteCommand("M_GET nr.pkt 2 7 0"));
  EXPECT_EQ(recorder_->received["nr.pkt"], "ok");
}

TEST_F(BinkpScripted, BadFramesAndDataEndTheSession) {
  struct Case {
    // Follows M_OK in the same arrival. The three cases are a command of length zero, four bytes
    // for a file of three, and a size that is not a number.
    std::string afterLogin;
    std::string error;
  };
  const Case cases[] = {
      {std::string("\x80\x00", 2), "M_ERR a command frame without a command"},
      {Cmd(Command::kFile, "a.pkt 3 7 0") + DataFrame("abcd"), "M_ERR Data beyond the size of a.pkt"},
      {Cmd(Command::kFile, "a.pkt three 7 0"), "M_ERR Bad M_FILE arguments"},
  };
  for (const Case& c : cases) {
    BinkpScripted::SetUp();
    orintest::ScriptedChannel line(clock_);
    line.Arrive(0, Cmd(Command::kAdr, "1:105/1"));
    line.onWrite = [&](orintest::ScriptedChannel& ch, const std::string& w) {
      const auto frames = Frames(w);
      if (!frames.empty() && Is(frames[0], Command::kPwd)) ch.ArriveIn(10, Cmd(Command::kOk, "") + c.afterLogin);
    };
    mailer::binkp::ChannelLink link(line);
    const auto out = mailer::binkp::RunSession(link, *recorder_, settings_);
    EXPECT_EQ(out.result, "Bad Frame") << c.error;
    std::vector<std::string> written;
    // Data frames are left out, so the last entry is the final command: the error must be the last
    // one we send. The file with too much data must not be reported as received.
    for (const Parsed& f : Frames(line.Written()))
      if (f.command) written.push_back(f.Text());
    EXPECT_EQ(written.back(), c.error);
    EXPECT_TRUE(recorder_->received.empty());
  }
}

TEST_F(BinkpScripted, StalledOrChatteringPartnerTimesOut) {
  // Silent after its addresses: the login does not finish within a minute.
  line_.Arrive(0, Cmd(Command::kAdr, "1:105/1"));
  const auto silent = Run();
  EXPECT_EQ(silent.result, "Time Out");
  // The login began at 43200000 ms, so it has to end between 43260000 and 43262000: not before the
  // minute is over, and at most two seconds late.
  EXPECT_GE(clock_.now(), 12 * 3600 * 1000LL + 60000);
  EXPECT_LT(clock_.now(), 12 * 3600 * 1000LL + 62000);

  // Logged in, then nothing but M_NUL frames: no progress for two minutes.
  orintest::FakeClock clock(0);
  orintest::ScriptedChannel line(clock);
  // This part runs on a second clock that starts at 0, so the session's time source has to be
  // switched along with the line; otherwise it would read a clock that stands still.
  settings_.nowMs = [&] { return clock.now(); };
  line.Arrive(0, Cmd(Command::kAdr, "1:105/1"));
  line.onWrite = [](orintest::ScriptedChannel& ch, const std::string& w) {
    const auto frames = Frames(w);
    if (!frames.empty() && Is(frames[0], Command::kPwd)) {
      ch.ArriveIn(10, Cmd(Command::kOk, ""));
      // Bytes keep arriving without end, so a limit on silence alone would not fire. The session
      // has to measure progress, which M_NUL frames do not count as.
      ch.Endless(20, Cmd(Command::kNul, "TRF 0 0"));
    }
  };
  mailer::binkp::ChannelLink link(line);
  const auto chatter = mailer::binkp::RunSession(link, *recorder_, settings_);
  EXPECT_EQ(chatter.result, "Time Out");
  EXPECT_TRUE(chatter.handshake);
  // Leaves up to a minute beyond the two-minute limit, yet stops a session that the chatter keeps
  // alive.
  EXPECT_LT(clock.now(), 180000);
}

TEST_F(BinkpScripted, AnswererChecksAddressAndPassword) {
  // As the answerer the session takes the password to expect from CheckCaller, so it is set on the
  // recorder and not in the settings.
  settings_.role = mailer::binkp::Role::kAnswerer;
  recorder_->callerPassword = "SECRET";
  struct Case {
    std::string address, password, result;
  };
  const Case cases[] = {
      {"1:105/1", "SECRET", "Success"},
      {"1:105/1", "WRONG", "Invalid Password"},
      {"1:105/1", "-", "Invalid Password"},
      {"1:105/42", "SECRET", "Refused"},  // one of our addresses
  };
  for (const Case& c : cases) {
    orintest::ScriptedChannel line(clock_);
    // Everything the caller says is there from the start, with the password in plain form, as from
    // a caller without CRAM. "-" stands for no password and must not pass where one is expected.
    // Our own address is refused even with the right password.
    line.Arrive(0, Cmd(Command::kAdr, c.address) + Cmd(Command::kPwd, c.password) + Cmd(Command::kEob, ""));
    mailer::binkp::ChannelLink link(line);
    const auto out = mailer::binkp::RunSession(link, *recorder_, settings_);
    EXPECT_EQ(out.result, c.result) << c.address << " " << c.password;
    EXPECT_EQ(out.remote.secure, c.result == "Success");
    // 4 is the number of M_OK, so this finds the frame that grants a protected session; it must be
    // missing whenever the login failed.
    const bool ok = line.Written().find(std::string("\x04secure")) != std::string::npos;
    EXPECT_EQ(ok, c.result == "Success");
  }
}

}  // namespace
