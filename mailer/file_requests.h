// File requests: the request files that the remote sent during the session
// (outbound directory, four hexadecimal digits each of the net and node of
// one of our addresses, ".REQ"), answered from the magic names and the
// board's file areas. What is found goes into the batch list behind the mail
// and into the session's finds list ("filereq" + channel + ".txt").
//
// A request never leaves the file areas and the magic names: the requested
// name is reduced to a bare file name (a name that cannot be made one is not
// found), and a file found in an area directory must really lie in it (a
// symbolic link out of the area is not served). Looking for a file changes
// nothing on disk.
#pragma once

#include <string>

#include "mailer/mailer.h"

namespace mailer {

// name: as requested; becomes the normalised name (upper case, trimmed,
// without a path). The result is the path to send or "Not Found".
std::string FindRequestedFile(suite::Runtime& rt, std::string& name);
// Answers every request file addressed to one of our addresses and deletes it.
void ProcessFileRequests(Mailer& m);

}  // namespace mailer
