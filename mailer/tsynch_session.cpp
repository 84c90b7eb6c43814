#include "mailer/tsynch_session.h"

#include <string>
#include <vector>

#include "fido/packet.h"
#include "mailer/received_packet.h"
#include "mailer/session_mail.h"
#include "mailer/transfers.h"
#include "mailer/tsynch_handshake.h"
#include "mailer/wrap_up.h"
#include "suite/console.h"
#include "suite/files.h"
#include "suite/logs.h"
#include "suite/serial.h"
#include "suite/text.h"

namespace mailer {
namespace {

void Status(suite::Runtime& rt, std::string_view text) {
  suite::ShowAndLog(rt, suite::TimeOfDayText(rt) + " " + std::string(text), suite::kSessionLogFile);
}

// The first bytes of a file, up to a packet header's worth.
suite::Bytes HeaderBytes(suite::Runtime& rt, std::string_view name) {
  if (name.empty()) return {};
  suite::Result<suite::Bytes> bytes = suite::ReadWholeFile(rt, name);
  if (!bytes.ok()) return {};
  suite::Bytes header = std::move(*bytes);
  if (header.size() > fido::PacketHeader::kSize) header.resize(fido::PacketHeader::kSize);
  return header;
}

}  // namespace

void SendFirstBatchFile(Mailer& m, std::string_view address, TsynchRole role) {
  suite::Runtime& rt = m.rt;
  suite::ProgramHeader(rt, 0);
  suite::SectionTitle(rt, "TSYNCH transfer in progress with " + std::string(address));
  if (role == TsynchRole::kAnswering) PrepareSessionMail(rt, m.fido, address, "TSYNCH");
  const std::string batch = BatchListName(rt, m.fido);
  const suite::Result<std::string> text = suite::ReadWholeText(rt, batch);
  std::vector<std::string> lines = text.ok() ? suite::TextLines(*text) : std::vector<std::string>{};
  std::string first, rest;
  for (const std::string& line : lines) {
    if (line.empty()) continue;
    if (first.empty()) {
      first = line;
    } else {
      rest += line + "\r\n";
    }
  }
  // The rest goes as the batch; the first file leaves the list whole or not at all.
  if (const suite::Status s = suite::ReplaceFile(rt, batch, rest); !s.ok()) {
    Status(rt, "*** Cannot rewrite " + batch + ": " + s.message());
    rt.workLeft = true;
  }
  TsynchTransfer(m, TsynchDirection::kSend, first);
}

std::string ReceivePacket(Mailer& m) {
  // A packet left by a run that broke off goes to the tosser first.
  (void)TakeUpReceivedPacket(m);
  TsynchTransfer(m, TsynchDirection::kReceive, ReceivedPacketWorkName(m));
  return TakeUpReceivedPacket(m);
}

void CallerTsynchSession(Mailer& m, std::string_view address) {
  suite::Runtime& rt = m.rt;
  ShowRemoteAndCount(m, address, "", "");
  SendFirstBatchFile(m, address, TsynchRole::kCalling);
  (void)WaitForPickUp(rt);  // whatever came, the other side's mail is taken next
  (void)ReceivePacket(m);
  SendEot(rt);
  suite::HangUp(rt);
  WrapUp(m);
}

void AnsweringTsynchSession(Mailer& m) {
  suite::Runtime& rt = m.rt;
  suite::OpenModemPort(rt);
  suite::WatchCarrier(rt, true);
  suite::OpenFile(rt, rt.paths.Main() + "\\kelsi" + std::to_string(rt.ChannelNumber) + ".log", "OUTPUT", "WRITE",
                  suite::kSessionLogFile, 0);
  AnswerTsynchCaller(m);
  rt.console.SetScrollRegion(1, 25);
  suite::CloseFile(rt, suite::kSessionLogFile);
}

void AnswerTsynchCaller(Mailer& m) {
  suite::Runtime& rt = m.rt;
  suite::SectionTitle(rt, "TSYNCH transfer in progress");
  const std::string packet = ReceivePacket(m);
  const std::string address = CallerAddress(HeaderBytes(rt, packet), m.fido.tables);
  if (address == "0:0/0") {
    suite::HangUp(rt);
  } else {
    ShowRemoteAndCount(m, address, "", "Answering ");
    (void)TsynchHandshake(rt, TsynchMode::kReceive);  // a failure shows in the transfers
    SendFirstBatchFile(m, address, TsynchRole::kAnswering);
    SendEot(rt);
    (void)AskForRequests(rt);  // the caller ends the call; a hang-up here only follows it
    suite::HangUp(rt);
    WrapUp(m);
  }
}

}  // namespace mailer
