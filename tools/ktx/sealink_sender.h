// The sending side of XModem as FidoNet mailers speak it: a file with its
// header block (block 0), and the end of a batch, on a byte channel and a
// clock.
//
// The sender waits for the receiver's "C" (CRC-16) or NAK (8-bit sum), sends
// the header as a SEAlink block 0 and reads how it is acknowledged:
//   "ACK 0 ~0 K"  a receiver that takes a stream: 1024-byte blocks, a window
//                 of 96 blocks on the way;
//   "ACK 0 ~0"    a SEAlink receiver: 128-byte blocks, a window of 6;
//   ACK           a plain XModem receiver: one block, then its ACK.
// A receiver that keeps refusing the header (NAK, "C") gets the file without
// one. With a window, "ACK n ~n" acknowledges block n and all before it and
// "NAK n ~n" asks for everything again from block n on; nothing heard for
// 10 s sends again from the first unacknowledged block. EOT ends the file
// once every block is acknowledged, and, in place of the next file's
// header, the batch: that EOT is sent once and its answer is left unread.
//
// Ten faults at one block (NAK, time-out) break the transfer off with CANs;
// CAN CAN from the receiver and the carrier's loss end it too.
#pragma once

#include <cstdint>
#include <string>

#include "tools/ktx/line_reader.h"
#include "tools/ktx/telink_header.h"
#include "tools/ktx/xmodem_block.h"

namespace ktx {

struct SendTimes {
  int startMs = 60000;  // for the receiver's first "C" or NAK
  int ackMs = 10000;    // for an answer to what was sent
  int retries = 10;     // faults at one block
  int headerTries = 4;  // refusals of the header before the file goes without
  int window = 6;       // blocks on the way to a SEAlink receiver
  int wideWindow = 96;  // and to one that takes a stream
};

struct Sent {
  bool ok = false;
  std::int64_t bytes = 0;
  int errors = 0;
  std::string reason;  // !ok: why
};

class SealinkSender {
 public:
  SealinkSender(LineReader& line, SendTimes times = {}) : line_(line), times_(times) {}
  // Sends the file's data with its header (its size is taken from data).
  Sent Send(suite::ByteView data, FileHeader header);
  // Ends a batch: EOT where the next header would go, once the receiver asks
  // for the next file; what the receiver sends after it stays on the line.
  Sent EndBatch();

 private:
  struct Reply {
    enum class Kind : std::uint8_t { kAck, kNak, kCancel, kTimedOut, kLost };
    Kind kind;
    int number = -1;  // "ACK n ~n", "NAK n ~n": n
    bool wide = false;
  };
  // The next answer of the receiver within ms; numbered: read "ACK n ~n".
  Reply NextReply(int ms, bool numbered, bool header = false);
  // Waits for the receiver's "C" or NAK.
  Sent WaitForStart();
  void Cancel();

  LineReader& line_;
  SendTimes times_;
  Check check_ = Check::kCrc;
};

}  // namespace ktx
