/*
 * Picks the reader for a file and holds the path checks the readers share. OpenSource walks the
 * table from SourceKinds() in order and hands the file to the first kind that fits, by file name
 * or by the kind asked for. That kind's makeSource then does the opening and sets the error.
 */
#include "tools/msgview/source.h"

#include <cerrno>

#include "suite/disk.h"
#include "suite/files.h"
#include "suite/runtime.h"
#include "suite/text.h"

namespace msgview {

SourceKind PacketKind();         // packet_source.cpp
SourceKind StoredMessageKind();  // stored_message_source.cpp

bool HasExtension(const suite::HostPath& path, std::string_view ext) {
  return suite::EqualNoCase(path.extension().string(), ext);
}

bool IsRegularFile(suite::Runtime& rt, const suite::HostPath& path, std::string& error) {
  const suite::Result<suite::FileInfo> info = rt.host.disk().Stat(path);
  // A Stat that fails for any reason is reported as "no such file".
  if (!info || info->kind == suite::FileKind::None) {
    error = path.string() + ": " + suite::HostErrorText(ENOENT);
    return false;
  }
  if (info->kind != suite::FileKind::Regular) {
    error = path.string() + ": not a file";
    return false;
  }
  return true;
}

const std::vector<SourceKind>& SourceKinds() {
  // New kinds (packets, stored messages) go before the queue files, which take any name.
  static const std::vector<SourceKind> kinds = {PacketKind(), StoredMessageKind(), AreaKind(), QueueKind()};
  return kinds;
}

std::unique_ptr<Source> OpenSource(suite::Runtime& rt, const suite::HostPath& path, std::string_view kind,
                                   std::string& error) {
  for (const SourceKind& k : SourceKinds()) {
    // A kind given by name skips the claims test, so the file's extension does not matter.
    if (kind.empty() ? !k.claims(path) : !suite::EqualNoCase(k.name, kind)) continue;
    // The first match is final: if it cannot open the file, no later kind is tried.
    return k.makeSource(rt, path, error);
  }
  std::string known;
  for (const SourceKind& k : SourceKinds()) known += (known.empty() ? "" : ", ") + k.name;
  error = "unknown kind \"" + std::string(kind) + "\" (known: " + known + ")";
  return nullptr;
}

}  // namespace msgview
