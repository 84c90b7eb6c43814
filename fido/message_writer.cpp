// Packed-message building: header and attribute, names, control lines, the
// line-by-line text conversion, tear and origin lines, SEEN-BY and PATH, and
// the end of the text.

#include "fido/message_writer.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <optional>

#include "fido/address.h"
#include "fido/packet.h"
#include "fido/packet_writer.h"
#include "fido/seenby.h"
#include "suite/dates.h"
#include "suite/files.h"
#include "suite/runtime.h"
#include "suite/text.h"

namespace fido {

namespace {

constexpr std::size_t kBlock = 1024;
constexpr int kColumns = 80;
constexpr char kEsc = 27;
constexpr std::string_view kHiddenArea = "\x04" "0AREA:";
constexpr std::string_view kHidden = "\x04" "0";

bool IsCodeByte(char c) { return c == 3 || c == 4; }

std::string Hex8(std::int32_t value, bool upper) {
  char buf[16];
  std::snprintf(buf, sizeof buf, upper ? "%08X" : "%08x", static_cast<unsigned>(static_cast<std::uint32_t>(value)));
  return buf;
}

std::string UpTo(std::string_view text, char c) { return std::string(text.substr(0, text.find(c))); }

// A text field of the board with NUL bytes read as blanks, right-trimmed.
std::string FieldText(std::string_view text) {
  std::string s(text);
  std::replace(s.begin(), s.end(), '\0', ' ');
  return suite::RTrim(s);
}

std::string Cut(std::string s, std::size_t width) {
  if (s.size() > width) s.resize(width);
  return s;
}

// Writes to the packet through a small buffer; the position counts what is buffered.
class PacketOut {
 public:
  static constexpr std::size_t kBuffer = 32 * kBlock;

  PacketOut(suite::Runtime& rt, suite::OpenedFile& packet) : rt_(rt), packet_(packet) {}
  ~PacketOut() = default;
  void Put(std::string_view bytes) {
    buf_ += bytes;
    if (buf_.size() >= kBuffer) Flush();
  }
  void Flush() {
    if (buf_.empty()) return;
    if (!packet_.Write(std::string_view(buf_))) suite::FileErrorStop(rt_, packet_.name(), ENOSPC);
    buf_.clear();
  }
  std::int64_t Position() const { return packet_.Position() + static_cast<std::int64_t>(buf_.size()); }

