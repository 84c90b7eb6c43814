/*
 * Polls a non-blocking flock on one file per network until it is granted or the deadline passes.
 * The open descriptor is itself the lock: Take stores it in fd_ only once flock succeeds, and
 * Release closes it, so a failed Take leaves the object holding nothing.
 */
#include "suite/network_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <thread>

#include "suite/files.h"
#include "suite/logs.h"
#include "suite/runtime.h"
#include "suite/text.h"

namespace suite {

std::string NetworkLockName(Runtime& rt) {
  const std::string data = rt.paths.Data();
  const std::string name = "netlock." + IntStr(rt.NetworkNumber);
  return data.empty() ? name : data + "\\" + name;
}

Status NetworkLock::Take(Runtime& rt, int waitSeconds) {
  // A lock this object still holds would block the new try, since flock treats a second open of
  // the same file as another holder.
  Release();
  const std::string name = NetworkLockName(rt);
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
      ShowAndLog(rt, "  Waiting for another run of network " + IntStr(rt.NetworkNumber) + " to finish",
                 kTossLogFile);
      told = true;
    }
    // Checked after a try, so a wait of 0 seconds still makes one attempt.
    if (std::chrono::steady_clock::now() >= deadline) {
      ::close(fd);
      return Status::Error("another run of network " + IntStr(rt.NetworkNumber) + " still holds " + name +
                           " after " + std::to_string(waitSeconds) + " seconds");
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  fd_ = fd;
  return Status::Ok();
}

void NetworkLock::Release() {
  // Closing without LOCK_UN matters: an explicit unlock would also take the lock from children
  // that inherited the descriptor.
  if (fd_ < 0) return;
  ::close(fd_);
  fd_ = -1;
}

}  // namespace suite
