// Outbound calls: the poll of every system with immediate mail, a call to
// one address (its number from the dialling list or the nodelist), the dial
// with the modem's initialisation, and the dial loop with its retries.
#pragma once

#include <string>
#include <string_view>

#include "mailer/mailer.h"

namespace mailer {

// The session log of a call: main directory + "\kelsi" + channel + ".log".
std::string SessionLogName(const suite::Runtime& rt);

// /POLL: marks the packets to call for, writes the poll list, then calls each
// address of it once (the session preparation before each call), and deletes
// the list.
void Poll(Mailer& mailer);

// Calls one address: session log, number and session type, the session mail,
// the dial, the session, the hang-up.
void CallAddress(Mailer& mailer, const std::string& address);

// Logs the dial, opens the line and initialises the modem, and runs the dial
// loop. result: "Success" (ConnectSpeed holds the speed) or "No Connection".
void Dial(Mailer& mailer, std::string& result, const std::string& address, const std::string& number);

// Dials the number until the modem connects or the attempts (main.cfg's
// dialling value; at least one) are used up. Lines that are not the answer
// yet ("OK", the echo, "RING", "RINGING", empty lines) keep it waiting, up to
// 90 seconds each; the space bar ends it without retries.
void DialLoop(Mailer& mailer, std::string& result, const std::string& number, const std::string& label);

// The network name of the network that serves the address's zone.
std::string NetNameFor(Mailer& mailer, std::string_view address);

}  // namespace mailer
