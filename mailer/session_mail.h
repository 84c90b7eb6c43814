// What goes to the connected system in a session: the channel's batch list
// ("batch" + channel + ".lst" in the network directory), one full path per
// line in sending order, made from the outbound packets waiting there, their
// attachment lists and file requests, and in TSYNCH mode an empty packet of
// our own first ("FAKEPKT" + channel + ".PKT").
#pragma once

#include <string_view>

#include "fido/config.h"
#include "suite/runtime.h"

namespace mailer {

// addressList: the remote's addresses separated by blanks; mode: "TSYNCH" or "EMSI".
void PrepareSessionMail(suite::Runtime& rt, fido::FidoNet& fido, std::string_view addressList,
                        std::string_view mode);

}  // namespace mailer
