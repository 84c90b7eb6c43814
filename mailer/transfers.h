// The session's transfers: the transfer program started on the channel's
// line to receive into the outbound directory and to send the batch list,
// in the order of the session's side, with the remote's file requests
// answered before our send phase.
//
// The transfer program's command lines (channel 3, outbound C:\ORIN\NETMAIL):
//   KTX 3 /N -ZR C:\ORIN\NETMAIL\             EMSI: receive
//   KTX 3 /N -ZS @C:\ORIN\NETMAIL\batch3.lst  EMSI: send the batch list
//   ktx 3 /N -XS <file>                       TSYNCH: send one file
//   ktx 3 /N -7S @C:\ORIN\NETMAIL\batch3.lst  TSYNCH: send a batch
//   ktx 3 /N -XR C:\ORIN\NETMAIL\<file>       TSYNCH: receive one file
//   ktx 3 /N -7R C:\ORIN\NETMAIL\             TSYNCH: receive a batch
#pragma once

#include <string>
#include <string_view>

#include "mailer/mailer.h"
#include "suite/runner.h"

namespace mailer {

enum class TransferOrder {
  kReceiveFirst,  // the answering side
  kSendFirst,     // the calling side, which answers no file requests
};

enum class TransferKind { kEmsiReceive, kEmsiSend, kTsynchSendFile, kTsynchSendBatch, kTsynchReceiveFile, kTsynchReceiveBatch };

// The command for a transfer; file: the file to send or the name to receive
// (the single-file forms only).
suite::Command TransferCommand(const Mailer& m, TransferKind kind, std::string_view file = {});

void EmsiTransfers(Mailer& m, TransferOrder order, std::string_view remoteData);

enum class TsynchDirection { kSend, kReceive };

// A TSYNCH session's half. Sending: the file alone (the first file of the
// batch list, a packet of ours), then the remote's file requests answered
// into the batch list, then the batch list. Receiving: the one file into the
// outbound directory under the name given, then a batch into it.
void TsynchTransfer(Mailer& m, TsynchDirection direction, std::string_view file);

}  // namespace mailer
