// Changes of a subscriber file (message directory, area + ".NET"; see
// fido/gateway.h): one line per network, "<network>=<first word> <address>
// <address> ...".
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "suite/status.h"

namespace suite {
struct Runtime;
}

namespace tosser {

// The text with the address taken out of every line whose network number
// (the numeric value of the text before its first "=") is `network`, and
// for `add` put at the line's end: a blank + address + blank becomes one
// blank wherever it stands, trailing blanks go, then " " + address is
// appended. Every other line stays as it is. Lines end with CR LF in the
// result (a line ends at CR LF, a lone LF or a lone CR). `changed` counts
// the lines of the network.
std::string EditSubscriberText(std::string_view text, std::int16_t network, std::string_view address, bool add,
                               int& changed);

// Whether blank + address + blank stands in the file's text read with line
// ends and "=" as blanks (any network's line).
bool Subscribed(std::string_view text, std::string_view address);

// Rewrites the subscriber file of `area` with the edit above: the new file
// is written whole beside the old one and renamed over it, so that a reader
// sees the old file or the new one; when the file changed between the
// reading and the rename (the board or another line wrote it), the edit is
// made again on what is there. Kind NotFound when there is no such file.
suite::Status RewriteSubscriberFile(suite::Runtime& rt, std::string_view area, std::int16_t network,
                                    std::string_view address, bool add, int& changed);

}  // namespace tosser
