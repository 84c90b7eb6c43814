/*
 * Probes the outbound directory once and turns the error number that comes back into the text that
 * stops the run: 0 passes silently, ENOTDIR gets its own wording, and any other value is reported
 * as mail that could not be deleted.
 */
#include "tosser/network_directory.h"

#include <cerrno>

#include "suite/files.h"
#include "suite/logs.h"
#include "suite/runtime.h"
#include "suite/text.h"
#include "tosser/tosser.h"

namespace tosser {

void RequireNetworkDirectory(Tosser& tosser) {
  suite::Runtime& rt = tosser.rt;
  const std::string dir = suite::PathNoSlash(tosser.fido.config.OutboundDir);
  const int error = suite::DirectoryWritable(rt, dir);
  if (error == ENOTDIR)
    suite::StopWorkLeft(rt, "Network directory " + dir + ": " + suite::HostErrorText(ENOTDIR) + ", nothing tossed");
  // Read-only file systems and immutable directories refuse even root.
  if (error != 0)
    suite::StopWorkLeft(rt, "Network directory " + dir + ": " + suite::HostErrorText(error) +
                                ", its mail could not be deleted once tossed; nothing tossed");
}

}  // namespace tosser
