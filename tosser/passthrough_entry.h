// The hub requests of pass-through areas, as the outbound run hands them on.
#pragma once

#include <string_view>

namespace tosser {

struct Tosser;

// Sends the requests queued in "AreaFix." + n or "AllFix." + n (data
// directory) to the network's EchoMail server and makes their pass-through
// areas (passthrough_entry.cpp); `kind` is "AreaFix" or "AllFix". True when
// the requests were dealt with and the file is gone; false leaves them for a
// later run (no server configured, a file that cannot be read).
bool PassThroughRequests(Tosser& tosser, std::string_view kind);

// Whether there are requests of that kind to send: the request file, or its
// claimed copy that a run which broke off left.
bool HubRequestsWaiting(Tosser& tosser, std::string_view kind);

}  // namespace tosser
