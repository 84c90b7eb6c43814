// The session after a call connected, and the sessions of answered calls:
// the handshakes that identify both sides and the mail that moves. A call to
// an EMSI system whose EMSI start fails falls back to a TSYNCH session.
#pragma once

#include <string>

#include "fido/tables.h"
#include "mailer/mailer.h"

namespace mailer {

// Who was called, as the dialling list or the nodelist describes it.
struct CallPartner {
  std::string address;
  fido::SessionType Session = fido::SessionType::Emsi;  // EMSI with the TSYNCH fall-back; any other TSYNCH
  std::string SessionPassword;
};

// The caller's side of a connected call; the session's result word.
std::string CallerSession(Mailer& mailer, const CallPartner& partner);
// /HOST and /TSYNCH: the answering side of a call the board answered.
std::string AnsweringSession(Mailer& mailer, Job job);

}  // namespace mailer
