/*
 * Edits the text of a subscriber file line by line and writes it back only if the file still reads
 * the same as the text the edit was made from.
 */
#include "tosser/subscriber_edit.h"

#include <vector>

#include "fido/gateway.h"
#include "suite/files.h"
#include "suite/runtime.h"
#include "suite/text.h"

namespace tosser {

namespace {

// The lines of a text: a line ends at CR LF, a lone LF or a lone CR.
std::vector<std::string> Lines(std::string_view text) {
  // Empty lines are kept, but a line end at the very end adds none: "A\rB\n\nC\r\n" gives "A",
  // "B", "" and "C".
  std::vector<std::string> lines;
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t end = at;
    while (end < text.size() && text[end] != '\r' && text[end] != '\n') ++end;
    lines.emplace_back(text.substr(at, end - at));
    if (end + 1 < text.size() && text[end] == '\r' && text[end + 1] == '\n') ++end;
    at = end + 1;
  }
  return lines;
}

// How often a rewrite starts again on a file that changed under it.
constexpr int kRewriteTries = 5;

}  // namespace

std::string EditSubscriberText(std::string_view text, std::int16_t network, std::string_view address, bool add,
                               int& changed) {
  changed = 0;
  // The blanks on both sides keep 2:5/1 from matching inside 2:5/10.
  const std::string key = " " + std::string(address) + " ";
  std::string out;
  out.reserve(text.size() + address.size() + 3);
  for (std::string line : Lines(text)) {
    const std::size_t eq = line.find('=');
    if (eq != std::string::npos && suite::LeadingNumber(std::string_view(line).substr(0, eq)) == network) {
      // The added blank lets an address at the line's end match. The search resumes at the same
      // position, because the blank left there may begin the next copy: " 2:5/1 2:5/1 " needs two
      // rounds.
      line += ' ';
      for (std::size_t at = line.find(key); at != std::string::npos; at = line.find(key, at))
        line.replace(at, key.size(), " ");
      line = suite::RTrim(line);
      if (add) line += " " + std::string(address);
      // Counts lines found, not lines altered. If it stays 0, an address to add was put nowhere,
      // as no line is created.
      ++changed;
    }
    out += line + "\r\n";
  }
  return out;
}

bool Subscribed(std::string_view text, std::string_view address) {
  std::string flat(text);
  for (char& c : flat)
    if (c == '\r' || c == '\n' || c == '=') c = ' ';
  flat = " " + flat + " ";
  return flat.find(" " + std::string(address) + " ") != std::string::npos;
}

suite::Status RewriteSubscriberFile(suite::Runtime& rt, std::string_view area, std::int16_t network,
                                    std::string_view address, bool add, int& changed) {
  const std::string name = fido::SubscriberFileName(rt, area);
  changed = 0;
  suite::Result<std::string> current = suite::ReadWholeText(rt, name);
  for (int attempt = 1;; ++attempt) {
    if (!current) return current.status();
    const std::string after = EditSubscriberText(*current, network, address, add, changed);
    // What another program wrote meanwhile is edited too, not overwritten.
    suite::Result<std::string> now = suite::ReadWholeText(rt, name);
    if (now && *now == *current) return after == *now ? suite::Status::Ok() : suite::ReplaceFile(rt, name, after);
    if (attempt == kRewriteTries)
      return suite::Status::Error(name + ": changed by another program while being rewritten", suite::StatusKind::Busy);
    // If this second reading failed, the next round returns its status; otherwise the edit starts
    // over on the new text, and changed is counted afresh.
    current = std::move(now);
  }
}

}  // namespace tosser
