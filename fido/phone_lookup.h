// Telephone numbers for calls: the nodelist lookup in the board-format
// nodelist "NETLIST." + network, which makes a node it finds a member of the
// dialling list (a dial line in the NET file, a record in NODUS.DIA), and the
// dialling translation of NODUS.FON.
//
// NODUS.FON (data directory, optional): the first line is the prefix put in
// front of every number that no rule changes; each further line is a rule,
// a leading part, a blank and its replacement (no blank: an empty
// replacement). The first rule whose leading part starts the number wins.
#pragma once

#include <string>
#include <string_view>

#include "fido/tables.h"
#include "suite/runtime.h"

namespace fido {

// The NETLIST file of a network: data directory + "\NETLIST." + number.
std::string NetlistFileName(suite::Runtime& rt, int network);
// The dialling translation's rules: data directory + "\NODUS.FON".
std::string DialRulesFileName(suite::Runtime& rt);

// The number of a node (an address without a point), or "Missing". A number
// that holds a blank or a control character counts as missing: it would
// change the meaning of the dial line or of the modem's dial command.
std::string NodelistLookup(suite::Runtime& rt, const Tables& tables, std::string_view address);
// The number as this board's modem must dial it.
std::string DialTranslation(suite::Runtime& rt, std::string_view number);

// The NET file's text with a new line put in: in front of the first
// "route=" (any case), else at the end, after a line end of its own when the
// text does not end with one. The line is given without its line end.
std::string WithDialLine(std::string_view netText, std::string_view dialLine);

}  // namespace fido
