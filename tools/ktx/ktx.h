// ktx, the transfer program: moves files over a board line for the mailer
// and tells it, in the transfer log (DSZLOG), which files went or came whole.
#pragma once

#include <string>
#include <vector>

namespace ktx {

// Runs the program on the arguments after its name, in the board's main
// directory; the exit code.
int RunKtx(const std::vector<std::string>& args);

}  // namespace ktx
