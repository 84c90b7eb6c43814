/*
 * Copies descriptors 0 and 1 to numbers from 3 up first, because the dup2 calls then replace both
 * originals.
 */
#include "suite/standard_connection.h"

#include <fcntl.h>
#include <unistd.h>

namespace suite {

StandardConnection TakeStandardConnection() {
  StandardConnection c;
  c.in = ::fcntl(0, F_DUPFD_CLOEXEC, 3);
  c.out = ::fcntl(1, F_DUPFD_CLOEXEC, 3);
  const int null = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  if (null >= 0) {
    ::dup2(null, 0);
    ::close(null);
  }
  ::dup2(2, 1);
  return c;
}

}  // namespace suite
