// A call to one address, and its dial.
#include <string>

#include "fido/address.h"
#include "fido/phone_lookup.h"
#include "fido/tables.h"
#include "mailer/binkp_call.h"
#include "mailer/calls.h"
#include "mailer/session.h"
#include "mailer/session_mail.h"
#include "suite/board_paths.h"
#include "suite/console.h"
#include "suite/files.h"
#include "suite/logs.h"
#include "suite/program.h"
#include "suite/serial.h"
#include "suite/text.h"

namespace mailer {

namespace {
// Stands for a call without a number. It is set here for a point absent from the dialling list and
// compared with what the nodelist lookup returns, so both cases end in the same fatal line.
constexpr std::string_view kMissing = "Missing";

// Writes to the session log's channel, so CallAddress opens that file before it looks for a
// number.
void FatalLine(suite::Runtime& rt, const std::string& text) {
  suite::ShowAndLog(rt, suite::TimeOfDayText(rt) + " " + "*** Fatal Error - " + text + " ***", suite::kSessionLogFile);
}
}  // namespace

std::string SessionLogName(const suite::Runtime& rt) {
  return suite::MainFile(rt, "kelsi" + suite::IntStr(rt.ChannelNumber) + ".log");
}

std::string NetNameFor(Mailer& mailer, std::string_view address) {
  // Only the zone counts: 2:250/7 and 2:5020/1 give the same name.
  const std::int16_t network =
      fido::NetworkForZone(mailer.rt, mailer.fido.tables, fido::AddressPart(address, "ZONE"));
  return mailer.rt.Network(network).NetName;
}

void CallAddress(Mailer& mailer, const std::string& address) {
  suite::Runtime& rt = mailer.rt;
  suite::OpenFile(rt, SessionLogName(rt), "OUTPUT", "WRITE", suite::kSessionLogFile, 0);
  suite::SectionTitle(rt, "Calling " + address + " in " + NetNameFor(mailer, address));

  // The partner starts as an EMSI system without a password, and only a dialling list entry
  // changes that. A number from the nodelist lookup is therefore dialled by modem.
  CallPartner partner{address, fido::SessionType::Emsi, ""};
  std::string number;
  if (const fido::DialEntry* entry = fido::FindDialEntry(mailer.fido.tables, address)) {
    number = suite::RTrim(entry->Phone);
    partner.Session = entry->Session;
    partner.SessionPassword = suite::RTrim(entry->SessionPassword);
  } else if (fido::AddressPart(address, "POINT") != 0) {
    // A point without its own entry is not looked up: 2:250/7.3 stops here, while 2:250/7 goes on
    // to the nodelist.
    number = kMissing;
  } else {
    number = fido::NodelistLookup(rt, mailer.fido.tables, address);
  }

  // These words are tested before the session type and before the dial translation, so neither is
  // dialled or handed to CallBinkp.
  if (number == kMissing) {
    FatalLine(rt, address + " is not in dialing list or NETLIST");
  } else if (suite::Upper(number) == "-UNPUBLISHED-") {
    FatalLine(rt, address + " has an unpublished phone number");
  } else if (partner.Session == fido::SessionType::Binkp) {
    CallBinkp(mailer, partner, number);
  } else {
    number = fido::DialTranslation(rt, number);
    PrepareSessionMail(rt, mailer.fido, address, "TSYNCH");
    std::string result;
    Dial(mailer, result, address, number);
    if (result == suite::kSuccess) {
      // From now on a hang-up of the other side ends the carrier.
      suite::WatchCarrier(rt, true);
      const std::int32_t start = suite::TimeOfDay(rt);
      (void)CallerSession(mailer, partner);
      suite::NetworkLog(rt, "Connect Time " + std::to_string(suite::Elapsed(suite::TimeOfDay(rt), start)) +
                                " seconds");
    }
  }

  // Every branch ends here, the fatal lines and the binkp call included. The log is closed last,
  // so it is still open during the hang-up.
  rt.console.FullScreenView();
  suite::HangUp(rt);
  rt.files.Close(suite::kSessionLogFile);
}

void Dial(Mailer& mailer, std::string& result, const std::string& address, const std::string& number) {
  suite::Runtime& rt = mailer.rt;
  suite::NetworkLog2(rt, "Dialing Fido " + address + " " + number);
  // The modem is initialised once per call; the repeated attempts in DialLoop do not do it again.
  suite::InitModem(rt);
  const std::string label = suite::RTrim(address + " in " + NetNameFor(mailer, address));
  DialLoop(mailer, result, number, label);
}

}  // namespace mailer
