#include "suite/run_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <thread>

#include "suite/board_paths.h"
#include "suite/files.h"
#include "suite/logs.h"
#include "suite/runtime.h"
#include "suite/text.h"

namespace suite {

std::string NetworkLockName(Runtime& rt) { return DataFile(rt, "netlock." + IntStr(rt.NetworkNumber)); }
std::string ChannelLockName(Runtime& rt) { return DataFile(rt, "nodus" + IntStr(rt.ChannelNumber) + ".lck"); }

Status RunLock::Take(Runtime& rt, std::string_view lockName, std::string_view waitingFor, int waitSeconds) {
  Release();
  const std::string name(lockName);
  TraceLine(rt, name + ",LOCK,,0,0");
  // No O_CLOEXEC: the children of the run hold the lock with it.
  const int fd = ::open(rt.host.Resolve(name).c_str(), O_RDWR | O_CREAT, 0644);  // NOLINT(android-cloexec-open)
  if (fd < 0) return Status::Error(name + ": " + HostErrorText(errno));
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(waitSeconds);
  bool told = false;
  for (;;) {
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) break;
    if (errno == EINTR) continue;
    if (errno != EWOULDBLOCK) {
      const int error = errno;
      ::close(fd);
      return Status::Error(name + ": " + HostErrorText(error));
    }
    if (!told) {
      ShowAndLog(rt, "  Waiting for " + std::string(waitingFor), kTossLogFile);
      told = true;
    }
    if (std::chrono::steady_clock::now() >= deadline) {
      ::close(fd);
      return Status::Error("gave up waiting for " + std::string(waitingFor) + " after " +
                           std::to_string(waitSeconds) + " seconds (lock " + name + ")");
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  fd_ = fd;
  return Status::Ok();
}

void RunLock::Release() {
  if (fd_ < 0) return;
  ::close(fd_);
  fd_ = -1;
}

}  // namespace suite
