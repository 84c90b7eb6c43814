// AreaFix and AllFix: other systems change what they receive from this
// board by NetMail to the robot "AreaFix" (EchoMail areas) or "AllFix"
// (file areas that travel with TIC files, "Tick" areas), the password in
// the subject, one command a line (tosser/area_request_text.h).
//
// The requester is the system of the request's from address. It has access
// when its dialling list entry (the first whose address text equals the
// from address) holds a password for the robot and the subject's first word
// is that password; its access flags are then the entry's. Without access
// every command is refused ("{Invalid Password}"); the area list is still
// sent.
//
// A command for an area of the requester's network, found through the
// compiled area table and its DATABASE.CFG record, changes the requester's
// line in the area's subscriber file, unless the area needs flags the
// requester lacks ("{Invalid Access Flag}") or is of the other robot's kind
// ("{Tried AreaFix}"). An area that has no DATABASE.CFG record, or no
// subscriber file, is refused too ("{Area Not Configured}", "{No Subscriber
// File}"). An add for an area not carried here becomes a hub request: the
// line "<address> <TAG>" in "AREAFIX.<n>" or "ALLFIX.<n>" (data directory, n
// the requester's network), which the outbound run sends on to the hub.
//
// The answer, "AreaFix Request Report" or "AllFix Request Report", goes to
// the requester through "Pending.<n>": a line per command, then the list of
// the network's areas of the robot's kind (the subscribed ones, all it may
// receive with " -L", all with the subscribed marked by "*" with " -Q").
// Every action is written to the network log; the password never is.
#pragma once

#include <string_view>

#include "suite/msgbase.h"

namespace tosser {

struct Tosser;
class QueueBatch;

// Answers one request. `request` is the request as tossed (its from address
// and from network derived from its control lines), `text` its stored text.
// The answer and the hub request lines are added to `batch`, which the
// packet pass appends together with the request's own entry; subscriber
// files are rewritten at once (doing a command twice leaves them as once).
void ProcessAreaRequest(Tosser& tosser, const suite::MessageHeader& request, std::string_view text,
                        QueueBatch& batch);

}  // namespace tosser
