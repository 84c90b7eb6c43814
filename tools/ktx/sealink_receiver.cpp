/*
 * Receives one file from an XModem or SEAlink sender into a FileSink, or finds the end of the
 * batch. Receive sends start characters until a first block comes, lets the block reader turn
 * bytes into events, and answers with ACK, NAK or CANs. The first block sets the way of answering:
 * plain, numbered, or one ACK for blocks that came together. From then on expect, faults and
 * nakOut follow the block wanted, and data goes to the sink in order, each block once, after the
 * sink's Begin.
 */
#include "tools/ktx/sealink_receiver.h"

#include <algorithm>

namespace ktx {

namespace {

constexpr int kCrcStarts = 6;  // "C"s before the receiver asks with NAK
constexpr std::uint8_t kWideMark = 'K';

}  // namespace

void SealinkReceiver::Cancel() {
  const std::uint8_t cans[] = {kCan, kCan, kCan, kCan, kCan, kCan, kCan, kCan};
  line_.Write(suite::ByteView(reinterpret_cast<const std::byte*>(cans), sizeof cans));
}

Received SealinkReceiver::Receive(FileSink& sink, bool inBatch) {
  Received r;
  bool started = false;    // the first block (header or data) came
  bool headerSeen = false;
  bool numbered = false;   // answer "ACK n ~n"
  bool together = false;   // one ACK for what arrived together
  std::int64_t announced = -1;
  std::uint8_t expect = 1;  // the data block wanted next
  int faults = 0;           // at the block wanted
  bool nakOut = false;      // a NAK for the block wanted is on its way
  int pendingAck = -1;      // together: the block to acknowledge
  int startTries = 0;

  auto fail = [&](std::string why, bool cancel) {
    if (cancel) Cancel();
    r.status = Received::Status::kFailed;
    r.reason = std::move(why);
    return r;
  };
  auto sendStart = [&] {
    // sumOnly_ outlives the call: once a sender had to be asked with NAK, the next file starts
    // that way too.
    if (startTries >= kCrcStarts) sumOnly_ = true;
    reader_.SetCheck(sumOnly_ ? Check::kSum : Check::kCrc);
    line_.Write(sumOnly_ ? kNak : kWantCrc);
    ++startTries;
  };
  auto ack = [&](std::uint8_t n) {
    if (!numbered) {
      line_.Write(kAck);
    } else if (together) {
      // A later block overwrites an earlier one: when 5, 6 and 7 came together, only 7 is
      // acknowledged, as ACK 07 F8.
      pendingAck = n;
    } else {
      const std::uint8_t a[] = {kAck, n, static_cast<std::uint8_t>(~n)};
      line_.Write(suite::ByteView(reinterpret_cast<const std::byte*>(a), 3));
    }
  };
  auto flushAck = [&] {
    if (pendingAck < 0) return;
    const auto n = static_cast<std::uint8_t>(pendingAck);
    const std::uint8_t a[] = {kAck, n, static_cast<std::uint8_t>(~n)};
    line_.Write(suite::ByteView(reinterpret_cast<const std::byte*>(a), 3));
    pendingAck = -1;
  };
  auto nak = [&] {
    // The ACK held back goes first, so the sender learns what arrived before the block it must
    // repeat.
    flushAck();
    if (!started) {
      sendStart();
    } else if (numbered) {
      const std::uint8_t a[] = {kNak, expect, static_cast<std::uint8_t>(~expect)};
      line_.Write(suite::ByteView(reinterpret_cast<const std::byte*>(a), 3));
    } else {
      line_.Write(kNak);
    }
    nakOut = true;
  };
  auto ackHeader = [&] {
    if (numbered) {
      const std::uint8_t a[] = {kAck, 0, 0xFF, kWideMark};
      line_.Write(suite::ByteView(reinterpret_cast<const std::byte*>(a), together ? 4 : 3));
    } else {
      line_.Write(kAck);
    }
  };
  // A fault at the block wanted; false when there were too many.
  auto fault = [&] {
    // errors counts over the whole file, faults only since the last block stored; with 10 retries
    // the 11th fault ends the transfer.
    ++r.errors;
    return ++faults <= times_.retries;
  };

  sendStart();
  for (;;) {
    // The held ACK goes out before a wait, or this loop and a sender waiting for that ACK would
    // wait for each other.
    if (pendingAck >= 0 && !line_.Ready()) flushAck();
    const int wait = reader_.InBlock() ? times_.byteMs : (started ? times_.blockMs : times_.startMs);
    const int b = line_.Next(wait);
    if (b == kCarrierLost) return fail("carrier lost", false);
    if (b == kTimedOut) {
      if (!started && !reader_.InBlock()) {
        if (startTries >= times_.startTries) return fail("no sender", true);
        sendStart();
        continue;
      }
      reader_.Drop();
      if (!fault()) return fail("too many errors", true);
      nak();
      continue;
    }
    // Inside a block the same value can be data, hence the check on InBlock.
    if (b == kEnq && inBatch && !started && !reader_.InBlock()) {
      line_.Write(kEtb);
      r.status = Received::Status::kBatchEnd;
      return r;
    }
    switch (reader_.Take(static_cast<std::uint8_t>(b))) {
      case BlockReader::Event::kNone:
        continue;
      case BlockReader::Event::kCancel:
        return fail("cancelled by the other side", false);
      case BlockReader::Event::kEot:
        flushAck();
        if (!started && inBatch) {
          // A sender that goes straight on to ask for file requests reads
          // what comes next as the answer to its ENQ: it gets ETB alone.
          if (line_.Peek(0, times_.byteMs) == kEnq) {
            line_.Skip(1);
            line_.Write(kEtb);
          } else {
            line_.Write(kAck);
          }
          r.status = Received::Status::kBatchEnd;
          return r;
        }
        // An EOT before any block is an empty file: the sink still gets its Begin.
        if (!started && !sink.Begin(nullptr)) return fail("refused", true);
        if (numbered) {
          // The EOT is answered as the block after the last: after block 3 it gets ACK 04 FB.
          const std::uint8_t a[] = {kAck, expect, static_cast<std::uint8_t>(~expect)};
          line_.Write(suite::ByteView(reinterpret_cast<const std::byte*>(a), 3));
        } else {
          line_.Write(kAck);
        }
        // The EOT is acknowledged already, so a short file fails without CANs.
        if (announced >= 0 && r.bytes < announced) return fail("ended before its announced size", false);
        r.status = Received::Status::kFile;
        return r;
      case BlockReader::Event::kBadBlock:
        // Behind a NAK the blocks that were already on their way are dropped uncounted.
        if (started && nakOut && reader_.number() != expect) continue;
        if (!fault()) return fail("too many errors", true);
        nak();
        continue;
      case BlockReader::Event::kBlock:
        break;
    }
    const std::uint8_t n = reader_.number();
    const suite::ByteView data = reader_.data();
    if (!started) {
      if (n == 0 && data.size() == kShortBlock) {
        FileHeader h = DecodeHeader(data);
        if (inBatch && h.name.empty()) {
          line_.Write(kAck);
          if (reader_.start() == kSoh) {
            // With the ACK before it this makes the numbered answer to block 0.
            const std::uint8_t rest[] = {0, 0xFF};
            line_.Write(suite::ByteView(reinterpret_cast<const std::byte*>(rest), 2));
          }
          r.status = Received::Status::kBatchEnd;
          return r;
        }
        started = headerSeen = true;
        numbered = reader_.start() == kSoh;
        together = numbered && h.overdrive;
        announced = h.size;
        r.header = h;
        // Asked before the header is acknowledged, so a refusal goes out as CANs in place of the
        // ACK.
        if (!sink.Begin(&*r.header)) return fail("refused", true);
        ackHeader();
        continue;
      }
      // Without a header only block 1 can open a file, and only outside a batch.
      if (n != 1 || inBatch) {
        nak();
        continue;
      }
      started = true;
      if (!sink.Begin(nullptr)) return fail("refused", true);
    }
    // Numbers wrap at 256, so old and new are told apart by distance: wanting 5, block 4 gives 0
    // and was had already, while block 6 gives 254 and is ahead. Wanting 0, block 255 gives 0
    // again.
    if (n == expect) {
      std::size_t take = data.size();
      if (announced >= 0) {
        const std::int64_t left = announced - r.bytes;
        if (left <= 0) return fail("longer than its announced size", true);
        // Cuts the filling off the last block: with 1000 announced and 896 stored, 104 of 128
        // bytes are taken.
        take = static_cast<std::size_t>(std::min<std::int64_t>(left, static_cast<std::int64_t>(take)));
      }
      if (!sink.Write(data.first(take))) return fail("not stored", true);
      r.bytes += static_cast<std::int64_t>(take);
      ++expect;
      faults = 0;
      nakOut = false;
      ack(n);
    } else if (static_cast<std::uint8_t>(expect - 1 - n) < 128) {
      // Had already: the sender missed an ACK. The latest block is acknowledged again.
      if (headerSeen && expect == 1)
        ackHeader();
      else
        ack(static_cast<std::uint8_t>(expect - 1));
    } else if (!nakOut) {
      // Only the first block ahead asks again; others already on their way are dropped without a
      // fault, as one NAK is enough to bring the wanted block back. If that NAK is lost, the
      // time-out above asks anew.
      if (!fault()) return fail("too many errors", true);
      nak();
    }
  }
}

}  // namespace ktx
