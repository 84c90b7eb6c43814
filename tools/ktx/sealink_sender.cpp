#include "tools/ktx/sealink_sender.h"

#include <algorithm>

namespace ktx {

namespace {

constexpr int kTailMs = 300;  // for the number behind an ACK or NAK
constexpr std::uint8_t kWideMark = 'K';
constexpr std::size_t kWriteChunk = 16384;

// The block of the range [lo, hi] whose number has the low byte n; -1: none.
std::int64_t Resolve(int n, std::int64_t lo, std::int64_t hi) {
  for (std::int64_t k = hi; k >= lo && k >= 0; --k)
    if ((k & 0xFF) == n) return k;
  return -1;
}

}  // namespace

void SealinkSender::Cancel() {
  const std::uint8_t cans[] = {kCan, kCan, kCan, kCan, kCan, kCan, kCan, kCan};
  line_.Write(suite::ByteView(reinterpret_cast<const std::byte*>(cans), sizeof cans));
}

SealinkSender::Reply SealinkSender::NextReply(int ms, bool numbered, bool header) {
  const std::int64_t deadline = line_.Now() + std::max(ms, 0);
  for (;;) {
    const int b = line_.Next(static_cast<int>(std::max<std::int64_t>(deadline - line_.Now(), 0)));
    if (b == kTimedOut) return {Reply::Kind::kTimedOut};
    if (b == kCarrierLost) return {Reply::Kind::kLost};
    if (b == kAck || b == kNak) {
      Reply r{b == kAck ? Reply::Kind::kAck : Reply::Kind::kNak};
      if (numbered || header) {
        const int n = line_.Peek(0, kTailMs);
        const int c = n >= 0 ? line_.Peek(1, kTailMs) : kTimedOut;
        if (n >= 0 && c >= 0 && c == (~n & 0xFF)) {
          line_.Skip(2);
          r.number = n;
          if (header && r.kind == Reply::Kind::kAck && line_.Peek(0, kTailMs) == kWideMark) {
            line_.Skip(1);
            r.wide = true;
          }
        }
      }
      return r;
    }
    if (b == kWantCrc) return {Reply::Kind::kNak};
    if (b == kCan && line_.Peek(0, 1000) == kCan) {
      line_.Skip(1);
      return {Reply::Kind::kCancel};
    }
    // anything else is noise
  }
}

Sent SealinkSender::WaitForStart() {
  Sent s;
  const std::int64_t deadline = line_.Now() + times_.startMs;
  for (;;) {
    const int b = line_.Next(static_cast<int>(std::max<std::int64_t>(deadline - line_.Now(), 0)));
    if (b == kTimedOut) {
      s.reason = "the receiver did not start";
      return s;
    }
    if (b == kCarrierLost) {
      s.reason = "carrier lost";
      return s;
    }
    if (b == kWantCrc || b == kNak) {
      check_ = b == kWantCrc ? Check::kCrc : Check::kSum;
      s.ok = true;
      return s;
    }
    if (b == kCan && line_.Peek(0, 1000) == kCan) {
      line_.Skip(1);
      s.reason = "cancelled by the other side";
      return s;
    }
  }
}

Sent SealinkSender::Send(suite::ByteView data, FileHeader header) {
  Sent s = WaitForStart();
  if (!s.ok) return s;
  s.ok = false;
  auto fail = [&](Reply::Kind kind, bool cancel) {
    if (cancel) Cancel();
    s.ok = false;
    s.reason = kind == Reply::Kind::kLost     ? "carrier lost"
               : kind == Reply::Kind::kCancel ? "cancelled by the other side"
                                              : "too many errors";
    return s;
  };

  header.size = static_cast<std::uint32_t>(data.size());
  header.overdrive = true;
  const suite::Bytes headerBytes = EncodeHeader(header);
  bool numbered = false;
  bool wide = false;
  int faults = 0;
  int refusals = 0;
  suite::Bytes out;
  for (;;) {
    out.clear();
    AppendBlock(out, 0, headerBytes, check_, false);
    line_.Write(out);
    const Reply r = NextReply(times_.ackMs, false, true);
    if (r.kind == Reply::Kind::kLost || r.kind == Reply::Kind::kCancel) return fail(r.kind, false);
    if (r.kind == Reply::Kind::kAck) {
      numbered = r.number == 0;
      wide = numbered && r.wide;
      break;
    }
    ++s.errors;
    if (r.kind == Reply::Kind::kNak) {
      if (r.number == 1) {  // a SEAlink receiver that wants the data
        numbered = true;
        break;
      }
      if (++refusals >= times_.headerTries) break;  // a receiver that takes no header
      continue;
    }
    if (++faults > times_.retries) return fail(Reply::Kind::kTimedOut, true);
  }

  const std::size_t size = wide ? kLongBlock : kShortBlock;
  const std::int64_t window = wide ? times_.wideWindow : numbered ? times_.window : 1;
  const auto total = static_cast<std::int64_t>((data.size() + size - 1) / size);
  std::int64_t base = 1;  // the first block not acknowledged
  std::int64_t next = 1;  // the next block to send
  faults = 0;
  auto fault = [&] {
    ++s.errors;
    return ++faults <= times_.retries;
  };
  // With a wide window, blocks go out in runs of at least 8 as ACKs free
  // room, not one write for every block.
  const std::int64_t run = window >= 32 ? 8 : 1;
  for (;;) {
    while (base <= total) {
      out.clear();
      while (next <= total && (next - base < window - run + 1 || !out.empty()) && next - base < window) {
        const std::size_t at = static_cast<std::size_t>(next - 1) * size;
        const std::size_t length = std::min(size, data.size() - at);
        AppendBlock(out, static_cast<std::uint8_t>(next & 0xFF), data.subspan(at, length), check_,
                    length > kShortBlock);
        ++next;
        if (out.size() >= kWriteChunk) {
          line_.Write(out);
          out.clear();
        }
      }
      if (!out.empty()) line_.Write(out);
      const bool full = next > total || next - base > window - run;
      const Reply r = NextReply(full ? times_.ackMs : 0, numbered);
      switch (r.kind) {
        case Reply::Kind::kLost:
        case Reply::Kind::kCancel:
          return fail(r.kind, false);
        case Reply::Kind::kTimedOut:
          if (!full) break;
          if (!fault()) return fail(r.kind, true);
          next = base;
          break;
        case Reply::Kind::kAck:
          if (numbered && r.number >= 0) {
            const std::int64_t k = Resolve(r.number, base - 1, next - 1);
            if (k >= base) {
              base = k + 1;
              faults = 0;
            }
          } else if (!numbered && next > base) {
            ++base;
            faults = 0;
          }
          break;
        case Reply::Kind::kNak:
          if (numbered && r.number >= 0) {
            const std::int64_t k = Resolve(r.number, base, next);
            if (k >= base) base = k;  // what is before it came
          }
          if (!fault()) return fail(Reply::Kind::kTimedOut, true);
          next = base;
          break;
      }
    }
    // Every block is acknowledged: the end of the file.
    line_.Write(kEot);
    Reply r = NextReply(times_.ackMs, numbered);
    // A late ACK of an earlier block is no answer to the EOT.
    while (r.kind == Reply::Kind::kAck && r.number >= 0 && r.number != ((total + 1) & 0xFF) &&
           r.number != (total & 0xFF))
      r = NextReply(times_.ackMs, numbered);
    if (r.kind == Reply::Kind::kLost || r.kind == Reply::Kind::kCancel) return fail(r.kind, false);
    if (r.kind == Reply::Kind::kAck) break;
    if (r.kind == Reply::Kind::kNak && numbered && r.number >= 0) {
      const std::int64_t k = Resolve(r.number, 1, total);
      if (k >= 1) base = next = k;  // blocks from k on are missing after all
    }
    if (!fault()) return fail(Reply::Kind::kTimedOut, true);
  }
  s.ok = true;
  s.bytes = static_cast<std::int64_t>(data.size());
  return s;
}

Sent SealinkSender::EndBatch() {
  Sent s = WaitForStart();
  if (!s.ok) return s;
  // Not every receiver acknowledges this EOT: one may go on at once with its
  // own offer (TSYNC), which is the mailer's to read, not ours. A receiver
  // that missed the EOT asks again, and the mailer answers that with EOT.
  line_.Write(kEot);
  return s;
}

}  // namespace ktx
