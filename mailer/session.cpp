/*
 * Chooses between the EMSI and the TSYNCH session on a connected line and runs the chosen one. For
 * a caller the result word tells how the start went, not how the transfers ended; the answering
 * side returns success in either case.
 */
#include "mailer/session.h"

#include "mailer/emsi_handshake.h"
#include "mailer/emsi_session.h"
#include "mailer/tsynch_handshake.h"
#include "mailer/tsynch_session.h"
#include "suite/serial.h"

namespace mailer {

std::string CallerSession(Mailer& mailer, const CallPartner& partner) {
  TsynchMode mode = TsynchMode::kSend;
  if (partner.Session == fido::SessionType::Emsi) {
    const std::string start = CallerEmsiStart(mailer);
    if (start == suite::kSuccess) {
      CallerEmsiSession(mailer, partner.SessionPassword);
      return start;
    }
    // A system that does not speak EMSI: FTS-0001 at once.
    mode = TsynchMode::kFallback;
  }
  // Reached for a TSYNCH partner with kSend, or after a failed EMSI start with kFallback.
  const std::string result = TsynchHandshake(mailer.rt, mode);
  if (result == suite::kSuccess) CallerTsynchSession(mailer, partner.address);
  return result;
}

std::string AnsweringSession(Mailer& mailer, Job job) {
  if (job == Job::kHost) {
    AnsweringEmsiSession(mailer);
  } else {
    AnsweringTsynchSession(mailer);
  }
  return std::string(suite::kSuccess);
}

}  // namespace mailer
