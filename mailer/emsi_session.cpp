/*
 * Runs both sides of an EMSI session. The data string received from the remote yields its address
 * list, which the display and the mail preparation use, while the data itself goes on to the
 * transfers. The caller sends its handshake data first and then receives, the answering side does
 * the reverse, and the transfer order is mirrored too. Mail is prepared only after both halves of
 * the handshake succeeded, and the wrap-up runs after the line is hung up.
 */
#include "mailer/emsi_session.h"

#include <string>

#include "mailer/emsi_handshake.h"
#include "mailer/session_mail.h"
#include "mailer/transfers.h"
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

// After the transfers: the screen back to whole, the header and the title.
void Closing(Mailer& m, std::string_view title) {
  m.rt.console.SetScrollRegion(1, 25);
  suite::ProgramHeader(m.rt, 0);
  suite::SectionTitle(m.rt, title);
}

}  // namespace

void CallerEmsiSession(Mailer& m, std::string_view password) {
  suite::Runtime& rt = m.rt;
  Status(rt, "      EMSI request received");
  suite::SleepSeconds(rt, 1);
  SendEmsiSequence(rt, kEmsiInq);
  Status(rt, "      EMSI acknowledgement sent");
  suite::SleepSeconds(rt, 1);
  std::string data;
  bool ok = SendEmsiData(m, data, password, EmsiRole::kCaller) == suite::kSuccess;
  if (ok) {
    suite::SleepSeconds(rt, 1);
    // Tried only when our own data went out; a failure of either half leads to the hang-up below,
    // before any mail is prepared.
    ok = ReceiveEmsiData(m, data) == suite::kSuccess;
  }
  if (!ok) {
    suite::HangUp(rt);
    return;
  }
  const std::string list = RemoteAddressList(data);
  ShowRemoteAndCount(m, list, data, "");
  PrepareSessionMail(rt, m.fido, list, "EMSI");
  EmsiTransfers(m, TransferOrder::kSendFirst, data);
  Closing(m, "Calling " + FirstAddress(list) + " in " + rt.Selected().NetName);
  suite::HangUp(rt);
  WrapUp(m);
}

void AnsweringEmsiSession(Mailer& m) {
  suite::Runtime& rt = m.rt;
  suite::OpenModemPort(rt);
  suite::WatchCarrier(rt, true);
  suite::OpenFile(rt, rt.paths.Main() + "\\kelsi" + std::to_string(rt.ChannelNumber) + ".log", "OUTPUT", "WRITE",
                  suite::kSessionLogFile, 0);
  suite::SectionTitle(rt, "EMSI session in progress");
  std::string data;
  if (ReceiveEmsiData(m, data) == suite::kSuccess) {
    const std::string list = RemoteAddressList(data);
    ShowRemoteAndCount(m, list, data, "Answering ");
    // The password depends on who is calling, so it can be looked up only now, under the first
    // address of the remote's list.
    const std::string password = ListedSessionPassword(m.fido.tables, FirstAddress(list));
    // Keeps the remote's data for the transfers, because data itself is handed to SendEmsiData
    // before they start.
    const std::string copy = data;
    suite::SleepSeconds(rt, 1);
    if (SendEmsiData(m, data, password, EmsiRole::kAnswerer) == suite::kSuccess) {
      PrepareSessionMail(rt, m.fido, list, "EMSI");
      EmsiTransfers(m, TransferOrder::kReceiveFirst, copy);
      Closing(m, "EMSI session in progress");
      suite::HangUp(rt);
      WrapUp(m);
    } else {
      suite::HangUp(rt);
    }
  } else {
    suite::HangUp(rt);
  }
  // Reached after a failed handshake as well, where Closing did not run and the scroll region was
  // not yet reset.
  rt.console.SetScrollRegion(1, 25);
  suite::CloseFile(rt, suite::kSessionLogFile);
}

}  // namespace mailer
