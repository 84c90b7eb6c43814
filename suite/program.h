// The start and the end that both programs share: their names, the trace
// file, the program header and the system start-up; closing the trace file.
#pragma once

#include <string>
#include <string_view>

namespace suite {

struct Runtime;

// Sets the program names ("NODUS Fido " + role as the title), opens the trace
// file (which takes ChannelNumber), shows the program header, runs the system
// start-up and then names the program after the selected network:
// "NODUS " + network name + " " + role.
void ProgramStartUp(Runtime& rt, std::string_view role);

// Closes and deletes the trace file; the main directory becomes the current one.
void CloseTraceFile(Runtime& rt);

}  // namespace suite
