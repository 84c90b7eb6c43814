// FidoNet addresses: address texts and their numeric form, the
// comparison rules, and the sorted net/node list of SEEN-BY lines.

#include "fido/address.h"

#include "suite/text.h"

namespace fido {

namespace {

std::int16_t Int16OrZero(std::string_view piece) {
  const std::int64_t v = suite::LeadingNumber(piece);
  if (v < -32768 || v > 32767) return 0;
  return static_cast<std::int16_t>(v);
}

bool HasChar(std::string_view text, char c) { return text.find(c) != std::string_view::npos; }

}  // namespace

FidoAddress FidoAddress::Parse(std::string_view text) {
  FidoAddress a;
  a.zone = AddressPart(text, "ZONE");
  a.net = AddressPart(text, "NET");
  a.node = AddressPart(text, "NODE");
  a.point = AddressPart(text, "POINT");
  return a;
}

std::string FidoAddress::Text() const { return FormatAddress(zone, net, node, point); }

bool FidoAddress::Matches(const FidoAddress& address) const {
  return (zone == -1 || zone == address.zone) && (net == -1 || net == address.net) &&
         (node == -1 || node == address.node) && (point == -1 || point == address.point);
}

std::string FormatAddress(std::int16_t zone, std::int16_t net, std::int16_t node, std::int16_t point) {
  std::string s = suite::IntStr(zone);
  s += ':';
  s += suite::IntStr(net);
  s += '/';
  s += suite::IntStr(node);
  if (point != 0) {
    s += '.';
    s += suite::IntStr(point);
  }
  return s;
}

std::int16_t AddressPart(std::string_view text, std::string_view part) {
  const std::string word = suite::Upper(part);
  std::string a = suite::RTrim(text);
  if (!HasChar(a, '.')) a += '.';
  std::string piece;
  if (word == "ZONE") {
    piece = suite::TextBefore(a, ":");
  } else if (word == "NET") {
    piece = suite::TextBetween(a, ":", "/");
  } else if (word == "NODE") {
    piece = suite::TextBetween(a, "/", ".");
  } else if (word == "POINT") {
    if (a.back() == '.') return 0;
    piece = suite::TextAfter(a, ".");
  } else {
    return 0;
  }
  return Int16OrZero(piece);
}

bool SameAddress(std::string_view a, std::string_view b) { return suite::RTrim(a) == suite::RTrim(b); }

std::string NetNodeList(std::string_view list) {
  std::string r = " ";  // R: one leading blank, then the words separated by single blanks
  std::string out;      // the new list, rebuilt for every input word (buffer reused)
  std::string key;

  suite::ForEachWord(list, [&](std::string_view w) {
    if (HasChar(w, '.')) return;  // point addresses never enter the list
    if (const std::size_t colon = w.find(':'); colon != std::string_view::npos) w = w.substr(colon + 1);
    const std::string_view n = w.substr(0, w.find('/'));  // the net text (the whole word without "/")

    key.assign(" ");
    key += n;
    key += '/';
    const int at = suite::InStrNoCase(r, key);
    out.clear();
    if (at == 0) {
      // A new group, placed before the first group whose net is not smaller.
      const std::int64_t net = suite::LeadingNumber(w);
      bool placed = false;
      suite::ForEachWord(r, [&](std::string_view word) {
        if (!placed && HasChar(word, '/') && suite::LeadingNumber(word) >= net) {
          out += w;
          out += ' ';
          placed = true;
        }
        out += word;
        out += ' ';
      });
      if (!placed) out += w;
    } else {
      // Node X joins the group of net N, in ascending order after equal nodes.
      const std::string_view x = w.substr(n.size() < w.size() ? n.size() + 1 : 0);  // TextAfter(W, "/")
      const std::int64_t xValue = suite::LeadingNumber(x);
      const auto cut = static_cast<std::size_t>(at - 1);
      out.append(r, 0, cut);
      out += key;
      bool placed = false;
      suite::ForEachWord(std::string_view(r).substr(cut + key.size()), [&](std::string_view word) {
        if (!placed && (HasChar(word, '/') || xValue < suite::LeadingNumber(word))) {
          out += x;
          out += ' ';
          placed = true;
        }
        out += word;
        out += ' ';
      });
      if (!placed) out += x;
    }
    // R = one blank + the new list without leading and trailing blanks.
    std::size_t begin = 0, end = out.size();
    while (begin < end && out[begin] == ' ') ++begin;
    while (end > begin && out[end - 1] == ' ') --end;
    r.assign(" ");
    r.append(out, begin, end - begin);
  });

  return suite::Trim(r);
}

}  // namespace fido
