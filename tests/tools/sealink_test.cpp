// The XModem machines of the transfer program against scripted remotes: a
// sender's bytes with line noise, bad and repeated blocks, stalls and
// hang-ups for the receiver, and a receiver that loses ACKs, asks again or
// breaks off for the sender. The clock is the scripted line's: no sleeping.
#include <gtest/gtest.h>

#include <optional>
#include <set>
#include <string>
#include <vector>

#include "suite/crc16.h"
#include "support/scripted_line.h"
#include "tools/ktx/line_reader.h"
#include "tools/ktx/sealink_receiver.h"
#include "tools/ktx/sealink_sender.h"
#include "tools/ktx/xmodem_block.h"

// The tables of cases leave their last fields at their defaults.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace {

using ktx::Received;

// A linear congruential generator: the same length and seed give the same bytes on each run, so a
// failing case can be repeated. Bits 16 to 23 are taken because the low bits of such a generator
// repeat after short periods. Overflow of x is defined, as it is unsigned.
std::string Pattern(std::size_t n, unsigned seed) {
  std::string s(n, '\0');
  unsigned x = seed;
  for (auto& c : s) {
    x = x * 1103515245u + 12345u;
    c = static_cast<char>((x >> 16) & 0xFF);
  }
  return s;
}

// A block as it goes on the line, built here by hand: start, number, its
// complement, the data padded with ^Z, CRC-16 (high byte first) or the sum.
std::string Block(int n, std::string data, bool crc = true, char start = '\x01') {
  // resize cuts as well as pads. The third block's 44 bytes gain 84 ^Z here, while data longer
  // than the block would lose its end without a word.
  data.resize(start == '\x02' ? 1024 : 128, '\x1a');
  // The casts keep the low 8 bits, so numbers wrap by themselves: block 1 goes out as 01 01 FE,
  // and block 256 would carry 00 FF.
  std::string b = {start, static_cast<char>(n), static_cast<char>(~n)};
  b += data;
  if (crc) {
    // The check covers the padded data but not the three bytes in front of it; those are guarded
    // by the number and its complement.
    const std::uint16_t c = suite::Crc16(data);
    b += static_cast<char>(c >> 8);
    b += static_cast<char>(c & 0xFF);
  } else {
    unsigned sum = 0;
    for (const char ch : data) sum += static_cast<unsigned char>(ch);
    b += static_cast<char>(sum & 0xFF);
  }
  return b;
}

// A header block's 128 bytes: size, time, name, program, streaming flag.
std::string HeaderData(const std::string& name, std::uint32_t size, bool overdrive = false) {
  // The size is stored low byte first, so 300 becomes 2C 01 00 00, and the time at bytes 4 to 7
  // stays zero. The name starts at 8 and the program at 25, so a name may have 17 bytes at most
  // before its end is overwritten. Each replace puts in as many bytes as it takes out, which keeps
  // the block at 128.
  std::string h(128, '\0');
  for (int i = 0; i < 4; ++i) h[static_cast<std::size_t>(i)] = static_cast<char>((size >> (8 * i)) & 0xFF);
  h.replace(8, name.size(), name);
  h.replace(25, 6, "Peer 1");
  h[40] = overdrive ? 1 : 0;
  return h;
}

// The numbered answer of SEAlink: Ack(2) is 06 02 FD. The number tells the sender which block is
// meant, so one answer can stand for several blocks; a plain XModem receiver sends the first byte
// alone.
std::string Ack(int n) { return {'\x06', static_cast<char>(n), static_cast<char>(~n)}; }
std::string Nak(int n) { return {'\x15', static_cast<char>(n), static_cast<char>(~n)}; }

