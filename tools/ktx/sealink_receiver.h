// The receiving side of XModem as FidoNet mailers speak it: a file, or each
// file of a Telink/SEAlink batch, on a byte channel and a clock.
//
// The receiver asks with "C" (blocks with CRC-16; after six unanswered tries
// with NAK, for an 8-bit sum), takes a header block (block 0) when one comes,
// then blocks 1, 2, ... up to the EOT. A sender that sent its header as a
// SEAlink block 0 is answered "ACK n ~n" and "NAK n ~n", so that it can keep
// a window of blocks on the way; other senders get a bare ACK or NAK. A
// header that offers streaming is answered "ACK 0 ~0 K" (a wider window and
// 1024-byte blocks are welcome), and the data blocks are then acknowledged
// once for what arrived together. Before a file, EOT or a header with an
// empty name ends the batch, and so does ENQ: a sender with nothing more to
// send that goes on to ask for file requests (answered ETB, none). The EOT
// that ends a batch is acknowledged after a second's look ahead, and not at
// all when an ENQ follows it at once (that sender reads the ACK as the start
// of a request).
//
// Faults: a block with a wrong check, a block out of order (the first one
// is answered with a NAK for the block wanted, those behind it on the way
// are dropped), a repeated block (its ACK got lost: acknowledged again),
// noise between blocks, a block that stops half-way (1 s), no block at all
// (10 s, NAK again). Ten faults at one block, a sender that sends more
// than its header announced, or a sink that cannot take the data break the
// transfer off with CANs; CAN CAN from the sender and the carrier's loss
// end it too. A file whose end did not come is not received.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "tools/ktx/line_reader.h"
#include "tools/ktx/telink_header.h"
#include "tools/ktx/xmodem_block.h"

namespace ktx {

// Where a file's data goes.
class FileSink {
 public:
  virtual ~FileSink() = default;
  // A file begins; its header when one came. False: refused (the transfer
  // is broken off).
  virtual bool Begin(const FileHeader* header) = 0;
  // The next bytes of the file; false when they cannot be kept.
  virtual bool Write(suite::ByteView bytes) = 0;
};

struct ReceiveTimes {
  int startMs = 3000;       // between the starting "C"s (a mailer takes one "C" alone for line noise)
  int startTries = 15;      // "C" six times, then NAK
  int blockMs = 10000;      // no block: NAK again
  int byteMs = 1000;        // a block that stops half-way
  int retries = 10;         // faults at one block
};

struct Received {
  enum class Status : std::uint8_t { kFile, kBatchEnd, kFailed };
  Status status = Status::kFailed;
  std::optional<FileHeader> header;
  std::int64_t bytes = 0;    // what went to the sink
  int errors = 0;
  std::string reason;        // kFailed: why
};

class SealinkReceiver {
 public:
  SealinkReceiver(LineReader& line, ReceiveTimes times = {}) : line_(line), times_(times) {}
  // One file. inBatch: a header is expected and EOT or an empty header
  // ends the batch; otherwise the first block may be block 0 or block 1.
  Received Receive(FileSink& sink, bool inBatch);

 private:
  void Cancel();
  LineReader& line_;
  ReceiveTimes times_;
  BlockReader reader_;
  bool sumOnly_ = false;  // the sender did not answer "C": ask with NAK from now on
};

}  // namespace ktx
