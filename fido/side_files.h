// The files that travel beside our outbound packets and tell the mailer what
// to do: ".LST" attachment lists, ".IMM" immediate markers, ".REQ" file
// requests, and the flow and packet names of other mailers' outbounds
// ("*.?LO", "*.?UT") with their busy and hold markers. Such a file never comes
// from another system: it is not taken from a bundle, and an attach from
// another system cannot name one.
//
// In the network directory, beside a packet (named as fido/outbound_names.h says):
//   base + ".LST"   the files to send with the packet, one full path a line
//   base + ".IMM"   the one line "Immediate": call the packet's system at once
// and, for a system we ask files of:
//   net + node + ".REQ"   (4 upper-case hex digits each, "0069002A.REQ") the
//                         wanted names, one a line
// A stored message ("N.MSG") of the network directory counts among them: the
// gateway's own mailer sends what it asks for (fido/stored_message_pack.h).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace fido {

// Whether the name's extension (any case) is one of a side file.
bool IsSideFileName(std::string_view name);
// Whether a file of that name is refused when another system sends it: every
// side file steers our outbound, except a request, which is answered and
// deleted.
bool RefusedFromOtherSystems(std::string_view name);

// The attachment list and the immediate-call marker of a packet (its name,
// with or without extension).
std::string AttachListName(std::string_view packetName);
std::string ImmediateMarkerName(std::string_view packetName);
// The one line of an immediate-call marker.
inline constexpr std::string_view kImmediateMarkerLine = "Immediate";

// The request file for the system net/node ("0069002A.REQ" for 105/42).
std::string RequestFileName(std::int16_t net, std::int16_t node);

}  // namespace fido