// Collects a received file in memory and accepts everything, so a failed case comes from the
// protocol and not from the sink.
class MemorySink final : public ktx::FileSink {
 public:
  // A null header stands for a sender that gave none, and header then stays empty. Otherwise the
  // header is copied, so that a test can look at it after the receiver is done.
  bool Begin(const ktx::FileHeader* h) override {
    began = true;
    if (h != nullptr) header = *h;
    return true;
  }
  bool Write(suite::ByteView bytes) override {
    data.append(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    return true;
  }
  bool began = false;
  std::optional<ktx::FileHeader> header;
  std::string data;
};

// ------------------------------------------------------------- receiving

const std::string kFile = Pattern(300, 1);  // three blocks, the last one short
// Objects at namespace scope are initialised in the order they stand in the file, so kFile has to
// come before these. kB3 holds the last 44 bytes.
const std::string kB1 = kFile.substr(0, 128), kB2 = kFile.substr(128, 128), kB3 = kFile.substr(256);

// One scripted sender and what must come of it. The rows fill the fields by position, so a new
// field belongs at the end, with a default.
struct ReceiveCase {
  const char* what;
  bool batch;
  // The sender's bytes and when they arrive (ms).
  std::vector<std::pair<std::int64_t, std::string>> script;
  Received::Status want;
  // What the sink must hold at the end, for failed transfers too: blocks taken before the break
  // stay written.
  std::string wantData;
  std::vector<std::string> answers;  // each found in what the receiver wrote
  std::string reason;                // kFailed: the reason
  std::int64_t hangUpAt = -1;
};

std::vector<ReceiveCase> ReceiveCases() {
  // The announced 300 bytes let the receiver cut the third block's padding. In the plain XModem
  // case there is no size to go by, and 300 + 84 = 384 bytes are expected instead.
  const std::string head = Block(0, HeaderData("0000FFFF.PKT", 300));
  // Three blocks, so the EOT behind them is acknowledged with the number that would come next:
  // Ack(4).
  const std::string body = Block(1, kB1) + Block(2, kB2) + Block(3, kB3);
  const std::string can2 = "\x18\x18";
  return {
      {"a SEAlink sender", false, {{10, head + body + "\x04"}}, Received::Status::kFile, kFile,
       {"C", Ack(0), Ack(1), Ack(2), Ack(3), Ack(4)}},
      {"noise before and between blocks, a false start among it", false,
       {{10, std::string("+++\x00\x01\x99", 6) + head + "\xff\x01" + Block(1, kB1) + "AT\r" + Block(2, kB2) +
                 Block(3, kB3) + "\x04"}},
       Received::Status::kFile, kFile, {Ack(3)}},
      {"a block with a wrong CRC is asked for again", false,
       {{10, head + Block(1, kB1) + Block(2, kB2).replace(20, 1, "!") + Block(3, kB3)},
        {5000, Block(2, kB2) + Block(3, kB3) + "\x04"}},
       Received::Status::kFile, kFile, {Nak(2), Ack(3)}},
      {"blocks out of order: one NAK for the block wanted", false,
       {{10, head + Block(1, kB1) + Block(3, kB3)}, {5000, Block(2, kB2) + Block(3, kB3) + "\x04"}},
       Received::Status::kFile, kFile, {Nak(2), Ack(3)}},
      {"a stream goes on behind a bad block: what was on its way is dropped, not counted", false,
       {{10, Block(0, HeaderData("0000FFFF.PKT", 300, true)) + Block(1, kB1) + Block(2, kB2).replace(9, 1, "!")},
        {1000, [] {
           // Each of these blocks has a good CRC but carries number 3 while 2 is wanted. Twelve of
           // them counted as errors would use up the ten tries that end a stalled transfer, and
           // the file would be lost although block 2 comes again at 5000.
           std::string ahead;
           for (int i = 0; i < 12; ++i) ahead += Block(3, kB3);  // more than ten
           return ahead;
         }()},
        {5000, Block(2, kB2) + Block(3, kB3) + "\x04"}},
       Received::Status::kFile, kFile, {Nak(2)}},
      {"a block sent twice after a lost ACK is acknowledged again, not stored twice", false,
       {{10, head + Block(1, kB1) + Block(1, kB1) + Block(2, kB2) + Block(3, kB3) + "\x04"}},
       Received::Status::kFile, kFile, {Ack(1) + Ack(1)}},
      {"a header sent twice", false, {{10, head + head + body + "\x04"}}, Received::Status::kFile, kFile,
       {Ack(0) + Ack(0)}},
      {"a block that stops half-way is asked for again", false,
       {{10, head + Block(1, kB1) + Block(2, kB2).substr(0, 60)}, {4000, Block(2, kB2) + Block(3, kB3) + "\x04"}},
       Received::Status::kFile, kFile, {Nak(2)}},
      {"a plain XModem sender: no header, bare ACKs, the padding kept", false,
       {{10, body + "\x04"}}, Received::Status::kFile, kFile + std::string(84, '\x1a'), {"C\x06\x06\x06\x06"}},
      {"a Telink header (SYN, sum) and a sender that answers NAK only", false,
       {{18100, std::string("\x16") + Block(0, HeaderData("T.PKT", 300), false).substr(1) +
                    Block(1, kB1, false) + Block(2, kB2, false) + Block(3, kB3, false) + "\x04"}},
       Received::Status::kFile, kFile, {"CCCCCC\x15\x06\x06\x06\x06\x06"}},
      {"a streaming sender gets one ACK for what came together", false,
       {{10, Block(0, HeaderData("0000FFFF.PKT", 300, true))}, {2000, body}, {4000, "\x04"}},
       Received::Status::kFile, kFile, {Ack(0) + "K", Ack(3) + Ack(4)}},
      {"a file longer than announced is broken off", false,
       {{10, Block(0, HeaderData("X.PKT", 200)) + body + "\x04"}}, Received::Status::kFailed,
       kFile.substr(0, 200), {"\x18\x18\x18"}, "longer than its announced size"},
      {"a file shorter than announced is not received", false,
       {{10, head + Block(1, kB1) + "\x04"}}, Received::Status::kFailed, kB1, {}, "ended before its announced size"},
      {"a stall mid-file ends after ten tries", false, {{10, head + Block(1, kB1)}}, Received::Status::kFailed, kB1,
       {Nak(2) + Nak(2), "\x18\x18\x18"}, "too many errors"},
      {"CAN CAN from the sender", false, {{10, head + Block(1, kB1) + can2}}, Received::Status::kFailed, kB1, {},
       "cancelled by the other side"},
      {"the carrier is lost mid-file", false, {{10, head + Block(1, kB1)}}, Received::Status::kFailed, kB1, {},
       "carrier lost", 2000},
      {"nobody sends", false, {}, Received::Status::kFailed, "", {"CCCCCC\x15\x15\x15\x15"}, "no sender"},
      {"a batch ends with EOT in place of a header", true, {{10, "\x04"}}, Received::Status::kBatchEnd, "",
       {"C\x06"}},
      {"a batch ends with an empty header", true, {{10, Block(0, std::string(128, '\0'))}},
       Received::Status::kBatchEnd, "", {"C\x06"}},
      {"a sender that goes on to ask for file requests ends the batch; none are asked for", true, {{10, "\x05"}},
       Received::Status::kBatchEnd, "", {"C\x17"}},
      {"EOT and ENQ at once: only ETB is answered", true, {{10, "\x04\x05"}}, Received::Status::kBatchEnd, "",
       {"C\x17"}},
      {"ENQ inside a block is data", true,
       {{10, Block(0, HeaderData("E.PKT", 3)) + Block(1, "\x05\x05\x05") + "\x04"}}, Received::Status::kFile,
       "\x05\x05\x05", {Ack(1)}},
  };
}

// Runs each case with its bytes cut in four ways, since the result must not depend on how the line
// happens to group them. Size 1 puts a break at each possible place, 133 is a whole CRC block (3 +
// 128 + 2), and the largest delivers a script entry in one piece.
TEST(SealinkReceiver, ScriptedSendersInEveryChunking) {
  for (const ReceiveCase& c : ReceiveCases()) {
    for (const std::size_t chunk : {std::size_t{1}, std::size_t{7}, std::size_t{133}, std::size_t{1} << 20}) {
      orintest::FakeClock clock(12 * 3600);
      orintest::ScriptedChannel line(clock);
      // The pieces of an entry come one millisecond apart, so small chunks stretch it. The twelve
      // blocks sent at 1000 are 1596 bytes and end just before 2596 in chunks of 1, still ahead of
      // the next entry at 5000. Entries need such gaps, or their bytes would mix.
      for (const auto& [at, bytes] : c.script)
        for (std::size_t i = 0; i < bytes.size(); i += chunk)
          line.Arrive(at + static_cast<std::int64_t>(i / chunk), bytes.substr(i, chunk));
      if (c.hangUpAt >= 0) line.HangUpAt(c.hangUpAt);
      ktx::LineReader reader(line, [&clock] { return clock.now(); });
      ktx::SealinkReceiver receiver(reader);
      MemorySink sink;
      const Received r = receiver.Receive(sink, c.batch);
      const std::string where = std::string(c.what) + ", chunks of " + std::to_string(chunk);
      EXPECT_EQ(r.status, c.want) << where << ": " << r.reason;
      EXPECT_EQ(r.reason, c.reason) << where;
      // Compared inside EXPECT_TRUE so that a failure prints the size and not hundreds of binary
      // bytes.
      EXPECT_TRUE(sink.data == c.wantData) << where << ": " << sink.data.size() << " bytes";
      const std::string written = line.Written();
      // Each answer is searched for from the start of the output, so the list says nothing about
      // their order. Where order or repetition matters, the answers are joined in one string, as
      // in Ack(1) + Ack(1).
      for (const std::string& a : c.answers)
        EXPECT_NE(written.find(a), std::string::npos) << where << ": no " << testing::PrintToString(a);
    }
  }
}

TEST(SealinkReceiver, TheHeaderNamesTheFileAndItsSize) {
  orintest::FakeClock clock(12 * 3600);
  orintest::ScriptedChannel line(clock);
  line.Arrive(10, Block(0, HeaderData("..\\..\\EVIL.PKT", 300)) + Block(1, kB1) + Block(2, kB2) + Block(3, kB3) +
                      "\x04");
  ktx::LineReader reader(line, [&clock] { return clock.now(); });
  ktx::SealinkReceiver receiver(reader);
  MemorySink sink;
  const Received r = receiver.Receive(sink, true);
  // ASSERT, as the lines below read the header, which need not be there if the transfer failed.
  ASSERT_EQ(r.status, Received::Status::kFile) << r.reason;
  ASSERT_TRUE(sink.header.has_value());
  EXPECT_EQ(sink.header->name, "..\\..\\EVIL.PKT");  // as sent: the caller makes it safe
  EXPECT_EQ(sink.header->size, 300u);
  EXPECT_EQ(sink.header->program, "Peer 1");
  // The file's own length, not the 384 bytes of data that the three blocks carried.
  EXPECT_EQ(r.bytes, 300);
}

// ---------------------------------------------------------------- sending

// A receiver on the other end of the scripted line: answers the sender's
// blocks after a few milliseconds, as its kind does, with the faults asked for.
struct RemoteReceiver {
  // The table of cases fills these fields by position, so their order matters: {K::kSealink, {},
  // {}, 0, 3} sets cancelAt to 3. The kind decides the answers: numbered for the first two, with a
  // "K" after the header's ACK for kStreaming, and a single byte for kPlain.
  enum class Kind { kStreaming, kSealink, kPlain } kind = Kind::kSealink;
  std::set<int> ackLost;    // blocks whose first ACK is lost
  std::set<int> garbled;    // blocks that arrive bad the first time
  int refuseHeader = 0;     // NAKs to the header before taking data
  int cancelAt = -1;        // CAN CAN when this block arrives
  bool silent = false;      // answers nothing after the header

