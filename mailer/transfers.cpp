/*
 * Builds the transfer program's command lines and runs them in the order each kind of session
 * needs, with screen titles between the phases. EmsiTransfers and TsynchTransfer choose the
 * phases, and every transfer goes through Run, which gets its command from TransferCommand. The
 * batch list on disk ties the phases together: it is passed by name, so a send phase takes it as
 * it stands at that moment. Input left on the line is drained at certain points between phases.
 */
#include "mailer/transfers.h"

#include "mailer/emsi_packet.h"
#include "mailer/file_requests.h"
#include "mailer/session_mail.h"
#include "mailer/wrap_up.h"
#include "suite/console.h"
#include "suite/serial.h"

namespace mailer {
namespace {

// The system name of the remote's identification: the text between its first
// "[" and the next "]".
std::string RemoteSystemName(std::string_view data) {
  // Without both brackets the name is empty, and the titles show the address alone.
  const std::size_t open = data.find('[');
  if (open == std::string_view::npos) return {};
  const std::size_t close = data.find(']', open + 1);
  if (close == std::string_view::npos) return {};
  return std::string(data.substr(open + 1, close - open - 1));
}

// A runTransfer set in the Mailer takes the place of suite::RunCommand. Neither way hands a result
// back, so the callers go on to their next phase whatever became of the transfer.
void Run(Mailer& m, TransferKind kind, std::string_view file = {}) {
  const suite::Command cmd = TransferCommand(m, kind, file);
  if (m.runTransfer) {
    m.runTransfer(cmd);
  } else {
    (void)suite::RunCommand(m.rt, cmd);
  }
}

void Header(Mailer& m) {
  m.rt.console.SetScrollRegion(1, 25);
  suite::ProgramHeader(m.rt, 0);
}

}  // namespace

suite::Command TransferCommand(const Mailer& m, TransferKind kind, std::string_view file) {
  const std::string channel = std::to_string(m.rt.ChannelNumber);
  const std::string outbound = m.fido.config.OutboundDir;
  const std::string emsi = "KTX " + channel + " /N ";
  const std::string tsynch = "ktx " + channel + " /N ";
  switch (kind) {
    // A receive into a directory ends in a backslash, while "@" marks a list of files instead of a
    // file to send. Only the two single-file kinds use the file argument.
    case TransferKind::kEmsiReceive: return {emsi + "-ZR ", {outbound + "\\"}, {}};
    case TransferKind::kEmsiSend: return {emsi + "-ZS ", {"@" + BatchListName(m.rt, m.fido)}, {}};
    case TransferKind::kTsynchSendFile: return {tsynch + "-XS ", {std::string(file)}, {}};
    case TransferKind::kTsynchSendBatch: return {tsynch + "-7S ", {"@" + BatchListName(m.rt, m.fido)}, {}};
    case TransferKind::kTsynchReceiveFile: return {tsynch + "-XR ", {outbound + "\\" + std::string(file)}, {}};
    case TransferKind::kTsynchReceiveBatch: return {tsynch + "-7R ", {outbound + "\\"}, {}};
  }
  // Reached only by a value outside the enumeration, which gives an empty command.
  return {};
}

void EmsiTransfers(Mailer& m, TransferOrder order, std::string_view remoteData) {
  suite::Runtime& rt = m.rt;
  const std::string who = FirstAddress(RemoteAddressList(remoteData)) + " " + RemoteSystemName(remoteData);
  Header(m);
  if (order == TransferOrder::kReceiveFirst) {
    suite::SectionTitle(rt, "Receiving Mail From " + who);
    suite::DrainInput(rt);
    Run(m, TransferKind::kEmsiReceive);
    suite::ProgramHeader(rt, 0);
    suite::SectionTitle(rt, "Processing File Requests From " + who);
    // This has to stand between the two transfers: the remote's requests can come in with the mail
    // just received, and the answers must be ready before the batch list is sent.
    ProcessFileRequests(m);
    suite::DrainInput(rt);
    suite::ProgramHeader(rt, 0);
    suite::SectionTitle(rt, "Sending Mail To " + who);
    Run(m, TransferKind::kEmsiSend);
    suite::SleepSeconds(rt, 1);
  } else {
    suite::SectionTitle(rt, "Sending Mail To " + who);
    suite::DrainInput(rt);
    Run(m, TransferKind::kEmsiSend);
    suite::DrainInput(rt);
    suite::ProgramHeader(rt, 0);
    suite::SectionTitle(rt, "Receiving Mail From " + who);
    Run(m, TransferKind::kEmsiReceive);
    suite::SleepSeconds(rt, 1);
  }
}

void TsynchTransfer(Mailer& m, TsynchDirection direction, std::string_view file) {
  suite::Runtime& rt = m.rt;
  if (direction == TsynchDirection::kSend) {
    suite::SectionTitle(rt, "Sending Packets");
    // An empty name means the batch list held no file; the requests and the batch phase still
    // follow.
    if (!file.empty()) Run(m, TransferKind::kTsynchSendFile, file);
    suite::SectionTitle(rt, "Processing File Requests");
    ProcessFileRequests(m);
    suite::SectionTitle(rt, "Sending Files");
    // Must come after ProcessFileRequests, which adds its answers to the list sent here.
    Run(m, TransferKind::kTsynchSendBatch);
  } else {
    suite::SectionTitle(rt, "Receiving Packets");
    Run(m, TransferKind::kTsynchReceiveFile, file);
    suite::SleepSeconds(rt, 1);
    suite::DrainInput(rt);
    suite::SectionTitle(rt, "Receiving Files");
    Run(m, TransferKind::kTsynchReceiveBatch);
    suite::SleepSeconds(rt, 2);
  }
  suite::ProgramHeader(rt, 0);
  suite::SectionTitle(rt, "TSYNCH transfer in progress");
}

}  // namespace mailer
