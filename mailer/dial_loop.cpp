// The dial loop: one dial command per attempt, the modem's answer read line
// by line, a pause before the next attempt.
#include <string>

#include "mailer/calls.h"
#include "suite/files.h"
#include "suite/logs.h"
#include "suite/serial.h"
#include "suite/text.h"

namespace mailer {

namespace {
// How long the modem may take for its answer to a dial command.
constexpr std::string_view kAnswerSeconds = "90";
constexpr int kPauseBetweenAttempts = 5;

void Status(suite::Runtime& rt, std::string_view text) {
  suite::ShowAndLog(rt, suite::TimeOfDayText(rt) + " " + std::string(text), suite::kSessionLogFile);
}

// Lines that come before the modem's answer to a dial command.
bool NotTheAnswerYet(std::string_view line, std::string_view command) {
  return line == "OK" || line == command || line == "RING" || line == "RINGING" || line.empty();
}
}  // namespace

void DialLoop(Mailer& mailer, std::string& result, const std::string& number, const std::string& label) {
  suite::Runtime& rt = mailer.rt;
  const int attempts = rt.mainConfig.DialValue();
  const std::string command = suite::Upper(suite::RTrim(rt.mainConfig.DialText()) + number);
  int attempt = 0;
  result = suite::kUndecided;
  while (result == suite::kUndecided) {
    ++attempt;
    Status(rt, "  Dialing " + label + " [" + number + "] (Attempt " + std::to_string(attempt) + "/" +
                   std::to_string(attempts) + ")");
    Status(rt, "    {Spacebar To Abort}");
    suite::SleepSeconds(rt, 1);
    suite::SendLine(rt, command);
    while (result == suite::kUndecided) {
      std::string line;
      suite::ReceiveLine(rt, line, kAnswerSeconds, "No");
      if (NotTheAnswerYet(line, command)) continue;
      if (line == suite::kOperatorCancelled) attempt = attempts;
      result = line;
    }
    Status(rt, "  Modem Result: " + result);
    if (result.starts_with("CONNECT")) {
      std::string speedText;
      suite::ParseConnect(result, speedText, rt.line.ConnectSpeed);
      result = rt.line.ConnectSpeed == 0 ? suite::kNoConnection : suite::kSuccess;
    } else if (attempts > attempt) {
      suite::SleepSeconds(rt, kPauseBetweenAttempts);
      result = suite::kUndecided;
    } else if (result == suite::kOperatorCancelled) {
      result = suite::kNoConnection;
      if (rt.ChannelNumber > 0) suite::HangUp(rt);
    } else {
      suite::SleepSeconds(rt, kPauseBetweenAttempts);
      result = suite::kNoConnection;
    }
  }
}

}  // namespace mailer
