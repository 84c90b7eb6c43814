// The parts of a packed message: header and names, control lines, the text
// converted line by line, tear and origin lines, the end of the text.

#include "fido/packed_message.h"

#include <algorithm>
#include <cstdio>

#include "fido/address.h"
#include "suite/text.h"

namespace fido {

namespace {

constexpr int kColumns = 80;
constexpr char kEsc = 27;

// The hidden AREA line's start, as a message tossed from FidoNet stores it.
const std::string& HiddenArea() {
  static const std::string area = std::string(suite::kHiddenMark) + "AREA:";
  return area;
}

bool IsCodeByte(char c) { return c == 3 || c == 4; }

std::string UpTo(std::string_view text, char c) { return std::string(text.substr(0, text.find(c))); }

std::string Cut(std::string s, std::size_t width) {
  if (s.size() > width) s.resize(width);
  return s;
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

}  // namespace

// ------------------------------------------------------------- the source

std::string StringSource::Read(std::size_t count) {
  const std::string_view part = bytes_.substr(std::min(at_, bytes_.size()), count);
  at_ += part.size();
  return std::string(part);
}

std::string TextBlocks::Next() {
  if (remaining_ <= 0) return {};
  const auto want = static_cast<std::size_t>(std::min<std::int64_t>(remaining_, kBlock));
  std::string block = source_.Read(want);
  if (block.size() < want) {
    remaining_ = 0;  // the source ends early: the text ends here
    return block;
  }
  remaining_ -= static_cast<std::int64_t>(block.size());
  if (!block.empty() && IsCodeByte(block.back()) && remaining_ > 0) {
    const std::string more = source_.Read(1);
    block += more;
    remaining_ = more.empty() ? 0 : remaining_ - 1;
  }
  return block;
}

std::int64_t TextBlocks::Drop() {
  const std::int64_t dropped = remaining_;
  remaining_ = 0;
  return dropped;
}

MessageKind KindOfArea(std::string_view area) {
  const std::string name = suite::RTrim(area);
  if (suite::EqualNoCase(name, "EMAIL")) return MessageKind::Email;
  if (suite::EqualNoCase(name, "ONELINE")) return MessageKind::OneLine;
  return MessageKind::EchoMail;
}

bool EchoMailFromFido(std::string_view firstBlock) {
  return firstBlock.starts_with(HiddenArea()) || firstBlock.find("\n" + HiddenArea()) != std::string_view::npos;
}

// ---------------------------------------------------- header and names

std::string FieldText(std::string_view text) {
  std::string s(text);
  std::replace(s.begin(), s.end(), '\0', ' ');
  return suite::RTrim(s);
}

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

std::uint16_t PackedAttribute(MessageKind kind, std::string& toName, std::int32_t fromUser, bool hasAttach) {
  switch (kind) {
    case MessageKind::OneLine:
      return 8577;  // Private, Kill/Sent, Local and bit 13
    case MessageKind::EchoMail:
      return attr::kKillSent;
    case MessageKind::Email:
      break;
  }
  std::uint16_t attribute = attr::kPrivate | attr::kKillSent | attr::kLocal;
  if (HasNoCase(toName, " +c")) {
    if (fromUser == 1) attribute |= attr::kCrash;
    toName = suite::ReplaceAll(toName, " +c", "");
  }
  if (HasNoCase(toName, " +f")) {
    if (fromUser == 1) attribute |= attr::kFileRequest;
    toName = suite::ReplaceAll(toName, " +f", "");
  }
  if (hasAttach) attribute |= attr::kFileAttached;
  return attribute;
}

MessageHead PutHeaderAndNames(ByteSink& out, const suite::MessageHeader& header, const HeadFacts& facts) {
  MessageHead head;
  std::string toName = header.toName;
  const std::string attachedName = FieldText(header.attachedName);
  const bool hasAttach = !attachedName.empty();
  PackedMessageHeader m = HeaderBetween(facts.fromAddress, facts.toAddress);
  m.attribute = head.attribute = PackedAttribute(facts.kind, toName, header.fromUser, hasAttach);
  m.dateTime = PackedDateText(header.dateText);
  out.Put(suite::ToText(m.Encode()));

  const auto nameField = [&](std::string text, std::size_t width) {
    suite::StripCodes(text, facts.networkNumber);
    return Cut(suite::RTrim(text), width);
  };
  if (!IsNetMail(facts.kind) && suite::Trim(toName).empty()) toName = "All";
  std::string names = nameField(toName, PackedMessageHeader::kNameLength) + '\0' +
                      nameField(header.fromName, PackedMessageHeader::kNameLength) + '\0';
  if (!hasAttach) {
    names += nameField(header.subject, PackedMessageHeader::kSubjectLength) + '\0';
  } else {
    // A file attach whose text is nothing, or only the board's mail tag and
    // its CR LF, is bare.
    const bool onlyMailTag = facts.kind == MessageKind::Email && facts.mailTagSize >= 0 &&
                             facts.textLength == facts.mailTagSize + 2;
    head.bare = facts.textLength == 0 || onlyMailTag;
    names += Cut(attachedName, PackedMessageHeader::kSubjectLength) + '\0';
    if (!head.bare) {
      const std::string subject = suite::RTrim(header.subject);
      head.textPrefix = subject + "\r" + std::string(subject.size(), '=') + "\r\r";
    }
  }
  out.Put(names);
  return head;
}

// ------------------------------------------------------------ control lines

std::string Hex8(std::int32_t value, bool upper) {
  char buf[16];
  std::snprintf(buf, sizeof buf, upper ? "%08X" : "%08x", static_cast<unsigned>(static_cast<std::uint32_t>(value)));
  return buf;
}

std::string IntlAndPointLines(std::string_view own, std::string_view to) {
  std::string lines = "\x01INTL " + suite::RTrim(UpTo(to, '.')) + " " + UpTo(own, '.') + "\r";
  if (const std::int16_t point = AddressPart(own, "POINT"); point != 0)
    lines += "\x01" "FMPT " + suite::IntStr(point) + "\r";
  if (const std::int16_t point = AddressPart(to, "POINT"); point != 0) lines += "\x01TOPT " + suite::IntStr(point) + "\r";
  return lines;
}

void PutControlLines(ByteSink& out, const ControlLineFacts& f) {
  std::string lines;
  if (f.echoMail) lines += "AREA:" + std::string(f.tag) + "\r";
  lines += "\x01MSGID: " + std::string(f.own) + "@" + std::string(f.netName) + " " + std::string(f.serial) + "\r";
  if (f.replyId != 0)
    lines += "\x01REPLY: " + std::string(f.replyAddress) + "@" + std::string(f.replyDomain) + " " +
             Hex8(f.replyId, true) + "\r";
  lines += "\x01PID: " + std::string(f.pid) + "\r";
  lines += IntlAndPointLines(f.own, f.toAddress);
  if (f.arcmail) lines += "\x01" "FLAGS KFS\r";
  out.Put(lines);
}

void RepairStoredControlLines(std::string& block, std::string_view tag, std::string_view fromAddress,
                              std::string_view toAddress) {
  const std::string areaLine = HiddenArea() + std::string(tag) + "\r";
  if (!HasNoCase(block, areaLine)) {
    if (const std::size_t at = FindNoCase(block, HiddenArea()); at != std::string::npos) {
      const std::size_t cr = block.find('\r', at);
      block.replace(at, (cr == std::string::npos ? block.size() : cr + 1) - at, areaLine);
    }
  }
  const auto pointLine = [&](std::string_view keyword, std::string_view address) {
    const std::string key = std::string(suite::kHiddenMark) + std::string(keyword);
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
  block = suite::ReplaceAll(block, HiddenArea(), "AREA:");
}

// ------------------------------------------------------------------- text

std::optional<std::int64_t> PutText(ByteSink& out, std::string first, TextBlocks& text, const BodyRules& rules) {
  std::optional<std::int64_t> seenByAt;
  WorkText work{std::move(first)};
  bool ending = false;
  std::string line;
  while (!work.empty() || text.remaining() > 0) {
    if (!TakeLine(work, line)) {
      if (text.remaining() <= 0) {
        work.Compact() += "\r\n";
      } else {
        work.Compact() += text.Next();
      }
      continue;
    }
    if (std::optional<std::string> rest = BreakShown(line)) work.Compact().insert(0, *rest + "\r\n");
    std::string converted = ConvertLine(std::move(line), rules.fidoBorn, rules.networkNumber);
    if (!rules.gatewayText.empty()) {
      if (converted.starts_with(" * Origin: ")) {
        ending = true;
        out.Put(" # " + converted.substr(3));
        if (rules.fidoBorn) out.Put(rules.originLine);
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
      if (!seenByAt && rules.fidoBorn) seenByAt = out.Position();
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
  return seenByAt;
}

std::string OriginLine(std::string_view own, std::string_view originText, std::string_view gatewayText) {
  const std::string tail = " (" + std::string(own) + ")";
  const std::string gateway = gatewayText.empty() ? std::string() : " " + std::string(gatewayText);
  const std::string origin = suite::RTrim(originText);
  const std::int64_t room =
      std::max<std::int64_t>(0, 68 - static_cast<std::int64_t>(tail.size()) - static_cast<std::int64_t>(gateway.size()));
  return " * Origin: " + Cut(origin, static_cast<std::size_t>(room)) + gateway + tail + "\r";
}

void PutTearAndOrigin(ByteSink& out, std::string_view pid, std::string_view originLine) {
  out.Put("\r--- " + std::string(pid) + "\r");
  out.Put(originLine);
}

void PutTextEnd(ByteSink& out, std::int64_t leftover, bool bare, bool emptyText) {
  // The blanks go in blocks.
  for (std::int64_t left = leftover; left > 0;) {
    const auto n = static_cast<std::size_t>(std::min<std::int64_t>(left, TextBlocks::kBlock));
    out.Put(std::string(n, ' '));
    left -= static_cast<std::int64_t>(n);
  }
  // An empty text gets one CR so that its NUL and the subject's can never
  // be taken for an end marker.
  if (bare) {
    out.Put(emptyText && leftover <= 0 ? std::string_view("\r\0", 2) : std::string_view("\0", 1));
  } else {
    out.Put(std::string_view("\r\n\r\n\0", 5));
  }
}

}  // namespace fido
