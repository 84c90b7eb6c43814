/*
 * Runs the EMSI exchange as timed loops over received lines, where a result word stays undecided
 * until an answer, a lost carrier or a time limit settles it. The remote's packet may arrive as
 * the answer to ours, so SendEmsiData leaves it in a string that ReceiveEmsiData accepts in place
 * of waiting. ReceiveEmsiData also selects the remote's network in the runtime, which changes the
 * addresses and identification that a later SendEmsiData puts into our packet.
 */
#include "mailer/emsi_handshake.h"

#include "fido/tables.h"
#include "mailer/emsi_data.h"
#include "suite/logs.h"
#include "suite/serial.h"
#include "suite/text.h"

namespace mailer {
namespace {

void Status(suite::Runtime& rt, std::string_view text) {
  suite::ShowAndLog(rt, suite::TimeOfDayText(rt) + " " + std::string(text), suite::kSessionLogFile);
}

std::int32_t SecondsSince(suite::Runtime& rt, std::int32_t start) {
  return suite::Elapsed(suite::TimeOfDay(rt), start);
}

bool CarrierGone(suite::Runtime& rt) {
  suite::CheckCarrier(rt);
  return rt.line.CarrierPresent == 0;
}

// InStrNoCase counts positions from 1, so a key at the very start of the line gives 1 and 0 is
// left for no match.
bool Contains(std::string_view line, std::string_view key) { return suite::InStrNoCase(line, key) > 0; }

}  // namespace

void SendEmsiSequence(suite::Runtime& rt, std::string_view name) { suite::SendLine(rt, EmsiSequence(name)); }

std::string ListedSessionPassword(const fido::Tables& tables, std::string_view address) {
  const fido::DialEntry* entry = fido::FindDialEntry(tables, address);
  return entry == nullptr ? std::string() : suite::RTrim(entry->SessionPassword);
}

std::string ReceiveEmsiData(Mailer& m, std::string& remoteData) {
  suite::Runtime& rt = m.rt;
  Status(rt, "    Waiting for EMSI handshake");
  std::string result(suite::kUndecided);
  if (!remoteData.empty()) {
    result = suite::kSuccess;
  } else {
    const std::int32_t start = suite::TimeOfDay(rt);
    bool skipNak = false;
    for (int pass = 1; result == suite::kUndecided; ++pass) {
      if (pass == 1) {
        SendEmsiSequence(rt, kEmsiReq);
      } else if (!skipNak) {
        SendEmsiSequence(rt, kEmsiNak);
      }
      suite::SleepSeconds(rt, 1);
      std::string line;
      suite::ReceiveLine(rt, line, "5", "Yes");
      skipNak = false;
      if (Contains(line, "**EMSI_DAT")) {
        if (auto kept = KeptEmsiData(line)) {
          remoteData = std::move(*kept);
          result = suite::kSuccess;
        }
      } else if (suite::Trim(line).empty() || line.starts_with("**EMSI_ACK")) {
        // A blank line or an acknowledgement of our own packet is no failed transfer, so the next
        // pass just listens again. Silence, which arrives as a time-out text, and an EMSI_DAT with
        // unusable data are answered with a NAK.
        skipNak = true;
      }
      // These checks follow the reading of the line and override it: a packet that completes after
      // 61 seconds still gives a time-out.
      if (CarrierGone(rt)) result = suite::kCarrierLost;
      if (SecondsSince(rt, start) > 60) result = suite::kTimeOut;
    }
  }
  if (result == suite::kSuccess) {
    // The list has blanks in place of "@", so "1:2/3@fidonet" yields "1:2/3", the form used for
    // both the zone and the dialling list.
    const std::string first = FirstAddress(RemoteAddressList(remoteData));
    const fido::FidoAddress remote = fido::FidoAddress::Parse(first);
    // The network is switched before the password is compared, so it stays switched when the
    // password is wrong. The title below needs the new selection.
    rt.NetworkNumber = fido::NetworkForZone(rt, m.fido.tables, remote.zone);
    rt.ProgramTitle = "ORIN / " + suite::RTrim(rt.Selected().NetName) + " Gateway";
    const std::string listed = ListedSessionPassword(m.fido.tables, first);
    // A system not listed and one listed without a password both give an empty text here, which
    // matches only an empty password from the remote.
    if (suite::Upper(RemotePassword(remoteData)) != suite::Upper(listed)) result = suite::kInvalidPassword;
  }
  if (result == suite::kSuccess) {
    Status(rt, "      EMSI handshake received");
    suite::SleepSeconds(rt, 1);
    SendEmsiSequence(rt, kEmsiAck);
    suite::SleepSeconds(rt, 1);
    SendEmsiSequence(rt, kEmsiAck);
    suite::SleepSeconds(rt, 1);
    Status(rt, "      EMSI handshake acknowledged");
  } else {
    Status(rt, "      EMSI handshake failed due to " + result);
  }
  return result;
}

std::string SendEmsiData(Mailer& m, std::string& data, std::string_view password, EmsiRole role) {
  suite::Runtime& rt = m.rt;
  const std::string packet = OwnEmsiData(rt, m.fido.tables, password, role);
  const std::int32_t start = suite::TimeOfDay(rt);
  std::string result(suite::kUndecided);
  while (result == suite::kUndecided) {
    Status(rt, "    Sending EMSI handshake");
    suite::SendLine(rt, packet);
    suite::SleepSeconds(rt, 1);
    // The ten seconds count from after the pause, so a repeat comes about eleven seconds after the
    // packet went out. Unrelated lines do not restart the count.
    const std::int32_t sent = suite::TimeOfDay(rt);
    while (result == suite::kUndecided) {
      std::string line;
      suite::ReceiveLine(rt, line, "10", "Yes");
      const int dat = suite::InStrNoCase(line, "**EMSI_DAT");
      if (dat > 0 || Contains(line, "**EMSI_ACK")) {
        // The data starts after the 10 characters of "**EMSI_DAT" and 4 length digits: a match at
        // position 1 gives index 14. A plain acknowledgement sets the index to the line's end,
        // which empties data.
        const std::size_t from = dat > 0 ? static_cast<std::size_t>(dat - 1) + 14 : line.size();
        data = from < line.size() ? line.substr(from) : std::string();
        result = suite::kSuccess;
      } else if (line == suite::kOperatorCancelled || line == suite::kCarrierLost) {
        result = line;
      } else if (line.starts_with("**EMSI_NAK") || line.starts_with("**EMSI_REQ")) {
        result = suite::kResend;
      }
      // Ten seconds without an answer: send again. An answer that came is
      // kept even when it came late.
      if (result != suite::kSuccess && SecondsSince(rt, sent) >= 10) result = suite::kTimeOut;
    }
    // Silence and a request to resend only end the inner wait; going back to undecided makes the
    // outer loop send the same packet again, until the 60 seconds below are over.
    if (result == suite::kTimeOut || result == suite::kResend) result = suite::kUndecided;
    if (CarrierGone(rt)) result = suite::kCarrierLost;
    if (SecondsSince(rt, start) > 60) result = suite::kTimeOut;
  }
  if (result == suite::kSuccess) {
    Status(rt, "      EMSI handshake acknowledged");
    suite::SleepSeconds(rt, 1);
  } else {
    Status(rt, "      EMSI handshake failed due to " + result);
  }
  return result;
}

std::string CallerEmsiStart(Mailer& m) {
  suite::Runtime& rt = m.rt;
  Status(rt, "    Waiting for line to settle down");
  const std::int32_t settle = suite::TimeOfDay(rt);
  // Carrier may show up late after the connect, so its absence counts as a loss only after ten
  // seconds.
  while (CarrierGone(rt)) {
    if (SecondsSince(rt, settle) >= 10) return std::string(suite::kCarrierLost);
    suite::SleepSeconds(rt, 1);
  }
  Status(rt, "      Carrier Detected");
  const std::int32_t start = suite::TimeOfDay(rt);
  Status(rt, "    Waiting for EMSI request");
  suite::SendLine(rt, "");
  std::string result(suite::kUndecided);
  while (result == suite::kUndecided) {
    std::string line;
    suite::ReceiveLine(rt, line, "5", "Yes");
    // ReceiveLine reports silence as a text in the line itself. Other text, such as a greeting,
    // triggers no inquiry and is only searched for the request.
    if (line == suite::kTimeOut) {
      Status(rt, "      Sending EMSI inquiry");
      SendEmsiSequence(rt, kEmsiInq);
      SendEmsiSequence(rt, kEmsiInq);
    }
    if (Contains(line, "**EMSI_REQ")) result = suite::kSuccess;
    if (CarrierGone(rt)) result = suite::kCarrierLost;
    if (SecondsSince(rt, start) > 30) result = suite::kTimeOut;
  }
  return result;
}

}  // namespace mailer
