// Incoming mail bundles (ArcMail) in the network directory, unpacked into
// packets before the packets are tossed.
#pragma once

#include <string_view>

namespace tosser {

// A mail bundle's name ends in a day code "MO", "TU", "WE", "TH", "FR", "SA"
// or "SU" and one digit, whatever comes before ("0000FFFE.MO5"). The day code
// is compared without regard to case: the board's file system kept names in
// upper case, a Linux directory may give them in lower case.
bool IsMailBundleName(std::string_view name);

}  // namespace tosser