  ktx::BlockReader reader;
  // Counts on past 255 and is compared by its low byte; the block after number 255 is 256 here and
  // 0 on the line.
  int expect = 1;
  bool headerTaken = false;
  bool eot = false;
  std::string data;
  std::set<std::size_t> sizes;  // block sizes seen
  // Faults already played, so that each happens once. Garbled blocks are entered as n and lost
  // ACKs as 1000 + n; as block numbers stay below 256, the two kinds cannot meet.
  std::set<int> seen;

  // The line keeps a pointer to this object in onWrite, so the receiver must stay where it is for
  // as long as the line is written to. The "C" is there from the start and asks the sender to
  // begin with CRC blocks.
  void Attach(orintest::ScriptedChannel& line) {
    line.Arrive(0, "C");
    line.onWrite = [this](orintest::ScriptedChannel& l, const std::string& w) {
      for (const char ch : w) Take(l, static_cast<std::uint8_t>(ch));
    };
  }
  void Reply(orintest::ScriptedChannel& l, const std::string& r) { l.ArriveIn(5, r); }
  // Feeds one byte to the block reader and acts once a block or an EOT is complete. The order of
  // the checks counts: the header comes before the faults, and a repeated or early block is
  // dropped before it can be garbled or stored.
  void Take(orintest::ScriptedChannel& l, std::uint8_t byte) {
    const bool numbered = kind != Kind::kPlain;
    switch (reader.Take(byte)) {
      case ktx::BlockReader::Event::kEot:
        eot = true;
        // After the last block expect is already one higher, so 40 blocks are closed with Ack(41),
        // just as the real receiver answers.
        Reply(l, numbered ? Ack(expect) : "\x06");
        return;
      case ktx::BlockReader::Event::kBlock:
        break;
      default:
        return;
    }
    const int n = reader.number();
    // Number 0 is the header until one has been taken; later it is block 256 and has to fall
    // through to the data.
    if (n == 0 && !headerTaken) {
      if (refuseHeader > 0) {
        --refuseHeader;
        Reply(l, "\x15");
        return;
      }
      headerTaken = true;
      Reply(l, kind == Kind::kStreaming ? Ack(0) + "K" : numbered ? Ack(0) : "\x06");
      return;
    }
    if (silent) return;
    if (n == cancelAt) {
      Reply(l, "\x18\x18\x18\x18");
      return;
    }
    // A repeat of a stored block gets no answer, so its lost ACK is not made up for here. The
    // sender has to take a later number as covering it, which is why the cases lose no ACK of a
    // last block: 97 is followed by block 98.
    if (n != (expect & 0xFF)) return;  // behind a NAK, or again
    // insert reports true just the first time, so the second copy goes on to be stored. As expect
    // does not move, blocks that follow the bad one are dropped until it comes again.
    if (garbled.count(n) != 0 && seen.insert(n).second) {
      Reply(l, numbered ? Nak(n) : "\x15");
      return;
    }
    sizes.insert(reader.data().size());
    data.append(reinterpret_cast<const char*>(reader.data().data()), reader.data().size());
    // Counted before the ACK may be lost: the data has arrived, and a second copy must not be
    // stored.
    ++expect;
    if (ackLost.count(n) != 0 && seen.insert(1000 + n).second) return;
    Reply(l, numbered ? Ack(n) : "\x06");
  }
};

struct SendCase {
  const char* what;
  RemoteReceiver remote;
  std::size_t size;
  bool ok;
  // Compared for successful cases alone; the failing rows put any value here.
  std::size_t blockSize;  // what the receiver should see
  std::string reason;
};

TEST(SealinkSender, ScriptedReceivers) {
  using K = RemoteReceiver::Kind;
  // 5000 bytes make 40 blocks of 128, and 100000 make 98 of 1024, so the faulty numbers all lie
  // within the file. 300 * 128 + 5 bytes make 301 blocks, the last numbered 301 - 256 = 45; of the
  // garbled numbers there, 1 strikes the first block and spares block 257.
  std::vector<SendCase> cases = {
      {"a receiver that takes a stream gets 1024-byte blocks", {K::kStreaming}, 100000, true, 1024, ""},
      {"a SEAlink receiver gets 128-byte blocks", {K::kSealink}, 5000, true, 128, ""},
      {"a plain XModem receiver", {K::kPlain}, 2000, true, 128, ""},
      {"lost ACKs in a stream", {K::kStreaming, {3, 40, 97}}, 100000, true, 1024, ""},
      {"lost ACKs, SEAlink", {K::kSealink, {2, 7, 30}}, 5000, true, 128, ""},
      {"blocks asked for again", {K::kSealink, {}, {1, 5, 6, 39}}, 5000, true, 128, ""},
      {"blocks asked for again in a stream", {K::kStreaming, {}, {2, 50}}, 100000, true, 1024, ""},
      {"block numbers past 255", {K::kSealink, {}, {255, 0, 1}}, 300 * 128 + 5, true, 128, ""},
      {"a receiver that takes no header", {K::kPlain, {}, {}, 4}, 1000, true, 128, ""},
      {"CAN CAN from the receiver", {K::kSealink, {}, {}, 0, 3}, 5000, false, 128, "cancelled by the other side"},
      {"a receiver that stops answering", {K::kSealink, {}, {}, 0, -1, true}, 5000, false, 0, "too many errors"},
  };
  // By reference, because the line calls back into c.remote and the checks below read what it
  // gathered.
  for (SendCase& c : cases) {
    orintest::FakeClock clock(12 * 3600);
    orintest::ScriptedChannel line(clock);
    c.remote.Attach(line);
    ktx::LineReader reader(line, [&clock] { return clock.now(); });
    ktx::SealinkSender sender(reader);
    const std::string file = Pattern(c.size, 7);
    ktx::FileHeader header;
    header.name = "0000FFFF.MO1";
    const ktx::Sent sent = sender.Send(suite::ByteView(reinterpret_cast<const std::byte*>(file.data()), file.size()),
                                       header);
    EXPECT_EQ(sent.ok, c.ok) << c.what << ": " << sent.reason;
    EXPECT_EQ(sent.reason, c.reason) << c.what;
    if (!c.ok) continue;
    EXPECT_TRUE(c.remote.eot) << c.what;
    // The padding may make the data longer, never shorter. This also ensures that sizes has an
    // entry before rbegin is read below.
    ASSERT_GE(c.remote.data.size(), file.size()) << c.what;
    EXPECT_TRUE(c.remote.data.substr(0, file.size()) == file) << c.what;
    // Behind the file there may be nothing but ^Z: 5000 bytes arrive as 5120, with 120 of padding.
    EXPECT_EQ(c.remote.data.find_first_not_of('\x1a', file.size()), std::string::npos) << c.what;
    EXPECT_EQ(*c.remote.sizes.rbegin(), c.blockSize) << c.what;
  }
}

TEST(SealinkSender, NoReceiverNoFile) {
  orintest::FakeClock clock(12 * 3600);
  orintest::ScriptedChannel line(clock);
  line.Arrive(100, "garbage");
  ktx::LineReader reader(line, [&clock] { return clock.now(); });
  ktx::SealinkSender sender(reader);
  const std::int64_t start = clock.now();
  const ktx::Sent sent = sender.Send({}, ktx::FileHeader{});
  EXPECT_FALSE(sent.ok);
  EXPECT_EQ(sent.reason, "the receiver did not start");
  // The sender waits a full minute of the fake clock for a start byte; "garbage" holds none and
  // must neither start the transfer nor end the wait early.
  EXPECT_GE(clock.now() - start, 60000);
  EXPECT_LE(clock.now() - start, 61000);
}

TEST(SealinkSender, TheBatchEndsWithEotWhereAHeaderWouldGo) {
  // The EOT goes once the receiver asks for the next file; what comes after
  // it (an ACK, or a mailer's TSYNC at once) is left on the line.
  for (const std::string answer : {"\x06", "\xae"}) {
    orintest::FakeClock clock(12 * 3600);
    orintest::ScriptedChannel line(clock);
    line.Arrive(0, "C");
    line.onWrite = [&answer](orintest::ScriptedChannel& l, const std::string& w) {
      // The answer comes only to a write of exactly one EOT, 5 ms later.
      if (w == "\x04") l.ArriveIn(5, answer);
    };
    ktx::LineReader reader(line, [&clock] { return clock.now(); });
    ktx::SealinkSender sender(reader);
    EXPECT_TRUE(sender.EndBatch().ok);
    EXPECT_EQ(line.Written(), "\x04");
    // Nothing waits yet: the "C" was read, and EndBatch returned without staying for the answer.
    // Once the clock is past the 5 ms, the one byte must be there untouched for whoever reads the
    // line next.
    EXPECT_EQ(line.Waiting(), 0u);
    clock.Advance(10);
    EXPECT_EQ(line.Waiting(), 1u) << testing::PrintToString(answer);
  }
}

}  // namespace
