#include "tosser/areafix_entry.h"

#include "suite/logs.h"
#include "tosser/tosser.h"

namespace tosser {

void HandleAreaFixMessage(Tosser& tosser, const suite::MessageHeader&, const std::string&) {
  suite::ShowAndLog(tosser.rt, "  AreaFix and AllFix requests are not available yet", suite::kTossLogFile);
}

}  // namespace tosser
