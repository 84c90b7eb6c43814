// The board's message base: the 582-byte message header, queue files and
// area files, user lookups and posting a text file to the SysOp.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "suite/bytes.h"
#include "suite/host.h"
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
  // Widths of the name fields (from name, to name) and of the subject.
  static constexpr std::size_t kNameWidth = 40;
  static constexpr std::size_t kSubjectWidth = 64;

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

// The two bytes that lead a line of a stored text that readers do not show
// (FidoNet control lines, SEEN-BY, the AREA line of EchoMail): byte 4, "0".
inline constexpr std::string_view kHiddenMark = "\x04"
                                                "0";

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

// The bytes of one queue entry: the header (text position 0, text length set
// from the text) followed by the text.
Bytes QueueEntryBytes(MessageHeader header, std::string_view text);

// A message area's two files: NAME.DAT, one header per message (record n is
// message n), and NAME.BIN, the texts, each at its header's 1-based text position.
// The board name of an area file in the message directory: area + extension (".DAT", ".BIN").
std::string AreaFileName(Runtime& rt, std::string_view area, std::string_view extension);

// Reads an area's messages in record order. A missing .DAT is an empty area.
// Damage is reported with file and offset and does not stop the reading: a
// partial last record ends it, a text outside .BIN gives the message with an
// empty text.
class AreaReader {
 public:
  AreaReader() = default;

  // The area's files in the message directory.
  static Result<AreaReader> Open(Runtime& rt, std::string_view area);
  // Host paths, as given (the message viewer's command line).
  static Result<AreaReader> OpenPaths(Disk& disk, const HostPath& dat, const HostPath& bin);

  // Whole records in .DAT.
  std::int32_t Count() const { return count_; }
  // Message n (1-based) with its text; nullopt outside 1..Count(). entry.offset is
  // the record's offset in .DAT.
  std::optional<QueueEntry> Read(std::int32_t number);
  // The next message in record order; nullopt after the last.
  std::optional<QueueEntry> Next() { return next_ > count_ ? std::nullopt : Read(next_++); }
  // Every damage seen so far, one line each, naming file and byte offset.
  const std::vector<std::string>& damage() const { return damage_; }

 private:
  void Note(std::string line);
  std::unique_ptr<DiskFile> dat_, bin_;
  std::string datName_, binName_;
  std::int64_t datSize_ = 0, binSize_ = 0;
  std::int32_t count_ = 0;
  std::int32_t next_ = 1;
  std::vector<std::string> damage_;
};

// Appends a message to an area: the text at the end of .BIN, then the header
// with that text position (and the text length) as the next .DAT record.
Status AppendAreaMessage(Runtime& rt, std::string_view area, MessageHeader header, std::string_view text);
// Writes the header of message n back into .DAT (n from 1 to one past the last record).
Status WriteAreaHeader(Runtime& rt, std::string_view area, std::int32_t number, const MessageHeader& header);

// userfile.idx, 82 bytes per user; record n is board user n.
//   offset  width  field
//        0     40  name
//       40     40  second name
//       80      2  (the board's)
struct UserIndexRecord {
  static constexpr std::size_t kSize = 82;
  std::string name;
  std::string secondName;
  std::uint16_t extra = 0;

  static UserIndexRecord Decode(ByteView record);  // record must hold kSize bytes
  Bytes Encode() const;
};

// USERFILE.DAT, 1048 bytes per user; record n is board user n. Only the name
// is read here; every other byte is kept as read.
//   offset  width  field
//        0     40  (the board's)
//       40     40  name
//       80    968  (the board's)
struct UserRecord {
  static constexpr std::size_t kSize = 1048;
  static constexpr std::size_t kNameOffset = 40;
  static constexpr std::size_t kNameWidth = 40;
  Bytes raw = Bytes(kSize);

  std::string Name() const;  // as stored
  void SetName(std::string_view name);

  static UserRecord Decode(ByteView record);  // a short record leaves zero bytes
  Bytes Encode() const { return raw; }
};

// 1 for "SYSOP"; else the first userfile.idx record whose name or second name
// matches (case and trailing blanks ignored); 1 when none.
std::int32_t UserNumberOfName(Runtime& rt, std::string_view name);
// The right-trimmed USERFILE.DAT name of a user number; outside the file:
// "SysOp" when fromUserOfHeader is below 2, else "Unknown".
std::string UserNameOfNumber(Runtime& rt, std::int32_t number, std::int32_t fromUserOfHeader);

// Posts a text file to the SysOp through LOCAL.NET in parts of 30720 bytes, then deletes it.
void PostFileToSysop(Runtime& rt, std::string_view title, std::string_view fileName);

}  // namespace suite
