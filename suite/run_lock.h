// Runs take turns. Every line that ends a session starts a toss run, so runs
// overlap as a matter of course: two of one network would toss the same
// packets and pack the same queues, two of one line would share the line's
// working files. A toss run therefore holds an exclusive lock on its line's
// lock file ("nodus" + channel + ".lck") and, around its mail passes, on its
// network's ("netlock." + network number), both in the data directory and
// always taken in that order. The kernel drops a lock when the last process
// holding it ends, so it is never stale; the descriptor is inherited by the
// children the run starts (archivers, the writer of a batch), so that a child
// that outlives a killed run keeps the lock until it is done.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "suite/disk.h"
#include "suite/status.h"

namespace suite {

struct Runtime;

class RunLock {
 public:
  RunLock() = default;
  ~RunLock() { Release(); }
  RunLock(const RunLock&) = delete;
  RunLock& operator=(const RunLock&) = delete;

  // Takes the lock file `name` (a board file name). When another process
  // holds it, shows and logs "  Waiting for " + `waitingFor` ("another run
  // of network 2") and waits, at most `waitSeconds`; an error when the lock
  // could not be taken in that time or the file cannot be made.
  [[nodiscard]] Status Take(Runtime& rt, std::string_view name, std::string_view waitingFor, int waitSeconds);
  void Release();
  bool held() const { return lock_ != nullptr; }

 private:
  std::unique_ptr<DiskLock> lock_;
};

// The lock file of the selected network: data directory + "\netlock." + n.
std::string NetworkLockName(Runtime& rt);
// The lock file of the channel: data directory + "\nodus" + channel + ".lck".
std::string ChannelLockName(Runtime& rt);

}  // namespace suite
