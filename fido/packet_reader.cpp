// Reading packets: header, repairs, packed messages, damaged-message recovery.

#include "fido/packet_reader.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "fido/tables.h"
#include "suite/files.h"

namespace fido {

// Must succeed before Next is called, because it sets the length and puts the position behind the
// header at 58. The window is dropped so that a repeated call reads the file afresh.
bool PacketReader::Start() {
  length_ = file_.Length();
  pos_ = 0;
  inText_ = false;
  if (length_ < static_cast<std::int64_t>(PacketHeader::kSize)) return false;
  DropWindow();
  std::array<std::byte, PacketHeader::kSize> block{};
  if (ReadAt(0, block) != block.size()) return false;
  header_ = PacketHeader::Decode(block);
  pos_ = static_cast<std::int64_t>(PacketHeader::kSize);
  return true;
}

// Works on the file's present length and leaves pos_ alone, so it fits between Start and the first
// Next. An empty file is left as it is.
bool PacketReader::RepairEnd() {
  length_ = file_.Length();
  if (length_ <= 0) return false;
  std::array<std::byte, 1> last{};
  if (ReadAt(length_ - 1, last) != 1 || last[0] == std::byte{0}) return false;
  // The first NUL ends the cut-off text, and the other two form the message type 0 that Next takes
  // as the end marker.
  static constexpr std::array<std::byte, 3> kNuls{};
  // The window was filled from the old end of the file and would hide the appended bytes.
  DropWindow();
  if (!file_.Append(kNuls)) return false;
  length_ = file_.Length();
  return true;
}

bool PacketReader::RepairDestinationZone(const Tables& tables) {
  if (header_.destZone != 0) return false;
  if (header_.origZone > 0) {
    header_.destZone = header_.origZone;
  } else {
    // The alias table holds signed numbers, so the header's words are cast before comparing; a net
    // above 32767 would otherwise never equal its negative counterpart.
    const auto net = static_cast<std::int16_t>(header_.destNet);
    const auto node = static_cast<std::int16_t>(header_.destNode);
    const auto alias = std::find_if(tables.AliasTable.begin(), tables.AliasTable.end(),
                                    [&](const AliasEntry& a) { return a.net == net && a.node == node; });
    if (alias == tables.AliasTable.end()) return false;
    header_.origZone = static_cast<std::uint16_t>(alias->zone);
    header_.destZone = static_cast<std::uint16_t>(alias->zone);
    header_.destPoint = static_cast<std::uint16_t>(alias->point);
  }
  (void)SaveHeader();
  return true;
}

suite::Status PacketReader::SaveHeader() {
  // The caller's file position is put back afterwards. The window may hold the old header bytes
  // and is dropped before the write.
  const std::int64_t at = file_.Position();
  DropWindow();
  file_.Seek(0);
  suite::Status s = file_.Write(suite::ByteView(header_.Encode()));
  file_.Seek(at);
  return s;
}

PacketItem PacketReader::Next() {
  // pos_ may still stand inside the previous text, and a header can only be read from behind that
  // text's NUL.
  if (inText_) SkipText();
  toName_.clear();
  fromName_.clear();
  subject_.clear();
  // This also covers a packet that closes with just its two-byte marker: with no messages it is 60
  // bytes long, and 58 + 34 = 92 lies beyond that.
  if (pos_ + static_cast<std::int64_t>(PackedMessageHeader::kSize) > length_) return PacketItem::End;

  messageAt_ = pos_;
  std::array<std::byte, PackedMessageHeader::kSize> head{};
  if (ReadAt(pos_, head) != head.size()) {
    pos_ = length_;
    return PacketItem::End;
  }
  message_ = PackedMessageHeader::Decode(head);
  pos_ += static_cast<std::int64_t>(head.size());

  if (message_.type == 0) {
    pos_ = length_;  // whatever follows the end marker (XModem padding) is not read
    return PacketItem::End;
  }
  if (message_.type != 2) {
    // The search starts one byte further on, so each damaged header moves the reader forward and a
    // loop over Next comes to an end.
    pos_ = FindNextHeader(messageAt_ + 1);
    return PacketItem::Damaged;
  }

  // The three names, each ended by a NUL, from one block. A name without its
  // NUL takes the rest of the block; the names after it are empty.
  const auto n = static_cast<std::size_t>(std::min<std::int64_t>(kNamesBlock, length_ - pos_));
  // The block fits three names of full length with their NULs: 36 + 36 + 72 = 144.
  std::array<std::byte, kNamesBlock> block{};
  const std::size_t got = ReadAt(pos_, std::span(block).first(n));
  std::string* names[] = {&toName_, &fromName_, &subject_};
  std::size_t at = 0;
  for (std::string* name : names) {
    while (at < got && block[at] != std::byte{0}) *name += static_cast<char>(block[at++]);
    if (at >= got) break;
    ++at;  // the NUL
  }
  // Only the names and their NULs are passed. For "Bob", "Al" and "Hi" that is 4 + 3 + 3 = 10
  // bytes, and the rest of the block is read again as text.
  pos_ += static_cast<std::int64_t>(std::min(at, got));
  inText_ = true;
  textNul_ = false;
  return PacketItem::Message;
}

bool PacketReader::ReadText(std::string& piece) {
  piece.clear();
  if (!inText_) return false;
  if (pos_ >= length_) {
    inText_ = false;
    return false;
  }
  const auto n = static_cast<std::size_t>(std::min<std::int64_t>(kTextPiece, length_ - pos_));
  std::array<std::byte, kTextPiece> block{};
  const std::size_t got = ReadAt(pos_, std::span(block).first(n));
  // The file gave less than its length promised. Moving to the end stops SkipText from looping for
  // ever.
  if (got == 0) {
    pos_ = length_;
    inText_ = false;
    return false;
  }
  const char* bytes = reinterpret_cast<const char*>(block.data());
  const void* nul = std::memchr(bytes, 0, got);
  const std::size_t end = nul == nullptr ? got : static_cast<std::size_t>(static_cast<const char*>(nul) - bytes);
  piece.assign(bytes, end);
  if (end < got) {
    pos_ += static_cast<std::int64_t>(end + 1);  // past the NUL
    inText_ = false;
    textNul_ = true;
  } else {
    pos_ += static_cast<std::int64_t>(got);
  }
  // A text of exactly 1024 bytes fills the first piece without its NUL. The second call finds the
  // NUL at once, steps over it and returns false with an empty piece.
  return !piece.empty();
}

void PacketReader::SkipText() {
  std::string piece;
  while (inText_) ReadText(piece);
}

// Looks for the bytes 2 and 0, which are message type 2 in little-endian order. Finding none gives
// the file length, so the following Next reports the end.
std::int64_t PacketReader::FindNextHeader(std::int64_t from) {
  std::array<std::byte, kTextPiece> block{};
  std::int64_t at = from;
  while (at + 1 < length_) {
    const auto n = static_cast<std::size_t>(std::min<std::int64_t>(kTextPiece, length_ - at));
    const std::size_t got = ReadAt(at, std::span(block).first(n));
    if (got < 2) break;
    for (std::size_t i = 0; i + 1 < got; ++i)
      if (block[i] == std::byte{2} && block[i + 1] == std::byte{0}) return at + static_cast<std::int64_t>(i);
    // After a full block at 100 the next one starts at 1123, not 1124. At least two bytes were
    // read, so the position still grows.
    at += static_cast<std::int64_t>(got - 1);  // the last byte may start a pair with the next block
  }
  return length_;
}

// A request outside the window refills it starting at `at`, so `out` must not be larger than
// kWindow. A short count means that the file ended.
std::size_t PacketReader::ReadAt(std::int64_t at, std::span<std::byte> out) {
  const auto inWindow = [&] {
    return at >= windowAt_ && at + static_cast<std::int64_t>(out.size()) <= windowAt_ + static_cast<std::int64_t>(windowSize_);
  };
  if (!inWindow()) {
    if (window_.size() != kWindow) window_.resize(kWindow);
    windowAt_ = at;
    file_.Seek(at);
    windowSize_ = file_.Read(window_);
    if (!inWindow()) {
      // The end of the file: what there is.
      const std::size_t n = at < windowAt_ + static_cast<std::int64_t>(windowSize_)
                                ? static_cast<std::size_t>(windowAt_ + static_cast<std::int64_t>(windowSize_) - at)
                                : 0;
      std::copy_n(window_.begin() + (at - windowAt_), std::min(n, out.size()), out.begin());
      return std::min(n, out.size());
    }
  }
  std::copy_n(window_.begin() + (at - windowAt_), out.size(), out.begin());
  return out.size();
}

}  // namespace fido
