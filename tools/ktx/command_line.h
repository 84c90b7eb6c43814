// The transfer program's command line, as the mailer writes it:
//
//   KTX <channel> /N -ZS @<list file>     send every file the list names
//   KTX <channel> /N -ZR <directory>\     receive into the directory
//   ktx <channel> /N -XS <file>           send one file by XModem (SEAlink)
//   ktx <channel> /N -XR <file>           receive one file into that path
//   ktx <channel> /N -7S @<list file>     send a batch (Telink/SEAlink headers)
//   ktx <channel> /N -7R <directory>\     receive a batch into the directory
//
// Switches are read without regard to case; "/N" and other switches before
// the transfer switch are accepted and ignored. The operand is the rest of
// the line (words joined by one blank).
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace ktx {

struct CommandLine {
  int channel = 0;
  char protocol = 'Z';  // 'Z' ZModem, 'X' XModem, '7' SEAlink batch
  bool send = false;
  std::string operand;  // the list ("@" removed) or the file or directory
  std::string switchText;  // the transfer switch as written ("-ZS")
};

// The command line of the arguments after the program name; nothing, and
// the reason in error, when it is not one of the forms above.
std::optional<CommandLine> ParseCommandLine(const std::vector<std::string>& args, std::string& error);

// How to call the program, for a wrong command line.
inline constexpr const char* kUsage =
    "usage: ktx <channel> /N -ZS @<list file>\n"
    "       ktx <channel> /N -ZR <directory>\\\n"
    "       ktx <channel> /N -XS <file>\n"
    "       ktx <channel> /N -XR <file>\n"
    "       ktx <channel> /N -7S @<list file>\n"
    "       ktx <channel> /N -7R <directory>\\\n";

}  // namespace ktx
