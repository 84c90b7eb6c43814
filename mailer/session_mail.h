// What goes to the connected system in a session: the channel's batch list
// ("batch" + channel + ".lst" in the network directory), one full path per
// line in sending order, made from the outbound packets waiting there, their
// attachment lists and file requests, and in TSYNCH mode an empty packet of
// our own first ("FAKEPKT" + channel + ".PKT").
//
// Only packets we wrote go out (fido/own_packets.h): a packet that arrived
// from another system waits in the same directory for the tosser, and is
// shown as local mail. During the Zone Mail Hour (main.cfg's window) only
// NetMail moves.
#pragma once

#include <string>
#include <string_view>

#include "fido/config.h"
#include "suite/runtime.h"

namespace mailer {

// The batch list and the empty first packet of the line (board names).
std::string BatchListName(suite::Runtime& rt, const fido::FidoNet& fido);
std::string FirstPacketName(suite::Runtime& rt, const fido::FidoNet& fido);

// The product code of the empty first packet.
inline constexpr std::uint8_t kFirstPacketProductCode = 63;

// Whether the time ("hh:mm", at least) lies in the window from start to end
// ("hh:mm" each), compared as texts: "00:00" to "00:00" is no window, and a
// window that crosses midnight never holds the time.
bool InsideWindow(std::string_view start, std::string_view end, std::string_view now);

// addressList: the remote's addresses separated by blanks; mode: "TSYNCH" or "EMSI".
void PrepareSessionMail(suite::Runtime& rt, fido::FidoNet& fido, std::string_view addressList,
                        std::string_view mode);

}  // namespace mailer
