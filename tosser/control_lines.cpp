/*
 * Turns the control lines of a message into its ids and addresses. Stored lines pass one by one
 * through See, which gathers their values in a ControlLines; ControlLinesOfPiece does the same for
 * raw packet text, converting each line to the stored form first. ResolveAddresses weighs the
 * gathered values against each other, so it has to run after the last line has been seen.
 * ApplyIdLine needs no gathering: it goes straight from one stored line to the ids in the header.
 */
#include "tosser/control_lines.h"

#include <cstddef>

#include "fido/address.h"
#include "fido/tables.h"
#include "suite/runtime.h"
#include "suite/text.h"
#include "tosser/tosser.h"

namespace tosser {

namespace {

// The remembered tear and origin text is kept short: an origin line is one
// line, and a text full of "---" lines must not grow it.
constexpr std::size_t kTearTextLimit = 1024;

// substr cuts the count to what is there, so a text shorter than the key compares unequal.
bool StartsWith(std::string_view text, std::string_view key) { return text.substr(0, key.size()) == key; }

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

bool IsHexDigit(char c) { return IsDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// The line up to a carriage return inside it.
std::string_view FirstRow(std::string_view line) { return line.substr(0, line.find('\r')); }

// The first blank-separated word.
std::string FirstWord(std::string_view text) {
  const std::size_t start = text.find_first_not_of(' ');
  if (start == std::string_view::npos) return {};
  // Without a second blank, find gives npos; the count stays huge after the subtraction and substr
  // takes the rest of the text.
  return std::string(text.substr(start, text.find(' ', start) - start));
}

std::string SecondWord(std::string_view text) {
  std::size_t at = text.find_first_not_of(' ');
  if (at == std::string_view::npos) return {};
  at = text.find(' ', at);
  if (at == std::string_view::npos) return {};
  // The rest still begins with its blanks, which FirstWord skips.
  return FirstWord(text.substr(at));
}

std::string UpToDot(std::string_view text) { return std::string(text.substr(0, text.find('.'))); }

std::string DropPointZero(std::string text) {
  // The size test comes first because size() - 2 would wrap round on a shorter text and compare
  // would throw. "1:105/42.0" loses its ending, "1:105/42.10" keeps it.
  if (text.size() >= 2 && text.compare(text.size() - 2, 2, ".0") == 0) text.resize(text.size() - 2);
  return text;
}

// Length of a run of digits starting at `at`.
std::size_t DigitRun(std::string_view s, std::size_t at) {
  std::size_t n = 0;
  while (at + n < s.size() && IsDigit(s[at + n])) ++n;
  return n;
}

// The first zone:net/node[.point] of digits in the text; empty when none.
std::string FirstDigitAddress(std::string_view s) {
  for (std::size_t i = 0; i < s.size(); ++i) {
    // A start inside a run of digits would reach the same end and fail the same way, so a run is
    // tried from its first digit. In "Room 12 (1:105/42)" the 12 fails for want of a colon and
    // 1:105/42 is found.
    if (!IsDigit(s[i]) || (i > 0 && IsDigit(s[i - 1]))) continue;
    std::size_t j = i + DigitRun(s, i);
    if (j >= s.size() || s[j] != ':') continue;
    std::size_t n = DigitRun(s, j + 1);
    if (n == 0) continue;
    j += 1 + n;
    if (j >= s.size() || s[j] != '/') continue;
    n = DigitRun(s, j + 1);
    if (n == 0) continue;
    j += 1 + n;
    if (j < s.size() && s[j] == '.') {
      n = DigitRun(s, j + 1);
      // A dot without digits after it is punctuation and stays out: "1:105/42." gives 1:105/42.
      if (n > 0) j += 1 + n;
    }
    return std::string(s.substr(i, j - i));
  }
  return {};
}

}  // namespace

// The size test guards line[3]. A fourth dash, as in "----", makes it no tear line.
bool IsTearLine(std::string_view line) { return StartsWith(line, "---") && (line.size() == 3 || line[3] == ' ' || line[3] == '\r'); }

bool IsOriginLine(std::string_view line) { return StartsWith(line, " * Origin: "); }

void ControlLines::See(std::string_view line) {
  if (StartsWith(line, kHiddenMark)) {
    const std::string_view row = FirstRow(line.substr(kHiddenMark.size()));
    struct Key {
      std::string_view word;
      bool ControlLines::*has;
      std::string ControlLines::*value;
    };
    // Each keyword includes its closing blank and is matched in upper case; the member pointers
    // let one loop serve all five kinds.
    static constexpr Key kKeys[] = {
        {"MSGID: ", &ControlLines::hasMsgid, &ControlLines::msgid},
        {"REPLY: ", &ControlLines::hasReply, &ControlLines::reply},
        {"INTL ", &ControlLines::hasIntl, &ControlLines::intl},
        {"FMPT ", &ControlLines::hasFmpt, &ControlLines::fmpt},
        {"TOPT ", &ControlLines::hasTopt, &ControlLines::topt},
    };
    for (const Key& k : kKeys) {
      if (!StartsWith(row, k.word) || this->*k.has) continue;
      this->*k.has = true;
      this->*k.value = suite::RTrim(row.substr(k.word.size()));
    }
    // Hidden lines end here, so they can neither reset the tear text nor set pastTear.
    return;
  }
  if (IsTearLine(line)) {
    // assign drops what was gathered before, so origin lines above a later tear line, such as
    // quoted ones, no longer count.
    tearText.assign(FirstRow(line));
    tearText += "\r\n";
    pastTear = true;
  } else if (IsOriginLine(line)) {
    // The limit is tested before adding, so the text may pass it by one line.
    if (tearText.size() < kTearTextLimit) {
      tearText += FirstRow(line);
      tearText += "\r\n";
    }
    pastTear = true;
  }
}

// On failure serial is left untouched. "1:105/42 0000001F" gives 31, and FFFFFFFF gives -1 because
// the 32 bits are taken as signed.
bool SerialOf(std::string_view value, std::int32_t& serial) {
  const std::size_t blank = value.find(' ');
  if (blank == std::string_view::npos) return false;
  std::string_view s = value.substr(blank);
  while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
  while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
  // Eight hex digits fill the 32 bits; a ninth would push the first one out.
  if (s.empty() || s.size() > 8) return false;
  std::uint32_t v = 0;
  for (const char c : s) {
    if (!IsHexDigit(c)) return false;
    // Setting bit 0x20 makes a capital letter small, so B and b both give 11.
    const int d = IsDigit(c) ? c - '0' : (c | 0x20) - 'a' + 10;
    v = (v << 4) | static_cast<std::uint32_t>(d);
  }
  serial = static_cast<std::int32_t>(v);
  return true;
}

std::string ControlAddress(std::string_view value) {
  // Reading "@" as a blank cuts off the domain: "fidonet#1:105/42@fidonet 1234abcd" gives
  // 1:105/42.
  std::string a(value.find('#') == std::string_view::npos ? value : value.substr(value.find('#') + 1));
  for (char& c : a)
    if (c == '@') c = ' ';
  // up to the first blank (a leading blank gives an empty address)
  return a.substr(0, a.find(' '));
}

std::string OriginAddress(std::string_view tearText) {
  std::size_t at = 0;
  while (at < tearText.size()) {
    std::size_t end = tearText.find('\n', at);
    if (end == std::string_view::npos) end = tearText.size();
    const std::string_view line = tearText.substr(at, end - at);
    if (IsOriginLine(line)) {
      std::string found = FirstDigitAddress(line.substr(std::string_view(" * Origin: ").size()));
      // An origin line without an address is passed over and the next one tried.
      if (!found.empty()) return found;
    }
    at = end + 1;
  }
  return {};
}

ControlLines ControlLinesOfPiece(std::string_view piece, bool ended) {
  ControlLines lines;
  std::size_t at = 0;
  std::string line;
  while (at < piece.size()) {
    std::size_t end = piece.find('\r', at);
    if (end == std::string_view::npos) {
      if (!ended) break;  // cut off by the end of the piece
      end = piece.size();
    }
    line.clear();
    for (std::size_t i = at; i < end; ++i) {
      // The line feed left over from a CR LF pair is dropped at the line start; otherwise the
      // hidden mark would not come first and See would miss the control line.
      if (piece[i] == '\x01') line += kHiddenMark;
      else if (!(i == at && piece[i] == '\n')) line += piece[i];
    }
    lines.See(line);
    at = end + 1;
  }
  return lines;
}

void ApplyIdLine(Tosser& tosser, suite::MessageHeader& header, std::string_view line) {
  if (!StartsWith(line, kHiddenMark)) return;
  const std::string_view row = FirstRow(line.substr(kHiddenMark.size()));
  std::int32_t serial = 0;
  if (StartsWith(row, "MSGID: ")) {
    const std::string value = suite::RTrim(row.substr(7));
    if (SerialOf(value, serial)) header.messageId = serial;
  } else if (StartsWith(row, "REPLY: ")) {
    const std::string value = suite::RTrim(row.substr(7));
    // Without a valid serial, both the reply id and the reply system keep their values.
    if (!SerialOf(value, serial)) return;
    header.replyId = serial;
    // A reply to any of our own addresses gets the number from network 1's SystemId, whichever of
    // them was named.
    if (fido::IsOwnAddress(tosser.fido.tables, ControlAddress(value)))
      header.replySystem = suite::Int32Value(suite::RTrim(tosser.rt.Network(1).SystemId));
    else
      header.replySystem = suite::Int32Value(value);
  }
}

void ResolveAddresses(Tosser& tosser, suite::MessageHeader& header, const ControlLines& lines) {
  suite::Runtime& rt = tosser.rt;
  const fido::Tables& tables = tosser.fido.tables;

  // 1. "address via address": the first word is the from address.
  std::string from = suite::RTrim(header.fromAddress);
  std::string via;
  if (from.find(" via ") != std::string::npos) {
    // The first blank is the one that opens " via ", when a single address stands before it; via
    // keeps that blank so that TextAfter can find the word below.
    const std::size_t blank = from.find(' ');
    via = from.substr(blank);
    from.resize(blank);
  }

  // 2. The true origin: MSGID, origin line, INTL and FMPT.
  if (lines.hasMsgid) {
    from = ControlAddress(lines.msgid);
  } else if (std::string origin = OriginAddress(lines.tearText); !origin.empty()) {
    from = origin;
  } else if (lines.hasIntl) {
    // INTL names the destination first and the origin second. Points come from FMPT: "2:201/5
    // 1:105/42" with FMPT 3 gives 1:105/42.3.
    from = UpToDot(ControlAddress(SecondWord(lines.intl)));
    if (lines.hasFmpt) from += "." + suite::Trim(lines.fmpt);
  }
  from = DropPointZero(from);
  // Looked up only once the address is settled; the zone for the via part below depends on this
  // network.
  header.fromNetwork = fido::NetworkForZone(rt, tables, fido::AddressPart(from, "ZONE"));
  header.originNetwork = header.fromNetwork;

  // 5. The via part gets the zone of our own address in that network when it has none.
  if (!via.empty()) {
    std::string viaAddress = suite::TextAfter(via, " via ");
    if (fido::AddressPart(viaAddress, "ZONE") == 0) {
      const fido::FidoAddress a = fido::FidoAddress::Parse(viaAddress);
      const std::int16_t zone = fido::AddressPart(rt.Network(header.fromNetwork).SystemId, "ZONE");
      viaAddress = fido::FormatAddress(zone, a.net, a.node, a.point);
    }
    from += " via " + viaAddress;
  }
  header.fromAddress = from;

  // 6. The true destination of NetMail: REPLY, INTL and TOPT.
  std::string to = suite::RTrim(header.toAddress);
  // EchoMail leaves here with its from side resolved and its to address and network unchanged.
  if (to == "{EchoMail}") return;
  if (lines.hasReply)
    to = ControlAddress(lines.reply);
  else if (lines.hasIntl)
    to = UpToDot(FirstWord(lines.intl));
  // UpToDot removes a point already there, so TOPT replaces it: 2:201/5.7 with TOPT 3 becomes
  // 2:201/5.3.
  if (lines.hasTopt) to = UpToDot(to) + "." + suite::Trim(lines.topt);
  to = DropPointZero(to);
  header.toAddress = to;
  header.toNetwork = fido::NetworkForZone(rt, tables, fido::AddressPart(to, "ZONE"));
  // When no network is found for the zone, the message goes to the current network.
  if (header.toNetwork == 0) header.toNetwork = rt.NetworkNumber;
}

}  // namespace tosser
