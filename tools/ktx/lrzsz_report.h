// What lrzsz's sz and rz tell about each file on their standard error. The
// exit status only says whether the whole batch went well; which files went
// or came whole is read from their verbose reports:
//
//   sz -vv    "Sending: NAME"                  a file is offered (its bare name)
//             "Bytes Sent:%7ld/%7ld   BPS..."  progress (with the total)
//             "Bytes Sent:%7ld   BPS:%-8ld"    the file went whole: the
//                                              receiver answered its end
//                                              (ZEOF) with ZRINIT, after
//                                              closing the file
//             "sz: skipped: PATH"              the receiver refused it
//   rz -vvv   "Receiving: NAME"                a file is coming, stored as NAME
//             "Bytes received: N/ T   BPS:X ETA mm:ss"   progress
//             "Bytes received: N/ T   BPS:X"   the file came whole: its end
//                                              (ZEOF) arrived at the right
//                                              place and the file was closed
//
// (rz prints its last line only from three "v"s on.) Lines end in CR or LF
// or both; other lines (frame traces, error texts) are ignored. A file
// without its last line did not go or come whole, whatever is on disk: rz
// leaves a file that the sender skipped in the middle, or that was cut off
// when rz was killed, as it stood.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace ktx {

struct FileReport {
  std::string name;          // as the report names it
  bool whole = false;        // the last line came
  bool skipped = false;      // the receiver refused it (sender's report)
  std::int64_t bytes = 0;    // bytes sent or received
  std::int64_t total = -1;   // the length the sender announced (rz only; -1 unknown)
  std::int64_t perSecond = 0;  // lrzsz's "BPS": bytes per second
};

// One entry per "Sending:" line, in order.
std::vector<FileReport> ParseSenderReport(std::string_view text);
// One entry per "Receiving:" line, in order.
std::vector<FileReport> ParseReceiverReport(std::string_view text);

// The lines of a report: split at CR and LF, empty ones left out.
std::vector<std::string_view> ReportLines(std::string_view text);

}  // namespace ktx
