// Telephone numbers for calls: the nodelist lookup in the board-format
// nodelist "NETLIST." + network, which makes a node it finds a member of the
// dialling list (a dial line in the NET file, a record in NODUS.DIA), and the
// dialling translation of NODUS.FON.
#pragma once

#include <string>
#include <string_view>

#include "fido/tables.h"
#include "suite/runtime.h"

namespace fido {

// The number of a node (an address without a point), or "Missing".
std::string NodelistLookup(suite::Runtime& rt, const Tables& tables, std::string_view address);
// The number as this board's modem must dial it.
std::string DialTranslation(suite::Runtime& rt, std::string_view number);

}  // namespace fido
