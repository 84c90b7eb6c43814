#include "tosser/network_directory.h"

#include <sys/stat.h>
#include <unistd.h>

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
  const suite::HostPath path = rt.host.Resolve(dir);
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
    suite::StopWorkLeft(rt, "Network directory " + dir + ": " + suite::HostErrorText(ENOTDIR) + ", nothing tossed");
  // Read-only file systems and immutable directories refuse even root.
  if (::access(path.c_str(), W_OK) != 0)
    suite::StopWorkLeft(rt, "Network directory " + dir + ": " + suite::HostErrorText(errno) +
                                ", its mail could not be deleted once tossed; nothing tossed");
}

}  // namespace tosser
