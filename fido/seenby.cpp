// SEEN-BY and PATH: reading, merging and writing the lines of an outgoing
// EchoMail message.

#include "fido/seenby.h"

#include <algorithm>
#include <array>
#include <cerrno>

#include "fido/address.h"
#include "fido/tables.h"
#include "suite/files.h"
#include "suite/runtime.h"
#include "suite/text.h"

namespace fido {

namespace {

constexpr std::int32_t kLimit = 32768;  // entries of 32768 and above are dropped
constexpr std::size_t kLineLimit = 80;  // written lines stay below this
// A SEEN-BY or PATH line longer than this is handed on at its next blank, which keeps line_ short.
constexpr std::size_t kWordsBatch = 256;

// Digits only, value below 32768; -1 otherwise.
std::int32_t SmallNumber(std::string_view digits) {
  // An empty half of a pair ends here, so "105/" and "/42" are dropped as a whole.
  if (digits.empty()) return -1;
  std::int32_t v = 0;
  for (const char c : digits) {
    if (c < '0' || c > '9') return -1;
    v = v * 10 + (c - '0');
    // Testing after each digit keeps v below 32768 before the next step, so it never passes 327679
    // and a digit string of any length cannot overflow. What is returned also fits the 16-bit
    // fields of NetNode.
    if (v >= kLimit) return -1;
  }
  return v;
}

std::string PairText(NetNode p) { return suite::IntStr(p.net) + "/" + suite::IntStr(p.node); }

}  // namespace

// ------------------------------------------------------------------ reading

void AddLineWords(std::string_view words, std::vector<NetNode>& list) {
  suite::ForEachWord(words, [&](std::string_view w) {
    if (list.size() >= kMaxListEntries) return;
    const std::size_t slash = w.find('/');
    if (slash == std::string_view::npos) {
      const std::int32_t node = SmallNumber(w);
      if (node < 0 || list.empty()) return;
      // The net comes from the list and not from the line, so it carries over from one batch of
      // words to the next. "105/42 43 107/6" gives 105/42, 105/43 and 107/6.
      list.push_back({list.back().net, static_cast<std::int16_t>(node)});
      return;
    }
    const std::int32_t net = SmallNumber(w.substr(0, slash));
    const std::int32_t node = SmallNumber(w.substr(slash + 1));
    if (net < 0 || node < 0) return;
    list.push_back({static_cast<std::int16_t>(net), static_cast<std::int16_t>(node)});
  });
}

// The PATH prefix has 7 characters and the SEEN-BY prefix 9. A line of 7 or 8 characters that is
// not PATH therefore stays Unknown, and only from 9 on can it be called Other.
void SeenByReader::Decide() {
  if (line_.starts_with(kPathPrefix)) {
    kind_ = Kind::Path;
    line_.erase(0, kPathPrefix.size());
  } else if (line_.starts_with(kSeenByPrefix)) {
    kind_ = Kind::SeenBy;
    line_.erase(0, kSeenByPrefix.size());
  } else if (line_.size() >= kSeenByPrefix.size()) {
    kind_ = Kind::Other;
    line_.clear();
  }
}

void SeenByReader::TakeWords(bool all) {
  std::vector<NetNode>& list = kind_ == Kind::Path ? lists_.path : lists_.seenBy;
  if (all) {
    AddLineWords(line_, list);
    line_.clear();
    return;
  }
  // Only what lies before the last blank is complete. A word still arriving stays in line_, so
  // that "105/4" is not taken before its "2" has come.
  const std::size_t blank = line_.rfind(' ');
  if (blank == std::string::npos) return;
  AddLineWords(std::string_view(line_).substr(0, blank), list);
  line_.erase(0, blank + 1);
}

void SeenByReader::EndLine() {
  if (kind_ == Kind::Unknown) Decide();
  if (kind_ == Kind::SeenBy || kind_ == Kind::Path) TakeWords(true);
  line_.clear();
  kind_ = Kind::Unknown;
  // A word being skipped ends with its line, so the start of the next line is not lost with it.
  skipWord_ = false;
}

void SeenByReader::Feed(std::string_view piece) {
  for (const char c : piece) {
    if (c == '\r') {
      EndLine();
      continue;
    }
    if (kind_ == Kind::Other) continue;
    if (skipWord_) {
      if (c != ' ') continue;
      skipWord_ = false;
    }
    line_ += c;
    if (kind_ == Kind::Unknown) {
      // Decide is tried at each character from the seventh on, until it settles the kind and
      // strips the prefix.
      if (line_.size() >= kPathPrefix.size()) Decide();
    } else if (line_.size() > kWordsBatch && c == ' ') {
      TakeWords(false);
    } else if (line_.size() > 4 * kWordsBatch) {
      line_.clear();  // a word this long is no address: drop it to its end
      skipWord_ = true;
    }
  }
}

void SeenByReader::Finish() {
  // A line whose words were all taken leaves line_ empty but its kind set, so the kind is tested
  // too; EndLine then resets it.
  if (!line_.empty() || kind_ != Kind::Unknown) EndLine();
}

// ------------------------------------------------------------------ merging

void InsertSeenBy(std::vector<NetNode>& list, NetNode pair) {
  // Pairs compare by net, then by node: 105/50 goes between 105/42 and 107/6. The loop must end
  // right after the insert, which makes its iterator invalid.
  for (auto it = list.begin(); it != list.end(); ++it) {
    if (*it == pair) return;
    if (*it > pair) {
      list.insert(it, pair);
      return;
    }
  }
  list.push_back(pair);
}

std::string OwnSeenByAddresses(const suite::Runtime& rt, const Tables& tables) {
  const std::int16_t zone = AddressPart(rt.Selected().SystemId, "ZONE");
  std::string out;
  for (const AliasEntry& a : tables.AliasTable) {
    if (a.zone != zone || a.point != 0) continue;
    if (!out.empty()) out += ' ';
    // Each alias is written with its net, so none of these words depends on the word in front of
    // it when they are merged.
    out += PairText({a.net, a.node});
  }
  return out;
}

void MergeSeenByAndPath(const suite::Runtime& rt, const Tables& tables, std::string_view toAdd, SeenByPath& lists) {
  const std::string words = std::string(toAdd) + " " + OwnSeenByAddresses(rt, tables);
  // With no net yet, a bare node at the start is dropped. "1:105/42.0 43 105/9.3" adds 105/42 and
  // 105/43; the last word has point 3 and is left out.
  std::int32_t lastNet = -1;
  suite::ForEachWord(words, [&](std::string_view w) {
    // "zone:" is allowed in front and a ".0" point behind; other points never enter SEEN-BY.
    if (const std::size_t colon = w.find(':'); colon != std::string_view::npos) w = w.substr(colon + 1);
    if (const std::size_t dot = w.find('.'); dot != std::string_view::npos) {
      if (SmallNumber(w.substr(dot + 1)) != 0) return;
      w = w.substr(0, dot);
    }
    std::int32_t net = lastNet;
    std::int32_t node;
    if (const std::size_t slash = w.find('/'); slash != std::string_view::npos) {
      net = SmallNumber(w.substr(0, slash));
      node = SmallNumber(w.substr(slash + 1));
    } else {
      node = SmallNumber(w);  // a bare node belongs to the net before it
    }
    if (net < 0 || node < 0) return;
    lastNet = net;
    InsertSeenBy(lists.seenBy, {static_cast<std::int16_t>(net), static_cast<std::int16_t>(node)});
  });

  const std::string& own = rt.Selected().SystemId;
  // PATH tells the order of the systems passed, so the own pair goes to the end and is not sorted
  // in.
  if (AddressPart(own, "POINT") == 0) lists.path.push_back({AddressPart(own, "NET"), AddressPart(own, "NODE")});
}

// ------------------------------------------------------------------ writing

std::string FormatSeenByLines(std::string_view prefix, const std::vector<NetNode>& list) {
  std::string out;
  if (list.empty()) return out;
  std::string line(prefix);
  bool any = false;
  for (std::size_t i = 0; i < list.size(); ++i) {
    // A node goes without its net only when the entry before it has the same net, which is how
    // AddLineWords reads it back: 105/42, 105/43 and 107/6 become "105/42 43 107/6".
    const bool sameNet = i > 0 && list[i].net == list[i - 1].net;
    const std::string text = (sameNet ? suite::IntStr(list[i].node) : PairText(list[i])) + " ";
    // The blank behind the entry counts too: after 73 characters "107/6 " still fits with 79,
    // while "105/42 " would make 80 and opens a new line. The test of any keeps the first entry on
    // the first line, so no line holds the prefix alone.
    if (any && line.size() + text.size() >= kLineLimit) {
      out += suite::RTrim(line) + "\r";
      line.assign(prefix);
      line += PairText(list[i]) + " ";
    } else {
      line += text;
    }
    any = true;
  }
  out += suite::RTrim(line) + "\r";
  return out;
}

suite::Status RewriteSeenByAndPath(suite::Runtime& rt, const Tables& tables, suite::OpenedFile& packet,
                                   std::optional<std::int64_t> from, std::string_view toAdd) {
  SeenByReader reader;
  // The place is noted before the reading moves the position. The Seek before the write returns to
  // it, so the new lines begin where the old ones did.
  const std::int64_t at = from ? *from : packet.Position();
  if (from) {
    std::array<std::byte, 1024> block{};
    packet.Seek(*from);
    for (;;) {
      const std::size_t got = packet.Read(block);
      if (got == 0) break;
      // A line may be split between two blocks; the reader keeps its unfinished part until the
      // next one.
      reader.Feed(suite::ToText(std::span(block).first(got)));
    }
    reader.Finish();
  }
  SeenByPath& lists = reader.lists();
  MergeSeenByAndPath(rt, tables, toAdd, lists);
  const std::string lines = FormatSeenByLines(kSeenByPrefix, lists.seenBy) + FormatSeenByLines(kPathPrefix, lists.path);
  packet.Seek(at);
  return packet.Write(std::string_view(lines));
}

}  // namespace fido
