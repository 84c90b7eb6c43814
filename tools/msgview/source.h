// The message viewer's sources: one kind of message file each (queue files,
// area files; packets and stored messages can join), all giving the same
// entries to the listing, the text view and the JSON output.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "suite/disk.h"

namespace suite {
struct Runtime;
}

namespace msgview {

// One header field under its name, in record order: a number or a text
// (code page 437 bytes, right-trimmed).
struct Field {
  std::string name;
  std::variant<std::int64_t, std::string> value;
};

// One message of a source.
struct Entry {
  std::int64_t number = 0;  // 1-based, in file order
  std::int64_t offset = 0;  // where its header starts in the file
  // The summary shown in the listing (code page 437, right-trimmed).
  std::string from, to, fromAddress, toAddress, area, subject, date;
  std::int64_t textLength = 0;
  std::vector<Field> fields;  // every header field
  std::string text;           // the text bytes as stored
};

class Source {
 public:
  virtual ~Source() = default;
  // What kind of file this is ("queue", "area", ...) and its name as given.
  virtual std::string Kind() const = 0;
  virtual std::string Name() const = 0;
  // The next whole entry; nullopt at the end or where damage stops the reading.
  virtual std::optional<Entry> Next() = 0;
  // Damage seen so far, one line each, naming the file and the byte offset.
  virtual std::vector<std::string> Damage() const = 0;
};

// A kind of file the viewer can read: its name, whether it takes a given file
// by its name (by extension, ignoring case), and how to open it.
struct SourceKind {
  std::string name;
  std::function<bool(const suite::HostPath&)> claims;
  std::function<std::unique_ptr<Source>(suite::Runtime&, const suite::HostPath&, std::string& error)> makeSource;
};

// Every kind, most specific first; the last one (queue files) takes any name.
const std::vector<SourceKind>& SourceKinds();

// Opens a file as the named kind, or as the first kind that claims it when
// kind is empty. nullptr with error set when it cannot be opened.
std::unique_ptr<Source> OpenSource(suite::Runtime& rt, const suite::HostPath& path, std::string_view kind,
                                   std::string& error);

// The kinds of the message base (msgbase_sources.cpp).
SourceKind QueueKind();
SourceKind AreaKind();

// The FTS-0001 attribute bits set, as words ("Pvt Crash File").
std::string AttributeText(std::uint16_t attribute);

// True when the file's extension equals ext (with its dot), ignoring case.
bool HasExtension(const suite::HostPath& path, std::string_view ext);
// True when the path names a plain file; otherwise false with the error
// ("PATH: No such file or directory", "PATH: not a file").
bool IsRegularFile(suite::Runtime& rt, const suite::HostPath& path, std::string& error);

}  // namespace msgview
