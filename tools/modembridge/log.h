// The bridge's event log: one line per event, "YYYY-MM-DD HH:MM:SS.mmm who:
// what", each line in one write, to a file (appended) or standard error.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace modembridge {

class EventLog {
 public:
  EventLog() = default;
  ~EventLog();
  EventLog(const EventLog&) = delete;
  EventLog& operator=(const EventLog&) = delete;

  // Empty path: standard error. False with the reason when the file cannot be opened.
  bool Open(const std::filesystem::path& file, std::string& error);
  void Event(std::string_view who, std::string_view what);

 private:
  int fd_ = 2;
  bool own_ = false;
};

// Bytes shown in a log line: printable ASCII as it stands, others as <XX>.
std::string Printable(std::string_view bytes);

}  // namespace modembridge