 private:
  suite::Runtime& rt_;
  suite::OpenedFile& packet_;
  std::string buf_;
};

// Reads the next block of the message text (at most 1024 bytes, and one byte
// more when the block ends inside a colour code), counting `remaining` down.
std::string ReadBlock(suite::OpenedFile& queue, std::int64_t& remaining) {
  if (remaining <= 0) return {};
  const auto want = static_cast<std::size_t>(std::min<std::int64_t>(remaining, kBlock));
  std::string block = queue.ReadText(want);
  if (block.size() < want) {
    remaining = 0;  // the queue file ends early: the text ends here
    return block;
  }
  remaining -= static_cast<std::int64_t>(block.size());
  if (!block.empty() && IsCodeByte(block.back()) && remaining > 0) {
    const std::string more = queue.ReadText(1);
    block += more;
    remaining = more.empty() ? 0 : remaining - 1;
  }
  return block;
}

// Index after the line end that follows `from` (CR LF, LF or CR), or npos.
std::size_t AfterLineEnd(std::string_view text, std::size_t from) {
  const std::size_t at = text.find_first_of("\r\n", from);
  if (at == std::string_view::npos) return at;
  if (text[at] == '\r' && at + 1 < text.size() && text[at + 1] == '\n') return at + 2;
  return at + 1;
}

// True when text holds key, ignoring case.
bool HasNoCase(std::string_view text, std::string_view key) { return suite::InStrNoCase(text, key) > 0; }
std::size_t FindNoCase(std::string_view text, std::string_view key) {
  const int at = suite::InStrNoCase(text, key);
  return at > 0 ? static_cast<std::size_t>(at - 1) : std::string_view::npos;
}

// Fido-born EchoMail: the stored control lines of the first block made right
// for this packet (AREA tag, FMPT and TOPT of the addresses it goes out with).
void RepairStoredControlLines(std::string& block, std::string_view tag, std::string_view fromAddress,
                              std::string_view toAddress) {
  const std::string areaLine = std::string(kHiddenArea) + std::string(tag) + "\r";
  if (!HasNoCase(block, areaLine)) {
    if (const std::size_t at = FindNoCase(block, kHiddenArea); at != std::string::npos) {
      const std::size_t cr = block.find('\r', at);
      block.replace(at, (cr == std::string::npos ? block.size() : cr + 1) - at, areaLine);
    }
  }
  const auto pointLine = [&](std::string_view keyword, std::string_view address) {
    const std::string key = std::string(kHidden) + std::string(keyword);
    const std::int16_t point = AddressPart(UpTo(address, ' '), "POINT");
    const std::size_t at = FindNoCase(block, key);
    if (point == 0 && at != std::string::npos) {
      const std::size_t end = AfterLineEnd(block, at);
      block.erase(at, (end == std::string::npos ? block.size() : end) - at);
    } else if (point != 0 && at == std::string::npos) {
      const std::size_t first = AfterLineEnd(block, 0);
      if (first != std::string::npos) block.insert(first, key + suite::IntStr(point) + "\r\n");
    }
  };
  pointLine("FMPT ", fromAddress);
  pointLine("TOPT ", toAddress);
  block = suite::ReplaceAll(block, kHiddenArea, "AREA:");
}

// Where a run of text without a line end is broken after at most 80 bytes:
// at the last blank (dropped) or ESC (kept for the rest) among them, else
// after 80 bytes. A colour code and its character are never parted.
void BreakRaw(std::string& work, std::string& line) {
  std::size_t cut = std::string::npos, rest = std::string::npos, end = 0;
  for (std::size_t i = 0; i < work.size() && i < static_cast<std::size_t>(kColumns);) {
    const char c = work[i];
    if (IsCodeByte(c)) {
      if (i + 2 > static_cast<std::size_t>(kColumns)) break;
      i += 2;
      end = i;
      continue;
    }
    if (c == ' ') {
      cut = i;
      rest = i + 1;
    } else if (c == kEsc && i > 0) {
      cut = i;
      rest = i;
    }
    ++i;
    end = i;
  }
  if (cut == std::string::npos) cut = rest = std::max<std::size_t>(end, 1);
  line.assign(work, 0, cut);
  work.erase(0, rest);
}

// The text not converted yet: the bytes of `text` from `from` on. Lines are
// taken from the front by moving `from`; the bytes before it are dropped
// only when the buffer is changed otherwise, so that taking a line copies
// nothing but the line.
struct WorkText {
  std::string text;
  std::size_t from = 0;

