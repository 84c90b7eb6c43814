// Fuzz target: any bytes as what a sender puts on the line for the XModem
// receiver of the transfer program: first through the block reader alone
// (checks by CRC and by sum), then through the whole receiving machine on a
// line that hands the bytes over in chunks of the input's choosing, on a
// clock that moves only when it waits.
//
// Besides the sanitizers' checks: every block the reader gives has 128 bytes
// (SOH, SYN) or 1024 (STX), and framed again it reads back as the same block
// with nothing counted as noise; the reader never counts more noise than it
// took bytes; the receiver ends (its waits are bounded: the clock reaches no
// further than its ten tries of a minute at most), hands its sink no more
// than a header announced, never more than came, and reports a file only when
// an EOT came.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "suite/serial_channel.h"
#include "tools/ktx/line_reader.h"
#include "tools/ktx/sealink_receiver.h"
#include "tools/ktx/xmodem_block.h"

namespace {

[[noreturn]] void Broken(const std::string& what) {
  std::fprintf(stderr, "the XModem reader broke a promise: %s\n", what.c_str());
  std::abort();
}

void ReadAlone(const std::uint8_t* bytes, std::size_t size, ktx::Check check) {
  ktx::BlockReader reader(check);
  for (std::size_t i = 0; i < size; ++i) {
    if (reader.Take(bytes[i]) != ktx::BlockReader::Event::kBlock) continue;
    const std::size_t want = reader.start() == ktx::kStx ? ktx::kLongBlock : ktx::kShortBlock;
    if (reader.data().size() != want) Broken("a block of " + std::to_string(reader.data().size()) + " bytes");
    if (reader.start() == ktx::kSyn) continue;  // a header block's check may be either
    suite::Bytes again;
    ktx::AppendBlock(again, reader.number(), reader.data(), check, want == ktx::kLongBlock);
    ktx::BlockReader second(check);
    ktx::BlockReader::Event e = ktx::BlockReader::Event::kNone;
    for (const std::byte b : again) e = second.Take(static_cast<std::uint8_t>(b));
    if (e != ktx::BlockReader::Event::kBlock || second.number() != reader.number() ||
        !std::equal(second.data().begin(), second.data().end(), reader.data().begin()) || second.noise() != 0)
      Broken("a block framed again reads otherwise");
  }
  if (reader.noise() > size) Broken("more noise than bytes");
}

// The sender's side: the input in chunks, one chunk per millisecond.
class FuzzLine final : public suite::ByteChannel {
 public:
  FuzzLine(const std::uint8_t* bytes, std::size_t size, std::size_t chunk)
      : bytes_(bytes), size_(size), chunk_(chunk) {}
  std::int64_t now = 0;

  void Write(suite::ByteView) override {}
  std::size_t Waiting() override { return Arrived() - at_; }
  int ReadByte() override { return Waiting() > 0 ? bytes_[at_++] : -1; }
  std::size_t ReadSome(std::byte* into, std::size_t max) override {
    const std::size_t n = std::min(max, Waiting());
    for (std::size_t i = 0; i < n; ++i) into[i] = std::byte{bytes_[at_++]};
    return n;
  }
  void WaitForInput(int ms, int) override {
    if (Waiting() > 0) return;
    now += at_ < size_ ? 1 : std::max(ms, 0);
  }
  bool Carrier() override { return true; }
  void SetDtr(bool) override {}
  void SetSpeed(std::int32_t) override {}
  void SetTimeouts(int, int) override {}
  int ReadTimeout() const override { return 0; }
  int WriteTimeout() const override { return 0; }
  void WatchCarrier(bool) override {}

 private:
  std::size_t Arrived() const {
    return std::min(size_, static_cast<std::size_t>(now + 1) * chunk_);
  }
  const std::uint8_t* bytes_;
  std::size_t size_;
  std::size_t chunk_;
  std::size_t at_ = 0;
};

class CountingSink final : public ktx::FileSink {
 public:
  bool Begin(const ktx::FileHeader* h) override {
    announced = h != nullptr ? static_cast<std::int64_t>(h->size) : -1;
    return true;
  }
  bool Write(suite::ByteView bytes) override {
    taken += static_cast<std::int64_t>(bytes.size());
    return true;
  }
  std::int64_t announced = -1;
  std::int64_t taken = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
  ReadAlone(bytes, size, ktx::Check::kCrc);
  ReadAlone(bytes, size, ktx::Check::kSum);
  if (size < 1) return 0;
  // The first byte: the chunk size and whether a batch is received.
  const std::size_t chunk = 1 + (bytes[0] & 0x7F);
  const bool batch = (bytes[0] & 0x80) != 0;
  FuzzLine line(bytes + 1, size - 1, chunk);
  ktx::LineReader reader(line, [&line] { return line.now; });
  ktx::SealinkReceiver receiver(reader);
  CountingSink sink;
  const ktx::Received r = receiver.Receive(sink, batch);
  if (sink.taken != r.bytes) Broken("the sink took other than was counted");
  if (sink.announced >= 0 && sink.taken > sink.announced) Broken("more than the header announced");
  if (sink.taken > static_cast<std::int64_t>(size)) Broken("more than came");
  if (r.status == ktx::Received::Status::kFile &&
      std::find(bytes + 1, bytes + size, ktx::kEot) == bytes + size)
    Broken("a file without an EOT");
  if (line.now > static_cast<std::int64_t>(size) + 11 * 60000) Broken("waited without end");
  return 0;
}
