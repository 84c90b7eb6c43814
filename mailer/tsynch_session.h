// The two sides of a TSYNCH (FTS-0001) session, from the handshake to the
// wrap-up. The calling side offers its mail first (its batch list was made
// before the dial: an empty packet of ours, then the mail for the called
// system), waits for the pick-up and takes the called side's mail. The
// answering side (/TSYNCH) takes the caller's packet first, learns from its
// header who called, and then offers its own mail for that system.
#pragma once

#include <string_view>

#include "mailer/mailer.h"

namespace mailer {

enum class TsynchRole { kCalling, kAnswering };

// The caller's side once the handshake was acknowledged.
void CallerTsynchSession(Mailer& m, std::string_view address);
// The /TSYNCH job: the line is connected already. It opens the port and the
// session log and answers the caller on them (AnswerTsynchCaller).
void AnsweringTsynchSession(Mailer& m);
void AnswerTsynchCaller(Mailer& m);

// The send phase: the batch list's first file alone, then the rest of it
// (the answering side makes the session mail for the address first).
void SendFirstBatchFile(Mailer& m, std::string_view address, TsynchRole role);
// The receive phase into the outbound directory: the other side's packet,
// taken up for the tosser (its name, or empty when none came), then its files.
std::string ReceivePacket(Mailer& m);

}  // namespace mailer
