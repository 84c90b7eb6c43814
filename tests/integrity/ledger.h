// The count of every message of an integrity test: each message carries a
// unique identity ("[K1-00042]") in its subject; the ledger says where each
// must end up (a queue file, or the destination of the packets it is packed
// into) and how often, and a tally reads what the programs left: queue files
// with the board's queue reader and the real msgview, packets with the
// packet reader and msgview, bundles unpacked with the host's archiver.
// The verdict names what was lost, duplicated, misplaced or torn.
#pragma once

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "support/board.h"
#include "support/files.h"
#include "tosser/outbound_support.h"

namespace integrity {

namespace fs = std::filesystem;

// The identity of message n of a test: "[TAG-00042]".
inline std::string Identity(std::string_view tag, int n) {
  char digits[16];
  std::snprintf(digits, sizeof digits, "%05d", n);
  return "[" + std::string(tag) + "-" + digits + "]";
}

// Every identity of the tag in the bytes, in order (one per occurrence).
inline std::vector<std::string> IdentitiesIn(std::string_view bytes, std::string_view tag) {
  std::vector<std::string> out;
  const std::string head = "[" + std::string(tag) + "-";
  for (std::size_t at = bytes.find(head); at != std::string_view::npos; at = bytes.find(head, at + 1)) {
    const std::size_t end = at + head.size() + 5;
    if (end < bytes.size() && bytes[end] == ']') out.emplace_back(bytes.substr(at, end + 1 - at));
  }
  return out;
}

// Where each message must be: identity -> place -> times.
class Ledger {
 public:
  explicit Ledger(std::string tag) : tag_(std::move(tag)) {}
  const std::string& tag() const { return tag_; }

  // A new message; its identity.
  std::string Next() { return Identity(tag_, ++count_); }
  void Expect(const std::string& id, const std::string& place, int times = 1) { places_[id][place] += times; }
  const std::map<std::string, std::map<std::string, int>>& places() const { return places_; }
  std::size_t messages() const { return places_.size(); }
  int count() const { return count_; }

