/*
 * Keeps a text list of names and paths: registering rewrites the whole list under a lock, while a
 * lookup scans it to the end without taking that lock. Both compare names in upper case, so
 * "files" and "FILES" are one name.
 */
#include "fido/magic_names.h"

#include "suite/files.h"
#include "suite/run_lock.h"
#include "suite/text.h"

namespace fido {
namespace {

std::string MagicFile(suite::Runtime& rt) { return rt.paths.Data() + "\\" + std::string(kMagicNameFile); }

}  // namespace

suite::Status RegisterMagicName(suite::Runtime& rt, std::string_view name, std::string_view path) {
  suite::RunLock lock;
  if (suite::Status s = lock.Take(rt, rt.paths.Data() + "\\NODUS.MGL", "the magic name list", 60); !s) return s;
  const std::string file = MagicFile(rt);
  std::string text;
  if (suite::FileExists(rt, file)) {
    suite::Result<std::string> old = suite::ReadWholeText(rt, file);
    // Stopping here leaves the old list in place; going on would replace it with one holding only
    // the new name.
    if (!old.ok()) return old.status();
    const std::string key = suite::Upper(name);
    for (const std::string& line : suite::TextLines(*old)) {
      // Drops the earlier line of this name. A line without a blank is compared whole, since
      // substr then runs to its end.
      if (suite::Upper(line.substr(0, line.find(' '))) == key) continue;
      text += line + "\r\n";
    }
  }
  text += std::string(name) + " " + std::string(path) + "\r\n";
  return suite::ReplaceFile(rt, file, text);
}

std::string MagicNamePath(suite::Runtime& rt, std::string_view name) {
  std::string result = "Not Found";
  const std::string file = MagicFile(rt);
  if (!suite::FileExists(rt, file)) return result;
  const suite::Result<std::string> text = suite::ReadWholeText(rt, file);
  if (!text.ok()) return result;
  const std::string key = suite::Upper(name);
  for (const std::string& raw : suite::TextLines(*text)) {
    const std::string line = suite::Trim(suite::Upper(raw));
    const std::size_t blank = line.find(' ');
    if (blank != std::string::npos && line.substr(0, blank) == key) result = line.substr(blank + 1);
  }
  return result;
}

}  // namespace fido
