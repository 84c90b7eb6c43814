// Receiving a batch by ZModem into a directory ("-ZR <directory>\").
//
// rz runs in a private fresh directory below the target directory, may write
// nowhere else (Landlock, where the kernel has it), is told to junk paths
// and never to replace or append to a file. Afterwards each file that came
// whole is moved into the target directory under its bare name, never over a
// file there: a taken name gets a fresh one with the same extension. A file
// that did not come whole is not taken (nor logged) and goes with the private
// directory; links, devices and directories never reach the target.
#pragma once

#include <string_view>

#include "tools/ktx/session.h"

namespace ktx {

// The prefix of the private directories (followed by the channel number,
// "-" and a unique part); those of the channel left by a run that broke off
// are removed at the next receive.
inline constexpr std::string_view kWorkPrefix = ".ktx";
// Said of a received file whose name is that of a side file of our outbound.
inline constexpr std::string_view kSideFileRefused = "Refused (the name of a side file of the outbound), not kept: ";

// Receives into the board directory (a trailing "\" is allowed) and logs each
// file taken ("Z", the board path of the stored file); the exit code.
int ReceiveInto(Session& s, std::string_view directory);

}  // namespace ktx
