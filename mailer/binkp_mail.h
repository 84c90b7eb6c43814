// A binkp session of the mailer: the session machine of binkp_session.h with
// the board's side of it. Both sides present our addresses and the
// identification of the EMSI data, check the partner against the dialling
// list, send the batch list that the session mail preparation makes, answer
// file requests in the next batch, receive into the outbound directory under
// safe names, and write one transfer log line per file sent or received,
// which the wrap-up reads as it does after an EMSI session.
//
// Mail goes only where a password proves who the partner is: the answering
// side sends nothing to an unsecured caller (a system not in the dialling
// list, or listed without a password), which may still deliver its mail.
#pragma once

#include <string>

#include "mailer/binkp_link.h"
#include "mailer/binkp_session.h"
#include "mailer/mailer.h"
#include "mailer/session.h"

namespace mailer {

// called: the dialled system (calling side only). The session's result word.
std::string BinkpMailSession(Mailer& m, binkp::Link& link, binkp::Role role, const CallPartner* called);

// The board path under which a received file is logged: outbound + "\" + name.
std::string ReceivedFilePath(const Mailer& m, std::string_view name);

}  // namespace mailer
