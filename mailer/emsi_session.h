// The two sides of an EMSI session, from the handshake to the wrap-up: the
// caller's, after a connect and the answering side's request, and the
// answering side's, on a call the board has answered (/HOST). A session
// whose handshake fails (a wrong password among the causes) hangs up before
// any file moves.
#pragma once

#include <string_view>

#include "mailer/mailer.h"

namespace mailer {

// The caller's side once the answering side's EMSI_REQ came; password: the
// session password the dialling list holds for the called system.
void CallerEmsiSession(Mailer& m, std::string_view password);
// The /HOST job: the line is connected already.
void AnsweringEmsiSession(Mailer& m);

}  // namespace mailer