 private:
  std::string tag_;
  int count_ = 0;
  std::map<std::string, std::map<std::string, int>> places_;
};

// What was found on disk.
struct Tally {
  std::map<std::string, std::map<std::string, int>> whole;  // identity -> place -> whole copies
  std::map<std::string, int> torn;                          // identity -> copies in damaged bytes only
  std::vector<std::string> damage;                          // files that do not read whole, and why
  std::map<std::string, std::set<std::string>> elsewhere;   // identity -> other files holding it
  std::set<fs::path> read;                                  // the files counted
};

inline std::string FirstLine(std::string_view text) {
  std::string s(text.substr(0, text.find('\n')));
  return s.size() > 200 ? s.substr(0, 200) + "..." : s;
}

// The last lines of a program's output (where its reason for failing is).
inline std::string LastLines(std::string_view text, std::size_t chars = 300) {
  std::string s(text);
  while (!s.empty() && (s.back() == '\n' || s.back() == '\r' || s.back() == ' ')) s.pop_back();
  return s.size() > chars ? "..." + s.substr(s.size() - chars) : s;
}

inline int JsonEntries(std::string_view json) {
  int n = 0;
  for (std::size_t at = json.find("\"number\": "); at != std::string_view::npos; at = json.find("\"number\": ", at + 1))
    ++n;
  return n;
}

// Copies of identities in the raw bytes that are not among the whole ones
// become torn copies.
inline void NoteTorn(Tally& tally, std::string_view bytes, std::string_view tag, std::map<std::string, int> wholeHere) {
  for (const std::string& id : IdentitiesIn(bytes, tag)) {
    if (wholeHere[id] > 0) --wholeHere[id];
    else ++tally.torn[id];
  }
}

// A queue file: counted at `place` (e.g. "LOCAL.NET"). The real msgview must
// read it whole (exit 0) and list as many entries as the queue reader.
inline void AddQueueFile(Tally& tally, const fs::path& file, const std::string& place, std::string_view tag) {
  std::error_code ec;
  if (!fs::exists(file, ec)) return;
  tally.read.insert(file);
  const std::string bytes = orintest::ReadFile(file);
  std::string error;
  const auto entries = orintest::QueueEntries(bytes, file.filename().string(), &error);
  std::map<std::string, int> here;
  for (const auto& e : entries)
    for (const std::string& id : IdentitiesIn(e.header.subject, tag)) {
      ++tally.whole[id][place];
      ++here[id];
    }
  NoteTorn(tally, bytes, tag, here);
  const orintest::RunResult view =
      orintest::RunProgram({orintest::BinPath("msgview").string(), "--kind", "queue", "--json", file.string()},
                           file.parent_path(), 60);
  if (view.exitCode != 0 || !error.empty())
    tally.damage.push_back(place + " (" + std::to_string(bytes.size()) + " bytes): msgview exit " +
                           std::to_string(view.exitCode) + " " + FirstLine(view.err) + " / reader: " + error);
  else if (JsonEntries(view.out) != static_cast<int>(entries.size()))
    tally.damage.push_back(place + ": msgview lists " + std::to_string(JsonEntries(view.out)) + " entries, the reader " +
                           std::to_string(entries.size()));
}

// A packet file: every message counted at the packet's destination address.
// msgview must read it whole (end marker included).
inline void AddPacketFile(Tally& tally, const fs::path& file, std::string_view tag, const std::string& shownAs) {
  tally.read.insert(file);
  const std::string bytes = orintest::ReadFile(file);
  const outtest::Packet packet = outtest::ReadPacketFile(file);
  const std::string place = packet.header.Destination().Text();
  std::map<std::string, int> here;
  for (const auto& m : packet.messages)
    for (const std::string& id : IdentitiesIn(m.subject, tag)) {
      ++tally.whole[id][place];
      ++here[id];
    }
  NoteTorn(tally, bytes, tag, here);
  const orintest::RunResult view =
      orintest::RunProgram({orintest::BinPath("msgview").string(), "--kind", "packet", "--json", file.string()},
                           file.parent_path(), 60);
  if (view.exitCode != 0 || packet.damaged > 0 || !packet.ended)
    tally.damage.push_back(shownAs + " (" + std::to_string(bytes.size()) + " bytes): msgview exit " +
                           std::to_string(view.exitCode) + " " + FirstLine(view.err) +
                           (packet.ended ? "" : " / no end marker"));
}

// Every "*.PKT" of a directory.
inline void AddPacketsIn(Tally& tally, const fs::path& dir, std::string_view tag, const std::string& shownPrefix = "") {
  std::error_code ec;
  if (!fs::is_directory(dir, ec)) return;
  for (const auto& e : fs::directory_iterator(dir, ec))
    if (e.is_regular_file() && suite::EqualNoCase(e.path().extension().string(), ".PKT"))
      AddPacketFile(tally, e.path(), tag, shownPrefix + e.path().filename().string());
}

// Every bundle of a directory, unpacked into a scratch directory with the
// host's archiver; an archive that does not unpack is damage.
inline void AddBundlesIn(Tally& tally, const fs::path& dir, const fs::path& scratch, std::string_view tag) {
  std::error_code ec;
  if (!fs::is_directory(dir, ec)) return;
  for (const auto& e : fs::directory_iterator(dir, ec)) {
    if (!e.is_regular_file()) continue;
    tally.read.insert(e.path());
    const fs::path into = scratch / ("unpacked-" + e.path().filename().string());
    fs::remove_all(into, ec);
    const orintest::RunResult r = outtest::UnpackBundle(e.path(), into);
    if (r.exitCode != 0)
      tally.damage.push_back("bundle " + e.path().filename().string() + ": the archiver exits " +
                             std::to_string(r.exitCode) + " " + FirstLine(r.out + r.err));
    AddPacketsIn(tally, into, tag, e.path().filename().string() + ":");
    fs::remove_all(into, ec);
  }
}

// Identities in any other file under the directory (for the report of what
// was lost: where it stayed).
inline void AddElsewhere(Tally& tally, const fs::path& dir, std::string_view tag) {
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(dir, ec); it != fs::recursive_directory_iterator(); it.increment(ec)) {
    if (ec) break;
    if (!it->is_regular_file() || tally.read.count(it->path())) continue;
    const std::string bytes = orintest::ReadFile(it->path());
    for (const std::string& id : IdentitiesIn(bytes, tag))
      tally.elsewhere[id].insert(fs::relative(it->path(), dir, ec).string());
  }
}

