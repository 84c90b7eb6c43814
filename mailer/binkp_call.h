// Calls over the Internet: a dialling list entry of session type "B" holds
// "host" or "host:port" in its telephone number field (port 24554 when none
// is given). The call connects by TCP in place of the modem's dial, with the
// same session log and network log lines: "Dialing Fido " + address + " " +
// host:port, the attempt and the result.
//
// The answering side: `nodus 0 NETWORKID=n /BINKP` with a TCP connection as
// its standard input and output (inetd, systemd socket activation, or socat);
// its console then goes to standard error.
#pragma once

#include <string>

#include "mailer/mailer.h"
#include "mailer/session.h"

namespace mailer {

// The call to a "B" entry; number: the entry's host and port text.
void CallBinkp(Mailer& m, const CallPartner& partner, const std::string& number);

// Takes the connection from standard input and output before the console
// starts, and points them at /dev/null and standard error.
void TakeBinkpConnection();
// /BINKP: the answering session on the connection taken.
void AnsweringBinkpSession(Mailer& m);

}  // namespace mailer
