// One run per network: every line that ends a session starts a toss run, so
// runs of one network overlap as a matter of course. The mail passes of a run
// hold an exclusive lock on the network's lock file in the data directory
// ("netlock." + network number). The kernel drops the lock when the last
// process holding it ends, so it is never stale; the descriptor is inherited
// by the children the run starts (archivers, the writer of a batch), so that
// a child that outlives a killed run keeps the network until it is done.
#pragma once

#include <string>

#include "suite/status.h"

namespace suite {

struct Runtime;

class NetworkLock {
 public:
  NetworkLock() = default;
  ~NetworkLock() { Release(); }
  NetworkLock(const NetworkLock&) = delete;
  NetworkLock& operator=(const NetworkLock&) = delete;

  // Takes the lock of the selected network. When another run holds it, shows
  // and logs a status line and waits, at most `waitSeconds`; an error when
  // the lock could not be taken in that time or the file cannot be made.
  [[nodiscard]] Status Take(Runtime& rt, int waitSeconds);
  void Release();
  bool held() const { return fd_ >= 0; }

 private:
  int fd_ = -1;
};

// The lock file of the selected network: data directory + "\netlock." + n.
std::string NetworkLockName(Runtime& rt);

}  // namespace suite
