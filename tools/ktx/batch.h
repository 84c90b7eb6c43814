// The FidoNet (FTS-0001) forms of the transfer program, over the XModem
// machines of sealink_sender.h and sealink_receiver.h:
//
//   ktx <channel> /N -XS <file>          send one file (with its header block)
//   ktx <channel> /N -XR <file>          receive one file into that path
//   ktx <channel> /N -7S @<list file>    send the listed files as a batch
//   ktx <channel> /N -7R <directory>\    receive a batch into the directory
//
// Each file that went or came whole gets its transfer log line ("S" sent,
// "R" received). A received file is written under a temporary name and
// takes its place only once its end came: with -XR a hidden ".ktx" name
// beside the target, with -7R the private directory of the ZModem receiver
// (receive.h), from which it moves up under its bare name from the header
// (a name that is not safe: "NONAME.BAD"), never over a waiting file. A
// file that did not come whole is removed and not logged.
#pragma once

#include <string_view>

#include "tools/ktx/session.h"

namespace ktx {

int SendOneFile(Session& s, std::string_view path);
int ReceiveOneFile(Session& s, std::string_view path);
int SendBatch(Session& s, std::string_view listName);
int ReceiveBatch(Session& s, std::string_view directory);

}  // namespace ktx