struct Verdict {
  int lost = 0;        // expected copies not found whole
  int duplicated = 0;  // copies beyond the expected ones
  int misplaced = 0;   // whole copies where none was expected
  int torn = 0;        // copies found only in damaged bytes
  std::string text;
  bool ok() const { return text.empty(); }
};

// Compares the tally with the ledger; `run` names the run in the report.
inline Verdict Judge(const Ledger& ledger, const Tally& tally, const std::string& run) {
  Verdict v;
  std::vector<std::string> lost, doubled, misplaced;
  const auto shown = [](const std::vector<std::string>& items) {
    std::string s;
    for (std::size_t i = 0; i < items.size() && i < 8; ++i) s += (i ? ", " : "") + items[i];
    if (items.size() > 8) s += ", ... (" + std::to_string(items.size()) + " in all)";
    return s;
  };
  for (const auto& [id, places] : ledger.places()) {
    const auto found = tally.whole.find(id);
    for (const auto& [place, times] : places) {
      const int n = found == tally.whole.end() || !found->second.count(place) ? 0 : found->second.at(place);
      if (n < times) {
        v.lost += times - n;
        std::string where;
        if (const auto e = tally.elsewhere.find(id); e != tally.elsewhere.end())
          for (const auto& f : e->second) where += (where.empty() ? "left in " : ", ") + f;
        if (tally.torn.count(id)) where += where.empty() ? "torn" : ", torn";
        lost.push_back(id + "@" + place + (where.empty() ? "" : " (" + where + ")"));
      }
      if (n > times) {
        v.duplicated += n - times;
        doubled.push_back(id + "@" + place + " x" + std::to_string(n));
      }
    }
  }
  for (const auto& [id, places] : tally.whole)
    for (const auto& [place, n] : places) {
      const auto want = ledger.places().find(id);
      if (want == ledger.places().end() || !want->second.count(place)) {
        v.misplaced += n;
        misplaced.push_back(id + "@" + place + " x" + std::to_string(n));
      }
    }
  for (const auto& [id, n] : tally.torn) v.torn += n;
  if (v.lost || v.duplicated || v.misplaced || v.torn || !tally.damage.empty()) {
    std::size_t copies = 0;
    for (const auto& [id, places] : ledger.places())
      for (const auto& [place, times] : places) copies += static_cast<std::size_t>(times);
    v.text = run + ": " + std::to_string(ledger.messages()) + " messages (" + std::to_string(copies) +
             " copies expected): lost " + std::to_string(v.lost) + ", duplicated " + std::to_string(v.duplicated) +
             ", misplaced " + std::to_string(v.misplaced) + ", torn " + std::to_string(v.torn) + ", damaged files " +
             std::to_string(tally.damage.size());
    if (!lost.empty()) v.text += "\n  lost: " + shown(lost);
    if (!doubled.empty()) v.text += "\n  duplicated: " + shown(doubled);
    if (!misplaced.empty()) v.text += "\n  misplaced: " + shown(misplaced);
    for (std::size_t i = 0; i < tally.damage.size() && i < 8; ++i) v.text += "\n  damaged: " + tally.damage[i];
  }
  return v;
}

}  // namespace integrity
