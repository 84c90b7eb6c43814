// The network directory must be there and take deletions before the inbound
// passes start: a bundle or a packet is deleted once what came out of it is
// on disk, and one that could not be deleted would be tossed again by every
// run.
#pragma once

namespace tosser {

struct Tosser;

// Ends the run (suite::StopWorkLeft) when the network directory is missing
// or read-only; nothing has been done then.
void RequireNetworkDirectory(Tosser& tosser);

}  // namespace tosser
