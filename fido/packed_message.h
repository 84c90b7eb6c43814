// The parts of one packed message, each appended to a byte sink from its own
// inputs, with no file and no runtime: the header with its attribute and the
// names, the control lines of a message written on the board, the text
// converted line by line, and the tear and origin lines; and the text source
// that feeds the conversion in blocks. The message writer puts them together
// for the packet.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "fido/packet.h"
#include "suite/msgbase.h"

namespace fido {

// Where the bytes of a packed message go. Position() is the offset in the
// packet of the next byte put.
class ByteSink {
 public:
  virtual ~ByteSink() = default;
  virtual void Put(std::string_view bytes) = 0;
  virtual std::int64_t Position() const = 0;
};

// A sink that keeps the bytes in memory, starting at packet offset `start`.
class StringSink final : public ByteSink {
 public:
  explicit StringSink(std::int64_t start = 0) : start_(start) {}
  void Put(std::string_view bytes) override { bytes_ += bytes; }
  std::int64_t Position() const override { return start_ + static_cast<std::int64_t>(bytes_.size()); }
  const std::string& bytes() const { return bytes_; }

 private:
  std::int64_t start_;
  std::string bytes_;
};

// Where the stored text comes from: Read(n) gives the next n bytes, fewer only
// at the end.
class ByteSource {
 public:
  virtual ~ByteSource() = default;
  virtual std::string Read(std::size_t count) = 0;
};

// A source over bytes in memory.
class StringSource final : public ByteSource {
 public:
  explicit StringSource(std::string_view bytes) : bytes_(bytes) {}
  std::string Read(std::size_t count) override;

 private:
  std::string_view bytes_;
  std::size_t at_ = 0;
};

// The stored text of a message, `length` bytes of a source, taken in blocks
// of at most 1024 bytes; a block that ends in the first byte of a colour code
// gets one byte more, so that no code is parted between blocks. A source that
// ends early ends the text.
class TextBlocks {
 public:
  static constexpr std::size_t kBlock = 1024;

  TextBlocks(ByteSource& source, std::int64_t length) : source_(source), remaining_(length > 0 ? length : 0) {}
  // The next block; empty when the text is done.
  std::string Next();
  // Bytes of the text not read yet.
  std::int64_t remaining() const { return remaining_; }
  // The rest of the text is not wanted: remaining() becomes 0, and the
  // number of bytes given up is returned.
  std::int64_t Drop();

