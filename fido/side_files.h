// The files that travel beside our outbound packets and tell the mailer what
// to do: ".LST" attachment lists, ".IMM" immediate markers, ".REQ" file
// requests, and the flow and packet names of other mailers' outbounds
// ("*.?LO", "*.?UT") with their busy and hold markers. Such a file never comes
// from another system: it is not taken from a bundle, and an attach from
// another system cannot name one.
#pragma once

#include <string_view>

namespace fido {

// Whether the name's extension (any case) is one of a side file.
bool IsSideFileName(std::string_view name);

}  // namespace fido
