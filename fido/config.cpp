#include "fido/config.h"

namespace fido {
void LoadFidoConfiguration(suite::Runtime&, FidoNet&) {}
void CompileTables(suite::Runtime&) {}
}  // namespace fido
