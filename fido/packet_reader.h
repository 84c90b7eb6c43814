// Reading packets: the header with its repairs, then the packed messages one
// by one. The names of a message come from one block of at most 144 bytes and
// its text is handed out in pieces of at most 1024 bytes, so that the memory
// used does not grow with the size of a message or of the packet. Damaged
// messages are reported and skipped up to the next message header.
//
//   PacketReader reader(file);
//   if (!reader.Start()) { /* not a packet */ }
//   reader.RepairEnd();
//   reader.RepairDestinationZone(tables);
//   for (;;) {
//     const PacketItem item = reader.Next();
//     if (item == PacketItem::End) break;
//     if (item == PacketItem::Damaged) continue;   // already resynchronised
//     ... reader.message(), reader.toName() ...
//     std::string piece;
//     while (reader.ReadText(piece)) { ... }
//   }
#pragma once

#include <span>
#include <vector>

#include <cstdint>
#include <string>

#include "fido/packet.h"

namespace suite {
class OpenedFile;
}

namespace fido {

struct Tables;

enum class PacketItem {
  Message,  // a packed message; names read, text ready to be read
  End,      // the end marker, or fewer than 34 bytes left
  Damaged,  // a header of another type; the reader stands at the next 2,0 pair (or at the end)
};

class PacketReader {
 public:
  static constexpr std::size_t kNamesBlock = 144;
  static constexpr std::size_t kTextPiece = 1024;

  explicit PacketReader(suite::OpenedFile& file) : file_(file) {}

  // Reads the 58-byte header; false (nothing read) when the file is shorter.
  bool Start();
  // Appends three NULs when the last byte of the file is not NUL, so that a
  // cut-off last message ends and the packet has an end marker. True when it did.
  bool RepairEnd();
  // A destination zone of 0 becomes the origin zone; when both are 0, the
  // first alias entry with the destination's net and node gives both zones and
  // the destination point. The changed header is written back. True when it changed.
  bool RepairDestinationZone(const Tables& tables);
  // Writes the header in memory back to the start of the file.
  suite::Status SaveHeader();

  PacketHeader& header() { return header_; }
  const PacketHeader& header() const { return header_; }

  // The next packed message. Text not yet read of the previous one is skipped.
  PacketItem Next();

  const PackedMessageHeader& message() const { return message_; }
  const std::string& toName() const { return toName_; }
  const std::string& fromName() const { return fromName_; }
  const std::string& subject() const { return subject_; }
  // Where the current message's 34-byte header starts.
  std::int64_t messagePosition() const { return messageAt_; }
  // The reader's position in the file.
  std::int64_t position() const { return pos_; }
  std::int64_t length() const { return length_; }

  // The next piece of the current message's text (at most 1024 bytes, without
  // the ending NUL); false when the text has ended. The piece before the NUL
  // (or before the end of the file) may be empty only when the whole text is.
  bool ReadText(std::string& piece);
  void SkipText();
  // The current message's text has been read up to its NUL (or the file's end).
  bool TextEnded() const { return !inText_; }
  // The current message's text ended with its NUL, not with the end of the
  // file (a message cut off by the end of its packet).
  bool TextHadNul() const { return textNul_; }

 private:
  // Searches from `from` for the bytes 2, 0; the position of the pair or the file length.
  std::int64_t FindNextHeader(std::int64_t from);
  // Reads up to out.size() bytes at `at` through the read window: the file is
  // read in blocks of kWindow bytes, each once.
  std::size_t ReadAt(std::int64_t at, std::span<std::byte> out);
  void DropWindow() { windowSize_ = 0; }

  static constexpr std::size_t kWindow = 64 * 1024;

  suite::OpenedFile& file_;
  std::vector<std::byte> window_;
  std::int64_t windowAt_ = 0;
  std::size_t windowSize_ = 0;
  PacketHeader header_;
  PackedMessageHeader message_;
  std::string toName_, fromName_, subject_;
  std::int64_t length_ = 0;
  std::int64_t pos_ = 0;
  std::int64_t messageAt_ = 0;
  bool inText_ = false;
  bool textStarted_ = false;
  bool textNul_ = false;
};

}  // namespace fido
