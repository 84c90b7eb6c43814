// A connection handed over as standard input and output, as a super-server
// (inetd, a systemd socket unit, socat) starts a program per connection.
#pragma once

namespace suite {

struct StandardConnection {
  int in = -1;   // the connection, read side; -1 when it could not be taken
  int out = -1;  // the connection, write side
};

// Takes the connection off descriptors 0 and 1 (onto close-on-exec
// duplicates) before anything is written: standard input then reads
// /dev/null and standard output goes where standard error goes, so that
// console output never reaches the partner.
StandardConnection TakeStandardConnection();

}  // namespace suite
