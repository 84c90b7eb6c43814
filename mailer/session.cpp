#include "mailer/session.h"

#include "suite/files.h"
#include "suite/logs.h"
#include "suite/serial.h"

namespace mailer {

namespace {
// What the session log says about a session that cannot run yet.
void NoHandshake(suite::Runtime& rt, const std::string& what) {
  suite::ShowAndLog(rt, suite::TimeOfDayText(rt) + " " + "  " + what + " Not Available - No Session",
                    suite::kSessionLogFile);
}
}  // namespace

std::string CallerSession(Mailer& mailer, const CallPartner& partner) {
  NoHandshake(mailer.rt, partner.SessionType == 'E' ? "EMSI Handshake" : "TSYNCH Handshake");
  return std::string(suite::kNoConnection);
}

std::string AnsweringSession(Mailer& mailer, Job job) {
  NoHandshake(mailer.rt, job == Job::kHost ? "EMSI Answering Session" : "TSYNCH Answering Session");
  return std::string(suite::kNoConnection);
}

}  // namespace mailer
