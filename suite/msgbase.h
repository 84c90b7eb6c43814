// The board's message base: the 582-byte message header, queue files and
// area files, user lookups and posting a text file to the SysOp.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "suite/bytes.h"
#include "suite/status.h"

namespace suite {

struct Runtime;

// MessageHeader, 582 bytes, little-endian, text fields blank-padded.
//   offset  width  field
//        0      4  from user number
//        4      4  to user number
//        8     40  from name
//       48     40  to name
//       88     80  from address
//      168     80  to address
//      248      2  from network
//      250      2  to network
//      252      4  written time (message stamp)
//      256      4  message id
//      260      4  reply id
//      264      4  reply system
//      268     64  subject
//      332      2  status
//      334     40  date text
//      374      4  (reserved)
//      378      4  attached file size
//      382     12  attached file name
//      394     64  attached file path
//      458      4  (reserved)
//      462      4  (reserved)
//      466      4  NetMail mark
//      470      8  area
//      478      4  text position
//      482      4  text length
//      486      2  origin network
//      488      2  (reserved, carried over)
//      490     28  (reserved)
//      518     64  (reserved)
// Text fields hold the stored bytes (blank-padded); readers right-trim.
struct MessageHeader {
  static constexpr std::size_t kSize = 582;

  std::int32_t fromUser = 0;
  std::int32_t toUser = 0;
  std::string fromName;
  std::string toName;
  std::string fromAddress;
  std::string toAddress;
  std::int16_t fromNetwork = 0;
  std::int16_t toNetwork = 0;
  std::int32_t writtenTime = 0;
  std::int32_t messageId = 0;
  std::int32_t replyId = 0;
  std::int32_t replySystem = 0;
  std::string subject;
  std::int16_t status = 0;
  std::string dateText;
  std::int32_t reserved374 = 0;
  std::int32_t attachedSize = 0;
  std::string attachedName;
  std::string attachedPath;
  std::int32_t reserved458 = 0;
  std::int32_t reserved462 = 0;
  std::int32_t netmailMark = 0;
  std::string area;
  std::int32_t textPosition = 0;
  std::int32_t textLength = 0;
  std::int16_t originNetwork = 0;
  std::int16_t reserved488 = 0;
  std::string reserved490;
  std::string reserved518;

  static MessageHeader Decode(ByteView record);  // record must hold kSize bytes
  Bytes Encode() const;
};

// One entry of a queue file: header and text.
struct QueueEntry {
  std::int64_t offset = 0;  // where the header starts in the file
  MessageHeader header;
  std::string text;
};

// Reads a queue file entry by entry. Damage (a header cut short, a text length
// beyond the end, a negative length) is reported with file and offset.
class QueueReader {
 public:
  explicit QueueReader(Bytes data, std::string name = {});
  // The next entry; nullopt at the end or on damage (then error() says what).
  std::optional<QueueEntry> Next();
  const std::string& error() const { return error_; }

 private:
  Bytes data_;
  std::string name_;
  std::size_t pos_ = 0;
  std::string error_;
};

// Appends header + text to a queue file in one write (text length set from the text).
Status AppendQueueEntry(Runtime& rt, std::string_view queueName, MessageHeader header, std::string_view text);

// 1 for "SYSOP"; else the first userfile.idx record whose name or second name
// matches (case and trailing blanks ignored); 1 when none.
std::int32_t UserNumberOfName(Runtime& rt, std::string_view name);
// The right-trimmed USERFILE.DAT name of a user number; outside the file:
// "SysOp" when fromUserOfHeader is below 2, else "Unknown".
std::string UserNameOfNumber(Runtime& rt, std::int32_t number, std::int32_t fromUserOfHeader);

// Posts a text file to the SysOp through LOCAL.NET in parts of 30720 bytes, then deletes it.
void PostFileToSysop(Runtime& rt, std::string_view title, std::string_view fileName);

}  // namespace suite