  bool empty() const { return from >= text.size(); }
  std::string_view rest() const { return std::string_view(text).substr(from); }
  // Drops the bytes already taken.
  std::string& Compact() {
    text.erase(0, from);
    from = 0;
    return text;
  }
};

// Takes one line from the working buffer; false when none can be taken yet.
bool TakeLine(WorkText& work, std::string& line) {
  const std::string_view rest = work.rest();
  std::size_t at = rest.find("\r\n");
  std::size_t skip = 2;
  if (at == std::string_view::npos) {
    at = rest.find('\n');
    skip = 1;
  }
  if (at == std::string_view::npos) at = rest.find('\r');
  if (at != std::string_view::npos) {
    line.assign(rest.substr(0, at));
    work.from += at + skip;
    if (work.empty()) work.Compact();
    return true;
  }
  if (rest.size() > static_cast<std::size_t>(kColumns)) {
    BreakRaw(work.Compact(), line);
    return true;
  }
  return false;
}

// A line that shows more than 80 characters is broken at the last blank
// among its first 80 shown characters (the blank dropped), else after the
// 80th; the rest is returned.
std::optional<std::string> BreakShown(std::string& line) {
  // No byte shows wider than one character.
  if (line.size() <= static_cast<std::size_t>(kColumns) || suite::DisplayLength(line) <= kColumns) return std::nullopt;
  int shown = 0;
  std::size_t blank = std::string::npos, cut = line.size();
  for (std::size_t i = 0; i < line.size(); ++i) {
    const auto c = static_cast<unsigned char>(line[i]);
    if (c == 3 || c == 4) {
      ++i;
      continue;
    }
    if (c == kEsc) {
      while (i < line.size() && line[i] != 'm') ++i;
      continue;
    }
    if (c == 1) continue;
    if (shown == kColumns) {
      cut = i;
      break;
    }
    if (c == ' ') blank = i;
    ++shown;
  }
  std::string rest;
  if (blank != std::string::npos) {
    rest = line.substr(blank + 1);
    line.resize(blank);
  } else {
    rest = line.substr(cut);
    line.resize(cut);
  }
  return rest;
}

// Whether the text holds any of the bytes.
template <typename... C>
bool HasAny(std::string_view text, C... bytes) {
  for (const char c : text)
    if (((c == static_cast<char>(bytes)) || ...)) return true;
  return false;
}

// The conversion of one taken line to its packet form, CR included.
std::string ConvertLine(std::string line, bool fidoBorn, std::int16_t networkNumber) {
  if (line.find('\n') != std::string::npos) std::erase(line, '\n');
  if (!fidoBorn && HasAny(line, 1, 2)) std::erase_if(line, [](char c) { return c == 1 || c == 2; });
  std::string out;
  if (!HasAny(line, 4, 26)) {
    out = std::move(line);  // nothing to change
  } else {
    out.reserve(line.size() + 1);
    for (std::size_t i = 0; i < line.size(); ++i) {
      if (line[i] == 4 && i + 1 < line.size() && line[i + 1] == '0') {
        out += '\x01';
        ++i;
      } else if (line[i] != 26) {
        out += line[i];
      }
    }
  }
  // A line without a NUL or a colour code is what StripCodes would make of it.
  if (HasAny(out, '\0', 3, 4)) suite::StripCodes(out, networkNumber);
  out += '\r';
  return out;
}

// A path of a queue record goes into the ".LST" file only when it names an
// existing, non-empty regular file and cannot break the list's lines. Only
// looked at, never written to.
bool ListablePath(suite::Runtime& rt, std::string_view path) {
  if (path.empty()) return false;
  for (const char c : path)
    if (static_cast<unsigned char>(c) < 32) return false;
  struct stat st {};
  const suite::HostPath host = rt.host.Resolve(path);
  return ::stat(host.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0;
}

std::string OwnAddress(const suite::Runtime& rt) { return suite::RTrim(rt.Selected().SystemId); }

// A packed-message header (type 2, cost 0) with the nets and nodes of the
// sender's and the recipient's address.
PackedMessageHeader HeaderBetween(std::string_view from, std::string_view to) {
  PackedMessageHeader m;
  m.type = 2;
  m.origNode = static_cast<std::uint16_t>(AddressPart(from, "NODE"));
  m.origNet = static_cast<std::uint16_t>(AddressPart(from, "NET"));
  m.destNode = static_cast<std::uint16_t>(AddressPart(to, "NODE"));
  m.destNet = static_cast<std::uint16_t>(AddressPart(to, "NET"));
  m.cost = 0;
  return m;
}

// The INTL line of a message from `own` to `to`, and FMPT and TOPT for the
// points of the two, each ended by CR.
std::string IntlAndPointLines(std::string_view own, std::string_view to) {
  std::string lines = "\x01INTL " + suite::RTrim(UpTo(to, '.')) + " " + UpTo(own, '.') + "\r";
  if (const std::int16_t point = AddressPart(own, "POINT"); point != 0)
    lines += "\x01" "FMPT " + suite::IntStr(point) + "\r";
  if (const std::int16_t point = AddressPart(to, "POINT"); point != 0) lines += "\x01TOPT " + suite::IntStr(point) + "\r";
  return lines;
}

}  // namespace

std::string NewMessageSerial(suite::Runtime& rt) {
  const double value = suite::SecondsOfDay() + 268435456.0 + std::floor(rt.Random() * 1000000.0);
  return Hex8(static_cast<std::int32_t>(static_cast<std::uint32_t>(std::nearbyint(value))), false);
}

std::string OriginLine(const suite::Runtime& rt, std::string_view originText, std::string_view gatewayText) {
  const std::string tail = " (" + OwnAddress(rt) + ")";
  const std::string gateway = gatewayText.empty() ? std::string() : " " + std::string(gatewayText);
  const std::string origin = suite::RTrim(originText);
  const std::int64_t room =
      std::max<std::int64_t>(0, 68 - static_cast<std::int64_t>(tail.size()) - static_cast<std::int64_t>(gateway.size()));
  return " * Origin: " + Cut(origin, static_cast<std::size_t>(room)) + gateway + tail + "\r";
}

void WritePackedMessage(PackContext& ctx, suite::MessageHeader& header, std::string_view tag, std::string_view seenBy,
                        std::string_view gatewayText) {
  suite::Runtime& rt = ctx.rt;
  const std::string area = suite::RTrim(header.area);
  const bool email = suite::EqualNoCase(area, "EMAIL");
  const bool oneline = suite::EqualNoCase(area, "ONELINE");
  const bool netmail = email || oneline;
  const std::int64_t textLength = std::max<std::int32_t>(header.textLength, 0);
  std::int64_t remaining = textLength;

  // 1. The first block, and where the message was born.
  std::string first = ReadBlock(ctx.queue, remaining);
  bool fidoBorn;
  if (netmail) {
    fidoBorn = rt.Network(header.fromNetwork).NetType == suite::kFidoNetwork;
  } else {
    fidoBorn = first.starts_with(kHiddenArea) || first.find("\n" + std::string(kHiddenArea)) != std::string::npos;
  }
  const std::string own = OwnAddress(rt);
  const std::string netName = suite::RTrim(rt.Selected().NetName);
  const std::string fromAddress = netmail && !fidoBorn ? own : suite::RTrim(header.fromAddress);
  const std::string toAddress = suite::RTrim(header.toAddress);

  // 2. Where the message goes.
  PositionForAppend(ctx.packet);
  PacketOut out(rt, ctx.packet);

  // 3. The packed-message header.
  std::string toName = header.toName;
  const std::string attachedName = FieldText(header.attachedName);
  const bool hasAttach = !attachedName.empty();
  PackedMessageHeader m = HeaderBetween(fromAddress, toAddress);
  if (email) {
    m.attribute = attr::kPrivate | attr::kKillSent | attr::kLocal;
    if (HasNoCase(toName, " +c")) {
      if (header.fromUser == 1) m.attribute |= attr::kCrash;
      toName = suite::ReplaceAll(toName, " +c", "");
    }
    if (HasNoCase(toName, " +f")) {
      if (header.fromUser == 1) m.attribute |= attr::kFileRequest;
      toName = suite::ReplaceAll(toName, " +f", "");
    }
    if (hasAttach) m.attribute |= attr::kFileAttached;
  } else if (oneline) {
    m.attribute = 8577;
  } else {
    m.attribute = attr::kKillSent;
  }
  m.dateTime = PackedDateText(header.dateText);
  const suite::Bytes head = m.Encode();
  out.Put(suite::ToText(head));

  // 4. Names and subject.
  const auto nameField = [&](std::string text, std::size_t width) {
    suite::StripCodes(text, rt.NetworkNumber);
    return Cut(suite::RTrim(text), width);
  };
  if (!netmail && suite::Trim(toName).empty()) toName = "All";
  std::string names = nameField(toName, PackedMessageHeader::kNameLength) + '\0' +
                      nameField(header.fromName, PackedMessageHeader::kNameLength) + '\0';
  bool bare = false;
  std::string prefix;
  if (!hasAttach) {
    names += nameField(header.subject, PackedMessageHeader::kSubjectLength) + '\0';
  } else {
    bool onlyMailTag = false;
    if (email) {
      const std::int64_t tagSize = suite::FileSize(rt, rt.paths.MailTag() + "\\EMAIL.TAG");
      onlyMailTag = tagSize >= 0 && textLength == tagSize + 2;
    }
    bare = textLength == 0 || onlyMailTag;
    names += Cut(attachedName, PackedMessageHeader::kSubjectLength) + '\0';
    if (!bare) {
      const std::string subject = suite::RTrim(header.subject);
      prefix = subject + "\r" + std::string(subject.size(), '=') + "\r\r";
    }
  }
  out.Put(names);

  // 6. Control lines of a message written on the board.
  const std::int64_t textStart = out.Position();
  if (!fidoBorn) {
    std::string lines;
    if (!netmail) lines += "AREA:" + std::string(tag) + "\r";
    const std::string serial = header.messageId != 0 ? Hex8(header.messageId, true) : NewMessageSerial(rt);
    lines += "\x01MSGID: " + own + "@" + netName + " " + serial + "\r";
    if (header.replyId != 0) {
      std::string address = own, domain = netName;
      if (header.toNetwork <= rt.networkCount && rt.Network(header.toNetwork).NetType == suite::kFidoNetwork) {
        address = UpTo(suite::LTrim(toAddress), ' ');
        domain = suite::RTrim(rt.Network(header.toNetwork).NetName);
      }
      lines += "\x01REPLY: " + address + "@" + domain + " " + Hex8(header.replyId, true) + "\r";
    }
    lines += "\x01PID: " + rt.ProgramWord + " " + rt.ProgramVersion + "\r";
    lines += IntlAndPointLines(own, UpTo(suite::LTrim(toAddress), ' '));
    if (suite::EqualNoCase(suite::RTrim(header.fromName), "ARCmail")) lines += "\x01" "FLAGS KFS\r";
    out.Put(lines);
  }

  std::optional<std::int64_t> seenByAt;
  if (bare) {
    // The stored text (the mail tag at most) is not sent.
    ctx.queue.Seek(ctx.queue.Position() + remaining);
    remaining = 0;
  } else {
    // 7. Stored control lines of EchoMail from FidoNet.
    if (fidoBorn && !netmail) RepairStoredControlLines(first, tag, fromAddress, toAddress);

    // 8. The text, line by line.
    WorkText work{prefix + first};
    first.clear();
    bool ending = false;
    std::string line;
    while (!work.empty() || remaining > 0) {
      if (!TakeLine(work, line)) {
        if (remaining <= 0) {
          work.Compact() += "\r\n";
        } else {
          work.Compact() += ReadBlock(ctx.queue, remaining);
        }
        continue;
      }
      if (std::optional<std::string> rest = BreakShown(line)) work.Compact().insert(0, *rest + "\r\n");
      std::string converted = ConvertLine(std::move(line), fidoBorn, rt.NetworkNumber);
      if (!gatewayText.empty()) {
        if (converted.starts_with(" * Origin: ")) {
          ending = true;
          out.Put(" # " + converted.substr(3));
          if (fidoBorn) out.Put(OriginLine(rt, ctx.fido.config.OriginText, gatewayText));
          continue;
        }
        if (converted.starts_with("\x01SEEN-BY: ") || converted.starts_with("\x01PATH: ")) {
          ending = true;
          continue;
        }
      } else if (converted.starts_with("\x01SEEN-BY: ")) {
        converted.erase(0, 1);
        ending = true;
        // Only the SEEN-BY lines a message brought from FidoNet are merged in
        // place: in a board message, tear and origin line follow the text and
        // must not be written over.
        if (!seenByAt && fidoBorn) seenByAt = out.Position();
      } else if (seenByAt && !converted.starts_with('\x01') &&
                 converted.find_first_not_of(" \r") != std::string::npos) {
        // Text after a SEEN-BY line (a line of the message that began
        // "SEEN-BY: "): the lines merged in place are those that end the
        // text, so that no text is written over.
        seenByAt.reset();
      }
      if (ending && converted == "\r") continue;
      out.Put(converted);
    }

    // 9. Tear and origin line of EchoMail written here.
    if (!netmail && !fidoBorn) {
      out.Put("\r--- " + rt.ProgramWord + " " + rt.ProgramVersion + "\r");
      out.Put(OriginLine(rt, ctx.fido.config.OriginText, gatewayText));
    }
  }
  header.textLength = 0;

  // 10. An attached file of private mail is sent with the packet.
  if ((m.attribute & attr::kPrivate) && (m.attribute & attr::kFileAttached) && ctx.listFile != nullptr) {
    const std::string path = FieldText(header.attachedPath);
    if (ListablePath(rt, path)) (void)ctx.listFile->WriteLine(path);
  }

  // 11. SEEN-BY and PATH.
  out.Flush();
  if (!netmail) RewriteSeenByAndPath(rt, ctx.fido.tables, ctx.packet, seenByAt, seenBy);

  // 12. The end of the text. An empty text gets one CR so that its NUL and
  // the subject's can never be taken for an end marker. The blanks over
  // what the merged lines left of the copied ones go in blocks.
  const bool emptyText = ctx.packet.Position() == textStart;
  const std::int64_t leftover = ctx.packet.Length() - ctx.packet.Position();
  for (std::int64_t left = leftover; left > 0;) {
    const auto n = static_cast<std::size_t>(std::min<std::int64_t>(left, kBlock));
    out.Put(std::string(n, ' '));
    left -= static_cast<std::int64_t>(n);
  }
  if (bare) {
    out.Put(emptyText && leftover <= 0 ? std::string_view("\r\0", 2) : std::string_view("\0", 1));
  } else {
    out.Put(std::string_view("\r\n\r\n\0", 5));
  }
  out.Flush();
}

namespace {

std::string TicText(suite::Runtime& rt, std::string_view toAddress) {
  const std::string own = OwnAddress(rt);
  std::string text = "\x01MSGID: " + own + " " + NewMessageSerial(rt) + "\r";
  text += "\x01PID: " + rt.ProgramWord + " " + rt.ProgramVersion + "\r";
  text += "\x01" "FLAGS: KFS\r";
  text += IntlAndPointLines(own, toAddress);
  text += '\0';
  return text;
}

}  // namespace

void WriteTicAttachMessages(PackContext& ctx, const suite::MessageHeader& header, std::string_view ticName,
                            const std::tm& now) {
  suite::Runtime& rt = ctx.rt;
  const std::string from = suite::TextBefore(header.fromAddress, " via ");
  const std::string to = suite::RTrim(suite::TextBefore(header.toAddress, " via "));

  PackedMessageHeader m = HeaderBetween(from, to);
  m.attribute = attr::kPrivate | attr::kFileAttached | attr::kKillSent | attr::kLocal;
  m.dateTime = PackedDateText(now);
  const std::string head = suite::ToText(m.Encode());

  // Each message gets its own serial: a MSGID names one message only.
  const std::string first = TicText(rt, to);
  std::string second = TicText(rt, to);
  while (second == first) second = TicText(rt, to);

  PositionForAppend(ctx.packet);
  PacketOut out(rt, ctx.packet);
  out.Put(head);
  out.Put(std::string("SysOp\0Tick\0", 11) + std::string(ticName) + '\0');
  out.Put(first);
  out.Put(head);
  out.Put(std::string("SysOp\0Tick\0", 11) + Cut(FieldText(header.attachedName), PackedMessageHeader::kSubjectLength) + '\0');
  out.Put(second);
  out.Flush();
}

void WriteTicAttachMessages(PackContext& ctx, const suite::MessageHeader& header, std::string_view ticName) {
  const std::time_t t = std::time(nullptr);
  std::tm now{};
  localtime_r(&t, &now);
  WriteTicAttachMessages(ctx, header, ticName, now);
}

}  // namespace fido
