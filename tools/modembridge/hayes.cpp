/*
 * Emulates the modem of one line as a state machine driven by bytes, time and call events. Input
 * hands each byte to CommandByte, which collects a command line for Execute, or to OnlineByte,
 * which passes it to the peer while watching for the escape sequence. The code opens no descriptor
 * and reads no clock: the caller supplies the time, and text and events leave through HayesOutput.
 * After a dial or answer event the modem stays in kWaiting until the caller reports the outcome or
 * a key aborts it. NextTimer says when Tick is due.
 */
#include "tools/modembridge/hayes.h"

#include <cctype>
#include <cstdio>
#include <utility>

namespace modembridge {

namespace {

// The cast to unsigned char is needed because toupper is undefined for negative values, which
// bytes above 127 can be.
char Upper(char c) { return static_cast<char>(std::toupper(static_cast<unsigned char>(c))); }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// The decimal number at line[at], moving at past it; 0 when there is none.
int Number(const std::string& line, std::size_t& at) {
  int n = 0;
  while (at < line.size() && IsDigit(line[at])) {
    // Digits past the limit are consumed but not added, so a long run cannot overflow: "1234567"
    // gives 123456.
    if (n < 100000) n = n * 10 + (line[at] - '0');
    ++at;
  }
  return n;
}

struct Word {
  ResultCode code;
  const char* verbal;
  int numeric;
};
// The numeric codes have a gap (no 5), so they are stored here instead of being taken from the
// position. Result writes nothing for a code that is not listed.
constexpr Word kWords[] = {
    {ResultCode::kOk, "OK", 0},           {ResultCode::kConnect, "CONNECT", 1},
    {ResultCode::kRing, "RING", 2},       {ResultCode::kNoCarrier, "NO CARRIER", 3},
    {ResultCode::kError, "ERROR", 4},     {ResultCode::kNoDialtone, "NO DIALTONE", 6},
    {ResultCode::kBusy, "BUSY", 7},       {ResultCode::kNoAnswer, "NO ANSWER", 8},
};

constexpr std::size_t kMaxCommandLine = 255;

}  // namespace

Hayes::Hayes(int connectSpeed, Millis guardTime, int autoAnswerRings, std::string connectText)
    : connectSpeed_(connectSpeed),
      connectText_(std::move(connectText)),
      defaultGuard_(guardTime),
      defaultAutoAnswer_(autoAnswerRings) {
  // Reset reads the two defaults, so they must be set before it runs.
  Reset();
}

// Restores registers and the echo, verbose and quiet settings only. State, hook and collected
// input stay as they are, so AT&F during a held call does not end it.
void Hayes::Reset() {
  regs_.fill(0);
  regs_[0] = defaultAutoAnswer_;
  regs_[2] = '+';
  regs_[3] = '\r';
  regs_[4] = '\n';
  regs_[5] = 8;
  regs_[6] = 2;
  regs_[7] = 50;
  regs_[8] = 2;
  regs_[10] = 14;
  // Guard() turns this back into milliseconds: 1000 is stored as 50. Below 20 ms it becomes 0,
  // which switches the escape off.
  regs_[12] = static_cast<int>(defaultGuard_ / 20);  // fiftieths of a second
  echo_ = true;
  verbose_ = true;
  quiet_ = false;
}

Millis Hayes::Guard() const { return static_cast<Millis>(regs_[12]) * 20; }

// Writes "\r\nCONNECT 33600\r\n" in verbose mode and "1\r" in numeric mode. A configured connect
// text replaces the whole verbose word and has no effect on the numeric form.
void Hayes::Result(ResultCode code, HayesOutput& out) {
  if (quiet_) return;
  for (const Word& w : kWords) {
    if (w.code != code) continue;
    if (verbose_) {
      std::string word = w.verbal;
      if (code == ResultCode::kConnect)
        word = connectText_.empty() ? word + " " + std::to_string(connectSpeed_) : connectText_;
      out.toLine += "\r\n" + word + "\r\n";
    } else {
      out.toLine += std::to_string(w.numeric) + "\r";
    }
    return;
  }
}

// Information text ignores quiet mode, which silences result codes only.
void Hayes::Text(std::string_view text, HayesOutput& out) {
  if (verbose_) out.toLine += "\r\n";
  out.toLine += std::string(text) + "\r\n";
}

void Hayes::Input(std::string_view bytes, Millis now, HayesOutput& out) {
  Tick(now, out);  // silence that ended an escape came before these bytes
  // Without this, a command typed after the guard time would still be sent to the peer as data.
  for (const char c : bytes) {
    // The state is looked at again for each byte, since a command can change it mid-chunk: bytes
    // that follow an ATO line go to the peer.
    switch (state_) {
      case State::kCommand:
      case State::kOnlineCommand:
        CommandByte(c, now, out);
        break;
      case State::kWaiting:
        // Any key but the end of the dial line aborts a dial or an answer.
        if (c == static_cast<char>(regs_[3]) || c == static_cast<char>(regs_[4])) break;
        // Back in command state before the caller handles the hang-up, so a later CarrierLost adds
        // no second NO CARRIER.
        state_ = State::kCommand;
        out.events.push_back({ModemEvent::Kind::kHangUp, {}});
        Result(ResultCode::kNoCarrier, out);
        return;  // the aborting key is swallowed with the rest of its chunk
      case State::kOnline:
        OnlineByte(c, now, out);
        break;
    }
  }
}

void Hayes::OnlineByte(char c, Millis now, HayesOutput& out) {
  const Millis guard = Guard();
  if (guard > 0 && c == static_cast<char>(regs_[2])) {
    const Millis gap = now - lastByte_;
    // The first escape character needs silence before it, the next two must follow within the
    // guard time. With a guard of 1000 and the last data at 0, "+" at 1500, 1600 and 1700 counts
    // to 3, and Tick escapes at 2700. A fourth "+" at 2000 resets the count to 0.
    if (escapeCount_ > 0 && escapeCount_ < 3 && gap < guard) {
      ++escapeCount_;
    } else {
      escapeCount_ = gap >= guard ? 1 : 0;
    }
  } else {
    escapeCount_ = 0;
  }
  lastByte_ = now;
  out.toPeer += c;  // the escape characters go to the peer too, as on a modem
}

// Completes the escape once the silence after the third character has lasted the guard time. The
// call itself stays up; only the line's input goes to the command parser from here on.
void Hayes::Tick(Millis now, HayesOutput& out) {
  if (state_ != State::kOnline || escapeCount_ != 3 || now - lastByte_ < Guard()) return;
  escapeCount_ = 0;
  state_ = State::kOnlineCommand;
  buffer_.clear();
  out.events.push_back({ModemEvent::Kind::kEscape, {}});
  Result(ResultCode::kOk, out);
}

// Gives the exact time at which Tick would act, so the caller can sleep until then. Empty when no
// escape is pending.
std::optional<Millis> Hayes::NextTimer() const {
  if (state_ == State::kOnline && escapeCount_ == 3) return lastByte_ + Guard();
  return std::nullopt;
}

void Hayes::CommandByte(char c, Millis now, HayesOutput& out) {
  if (echo_) out.toLine += c;
  if (c == static_cast<char>(regs_[3])) {
    // The line is copied and the buffer cleared before Execute, so the next command starts empty
    // whatever this one does. A lone "A" or an empty line ends without a result.
    const std::string line = buffer_;
    buffer_.clear();
    if (line.size() >= 2 && Upper(line[1]) == 'T') {
      lastLine_ = line;
      Execute(line, now, out);
    }
    return;
  }
  if (c == static_cast<char>(regs_[5]) || c == 127) {
    if (!buffer_.empty()) buffer_.pop_back();
    return;
  }
  if (c == static_cast<char>(regs_[4]) || c == '\0') return;
  if (buffer_.empty()) {
    if (Upper(c) == 'A') buffer_ += c;  // text before "AT" is ignored
    return;
  }
  if (buffer_.size() == 1) {
    // Runs at once, without waiting for the end-of-line character.
    if (c == '/') {  // "A/": the last command line again
      buffer_.clear();
      if (!lastLine_.empty()) Execute(lastLine_, now, out);
      return;
    }
    if (Upper(c) != 'T') {
      buffer_.clear();
      // The new "A" may itself begin a command, so "AAT" is still recognised as "AT".
      if (Upper(c) == 'A') buffer_ += c;
      return;
    }
  }
  // Characters beyond the limit are dropped, which bounds the buffer when no end of line arrives.
  if (buffer_.size() < kMaxCommandLine) buffer_ += c;
}

// Runs the commands of one line from left to right, starting after "AT". Commands that change the
// call or reset the modem return early, and what follows them on the line is not run; a line that
// gets to the end answers with one OK.
void Hayes::Execute(const std::string& line, Millis now, HayesOutput& out) {
  out.commands.push_back(line);
  const bool held = state_ == State::kOnlineCommand;
  std::size_t at = 2;
  while (at < line.size()) {
    const char c = Upper(line[at++]);
    switch (c) {
      case ' ':
        break;
      case 'A':
        if (held) break;
        state_ = State::kWaiting;
        out.events.push_back({ModemEvent::Kind::kAnswer, {}});
        return;  // the bridge reports CONNECT or NO CARRIER
      case 'D': {
        if (held) return Result(ResultCode::kError, out);
        while (at < line.size() && line[at] == ' ') ++at;
        if (at < line.size() && (Upper(line[at]) == 'T' || Upper(line[at]) == 'P')) ++at;
        // The rest of the line is the number, so no command can follow a dial. "ATDT 555 1234"
        // gives "555 1234"; inner blanks are kept.
        std::string number = line.substr(at);
        while (!number.empty() && number.back() == ' ') number.pop_back();
        while (!number.empty() && number.front() == ' ') number.erase(0, 1);
        // Only blanks, modifiers and a ";" mean going off hook: "ATDT;" does, while "ATDT555;"
        // still dials because of its digits.
        if (number.find_first_not_of(" ,;W@!wT P-") == std::string::npos && number.find(';') != std::string::npos) {
          offHook_ = true;  // off hook without a number: busy for callers
          out.events.push_back({ModemEvent::Kind::kOffHook, {}});
          return Result(ResultCode::kOk, out);
        }
        state_ = State::kWaiting;
        out.events.push_back({ModemEvent::Kind::kDial, number});
        return;  // the bridge reports the outcome
      }
      case 'E':
        echo_ = Number(line, at) != 0;
        break;
      case 'H':
        if (Number(line, at) == 1) {
          offHook_ = true;
          out.events.push_back({ModemEvent::Kind::kOffHook, {}});
        } else {
          offHook_ = false;
          state_ = State::kCommand;
          out.events.push_back({ModemEvent::Kind::kHangUp, {}});
        }
        break;
      case 'I':
        (void)Number(line, at);
        Text("ORIN modem bridge", out);
        break;
      case 'O':
        (void)Number(line, at);
        if (!held) return Result(ResultCode::kNoCarrier, out);
        state_ = State::kOnline;
        // Restarts the guard time, so an escape needs fresh silence after the return to the call.
        lastByte_ = now;
        escapeCount_ = 0;
        out.events.push_back({ModemEvent::Kind::kOnline, {}});
        return Result(ResultCode::kConnect, out);
      case 'Q':
        quiet_ = Number(line, at) != 0;
        break;
      case 'V':
        verbose_ = Number(line, at) != 0;
        break;
      case 'Z':
        if (held || offHook_) out.events.push_back({ModemEvent::Kind::kHangUp, {}});
        state_ = State::kCommand;
        offHook_ = false;
        // Reset comes before the result, so the OK is sent in the default format even if quiet or
        // numeric mode was on.
        Reset();
        return Result(ResultCode::kOk, out);
      case 'S': {
        const int n = Number(line, at);
        if (at < line.size() && line[at] == '=') {
          ++at;
          const int v = Number(line, at);
          // Values are kept to one byte: "ATS0=300" stores 44.
          if (n >= 0 && n < 256) regs_[static_cast<std::size_t>(n)] = v & 0xFF;
        } else if (at < line.size() && line[at] == '?') {
          ++at;
          char value[8];
          std::snprintf(value, sizeof value, "%03d", regs_[static_cast<std::size_t>(n & 0xFF)]);
          Text(value, out);
        }
        break;
      }
      case '&':
        if (at < line.size()) {
          const char sub = Upper(line[at++]);
          (void)Number(line, at);
          if (sub == 'F') Reset();
        }
        break;
      case '\\':
      case '%':
        // Skips the letter after the prefix, which would otherwise run as a command of its own:
        // "%E2" would switch echo on.
        if (at < line.size()) ++at;
        (void)Number(line, at);
        break;
      case '+':
      case '#':
        while (at < line.size() && line[at] != ';') ++at;  // extended commands: accepted
        if (at < line.size()) ++at;
        break;
      default:
        (void)Number(line, at);  // any other command: accepted
        break;
    }
  }
  Result(ResultCode::kOk, out);
}

void Hayes::Connected(Millis now, HayesOutput& out) {
  state_ = State::kOnline;
  // The guard time is measured from the connection, so an escape sequence sent right after it is
  // taken as data.
  lastByte_ = now;
  escapeCount_ = 0;
  regs_[1] = 0;
  Result(ResultCode::kConnect, out);
}

void Hayes::Failed(ResultCode code, HayesOutput& out) {
  state_ = State::kCommand;
  regs_[1] = 0;
  Result(code, out);
}

// Does nothing outside command state, so RING cannot appear in the data of a call or during a
// dial. S1 counts the rings; with S0 at 2, the second one raises the answer event and the modem
// then waits for the outcome like after ATA.
void Hayes::Ring(HayesOutput& out) {
  if (state_ != State::kCommand) return;
  Result(ResultCode::kRing, out);
  regs_[1] = (regs_[1] + 1) & 0xFF;
  if (regs_[0] > 0 && regs_[1] >= regs_[0]) {
    state_ = State::kWaiting;
    out.events.push_back({ModemEvent::Kind::kAnswer, {}});
  }
}

// Without this the next call would inherit the count: with S0 at 3, two unanswered rings would
// make it answer on the first.
void Hayes::RingingStopped() { regs_[1] = 0; }

void Hayes::CarrierLost(HayesOutput& out) {
  // After ATH or an aborted dial the modem is already in command state, so the end of that call is
  // not reported again.
  if (state_ == State::kCommand) return;
  state_ = State::kCommand;
  escapeCount_ = 0;
  buffer_.clear();
  Result(ResultCode::kNoCarrier, out);
}

// Returns to an empty command state without writing a result. Registers and modes are kept, and a
// hang-up is raised only if a call, a wait or an off-hook line is there to end.
void Hayes::DtrDropped(HayesOutput& out) {
  if (state_ != State::kCommand || offHook_) out.events.push_back({ModemEvent::Kind::kHangUp, {}});
  state_ = State::kCommand;
  offHook_ = false;
  escapeCount_ = 0;
  buffer_.clear();
}

void Hayes::Closed(HayesOutput& out) { DtrDropped(out); }

}  // namespace modembridge