 private:
  ByteSource& source_;
  std::int64_t remaining_;
};

// The kind of a board message by its area: "EMAIL" and "ONELINE" (any case)
// are NetMail, every other area EchoMail.
enum class MessageKind { Email, OneLine, EchoMail };
MessageKind KindOfArea(std::string_view area);
inline bool IsNetMail(MessageKind kind) { return kind != MessageKind::EchoMail; }

// Whether an EchoMail text came from FidoNet: its first block starts with the
// hidden AREA line or holds one after a line feed.
bool EchoMailFromFido(std::string_view firstBlock);

// ---------------------------------------------------- header and names

// A text field of the board with NUL bytes read as blanks, right-trimmed.
std::string FieldText(std::string_view text);

// A packed-message header (type 2, cost 0) with the nets and nodes of the
// sender's and the recipient's address.
PackedMessageHeader HeaderBetween(std::string_view from, std::string_view to);

// The attribute of a message of that kind. Private mail takes " +c" (Crash)
// and " +f" (FileRequest) out of the recipient's name, any case, and sets the
// bit when the sender is user 1; an attached file sets FileAttached.
std::uint16_t PackedAttribute(MessageKind kind, std::string& toName, std::int32_t fromUser, bool hasAttach);

// What the header part decided for the rest of the message.
struct MessageHead {
  std::uint16_t attribute = 0;
  // A bare file attach: the stored text is not sent, the text ends with one NUL.
  bool bare = false;
  // Put before the stored text: the subject underlined, of a file attach with text.
  std::string textPrefix;
};

// What the header part needs besides the board's header record.
struct HeadFacts {
  MessageKind kind = MessageKind::EchoMail;
  std::string_view fromAddress{}, toAddress{};  // as the message goes out
  std::int64_t textLength = 0;
  std::int64_t mailTagSize = -1;  // bytes of the board's EMAIL.TAG; -1 when there is none
  std::int16_t networkNumber = 0;  // the network whose colour codes are stripped
};

// The 34-byte header, then the recipient ("All" for EchoMail to nobody), the
// sender and the subject (a file attach's: the file name), each ended by NUL.
MessageHead PutHeaderAndNames(ByteSink& out, const suite::MessageHeader& header, const HeadFacts& facts);

// ------------------------------------------------------------ control lines

// Eight hexadecimal digits of a 32-bit value, leading zeros kept.
std::string Hex8(std::int32_t value, bool upper);

// The INTL line of a message from `own` to `to`, and FMPT and TOPT for the
// points of the two, each ended by CR.
std::string IntlAndPointLines(std::string_view own, std::string_view to);

// What the control lines of a message written on the board say.
struct ControlLineFacts {
  bool echoMail = false;
  std::string_view tag{};      // EchoMail: the area tag
  std::string_view own{};      // the board's address
  std::string_view netName{};  // the selected network's name
  std::string_view serial{};   // the MSGID serial, 8 hexadecimal digits
  std::int32_t replyId = 0;  // 0: no REPLY line
  std::string_view replyAddress{}, replyDomain{};
  std::string_view pid{};        // program word and version
  std::string_view toAddress{};  // up to its first blank
  bool arcmail = false;          // from "ARCmail": FLAGS KFS
};

// AREA (EchoMail), MSGID, REPLY, PID, INTL, FMPT, TOPT and FLAGS, each ended by CR.
void PutControlLines(ByteSink& out, const ControlLineFacts& facts);

// Fido-born EchoMail: the stored control lines of the first block made right
// for this packet (AREA tag, FMPT and TOPT of the addresses it goes out with),
// and the AREA line shown.
void RepairStoredControlLines(std::string& block, std::string_view tag, std::string_view fromAddress,
                              std::string_view toAddress);

// ------------------------------------------------------------------- text

// How the text is converted.
struct BodyRules {
  bool fidoBorn = false;
  std::int16_t networkNumber = 0;  // the network whose colour codes are stripped
  std::string_view gatewayText{};  // empty unless the message is gated
  std::string_view originLine{};   // the new origin line of gated mail from FidoNet
};

// The text, line by line: `first` (the first block, prefix included) and then
// the rest of `text`. Lines are broken at 80 shown characters, hidden marks
// become byte 1, codes are stripped, each line ends with CR. Gated mail shows
// its old origin as " # ..." and loses SEEN-BY and PATH; otherwise the SEEN-BY
// lines lose their byte 1. Answers where, in the packet, the SEEN-BY lines
// that end a Fido-born text begin, to be merged in place; none otherwise.
std::optional<std::int64_t> PutText(ByteSink& out, std::string first, TextBlocks& text, const BodyRules& rules);

// The origin line (ended by CR): at most 79 characters before the CR, the
// origin text cut to make room for the gateway text and the own address.
std::string OriginLine(std::string_view own, std::string_view originText, std::string_view gatewayText);

// CR, the tear line with `pid`, CR, and the origin line.
void PutTearAndOrigin(ByteSink& out, std::string_view pid, std::string_view originLine);

// The end of the text: blanks over `leftover` bytes of copied lines that the
// merged SEEN-BY and PATH lines left behind, then CR LF CR LF NUL, or one NUL
// for a bare file attach (CR NUL when nothing at all was written as its text).
void PutTextEnd(ByteSink& out, std::int64_t leftover, bool bare, bool emptyText);

}  // namespace fido
