// Sending a list of files by ZModem ("-ZS @list").
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "suite/host.h"
#include "tools/ktx/session.h"

namespace ktx {

// One file to send.
struct ListedFile {
  std::string logName;   // the path as the list names it (a wildcard line: its directory + the name found)
  suite::HostPath path;  // where it is
  std::int64_t size = -1;  // -1: not there (or not a plain file)
};

// The files a list names, one board path per line (blank lines skipped); a
// line with wildcards stands for the plain files it matches, in name order.
// Nothing, and the reason in error, when the list cannot be read.
bool ReadSendList(suite::Runtime& rt, std::string_view listName, std::vector<ListedFile>& files, std::string& error);

// Sends the files of the list over the line and logs each that went whole
// ("z"); the exit code.
int SendList(Session& s, std::string_view listName);

}  // namespace ktx
