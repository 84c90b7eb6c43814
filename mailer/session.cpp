#include "mailer/session.h"

#include "mailer/emsi_handshake.h"
#include "mailer/emsi_session.h"
#include "suite/files.h"
#include "suite/logs.h"
#include "suite/serial.h"

namespace mailer {

namespace {
// What the session log says about a session this version cannot run.
void NoHandshake(suite::Runtime& rt, const std::string& what) {
  suite::ShowAndLog(rt, suite::TimeOfDayText(rt) + " " + "  " + what + " Not Available - No Session",
                    suite::kSessionLogFile);
}
}  // namespace

std::string CallerSession(Mailer& mailer, const CallPartner& partner) {
  if (partner.Session == fido::SessionType::Emsi) {
    const std::string start = CallerEmsiStart(mailer);
    if (start == suite::kSuccess) {
      CallerEmsiSession(mailer, partner.SessionPassword);
      return start;
    }
    // The fall-back for a system that does not speak EMSI.
    NoHandshake(mailer.rt, "TSYNCH Handshake");
    return start;
  }
  NoHandshake(mailer.rt, "TSYNCH Handshake");
  return std::string(suite::kNoConnection);
}

std::string AnsweringSession(Mailer& mailer, Job job) {
  if (job == Job::kHost) {
    AnsweringEmsiSession(mailer);
    return std::string(suite::kSuccess);
  }
  NoHandshake(mailer.rt, "TSYNCH Answering Session");
  return std::string(suite::kNoConnection);
}

}  // namespace mailer
