// The hub requests of pass-through areas, as the outbound run hands them on.
#pragma once

#include <string_view>

namespace tosser {

struct Tosser;

// Sends the requests queued in "AreaFix." + n or "AllFix." + n (data
// directory) to the hubs; `kind` is "AreaFix" or "AllFix". True when the
// requests were dealt with and the file may go; false leaves it for a later
// run.
bool PassThroughRequests(Tosser& tosser, std::string_view kind);

}  // namespace tosser
