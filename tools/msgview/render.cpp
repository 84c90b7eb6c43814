/*
 * Turns entries into strings for the caller to print; nothing is written from here. The listing,
 * the field lines and the text view pass their texts through Shown, which makes control bytes
 * visible and converts code page 437 byte by byte. JSON goes through JsonString instead, which
 * escapes control bytes so that a script gets them back. FieldLines and JsonArray walk the same
 * field list and branch on whether a value is a number or a text.
 */
#include "tools/msgview/render.h"

#include <fmt/format.h>

#include "suite/console.h"
#include "suite/msgbase.h"

namespace msgview {

namespace {

using suite::Cp437ToUtf8;

// One byte of message text for reading: control bytes in caret form, the
// upper half of code page 437 as UTF-8.
void AppendShown(std::string& out, unsigned char c) {
  // Adding 0x40 gives the caret letter: byte 0x01 shows as ^A and 0x1B as ^[. A tab is kept as it
  // is.
  if (c < 0x20 && c != '\t') {
    out += '^';
    out += static_cast<char>(c + 0x40);
  } else if (c == 0x7F) {
    // The sum used above would give 0xBF here, which is not ASCII, so 0x7F has its own form.
    out += "^?";
  } else if (c >= 0x80) {
    out += Cp437ToUtf8(std::string(1, static_cast<char>(c)));
  } else {
    out += static_cast<char>(c);
  }
}

std::string Shown(std::string_view text) {
  std::string out;
  // The cast matters where char is signed: without it, bytes from 0x80 up would be negative when
  // compared.
  for (const char c : text) AppendShown(out, static_cast<unsigned char>(c));
  return out;
}

}  // namespace

std::string ListingBlock(const Entry& e) {
  std::string s = fmt::format("#{} at offset {}: area {}, text {} bytes\n", e.number, e.offset, Shown(e.area),
                              e.textLength);
  s += fmt::format("  From:    {} <{}>\n", Shown(e.from), Shown(e.fromAddress));
  s += fmt::format("  To:      {} <{}>\n", Shown(e.to), Shown(e.toAddress));
  s += fmt::format("  Subject: {}\n", Shown(e.subject));
  s += fmt::format("  Date:    {}\n", Shown(e.date));
  return s;
}

std::string FieldLines(const Entry& e) {
  std::string s;
  for (const Field& f : e.fields) {
    // Numbers print bare and texts in quotes, so an empty text still shows as "".
    if (const auto* n = std::get_if<std::int64_t>(&f.value))
      s += fmt::format("  {:<14} {}\n", f.name, *n);
    else
      s += fmt::format("  {:<14} \"{}\"\n", f.name, Shown(std::get<std::string>(f.value)));
  }
  return s;
}

// Splits at CR, LF or CR LF and ends each line with '\n', also a last line that had no line end:
// "a\r\nb" gives "a\nb\n". An empty text gives an empty string.
std::string ShownText(std::string_view text) {
  std::string out;
  std::size_t i = 0;
  while (i < text.size()) {
    std::size_t end = i;
    while (end < text.size() && text[end] != '\r' && text[end] != '\n') ++end;
    std::string_view line = text.substr(i, end - i);
    // The mark counts only at the start of a line; elsewhere its bytes are shown like other text.
    if (line.starts_with(suite::kHiddenMark)) {
      out += "[hidden] ";
      line.remove_prefix(suite::kHiddenMark.size());
    }
    out += Shown(line);
    out += '\n';
    // Steps onto the LF of a CR LF pair so that the pair counts as one line end. LF CR is two, and
    // gives an empty line between.
    if (end < text.size() && text[end] == '\r' && end + 1 < text.size() && text[end + 1] == '\n') ++end;
    i = end + 1;
  }
  return out;
}

std::string JsonString(std::string_view text) {
  std::string out = "\"";
  for (const char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (c < 0x20 || c == 0x7F)
          out += fmt::format("\\u{:04x}", c);
        else if (c >= 0x80)
          out += Cp437ToUtf8(std::string(1, ch));
        else
          out += ch;
    }
  }
  out += '"';
  return out;
}

// number and offset come first, then the fields in their stored order, then the text. No entries
// gives "[]" and a line end, which is still valid JSON.
std::string JsonArray(const std::vector<Entry>& entries) {
  std::string s = "[";
  bool firstEntry = true;
  for (const Entry& e : entries) {
    s += firstEntry ? "\n  {" : ",\n  {";
    firstEntry = false;
    s += fmt::format("\"number\": {}, \"offset\": {}", e.number, e.offset);
    for (const Field& f : e.fields) {
      s += ", " + JsonString(f.name) + ": ";
      if (const auto* n = std::get_if<std::int64_t>(&f.value))
        s += std::to_string(*n);
      else
        s += JsonString(std::get<std::string>(f.value));
    }
    s += ", \"text\": " + JsonString(e.text) + "}";
  }
  s += entries.empty() ? "]\n" : "\n]\n";
  return s;
}

}  // namespace msgview
