// The Hayes command interpreter of one line: a state machine over the bytes
// the line's program sends and the outcomes the bridge reports, with no
// descriptors and no clock of its own (the time comes with every call), so
// that it can be driven by tables of cases.
//
// It behaves as a modem with its factory settings: echo on (E1), verbal
// results (V1) framed by CR LF, results shown (Q0). Every command is answered
// "OK", unknown ones too; "I" names the bridge. Command mode collects a line
// up to CR (backspace edits it, "A/" repeats the last line); text before "AT"
// is ignored. Online, every byte goes to the peer; "+++" after a guard time
// of silence, followed by the guard time of silence, returns to command mode
// with "OK" while the call is held ("O" goes back online, "H" hangs up).
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace modembridge {

using Millis = std::int64_t;

enum class ResultCode { kOk, kConnect, kRing, kNoCarrier, kError, kNoDialtone, kBusy, kNoAnswer };

// What a command asks of the bridge.
struct ModemEvent {
  enum class Kind {
    kDial,     // number: the dialled number as typed, after "D" and "T"/"P"
    kAnswer,   // "A", or auto-answer after S0 rings
    kHangUp,   // "H", "Z", a dial or answer aborted by a key, or DTR dropped
    kOffHook,  // "H1" or a dial of no number ending in ";": the line is busy
    kEscape,   // "+++" took the line to command mode; the call is held
    kOnline,   // "O": back online
  };
  Kind kind;
  std::string number;
  bool operator==(const ModemEvent&) const = default;
};

struct HayesOutput {
  std::string toLine;                 // echo and results, for the line's program
  std::string toPeer;                 // data for the other side of the call
  std::vector<ModemEvent> events;
  std::vector<std::string> commands;  // the command lines seen, for the log
};

class Hayes {
 public:
  enum class State {
    kCommand,        // on hook (or off hook, busy) and taking commands
    kWaiting,        // dialling or answering: the bridge reports the outcome
    kOnline,         // connected, data passes
    kOnlineCommand,  // connected, the call held after "+++"
  };

  // connectText: the verbal connect result in place of "CONNECT <speed>".
  Hayes(int connectSpeed, Millis guardTime, int autoAnswerRings, std::string connectText = {});

  // Bytes from the line's program at time now.
  void Input(std::string_view bytes, Millis now, HayesOutput& out);
  // The time passes: ends the guard time after "+++".
  void Tick(Millis now, HayesOutput& out);
  // When Tick must be called next, if at all.
  std::optional<Millis> NextTimer() const;

  // Outcomes of the bridge.
  void Connected(Millis now, HayesOutput& out);     // "CONNECT <speed>", online
  void Failed(ResultCode code, HayesOutput& out);   // BUSY, NO DIALTONE, NO CARRIER ...; command mode
  void Ring(HayesOutput& out);                      // "RING"; may answer by itself
  void RingingStopped();                            // the caller gave up
  void CarrierLost(HayesOutput& out);               // the other side hung up: "NO CARRIER"
  void DtrDropped(HayesOutput& out);                // hangs up a call, quietly
  void Closed(HayesOutput& out);                    // the program closed the line

  State state() const { return state_; }
  bool online() const { return state_ == State::kOnline; }
  bool offHook() const { return offHook_; }
  int Register(int n) const { return regs_[static_cast<std::size_t>(n & 0xFF)]; }

 private:
  void Reset();
  void Execute(const std::string& line, Millis now, HayesOutput& out);
  void Result(ResultCode code, HayesOutput& out);
  void Text(std::string_view text, HayesOutput& out);  // an informational line
  void CommandByte(char c, Millis now, HayesOutput& out);
  void OnlineByte(char c, Millis now, HayesOutput& out);
  Millis Guard() const;

  const int connectSpeed_;
  const std::string connectText_;
  const Millis defaultGuard_;
  const int defaultAutoAnswer_;
  State state_ = State::kCommand;
  std::array<int, 256> regs_{};
  bool echo_ = true;
  bool verbose_ = true;
  bool quiet_ = false;
  bool offHook_ = false;
  std::string buffer_;     // the command line being typed
  std::string lastLine_;   // for "A/"
  // "+++": how many escape characters came, the time of the last byte.
  int escapeCount_ = 0;
  Millis lastByte_ = 0;
};

}  // namespace modembridge
