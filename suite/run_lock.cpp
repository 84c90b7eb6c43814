/*
 * Waits for a turn by polling: Take retries a disk lock until it is free, fails for another reason
 * or the deadline passes.
 */
#include "suite/run_lock.h"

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
  // A lock already held is given up first, and stays given up if the new one cannot be taken.
  Release();
  const std::string name(lockName);
  TraceLine(rt, name + ",LOCK,,0,0");
  const HostPath path = rt.host.Resolve(name);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(waitSeconds);
  bool told = false;
  for (;;) {
    Result<std::unique_ptr<DiskLock>> lock = rt.host.disk().TryLock(path);
    if (lock) {
      lock_ = std::move(*lock);
      return Status::Ok();
    }
    // Only Busy is worth another try.
    if (lock.status().kind() != StatusKind::Busy) return Status::FromErrno(name, lock.status().ErrorOrIo());
    if (!told) {
      ShowAndLog(rt, "  Waiting for " + std::string(waitingFor), kTossLogFile);
      told = true;
    }
    // Checked after a try, so a `waitSeconds` of 0 still tries once.
    if (std::chrono::steady_clock::now() >= deadline)
      return Status::Error("gave up waiting for " + std::string(waitingFor) + " after " +
                               std::to_string(waitSeconds) + " seconds (lock " + name + ")",
                           StatusKind::Busy);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
}

// Does nothing when no lock is held, so Take and the destructor call it unconditionally.
void RunLock::Release() { lock_.reset(); }

}  // namespace suite
