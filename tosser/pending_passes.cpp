// Passes not built yet: each says so on the console and returns.
#include "suite/runtime.h"
#include "tosser/passes.h"
#include "tosser/tosser.h"

namespace tosser {

namespace {
void NotYet(Tosser& tosser, const char* what) { tosser.rt.console.Line(std::string("  ") + what + " is not available yet"); }
}  // namespace

void ConfigurationEditor(Tosser& tosser) { NotYet(tosser, "The configuration editor"); }

}  // namespace tosser
