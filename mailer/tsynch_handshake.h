// The FTS-0001 handshake on a connected line: the side that has mail offers
// it with the TSYNC byte until the other side's receiver asks for it with
// "C" or NAK, and the calling side's wait for the pick-up, where the roles
// change. Every status line goes to the console and the session log (file 8)
// behind the time of day.
#pragma once

#include <cstdint>
#include <string>

#include "suite/runtime.h"

namespace mailer {

inline constexpr std::uint8_t kTsync = 0xAE;
inline constexpr std::uint8_t kNak = 0x15;
inline constexpr std::uint8_t kEot = 0x04;
inline constexpr std::uint8_t kSyn = 0x16;
inline constexpr std::uint8_t kCan = 0x18;
inline constexpr std::uint8_t kEnq = 0x05;
inline constexpr std::uint8_t kEtb = 0x17;

enum class TsynchMode {
  kSend,      // a call to a TSYNCH system: first a carriage return and silence from the other side
  kFallback,  // a call whose EMSI start failed: the TSYNC bytes at once
  kReceive,   // the answering side, after it took the caller's mail: five seconds, the input drained
};

// Waits up to 10 seconds for carrier, then (by mode) the carriage-return and
// silence phases, then up to 15 TSYNC bytes, each followed by up to 2 seconds
// on the whole-second clock for "C" or NAK (other bytes are dropped, and the
// input is drained before the next TSYNC). "Success", "Time Out", "Carrier
// Lost" or "Operator Cancelled" (the space bar).
std::string TsynchHandshake(suite::Runtime& rt, TsynchMode mode);

// The caller's wait, after its send phase, for the remote's TSYNC: a remote
// receiver still asking ("C", NAK) gets EOT, a SYN gets CAN and an ENQ ETB;
// every byte is logged. "Success" on TSYNC, else "Time Out" after 30 seconds,
// "Carrier Lost" or "Operator Cancelled".
std::string WaitForPickUp(suite::Runtime& rt);

// EOT, and a second's pause.
void SendEot(suite::Runtime& rt);

// The answering side's last turn, after its mail went: ENQ asks the caller
// for file requests, and the caller, whose part it is to end the call,
// answers ETB (none) and hangs up. ETB, the caller's hang-up or 15 seconds
// end the wait (ENQ again after each 5 quiet seconds); every byte is logged.
// Requests offered this way are not served here. "Success" on ETB, else
// "Time Out", "Carrier Lost" or "Operator Cancelled".
std::string AskForRequests(suite::Runtime& rt);

}  // namespace mailer
