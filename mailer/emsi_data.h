// Our EMSI_DAT, from the board's configuration: the address list with the
// selected network's address first, the identification from the nodelist's
// EMSIDATA file of the network (or main.cfg), and the codes of our role.
#pragma once

#include <string>
#include <string_view>

#include "fido/config.h"
#include "mailer/emsi_packet.h"
#include "suite/runtime.h"

namespace mailer {

// Each own address + "@" + the name of the network that serves its zone, in
// table order, blank-separated, with the selected network's address moved
// to the front.
std::string OwnEmsiAddressList(suite::Runtime& rt, const fido::Tables& tables);
// The first six lines of "EMSIDATA." + network in the data directory; without
// that file the system and operator names of main.cfg and nothing else.
EmsiIdentity ReadEmsiIdentity(suite::Runtime& rt);
// The whole packet we send, without its carriage return.
std::string OwnEmsiData(suite::Runtime& rt, const fido::Tables& tables, std::string_view password, EmsiRole role);

}  // namespace mailer
