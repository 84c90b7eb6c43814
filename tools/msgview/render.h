// What the message viewer prints: the listing, one message with its text, and
// JSON for scripts. Texts are code page 437 and come out as UTF-8.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "tools/msgview/source.h"

namespace msgview {

// The listing block of one entry (number, offset, from, to, addresses, area,
// subject, date, text length), lines ending with '\n'.
std::string ListingBlock(const Entry& e);
// Every header field, one per line.
std::string FieldLines(const Entry& e);
// The text for reading: line ends of any kind become '\n', hidden lines (byte
// 4 and "0") start with "[hidden] ", other control bytes show as ^A, ^C ...
std::string ShownText(std::string_view text);
// A JSON array of the entries with every header field and the text.
std::string JsonArray(const std::vector<Entry>& entries);
// A JSON string (with its quotes) of code page 437 bytes.
std::string JsonString(std::string_view text);

}  // namespace msgview
