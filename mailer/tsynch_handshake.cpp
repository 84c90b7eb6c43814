/*
 * Carries out the byte exchanges around TSYNCH transfers by polling the line. The three byte loops
 * share one pattern: the result starts undecided, a pass reads at most one byte, then looks at
 * carrier, space bar and clock, and waits only if no byte was there, so queued input is worked off
 * without delay. TsynchHandshake comes before a side sends its mail; afterwards the caller goes to
 * WaitForPickUp and the answering side to AskForRequests. The outcome is returned as one of the
 * suite's result texts.
 */
#include "mailer/tsynch_handshake.h"

#include "suite/console.h"
#include "suite/logs.h"
#include "suite/serial.h"

namespace mailer {
namespace {

constexpr int kTries = 15;

void Status(suite::Runtime& rt, std::string_view text) {
  suite::ShowAndLog(rt, suite::TimeOfDayText(rt) + " " + std::string(text), suite::kSessionLogFile);
}

std::int32_t SecondsSince(suite::Runtime& rt, std::int32_t start) {
  return suite::Elapsed(suite::TimeOfDay(rt), start);
}

// The flag is tested only after CheckCarrier, and Settle reads it again as this call left it.
bool CarrierGone(suite::Runtime& rt) {
  suite::CheckCarrier(rt);
  return rt.line.CarrierPresent == 0;
}

// The space bar; other keys are taken and dropped, so that a wait does not
// wake for them again.
bool SpaceBar(suite::Runtime& rt) {
  // ReadKey must stay on the left of the "or" below: with space first, a space already seen would
  // skip the read, and the waiting key would keep the loop going forever.
  bool space = false;
  while (rt.console.KeyWaiting()) space = rt.console.ReadKey() == ' ' || space;
  return space;
}

void SendByte(suite::Runtime& rt, std::uint8_t b) {
  const char c = static_cast<char>(b);
  suite::SendText(rt, std::string_view(&c, 1));
}

void Settle(suite::Runtime& rt) {
  Status(rt, "    Waiting for line to settle down");
  const std::int32_t start = suite::TimeOfDay(rt);
  while (CarrierGone(rt) && SecondsSince(rt, start) < 10) suite::SleepSeconds(rt, 1);
  if (rt.line.CarrierPresent != 0) Status(rt, "      Carrier Detected");
}

// Lines until the other side sends a bare carriage return; after each five
// seconds without a line, a blank and a carriage return twice.
void WaitForCarriageReturn(suite::Runtime& rt) {
  Status(rt, "    Waiting for Carriage Return");
  const std::int32_t start = suite::TimeOfDay(rt);
  bool received = false;
  for (bool done = false; !done;) {
    std::string line;
    // A time-out, a cancel and a lost carrier arrive as reserved texts in line, so an empty line
    // is a real bare carriage return. Other text is dropped and the wait goes on.
    suite::ReceiveLine(rt, line, "5", "Yes");
    if (line == suite::kTimeOut) {
      suite::SendLine(rt, " ");
      suite::SendLine(rt, " ");
    } else if (line.empty()) {
      received = done = true;
    } else if (line == suite::kOperatorCancelled || line == suite::kCarrierLost) {
      done = true;
    }
    // Looked at only between reads, so the wait can run some seconds past 30.
    if (SecondsSince(rt, start) > 30) done = true;
  }
  Status(rt, received ? "      Carriage Return Received" : "      No Carriage Return Received");
}

// Lines until five seconds pass without one (or 30 seconds in all, which
// counts the same).
void WaitForSilence(suite::Runtime& rt) {
  Status(rt, "    Waiting for Silence");
  const std::int32_t start = suite::TimeOfDay(rt);
  std::string result(suite::kUndecided);
  while (result == suite::kUndecided) {
    std::string line;
    suite::ReceiveLine(rt, line, "5", "Yes");
    // Here the time-out is the result hoped for, since it means five seconds without a line.
    if (line == suite::kTimeOut || line == suite::kOperatorCancelled || line == suite::kCarrierLost) {
      result = line;
    } else if (SecondsSince(rt, start) > 30) {
      result = suite::kTimeOut;
    }
  }
  Status(rt, result == suite::kTimeOut ? "      Silence Received" : "      No Silence Received");
}

}  // namespace

std::string TsynchHandshake(suite::Runtime& rt, TsynchMode mode) {
  Settle(rt);
  if (mode == TsynchMode::kSend) {
    // Neither phase returns its outcome; whatever they met, the TSYNC bytes follow.
    WaitForCarriageReturn(rt);
    WaitForSilence(rt);
  } else if (mode == TsynchMode::kReceive) {
    suite::SleepSeconds(rt, 5);
    suite::DrainInput(rt);
  }
  std::string result(suite::kUndecided);
  for (int tries = 0; result == suite::kUndecided;) {
    Status(rt, "    TSYNCH handshake sent");
    SendByte(rt, kTsync);
    const std::int32_t start = suite::TimeOfDay(rt);
    while (result == suite::kUndecided) {
      const bool input = suite::CharsWaiting(rt) != 0;
      if (input) {
        const int b = suite::ReadByte(rt);
        // Under the XMODEM convention "C" asks for CRC blocks and NAK for checksum blocks; either
        // one shows a receiver waiting.
        if (b == 'C' || b == kNak) result = suite::kSuccess;
      }
      if (result != suite::kSuccess) {
        if (CarrierGone(rt)) {
          result = suite::kCarrierLost;
        } else if (SpaceBar(rt)) {
          result = suite::kOperatorCancelled;
        } else if (SecondsSince(rt, start) > 2) {
          result = suite::kTimeOut;
        } else if (!input) {
          suite::WaitUntilPast(rt, start, 2);
        }
      }
    }
    ++tries;
    // Only a time-out is tried again; a lost carrier or a cancel ends the loop at once. After the
    // 14th time-out the result is reset and a 15th TSYNC goes out; after that one, 15 < 15 fails
    // and the time-out stands.
    if (tries < kTries && result == suite::kTimeOut) {
      result = suite::kUndecided;
      suite::DrainInput(rt);
    }
  }
  Status(rt, result == suite::kSuccess ? std::string("      TSYNCH handshake acknowledged")
                                       : "      TSYNCH handshake failed due to " + result);
  return result;
}

std::string WaitForPickUp(suite::Runtime& rt) {
  const std::int32_t start = suite::TimeOfDay(rt);
  std::string result(suite::kUndecided);
  while (result == suite::kUndecided) {
    const bool input = suite::CharsWaiting(rt) != 0;
    if (input) {
      const int b = suite::ReadByte(rt);
      if (b >= 0) {
        Status(rt, "    Received Character " + std::to_string(b));
        // Only TSYNC settles the result. The other answers leave it undecided and do not restart
        // the clock, so a remote that keeps asking gets a reply each time but cannot stretch the
        // 30 seconds.
        switch (b) {
          case kSyn: SendByte(rt, kCan); break;
          case kEnq: SendByte(rt, kEtb); break;
          case kNak:
          case 'C': SendByte(rt, kEot); break;
          case kTsync: result = suite::kSuccess; break;
          default: break;
        }
      }
    }
    if (result == suite::kUndecided) {
      if (SecondsSince(rt, start) > 30) {
        result = suite::kTimeOut;
      } else if (CarrierGone(rt)) {
        result = suite::kCarrierLost;
      } else if (SpaceBar(rt)) {
        result = suite::kOperatorCancelled;
      } else if (!input) {
        suite::WaitUntilPast(rt, start, 30);
      }
    }
  }
  return result;
}

std::string AskForRequests(suite::Runtime& rt) {
  constexpr int kAskEvery = 5;
  constexpr int kAskFor = 15;
  const std::int32_t start = suite::TimeOfDay(rt);
  std::int32_t asked = start;
  SendByte(rt, kEnq);
  std::string result(suite::kUndecided);
  while (result == suite::kUndecided) {
    const bool input = suite::CharsWaiting(rt) != 0;
    if (input) {
      const int b = suite::ReadByte(rt);
      if (b >= 0) {
        Status(rt, "    Received Character " + std::to_string(b));
        if (b == kEtb) result = suite::kSuccess;
      }
    }
    // Leaves before the clock and carrier tests, so an ETB counts as success even if the caller
    // has hung up right behind it.
    if (result != suite::kUndecided) break;
    if (SecondsSince(rt, start) >= kAskFor) {
      result = suite::kTimeOut;
    } else if (CarrierGone(rt)) {
      result = suite::kCarrierLost;
    } else if (SpaceBar(rt)) {
      // On a quiet line ENQ goes out at about 0, 5 and 10 seconds; at 15 the time-out test above
      // comes first. A byte received does not reset asked, it only puts off a due ENQ to the next
      // pass without input.
      result = suite::kOperatorCancelled;
    } else if (!input && SecondsSince(rt, asked) >= kAskEvery) {
      SendByte(rt, kEnq);
      asked = suite::TimeOfDay(rt);
    } else if (!input) {
      suite::WaitUntilPast(rt, asked, kAskEvery - 1);  // whole seconds: past 4 is the fifth
    }
  }
  return result;
}

void SendEot(suite::Runtime& rt) {
  // The caller's session hangs up right after this, so the pause gives the byte time to go out.
  SendByte(rt, kEot);
  suite::SleepSeconds(rt, 1);
}

}  // namespace mailer
