/*
 * Answers the request files waiting in the outbound directory for our own addresses. Each line is
 * split at blanks into names; FindRequestedFile reduces a name to its bare form, tries the magic
 * names first and the file areas second. A find is appended to the batch list and the finds list,
 * a miss is only logged. It has to run after the session mail was prepared, because that step
 * deletes and rewrites the batch list and would drop finds added earlier.
 */
#include "mailer/file_requests.h"

#include <fmt/format.h>

#include "fido/gateway.h"
#include "fido/magic_names.h"
#include "fido/side_files.h"
#include "fido/tables.h"
#include "mailer/session_mail.h"
#include "mailer/wrap_up.h"
#include "suite/files.h"
#include "suite/foreign_name.h"
#include "suite/inside.h"
#include "suite/logs.h"
#include "suite/msgbase.h"
#include "suite/text.h"

namespace mailer {
namespace {

constexpr std::string_view kNotFound = "Not Found";

// Qualifies for the file areas: at most 8 characters before the first "."
// and 3 after it; a name without a dot counts with its whole text on both sides.
bool ShortName(std::string_view name) {
  // README.TXT counts 6 and 3 and passes. A.TAR.GZ is cut at its first dot, counts 1 and 6, and
  // fails. Without a dot the limit of 3 decides: NEW passes, README does not.
  const std::size_t dot = name.find('.');
  const std::string_view before = dot == std::string_view::npos ? name : name.substr(0, dot);
  const std::string_view after = dot == std::string_view::npos ? name : name.substr(dot + 1);
  return before.size() <= 8 && after.size() <= 3;
}

std::string NamePart(std::string_view path) {
  const std::size_t slash = path.find_last_of('\\');
  return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

std::string SearchFileAreas(suite::Runtime& rt, const std::string& name) {
  const std::string database = rt.paths.Main() + "\\" + std::string(fido::kAreaDatabaseFile);
  for (const suite::Bytes& record : fido::ReadRecords(rt, database, fido::AreaRecord::kLength)) {
    const fido::AreaRecord area = fido::AreaRecord::Decode(record);
    if (suite::Trim(area.directory).empty() || area.values91[4] <= 0) continue;
    std::string dir = suite::RTrim(area.directory);
    // A directory text of more than three characters is searched on disk. A shorter one, such as
    // "C:\", sends the search to the area's .DAT list further down.
    if (dir.size() > 3) {
      if (dir.back() == '\\') dir.pop_back();
      const std::string path = dir + "\\" + name;
      // Listing finds files only and changes nothing; an empty file counts
      // as absent, as everywhere on the board, but stays where it is.
      const std::vector<suite::DirEntry> files = rt.host.List(path);
      // For a wildcard one match of whatever size is enough, and the path returned still holds the
      // wildcard.
      const bool any = suite::HasWildcard(name) ? !files.empty() : !files.empty() && files.front().size > 0;
      if (any && suite::LiesInside(rt, path, dir)) return path;
      continue;
    }
    // Here the entries themselves name the files, so the path returned is the recorded one. The
    // name is compared as plain text with its upper-cased last part, which relies on
    // FindRequestedFile having upper-cased the request; a wildcard is not expanded.
    const std::string list = rt.paths.Message() + "\\" + suite::RTrim(area.name) + ".DAT";
    for (const suite::Bytes& entry : fido::ReadRecords(rt, list, suite::MessageHeader::kSize)) {
      const std::string path = suite::RTrim(suite::MessageHeader::Decode(entry).attachedPath);
      if (!path.empty() && suite::Upper(NamePart(path)) == name) return path;
    }
  }
  return std::string(kNotFound);
}

}  // namespace

std::string FindRequestedFile(suite::Runtime& rt, std::string& name) {
  name = suite::Upper(suite::Trim(name));
  // The file name alone: everything up to the last "\" (or "/", or a drive) goes.
  const std::optional<std::string> bare = suite::BareForeignName(name);
  // The caller's string changes even when the name is refused, so the log shows the reduced form.
  name = bare ? *bare : NamePart(name);
  if (!bare) return std::string(kNotFound);
  std::string result = fido::MagicNamePath(rt, name);
  // A magic name wins over a file of the same name in an area.
  if (result == kNotFound && ShortName(name)) result = SearchFileAreas(rt, name);
  return result;
}

void ProcessFileRequests(Mailer& m) {
  suite::Runtime& rt = m.rt;
  const std::string outbound = m.fido.config.OutboundDir;
  const std::string batch = BatchListName(rt, m.fido);
  const std::string finds = FindsListName(m);
  bool findsStarted = false;
  for (const fido::AliasEntry& own : m.fido.tables.AliasTable) {
    // The name is built from net and node alone, so two of our addresses that differ only in zone
    // or point lead to the same file, and the later one normally finds it already deleted.
    const std::string request = outbound + "\\" + fido::RequestFileName(own.net, own.node);
    if (!suite::FileExists(rt, request)) continue;
    const suite::Result<std::string> text = suite::ReadWholeText(rt, request);
    // Done at the first request file only: a second one must not erase the finds of the first, and
    // a session without requests leaves the old list untouched.
    if (!findsStarted) {
      // The finds of this session only.
      (void)suite::DeleteIfExists(rt, finds);
      findsStarted = true;
    }
    for (const std::string& raw : text.ok() ? suite::TextLines(*text) : std::vector<std::string>{}) {
      if (raw.starts_with(";")) continue;
      const std::string line = suite::Trim(suite::Upper(raw));
      std::string_view rest = line;
      while (!rest.empty()) {
        const std::size_t blank = rest.find(' ');
        std::string name(rest.substr(0, blank));
        // Cuts one name off the front: "FILES NEWS.ZIP" gives FILES, then NEWS.ZIP. Two blanks in
        // a row give an empty name, which is skipped.
        rest = blank == std::string_view::npos ? std::string_view{} : rest.substr(blank + 1);
        if (name.empty()) continue;
        const std::string found = FindRequestedFile(rt, name);
        if (found == kNotFound) {
          suite::NetworkLog(rt, "    File Request " + name + " Not Found");
          continue;
        }
        // The finds list is tried even when the batch list could not be extended; if both fail,
        // the batch list's error is the one logged.
        const suite::Status a = suite::AppendLine(rt, batch, found);
        const suite::Status b = suite::AppendLine(rt, finds, found);
        if (!a.ok() || !b.ok()) {
          suite::NetworkLog(rt, "*** " + (a.ok() ? b : a).message());
          continue;
        }
        suite::NetworkLog(rt, "    File Request " + name + " Found");
      }
    }
    if (const suite::Status s = suite::DeleteIfExists(rt, request); !s.ok()) suite::NetworkLog(rt, "*** " + s.message());
  }
}

}  // namespace mailer
