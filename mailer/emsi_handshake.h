// The EMSI handshake on a connected line: our requests and acknowledgements,
// receiving the remote's EMSI_DAT with its password check, sending ours, and
// the caller's wait for the answering side's request. Each returns a result
// word: "Success", "Invalid Password", "Carrier Lost", "Operator Cancelled"
// or "Time Out". Every status line goes to the console and the session log
// (file 8) behind the time of day.
#pragma once

#include <string>
#include <string_view>

#include "mailer/emsi_packet.h"
#include "mailer/mailer.h"

namespace mailer {

// Sends "**" + name + its CRC and a carriage return.
void SendEmsiSequence(suite::Runtime& rt, std::string_view name);

// Waits up to 60 seconds for the remote's EMSI_DAT (asking with EMSI_REQ,
// then EMSI_NAK), unless remoteData already holds it (it came in place of an
// acknowledgement of ours). On success the network of the remote's first
// address is selected and its session password checked against the dialling
// list, ignoring case (a system not listed must present none); an accepted
// handshake is acknowledged twice.
std::string ReceiveEmsiData(Mailer& m, std::string& remoteData);

// Sends our EMSI_DAT until the remote acknowledges it or sends its own
// (kept in data, else data is emptied), at most 60 seconds.
std::string SendEmsiData(Mailer& m, std::string& data, std::string_view password, EmsiRole role);

// Right after the connect: waits for carrier, sends a carriage return and
// waits up to 30 seconds for the answering side's EMSI_REQ, sending EMSI_INQ
// twice after each 5 seconds of silence.
std::string CallerEmsiStart(Mailer& m);

// The session password the dialling list holds for an address, right-trimmed;
// empty for a system not listed.
std::string ListedSessionPassword(const fido::Tables& tables, std::string_view address);

}  // namespace mailer
