// A scripted remote side and a clock that tests move: the line's seams
// (suite::ByteChannel, suite::Clock) without devices and without sleeping.
// Bytes arrive at the times the script gives; a wait for input moves the
// clock to the next arrival (or by the whole wait), so a test sees exactly
// how much time a routine let pass and how often it waited.
//
//   orintest::FakeClock clock(12 * 3600);
//   orintest::ScriptedChannel line(clock);
//   line.Arrive(2000, "OK\r");      // two seconds from now
//   rt.clock = &clock;
//   suite::AttachSerialPort(rt, line.Port(), 1);  // the test keeps line
#pragma once

#include <algorithm>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "suite/serial_channel.h"
#include "support/fake_clock.h"

namespace orintest {

class ScriptedChannel final : public suite::ByteChannel {
 public:
  // A port that passes everything to this channel, for the line to own (a
  // hang-up closes the port; the test still reads what the channel saw).
  std::unique_ptr<suite::ByteChannel> Port();

  explicit ScriptedChannel(FakeClock& clock) : clock_(clock), start_(clock.now()) {}

  // Bytes that arrive at ms after the channel was made.
  void Arrive(std::int64_t ms, std::string bytes) { script_.push_back({start_ + ms, std::move(bytes)}); }
  // From ms on, the remote sends the pattern over and over, one byte per
  // millisecond of the clock (reading a byte moves the clock).
  void Endless(std::int64_t ms, std::string pattern) {
    endlessFrom_ = start_ + ms;
    endless_ = std::move(pattern);
  }
  // Bytes that arrive ms after now.
  void ArriveIn(std::int64_t ms, std::string bytes) { script_.push_back({clock_.now() + ms, std::move(bytes)}); }
  // A remote that answers: told what was written, at the moment it was written.
  std::function<void(ScriptedChannel&, const std::string& written)> onWrite;
  // The remote hangs up at ms.
  void HangUpAt(std::int64_t ms) { hangUpAt_ = start_ + ms; }
  // A wait ends at ms, as a key pressed then wakes a wait on the keyboard
  // (the test's key source gives the key).
  void KeyAt(std::int64_t ms) { keyAt_ = start_ + ms; }

  // What was written, and when (ms after the channel was made).
  struct Sent {
    std::int64_t at;
    std::string bytes;
  };
  std::vector<Sent> sent;
  std::string Written() const {
    std::string all;
    for (const Sent& s : sent) all += s.bytes;
    return all;
  }
  int waits = 0;     // WaitForInput calls
  int looks = 0;     // Waiting calls
  std::vector<bool> dtr;  // SetDtr calls in order
  bool watching = false;

  void Write(suite::ByteView data) override {
    sent.push_back({clock_.now() - start_, std::string(reinterpret_cast<const char*>(data.data()), data.size())});
    if (onWrite) onWrite(*this, sent.back().bytes);
  }
  std::size_t Waiting() override {
    ++looks;
    Deliver();
    if (EndlessNow()) return std::max<std::size_t>(input_.size(), 1);
    return input_.size();
  }
  int ReadByte() override {
    Deliver();
    if (!input_.empty()) {
      const int b = static_cast<unsigned char>(input_.front());
      input_.pop_front();
      return b;
    }
    if (EndlessNow()) {
      const int b = static_cast<unsigned char>(endless_[endlessAt_++ % endless_.size()]);
      clock_.Advance(1);
      return b;
    }
    return -1;
  }
  void WaitForInput(int milliseconds, int) override {
    ++waits;
    Deliver();
    if (!input_.empty() || EndlessNow()) return;
    std::int64_t until = clock_.now() + std::max(milliseconds, 0);
    if (!script_.empty()) until = std::min(until, script_.front().at);
    if (hangUpAt_ >= 0 && clock_.now() < hangUpAt_) until = std::min(until, hangUpAt_);
    if (!endless_.empty() && clock_.now() < endlessFrom_) until = std::min(until, endlessFrom_);
    if (keyAt_ >= 0 && clock_.now() < keyAt_) until = std::min(until, keyAt_);
    clock_.Advance(std::max<std::int64_t>(until - clock_.now(), 0));
  }
  bool Carrier() override { return hangUpAt_ < 0 || clock_.now() < hangUpAt_; }
  void SetDtr(bool on) override { dtr.push_back(on); }
  void SetSpeed(std::int32_t bitsPerSecond) override { speed = bitsPerSecond; }
  void SetTimeouts(int r, int w) override {
    readTimeout_ = r;
    writeTimeout_ = w;
  }
  int ReadTimeout() const override { return readTimeout_; }
  int WriteTimeout() const override { return writeTimeout_; }
  void WatchCarrier(bool on) override { watching = on; }
  std::int32_t speed = 0;

 private:
  struct Chunk {
    std::int64_t at;
    std::string bytes;
  };
  void Deliver() {
    std::stable_sort(script_.begin(), script_.end(), [](const Chunk& a, const Chunk& b) { return a.at < b.at; });
    while (!script_.empty() && script_.front().at <= clock_.now()) {
      input_.insert(input_.end(), script_.front().bytes.begin(), script_.front().bytes.end());
      script_.pop_front();
    }
  }
  bool EndlessNow() const { return !endless_.empty() && clock_.now() >= endlessFrom_; }

  FakeClock& clock_;
  std::int64_t start_;
  std::deque<Chunk> script_;
  std::deque<char> input_;
  std::string endless_;
  std::int64_t endlessFrom_ = 0;
  std::size_t endlessAt_ = 0;
  std::int64_t hangUpAt_ = -1;
  std::int64_t keyAt_ = -1;
  int readTimeout_ = 0;
  int writeTimeout_ = 0;
};

class ScriptedPort final : public suite::ByteChannel {
 public:
  explicit ScriptedPort(ScriptedChannel& c) : c_(c) {}
  void Write(suite::ByteView data) override { c_.Write(data); }
  std::size_t Waiting() override { return c_.Waiting(); }
  int ReadByte() override { return c_.ReadByte(); }
  void WaitForInput(int ms, int keys) override { c_.WaitForInput(ms, keys); }
  bool Carrier() override { return c_.Carrier(); }
  void SetDtr(bool on) override { c_.SetDtr(on); }
  void SetSpeed(std::int32_t bps) override { c_.SetSpeed(bps); }
  void SetTimeouts(int r, int w) override { c_.SetTimeouts(r, w); }
  int ReadTimeout() const override { return c_.ReadTimeout(); }
  int WriteTimeout() const override { return c_.WriteTimeout(); }
  void WatchCarrier(bool on) override { c_.WatchCarrier(on); }

 private:
  ScriptedChannel& c_;
};

inline std::unique_ptr<suite::ByteChannel> ScriptedChannel::Port() { return std::make_unique<ScriptedPort>(*this); }

}  // namespace orintest
