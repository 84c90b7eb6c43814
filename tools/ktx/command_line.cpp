/*
 * Turns the words after the program name into a CommandLine in three steps: the channel number,
 * the first word that is a transfer switch, then the rest as one operand. A wrong line gives no
 * value and a reason in error; the operand's form is checked against the switch.
 */
#include "tools/ktx/command_line.h"

#include <cctype>

namespace ktx {

namespace {
// At most three digits, so std::stoi can neither throw nor overflow and the number fits a 16-bit
// channel.
bool AllDigits(const std::string& s) {
  if (s.empty() || s.size() > 3) return false;
  for (const char c : s)
    if (c < '0' || c > '9') return false;
  return true;
}
}  // namespace

std::optional<CommandLine> ParseCommandLine(const std::vector<std::string>& args, std::string& error) {
  CommandLine cl;
  if (args.empty() || !AllDigits(args[0])) {
    error = "the first argument must be the channel number";
    return std::nullopt;
  }
  cl.channel = std::stoi(args[0]);
  std::size_t i = 1;
  for (; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a.size() == 3 && a[0] == '-') {
      const char p = static_cast<char>(std::toupper(static_cast<unsigned char>(a[1])));
      const char d = static_cast<char>(std::toupper(static_cast<unsigned char>(a[2])));
      if ((p == 'Z' || p == 'X' || p == '7') && (d == 'S' || d == 'R')) {
        cl.protocol = p;
        cl.send = d == 'S';
        cl.switchText = a;
        break;
      }
    }
    if (a.empty() || (a[0] != '/' && a[0] != '-')) break;  // not a switch
  }
  if (cl.switchText.empty()) {
    error = "no transfer switch (-ZS, -ZR, -XS, -XR, -7S or -7R)";
    return std::nullopt;
  }
  // Steps past the switch first: "-XS my file.txt" gives the operand "my file.txt".
  for (++i; i < args.size(); ++i) cl.operand += (cl.operand.empty() ? "" : " ") + args[i];
  if (cl.protocol != 'X' && cl.send) {
    // A lone "@" names no list, hence at least two characters.
    if (cl.operand.size() < 2 || cl.operand[0] != '@') {
      error = cl.switchText + " needs a list file: @<list file>";
      return std::nullopt;
    }
    cl.operand.erase(0, 1);
  }
  if (cl.operand.empty()) {
    error = cl.switchText + " needs a " + (cl.send ? "file" : "directory");
    return std::nullopt;
  }
  return cl;
}

}  // namespace ktx
