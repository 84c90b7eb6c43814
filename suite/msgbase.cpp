// The board's message base: the message header codec, queue files, area
// files, the user files and posting a text file to the SysOp.

#include "suite/msgbase.h"

#include <cerrno>
#include <utility>

#include "suite/console.h"
#include "suite/dates.h"
#include "suite/files.h"
#include "suite/logs.h"
#include "suite/record_fields.h"
#include "suite/runtime.h"
#include "suite/text.h"

namespace suite {

// ------------------------------------------------------------ MessageHeader

namespace {

// Offsets of the header's fields (see the layout table in msgbase.h).
namespace hdr {
constexpr std::size_t kFromUser = 0;
constexpr std::size_t kToUser = 4;
constexpr std::size_t kFromName = 8;
constexpr std::size_t kToName = 48;
constexpr std::size_t kFromAddress = 88;
constexpr std::size_t kToAddress = 168;
constexpr std::size_t kFromNetwork = 248;
constexpr std::size_t kToNetwork = 250;
constexpr std::size_t kWrittenTime = 252;
constexpr std::size_t kMessageId = 256;
constexpr std::size_t kReplyId = 260;
constexpr std::size_t kReplySystem = 264;
constexpr std::size_t kSubject = 268;
constexpr std::size_t kStatus = 332;
constexpr std::size_t kDateText = 334;
constexpr std::size_t kReserved374 = 374;
constexpr std::size_t kAttachedSize = 378;
constexpr std::size_t kAttachedName = 382;
constexpr std::size_t kAttachedPath = 394;
constexpr std::size_t kReserved458 = 458;
constexpr std::size_t kReserved462 = 462;
constexpr std::size_t kNetmailMark = 466;
constexpr std::size_t kArea = 470;
constexpr std::size_t kTextPosition = 478;
constexpr std::size_t kTextLength = 482;
constexpr std::size_t kOriginNetwork = 486;
constexpr std::size_t kReserved488 = 488;
constexpr std::size_t kReserved490 = 490;
constexpr std::size_t kReserved518 = 518;

// The width of 40 is shared with the class. The offsets must agree with it: kFromName at 8 plus 40
// gives kToName at 48, and 48 plus 40 gives kFromAddress at 88.
constexpr std::size_t kNameWidth = MessageHeader::kNameWidth;
constexpr std::size_t kAddressWidth = 80;
constexpr std::size_t kSubjectWidth = MessageHeader::kSubjectWidth;
constexpr std::size_t kDateWidth = 40;
constexpr std::size_t kAttachedNameWidth = 12;
constexpr std::size_t kAttachedPathWidth = 64;
constexpr std::size_t kAreaWidth = 8;
constexpr std::size_t kReserved490Width = 28;
constexpr std::size_t kReserved518Width = 64;

// Every field in order with its width: each must start where the one before ends.
constexpr RecordField kFields[] = {
    {kFromUser, 4},       {kToUser, 4},          {kFromName, kNameWidth},
    {kToName, kNameWidth}, {kFromAddress, kAddressWidth}, {kToAddress, kAddressWidth},
    {kFromNetwork, 2},    {kToNetwork, 2},       {kWrittenTime, 4},
    {kMessageId, 4},      {kReplyId, 4},         {kReplySystem, 4},
    {kSubject, kSubjectWidth}, {kStatus, 2},     {kDateText, kDateWidth},
    {kReserved374, 4},    {kAttachedSize, 4},    {kAttachedName, kAttachedNameWidth},
    {kAttachedPath, kAttachedPathWidth}, {kReserved458, 4}, {kReserved462, 4},
    {kNetmailMark, 4},    {kArea, kAreaWidth},   {kTextPosition, 4},
    {kTextLength, 4},     {kOriginNetwork, 2},   {kReserved488, 2},
    {kReserved490, kReserved490Width}, {kReserved518, kReserved518Width},
};
// Checks the table only, not the code that uses it. A changed offset or width stops the build
// here, but a field missing from Decode or Encode does not, so a new field has to be entered in
// the table and in both functions.
static_assert(FieldsContiguous(kFields, MessageHeader::kSize), "message header fields must cover 582 bytes without gaps");
}  // namespace hdr

}  // namespace

// Reads the fields in the order of their offsets; Encode writes the same list, and the two must
// stay in step. Bytes beyond the 582th are ignored, since no field reaches past them.
MessageHeader MessageHeader::Decode(ByteView record) {
  using namespace hdr;
  // A short record reads as if padded with zero bytes.
  Bytes padded;
  if (record.size() < kSize) {
    padded.assign(kSize, std::byte{0});
    std::copy(record.begin(), record.end(), padded.begin());
    // From here record is a view of padded, so padded is declared outside this block: it has to
    // live until the last field below is loaded.
    record = padded;
  }
  MessageHeader h;
  h.fromUser = LoadI32(record, kFromUser);
  h.toUser = LoadI32(record, kToUser);
  h.fromName = LoadText(record, kFromName, kNameWidth);
  h.toName = LoadText(record, kToName, kNameWidth);
  h.fromAddress = LoadText(record, kFromAddress, kAddressWidth);
  h.toAddress = LoadText(record, kToAddress, kAddressWidth);
  h.fromNetwork = LoadI16(record, kFromNetwork);
  h.toNetwork = LoadI16(record, kToNetwork);
  h.writtenTime = LoadI32(record, kWrittenTime);
  h.messageId = LoadI32(record, kMessageId);
  h.replyId = LoadI32(record, kReplyId);
  h.replySystem = LoadI32(record, kReplySystem);
  h.subject = LoadText(record, kSubject, kSubjectWidth);
  h.status = LoadI16(record, kStatus);
  h.dateText = LoadText(record, kDateText, kDateWidth);
  h.reserved374 = LoadI32(record, kReserved374);
  h.attachedSize = LoadI32(record, kAttachedSize);
  h.attachedName = LoadText(record, kAttachedName, kAttachedNameWidth);
  h.attachedPath = LoadText(record, kAttachedPath, kAttachedPathWidth);
  h.reserved458 = LoadI32(record, kReserved458);
  h.reserved462 = LoadI32(record, kReserved462);
  h.netmailMark = LoadI32(record, kNetmailMark);
  h.area = LoadText(record, kArea, kAreaWidth);
  h.textPosition = LoadI32(record, kTextPosition);
  h.textLength = LoadI32(record, kTextLength);
  h.originNetwork = LoadI16(record, kOriginNetwork);
  h.reserved488 = LoadI16(record, kReserved488);
  h.reserved490 = LoadText(record, kReserved490, kReserved490Width);
  h.reserved518 = LoadText(record, kReserved518, kReserved518Width);
  return h;
}

// The inverse of Decode. The fields cover the record without gaps, so each of the 582 bytes is
// written from some field, the reserved ones included; that is what lets a header be read, changed
// in one field and written back with the others carried along.
Bytes MessageHeader::Encode() const {
  using namespace hdr;
  Bytes b(kSize);
  const ByteSpan r(b);
  StoreI32(r, kFromUser, fromUser);
  StoreI32(r, kToUser, toUser);
  StoreText(r, kFromName, kNameWidth, fromName);
  StoreText(r, kToName, kNameWidth, toName);
  StoreText(r, kFromAddress, kAddressWidth, fromAddress);
  StoreText(r, kToAddress, kAddressWidth, toAddress);
  StoreI16(r, kFromNetwork, fromNetwork);
  StoreI16(r, kToNetwork, toNetwork);
  StoreI32(r, kWrittenTime, writtenTime);
  StoreI32(r, kMessageId, messageId);
  StoreI32(r, kReplyId, replyId);
  StoreI32(r, kReplySystem, replySystem);
  StoreText(r, kSubject, kSubjectWidth, subject);
  StoreI16(r, kStatus, status);
  StoreText(r, kDateText, kDateWidth, dateText);
  StoreI32(r, kReserved374, reserved374);
  StoreI32(r, kAttachedSize, attachedSize);
  StoreText(r, kAttachedName, kAttachedNameWidth, attachedName);
  StoreText(r, kAttachedPath, kAttachedPathWidth, attachedPath);
  StoreI32(r, kReserved458, reserved458);
  StoreI32(r, kReserved462, reserved462);
  StoreI32(r, kNetmailMark, netmailMark);
  StoreText(r, kArea, kAreaWidth, area);
  StoreI32(r, kTextPosition, textPosition);
  StoreI32(r, kTextLength, textLength);
  StoreI16(r, kOriginNetwork, originNetwork);
  StoreI16(r, kReserved488, reserved488);
  StoreText(r, kReserved490, kReserved490Width, reserved490);
  StoreText(r, kReserved518, kReserved518Width, reserved518);
  return b;
}

// --------------------------------------------------------------- queue files

QueueReader::QueueReader(Bytes data, std::string name) : data_(std::move(data)), name_(std::move(name)) {}

// Takes the entry at pos_ and moves past it. An entry has no marker of its own: the next header is
// found only through this header's textLength, so after a bad one there is nothing to resume from.
// A plain end returns nullopt without touching error_, while damage sets error_ as well; a caller
// has to look at error_ to tell the two apart.
std::optional<QueueEntry> QueueReader::Next() {
  if (pos_ >= data_.size()) return std::nullopt;
  const std::size_t start = pos_;
  const std::size_t left = data_.size() - start;
  // Whatever goes wrong, the reading ends here.
  pos_ = data_.size();
  // From here on at least 582 bytes are left, so textAt below cannot pass the end of the data and
  // the subtraction data_.size() - textAt cannot wrap around.
  if (left < MessageHeader::kSize) {
    error_ = name_ + ": header cut short at offset " + std::to_string(start) + " (" + std::to_string(left) +
             " of " + std::to_string(MessageHeader::kSize) + " bytes)";
    return std::nullopt;
  }
  const ByteView all(data_);
  QueueEntry e;
  e.offset = static_cast<std::int64_t>(start);
  e.header = MessageHeader::Decode(all.subspan(start, MessageHeader::kSize));
  const std::int32_t length = e.header.textLength;
  const std::size_t textAt = start + MessageHeader::kSize;
  // Tested before the conversion to an unsigned type, which would turn -1 into a huge number and
  // have it reported as a text running past the end.
  if (length < 0) {
    error_ = name_ + ": negative text length " + std::to_string(length) + " in the header at offset " +
             std::to_string(start);
    return std::nullopt;
  }
  // Compares with what is left instead of adding length to the offset. In a file of 600 bytes with
  // one header at 0, 18 bytes follow it: a length of 18 passes and moves pos_ to 600, a length of
  // 19 is an error.
  if (static_cast<std::size_t>(length) > data_.size() - textAt) {
    error_ = name_ + ": text length " + std::to_string(length) + " of the header at offset " +
             std::to_string(start) + " runs past the end of the file (" +
             std::to_string(data_.size() - textAt) + " bytes follow)";
    return std::nullopt;
  }
  e.text = ToText(all.subspan(textAt, static_cast<std::size_t>(length)));
  // Only a complete entry undoes the move to the end made above, so the next call starts at the
  // following header.
  pos_ = textAt + static_cast<std::size_t>(length);
  return e;
}

// The header is a copy, so the caller's own keeps its values. Whatever length it came with is
// replaced by the real one, because QueueReader::Next relies on it to find the following entry.
// The position is 0 since the text stands directly behind its header: a text of 10 bytes gives an
// entry of 592.
Bytes QueueEntryBytes(MessageHeader header, std::string_view text) {
  header.textPosition = 0;
  header.textLength = static_cast<std::int32_t>(text.size());
  Bytes entry = header.Encode();
  entry.reserve(entry.size() + text.size());
  for (const char c : text) entry.push_back(static_cast<std::byte>(c));
  return entry;
}

Status AppendQueueEntry(Runtime& rt, std::string_view queueName, MessageHeader header, std::string_view text) {
  // The limit leaves room for the header, so that header and text together stay within INT32_MAX
  // bytes. It also makes the narrowing of the size in QueueEntryBytes exact.
  if (text.size() > static_cast<std::size_t>(INT32_MAX) - MessageHeader::kSize)
    return Status::Error(std::string(queueName) + ": text too long for a message");
  return AppendEntry(rt, queueName, QueueEntryBytes(std::move(header), text));
}

// ---------------------------------------------------------------- area files

namespace {

// Reads exactly out.size() bytes at `at`; false when the file ends first.
bool ReadAt(DiskFile* file, ByteSpan out, std::int64_t at) {
  // OpenIfThere gives a null pointer for a missing file, so a text wanted from an absent .BIN ends
  // here as a failed read.
  if (file == nullptr) return false;
  const Result<std::size_t> n = file->ReadAt(at, out);
  return n && *n == out.size();
}

// A missing file counts as an empty one, which lets an area without files open as an area with no
// messages.
std::int64_t SizeOf(const std::unique_ptr<DiskFile>& file) { return file ? file->Size() : 0; }

// Opens a file of an area; a missing one is no error (nullptr).
Result<std::unique_ptr<DiskFile>> OpenIfThere(Disk& disk, const HostPath& path, const std::string& name) {
  Result<std::unique_ptr<DiskFile>> file = disk.Open(path, {.read = true});
  if (file) return file;
  // Success with a null pointer inside: callers must test the pointer as well as the result. Other
  // errors, such as a refused access, are still reported.
  if (file.status().NotFound()) return std::unique_ptr<DiskFile>();
  return Status::FromErrno(name, file.status().ErrorOrIo());
}

Result<std::unique_ptr<DiskFile>> OpenToWrite(Runtime& rt, const std::string& name, const OpenOptions& how) {
  Result<std::unique_ptr<DiskFile>> file = rt.host.disk().Open(rt.host.Resolve(name), how);
  if (!file) return Status::FromErrno(name, file.status().ErrorOrIo());
  return file;
}

// Puts the file's name into a failure and keeps its error code; a success passes through
// unchanged.
Status Named(const Status& s, const std::string& name) { return s ? s : Status::FromErrno(name, s.ErrorOrIo()); }

}  // namespace

// The area is trimmed because it may come from a field of fixed width: "GENERAL " has to give
// GENERAL.DAT, without a blank before the dot.
std::string AreaFileName(Runtime& rt, std::string_view area, std::string_view extension) {
  return rt.paths.Message() + "\\" + RTrim(area) + std::string(extension);
}

// Damage is collected and does not stop the reading. Reading the same damaged message twice adds
// its line twice.
void AreaReader::Note(std::string line) { damage_.push_back(std::move(line)); }

// Opens both files and takes their sizes once. Read checks against these sizes, so messages
// appended later are not seen by this reader. Either file may be missing; any other failure to
// open ends the call.
Result<AreaReader> AreaReader::OpenPaths(Disk& disk, const HostPath& dat, const HostPath& bin) {
  AreaReader r;
  r.datName_ = dat.string();
  r.binName_ = bin.string();
  auto datFile = OpenIfThere(disk, dat, r.datName_);
  if (!datFile) return datFile.status();
  r.dat_ = std::move(*datFile);
  auto binFile = OpenIfThere(disk, bin, r.binName_);
  if (!binFile) return binFile.status();
  r.bin_ = std::move(*binFile);
  r.datSize_ = SizeOf(r.dat_);
  r.binSize_ = SizeOf(r.bin_);
  const std::int64_t records = r.datSize_ / static_cast<std::int64_t>(MessageHeader::kSize);
  // Message numbers are 32 bits wide, so records beyond that range could not be asked for; the
  // count stops at the largest number.
  r.count_ = records > INT32_MAX ? INT32_MAX : static_cast<std::int32_t>(records);
  // The bytes taken up by full records. A .DAT of 1200 bytes holds 2 records, whole is 1164, and
  // the 36 bytes left over are noted as a partial record at offset 1164.
  const std::int64_t whole = records * static_cast<std::int64_t>(MessageHeader::kSize);
  if (whole != r.datSize_)
    r.Note(r.datName_ + ": partial record of " + std::to_string(r.datSize_ - whole) + " bytes at offset " +
           std::to_string(whole));
  return r;
}

Result<AreaReader> AreaReader::Open(Runtime& rt, std::string_view area) {
  return OpenPaths(rt.host.disk(), rt.host.Resolve(AreaFileName(rt, area, ".DAT")),
                   rt.host.Resolve(AreaFileName(rt, area, ".BIN")));
}

// Messages are numbered from 1, so number 3 stands at offset 1164. Gives nullopt only for a number
// out of range or a header that cannot be read. When just the text is damaged, the header still
// comes back with an empty text and the reason goes to the damage list.
std::optional<QueueEntry> AreaReader::Read(std::int32_t number) {
  if (number < 1 || number > count_) return std::nullopt;
  QueueEntry e;
  e.offset = static_cast<std::int64_t>(number - 1) * static_cast<std::int64_t>(MessageHeader::kSize);
  Bytes record(MessageHeader::kSize);
  if (!ReadAt(dat_.get(), record, e.offset)) {
    // The file shrank under us.
    Note(datName_ + ": record " + std::to_string(number) + " at offset " + std::to_string(e.offset) +
         " could not be read");
    return std::nullopt;
  }
  e.header = MessageHeader::Decode(record);
  // Held in 64 bits so that the sum in the range check cannot overflow when a damaged header has
  // both values near INT32_MAX.
  const std::int64_t position = e.header.textPosition;
  const std::int64_t length = e.header.textLength;
  // With no text the position is not looked at, so an odd one in such a header is not reported as
  // damage.
  if (length == 0) return e;
  // Positions count from 1. In a .BIN of 100 bytes, position 91 with length 10 covers offsets 90
  // to 99 and just fits; length 11 does not. The check also comes before the buffer is made, so a
  // damaged length cannot ask for more memory than the file has bytes.
  if (length < 0 || position < 1 || position - 1 + length > binSize_) {
    Note(binName_ + ": text of message " + std::to_string(number) + " (header at offset " +
         std::to_string(e.offset) + " of " + datName_ + ") at position " + std::to_string(position) +
         ", length " + std::to_string(length) + " lies outside the file of " + std::to_string(binSize_) +
         " bytes");
    return e;
  }
  Bytes text(static_cast<std::size_t>(length));
  if (!ReadAt(bin_.get(), text, position - 1)) {
    Note(binName_ + ": text of message " + std::to_string(number) + " at position " + std::to_string(position) +
         " could not be read");
    return e;
  }
  e.text = ToText(text);
  return e;
}

// Text first, header second. If the work stops in between, .BIN holds some bytes no header points
// to, which readers never notice; the other order could leave a header whose text is not there.
// The position and length in the given header are replaced.
Status AppendAreaMessage(Runtime& rt, std::string_view area, MessageHeader header, std::string_view text) {
  const std::string datName = AreaFileName(rt, area, ".DAT");
  const std::string binName = AreaFileName(rt, area, ".BIN");
  TraceLine(rt, binName + ",APPEND,,0,0");
  TraceLine(rt, datName + ",RANDOM,,0,582");
  if (text.size() > static_cast<std::size_t>(INT32_MAX)) return Status::Error(binName + ": text too long");

  // The text goes to the end of .BIN in one write; opened to append, the
  // write tells where it landed even when another line appended too.
  std::int64_t position = 0;
  if (!text.empty()) {
    auto bin = OpenToWrite(rt, binName, {.write = true, .create = true, .append = true});
    if (!bin) return bin.status();
    std::int64_t start = 0;
    if (Status s = (*bin)->Write(ToBytes(text), &start); !s) return Named(s, binName);
    // The write reports an offset from 0 while the header stores a position from 1, as
    // AreaReader::Read expects: a text at the very start of .BIN gets position 1.
    position = start + 1;
    if (position > INT32_MAX) return Status::Error(binName + ": file too long for a text position");
  } else {
    // An empty text writes nothing and does not create .BIN. Its position is where a next text
    // would begin, or 1 when .BIN cannot be opened.
    auto bin = rt.host.disk().Open(rt.host.Resolve(binName), {.read = true});
    position = (bin ? (*bin)->Size() : 0) + 1;
  }
  header.textPosition = static_cast<std::int32_t>(position);
  header.textLength = static_cast<std::int32_t>(text.size());

  // The header as the next record of .DAT. A partial last record (a torn write)
  // is overwritten so that the records stay aligned.
  auto dat = OpenToWrite(rt, datName, {.read = true, .write = true, .create = true});
  if (!dat) return dat.status();
  const std::int64_t size = (*dat)->Size();
  // The end of the last full record: 1200 bytes give 1164, while 1164 bytes give 1164 again, which
  // means there is no fragment.
  const std::int64_t whole = size - size % static_cast<std::int64_t>(MessageHeader::kSize);
  if (whole == size) {
    // A second handle, opened to append, so that the record lands at the end of the file as it is
    // at the write and not at the size measured above, which another line may have outgrown. No
    // create is needed, as the open above has made the file.
    auto app = OpenToWrite(rt, datName, {.write = true, .append = true});
    if (!app) return app.status();
    return Named((*app)->Write(header.Encode()), datName);
  }
  return Named((*dat)->WriteAt(whole, header.Encode()), datName);
}

// Writes the header exactly as given, unlike AppendAreaMessage: the text position and length must
// already be right, so a caller changing a message should start from the header it read.
Status WriteAreaHeader(Runtime& rt, std::string_view area, std::int32_t number, const MessageHeader& header) {
  const std::string datName = AreaFileName(rt, area, ".DAT");
  TraceLine(rt, datName + ",RANDOM,,0,582");
  auto dat = OpenToWrite(rt, datName, {.read = true, .write = true, .create = true});
  if (!dat) return dat.status();
  const std::int64_t count = (*dat)->Size() / static_cast<std::int64_t>(MessageHeader::kSize);
  // One past the last record is allowed and adds a record; a higher number would leave a gap of
  // meaningless records. The count leaves out a partial record, so writing number count + 1 covers
  // such a fragment.
  if (number < 1 || number > count + 1)
    return Status::Error(datName + ": no record " + std::to_string(number) + " (" + std::to_string(count) +
                         " records)", StatusKind::Invalid);
  return Named((*dat)->WriteAt(static_cast<std::int64_t>(number - 1) * static_cast<std::int64_t>(MessageHeader::kSize),
                               header.Encode()),
               datName);
}

// ---------------------------------------------------------------- user files

namespace {
namespace idx {
constexpr std::size_t kName = 0;
constexpr std::size_t kSecondName = 40;
constexpr std::size_t kExtra = 80;
constexpr std::size_t kNameWidth = 40;
// Two names of 40 bytes and a number of 2 make a record of 82 bytes. A changed width stops the
// build here instead of shifting each user after the first.
static_assert(kName + kNameWidth == kSecondName && kSecondName + kNameWidth == kExtra &&
              kExtra + 2 == UserIndexRecord::kSize);
}  // namespace idx
// Only the name is interpreted in a user record. The 968 bytes behind it are carried as they are,
// and this holds the name's place against the record's size.
static_assert(UserRecord::kNameOffset + UserRecord::kNameWidth + 968 == UserRecord::kSize);

std::string UserIndexName(Runtime& rt) { return rt.paths.Data() + "\\userfile.idx"; }
std::string UserFileName(Runtime& rt) { return rt.paths.Data() + "\\USERFILE.DAT"; }
}  // namespace

// Expects a full record and does no padding of its own; UserNumberOfName cuts only full ones from
// the index.
UserIndexRecord UserIndexRecord::Decode(ByteView record) {
  UserIndexRecord r;
  r.name = LoadText(record, idx::kName, idx::kNameWidth);
  r.secondName = LoadText(record, idx::kSecondName, idx::kNameWidth);
  r.extra = LoadU16(record, idx::kExtra);
  return r;
}

Bytes UserIndexRecord::Encode() const {
  Bytes b(kSize);
  StoreText(b, idx::kName, idx::kNameWidth, name);
  StoreText(b, idx::kSecondName, idx::kNameWidth, secondName);
  StoreU16(b, idx::kExtra, extra);
  return b;
}

std::string UserRecord::Name() const { return LoadText(raw, kNameOffset, kNameWidth); }
// Writes into the raw record in place, so the bytes outside the name survive a change of name.
void UserRecord::SetName(std::string_view name) { StoreText(raw, kNameOffset, kNameWidth, name); }

UserRecord UserRecord::Decode(ByteView record) {
  UserRecord r;
  // Copies at most one record: a longer input is cut at kSize, a shorter one fills only the front
  // of raw.
  std::copy_n(record.begin(), std::min(record.size(), kSize), r.raw.begin());
  return r;
}

// The user's number is the place of the record in the index, counted from 1: a match in the third
// record gives 3. The first match wins. A name not found, or an index that cannot be read, gives
// 1, the same as "SYSOP", so the result alone does not show whether the name was known.
std::int32_t UserNumberOfName(Runtime& rt, std::string_view name) {
  const std::string wanted = RTrim(name);
  if (EqualNoCase(wanted, "SYSOP")) return 1;
  const auto index = ReadWholeFile(rt, UserIndexName(rt));
  if (!index) return 1;
  const ByteView all(*index);
  // The division drops a partial record at the end, so each slice taken below lies within the
  // data.
  const std::size_t records = all.size() / UserIndexRecord::kSize;
  for (std::size_t i = 0; i < records; ++i) {
    const UserIndexRecord r = UserIndexRecord::Decode(all.subspan(i * UserIndexRecord::kSize, UserIndexRecord::kSize));
    // Both sides are trimmed because the stored names sit in fields of fixed width. Either of the
    // two names will do, in any case of letters.
    if (EqualNoCase(RTrim(r.name), wanted) || EqualNoCase(RTrim(r.secondName), wanted))
      return static_cast<std::int32_t>(i + 1);
  }
  return 1;
}

std::string UserNameOfNumber(Runtime& rt, std::int32_t number, std::int32_t fromUserOfHeader) {
  const std::string fallback = fromUserOfHeader < 2 ? "SysOp" : "Unknown";
  if (number < 1) return fallback;
  const std::string name = UserFileName(rt);
  TraceLine(rt, name + ",RANDOM,,0,1048");
  auto file = rt.host.disk().Open(rt.host.Resolve(name), {.read = true});
  if (!file) return fallback;
  const std::int64_t count = (*file)->Size() / static_cast<std::int64_t>(UserRecord::kSize);
  // Also keeps the offset computed below within the full records of the file.
  if (number > count) return fallback;
  Bytes record(UserRecord::kSize);
  if (!ReadAt(file->get(), record, static_cast<std::int64_t>(number - 1) * static_cast<std::int64_t>(UserRecord::kSize)))
    return fallback;
  return RTrim(UserRecord::Decode(record).Name());
}

// ------------------------------------------------------------ posting to SysOp

namespace {

// Checked after a line has been written, so a part may exceed this by its last line; lines are
// never split between parts.
constexpr std::int64_t kPartLimit = 30720;

// The part file beside the input: ".REP" becomes ".SHT" (any case). A name
// without ".REP" gets ".SHT" added, so that the part never overwrites the input.
std::string PartFileName(std::string_view fileName) {
  std::string part = ReplaceAll(fileName, ".REP", ".SHT");
  // Equal names mean that nothing was replaced. "A.REP" becomes "A.SHT", while "A.TXT" becomes
  // "A.TXT.SHT".
  if (EqualNoCase(part, fileName)) part = std::string(fileName) + ".SHT";
  return part;
}

// Builds the header for one part, with a message number drawn anew for each. The text position and
// length are left alone, since QueueEntryBytes sets them.
MessageHeader SysopHeader(Runtime& rt, std::string_view title, int part) {
  // The clock is read once, so the stamp and the written date of the message describe the same
  // moment.
  const std::tm now = rt.clock->Local();
  const std::string date = DateText(now);
  const std::string time = TimeText(now);
  MessageHeader h;
  h.fromUser = 1;
  h.toUser = 1;
  h.fromName = rt.ProgramTitle;
  h.toName = UserNameOfNumber(rt, 1, h.fromUser);
  h.fromAddress = rt.Selected().SystemId;
  // Network number 0 is sent as 1; the origin network below copies this corrected value.
  h.fromNetwork = rt.NetworkNumber == 0 ? std::int16_t{1} : rt.NetworkNumber;
  h.toAddress = rt.Network(1).SystemId;
  h.toNetwork = 1;
  h.writtenTime = MessageStamp(date, time);
  h.messageId = rt.RandomMessageId();
  h.replyId = 0;
  h.replySystem = 0;
  h.subject = std::string(title);
  // Only the later parts are marked: the first keeps the plain title, the second gets " {Part 2}"
  // behind it.
  if (part > 1) h.subject += " {Part " + std::to_string(part) + "}";
  h.status = 0;
  h.dateText = LongDateText(date, time);
  h.netmailMark = 0;
  h.area = "EMAIL";
  h.originNetwork = h.fromNetwork;
  return h;
}

}  // namespace

// Copies the report line by line into a part file; when that is full or the input ends, its text
// is queued as one message in LOCAL.NET and the part file is removed. The report itself is deleted
// only after its last part has been queued. Parts queued before a failure stay in the queue.
void PostFileToSysop(Runtime& rt, std::string_view title, std::string_view fileName) {
  const std::string sectionTitle = "Sending " + std::string(title) + " to SysOp";
  SectionTitle(rt, sectionTitle);

  const int in = rt.files.NextFree();
  // This reference is used through the whole loop while part files are opened and closed beside
  // it, so rt.files must not move its entries.
  OpenedFile& input = OpenFile(rt, fileName, "INPUT", "", in, 0);
  const std::int64_t inputLength = input.Length();
  const std::string partName = PartFileName(fileName);
  // Asked for only after the input is open; before that, the same number could still count as
  // free.
  int partFile = rt.files.NextFree();
  OpenFile(rt, partName, "OUTPUT", "", partFile, 0);
  const std::string localNet = rt.paths.Data() + "\\LOCAL.NET";

  std::int64_t done = 0;
  int part = 1;
  std::string line;
  for (;;) {
    // An empty report yields no line at all, yet falls through to the sending below and goes out
    // as one message with an empty text.
    const bool gotLine = !input.AtEnd() && input.ReadLine(line);
    if (gotLine) {
      // The 2 stands for the line end that ReadLine leaves out. The sum serves only the
      // percentage, so a file with shorter line ends merely shows a lower figure.
      done += static_cast<std::int64_t>(line.size()) + 2;
      PercentBar(rt, inputLength > 0 ? 100.0 * static_cast<double>(done) / static_cast<double>(inputLength) : 100.0);
      if (Status s = rt.files[partFile].WriteLine(RTrim(line)); !s) {
        rt.files.Close(partFile);
        rt.files.Close(in);
        FileErrorStop(rt, partName, s);
      }
    }
    // Asks again after the read, so that the last line closes the last part. Otherwise a report
    // ending just as a part fills up would be followed by a further part with headings only.
    const bool atEnd = !gotLine || input.AtEnd();
    if (rt.files[partFile].Length() <= kPartLimit && !atEnd) continue;

    // Send the part.
    ShowAndLog(rt, "  Sending Part " + std::to_string(part), 0);
    // Closed before it is read back, so that the text read is the complete part.
    rt.files.Close(partFile);
    const auto text = ReadWholeText(rt, partName);
    const Status sent = text ? AppendQueueEntry(rt, localNet, SysopHeader(rt, title, part), *text) : text.status();
    // Removed whether or not the queueing worked, because the text can be made again from the
    // input, which is still there.
    DeleteIfExists(rt, partName).IgnoreError("a part file left behind is written anew by the next report");
    if (!sent) {
      // The file stays for the next run.
      ShowAndLog(rt, sent.message(), 0);
      PercentBar(rt, -1);
      rt.files.Close(in);
      return;
    }
    if (atEnd) break;

    // More input: a new part file headed by the program header.
    partFile = rt.files.NextFree();
    OpenFile(rt, partName, "OUTPUT", "", partFile, 0);
    ProgramHeader(rt, partFile);
    SectionTitle(rt, sectionTitle);
    ++part;
    // part has already been raised: on entering part 3 this repeats the lines for parts 1 and 2.
    // The counter hides the Status of the same name above.
    for (int sent = 1; sent < part; ++sent) ShowAndLog(rt, "  Sending Part " + std::to_string(sent), 0);
  }

  PercentBar(rt, -1);
  rt.files.Close(in);
  // Reached only through the break after a queued last part; the failure path returns earlier and
  // keeps the report. The input is closed first, as it is the file being deleted.
  DeleteIfExists(rt, fileName).IgnoreError("a report left behind is sent once more; nothing is lost");
}

}  // namespace suite
