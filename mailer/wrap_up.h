// Around a session's transfers: recording the remote system once the
// handshake has named it (the board's call statistics, the callers list, the
// "Network Transfer" entry of the network log), and after the hang-up the
// wrap-up, which deletes from the outbound only what the transfer log shows
// as sent whole, keeps in each attachment list what is still to go, and logs
// every file sent and received.
#pragma once

#include <string>
#include <string_view>

#include "mailer/mailer.h"

namespace mailer {

// remoteData: the remote's EMSI data, empty for a TSYNCH session; label:
// "Answering " or empty; kind: the session's name in the network log when it
// is neither ("BINKP").
void ShowRemoteAndCount(Mailer& m, std::string_view addressList, std::string_view remoteData,
                        std::string_view label, std::string_view kind = {});
// "Yes" when the file is gone or the transfer log shows it sent whole (and
// logs the "Sent" line), else "No" (logging a "Recv" line for it when it came in).
std::string SentCheck(Mailer& m, std::string_view path);
// The wrap-up after the hang-up.
void WrapUp(Mailer& m);

// The session's finds list in the outbound directory ("filereq" + channel + ".txt").
std::string FindsListName(const Mailer& m);

}  // namespace mailer
