// Pass-through hub requests are not built yet: the request file is kept.
#include "tosser/passthrough_entry.h"

#include <string>

#include "suite/runtime.h"
#include "tosser/tosser.h"

namespace tosser {

bool PassThroughRequests(Tosser& tosser, std::string_view kind) {
  tosser.rt.console.Line("  " + std::string(kind) + " hub requests are not available yet");
  return false;
}

}  // namespace tosser
