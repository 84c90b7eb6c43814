// The TIC writer is not built yet: it says so, writes nothing, and the Tick
// pass keeps the record.
#include "tosser/tick_entry.h"

#include "suite/runtime.h"
#include "tosser/tosser.h"

namespace tosser {

bool WriteTicFile(Tosser& tosser, fido::PackContext&, suite::MessageHeader&, std::string_view, std::string_view,
                  bool) {
  tosser.rt.console.Line("  TIC files are not available yet");
  return false;
}

}  // namespace tosser
