// The nodelist kept current: the newest list is kept, and the diffs that
// follow it are applied in turn. A new list is written whole under a
// temporary name and renamed into place before the old list and the diff are
// deleted; a diff that does not give the list its first line promises (its
// check value) is not applied.

#include <algorithm>
#include <vector>

#include "fido/nodediff.h"
#include "fido/nodelist.h"
#include "suite/console.h"
#include "suite/files.h"
#include "suite/line_reader.h"
#include "suite/logs.h"
#include "suite/new_file.h"
#include "suite/runtime.h"
#include "suite/text.h"
#include "tosser/nodelist.h"
#include "tosser/tosser.h"

namespace tosser {

namespace {

// The first line of a file of the network directory (at most 4 KB of it).
std::string FirstLine(suite::Runtime& rt, const std::string& name) {
  const int ch = rt.files.NextFree();
  suite::OpenedFile& f = suite::OpenFile(rt, name, "INPUT", "READ", ch, 0);
  suite::LineReader in(f.file(), 4096);
  std::string_view line;
  std::string first = in.Next(line) ? std::string(suite::LineReader::WithoutLineEnd(line)) : std::string();
  suite::CloseFile(rt, ch);
  return first;
}

struct ListFile {
  std::string name;  // bare
  int number = 0;    // of its extension
  std::int32_t version = 0;
};

// The lists (or diffs) of a base name in the network directory, oldest first.
std::vector<ListFile> ListFiles(Tosser& tosser, const std::string& base) {
  suite::Runtime& rt = tosser.rt;
  std::vector<ListFile> files;
  for (const std::string& name : suite::ListNames(rt, tosser.fido.config.NetworkDirFile(base + ".*"), "DATE")) {
    const int number = fido::ListExtensionNumber(name, base);
    if (number < 0) continue;
    files.push_back({name, number, 0});
  }
  return files;
}

// Applies the diff to the current list; false when it was not applied (the
// list stays as it was, and a status line says why).
bool ApplyOneDiff(Tosser& tosser, CurrentNodelist& list, const ListFile& diff) {
  suite::Runtime& rt = tosser.rt;
  const fido::FidoNetConfig& config = tosser.fido.config;
  suite::SectionTitle(rt, "Updating Node List With Node Diff " + diff.name);
  // The new list takes the diff's extension: NODEDIFF.315 gives NODELIST.315.
  const std::string diffBase = fido::DiffBaseName(config.NodelistName);
  const std::string newName = config.NodelistName + diff.name.substr(diffBase.size());
  const auto refuse = [&](const std::string& why) {
    NodelistStatus(tosser, "    *** Node Diff " + diff.name + " not applied, " + why + "; " + list.name + " kept ***");
    rt.workLeft = true;
    return false;
  };
  if (suite::EqualNoCase(newName, list.name)) return refuse("it names the list it applies to");

  const std::string oldPath = config.NetworkDirFile(list.name);
  const std::string diffPath = config.NetworkDirFile(diff.name);
  const std::string newPath = config.NetworkDirFile(newName);
  const int oldCh = rt.files.NextFree();
  suite::OpenedFile& oldFile = suite::OpenFile(rt, oldPath, "INPUT", "READ", oldCh, 0);
  const int diffCh = rt.files.NextFree();
  suite::OpenedFile& diffFile = suite::OpenFile(rt, diffPath, "INPUT", "READ", diffCh, 0);
  const std::int64_t oldSize = oldFile.Length();

  suite::NewFile out;
  if (suite::Status s = out.Open(rt, newPath); !s) {
    suite::CloseFile(rt, oldCh);
    suite::CloseFile(rt, diffCh);
    return refuse(s.message());
  }
  suite::LineReader oldLines(oldFile.file());
  suite::LineReader diffLines(diffFile.file());
  int shownPercent = -1;
  fido::NodediffWatch watch;
  // On a terminal the commands pass by as the diff is read; plain output keeps to the status lines.
  if (rt.console.ansi()) watch.command = [&](std::string_view command) { rt.console.Line(command); };
  watch.progress = [&](std::int64_t consumed) {
    const int percent = oldSize > 0 ? static_cast<int>(consumed * 100 / oldSize) : 100;
    if (percent != shownPercent) suite::PercentBar(rt, shownPercent = percent);
  };
  const fido::NodediffResult result =
      fido::ApplyNodediff(oldLines, diffLines, [&](std::string_view bytes) { out.Add(bytes); }, watch);
  suite::CloseFile(rt, oldCh);
  suite::CloseFile(rt, diffCh);
  suite::PercentBar(rt, -1);
  if (!result.applied) {
    out.Abandon();
    return refuse(result.why);
  }
  if (suite::Status s = out.Commit(); !s) suite::StopWorkLeft(rt, s.message() + ": " + list.name + " kept");

  suite::NetworkLog(rt, suite::RTrim(rt.Selected().NetName) + " Node List Updated With Node Diff " + diff.name);
  rt.console.Line("    Deleting Old Node List " + list.name);
  if (suite::Status s = suite::DeleteIfExists(rt, oldPath); !s)
    suite::StopWorkLeft(rt, s.message() + ": " + newName + " is the new list; delete it by hand");
  rt.console.Line("    Deleting Node Diff " + diff.name);
  if (suite::Status s = suite::DeleteIfExists(rt, diffPath); !s)
    suite::StopWorkLeft(rt, s.message() + ": " + diff.name + " is applied; delete it by hand");
  list.name = newName;
  list.version = fido::ListVersion(fido::ReadNodelistHeader(result.newHeader).year, diff.number);
  return true;
}

}  // namespace

CurrentNodelist ReadNodeLists(Tosser& tosser) {
  suite::Runtime& rt = tosser.rt;
  const fido::FidoNetConfig& config = tosser.fido.config;
  suite::SectionTitle(rt, "Reading Node List Files");
  UnpackNodelistArrivals(tosser, config.NodelistName, "List");
  std::vector<ListFile> lists = ListFiles(tosser, config.NodelistName);
  CurrentNodelist current;
  for (ListFile& l : lists) {
    l.version = fido::ListVersion(fido::ReadNodelistHeader(FirstLine(rt, config.NetworkDirFile(l.name))).year, l.number);
    if (l.version > current.version) current = {l.version, l.name};
  }
  if (current.version == 0)
    suite::FatalStop(rt, "    *** Fatal Error - No " + config.NodelistName + ".### files found ***");
  for (const ListFile& l : lists) {
    if (l.version == 0 || l.version == current.version) continue;
    rt.console.Line("    Deleting Old Node List " + l.name);
    if (suite::Status s = suite::DeleteIfExists(rt, config.NetworkDirFile(l.name)); !s) {
      NodelistStatus(tosser, "    *** " + s.message() + " ***");
      rt.workLeft = true;
    }
  }
  return current;
}

void ApplyNodeDiffs(Tosser& tosser, CurrentNodelist& list) {
  suite::Runtime& rt = tosser.rt;
  const fido::FidoNetConfig& config = tosser.fido.config;
  const std::string diffBase = fido::DiffBaseName(config.NodelistName);
  if (diffBase.empty()) return;
  suite::SectionTitle(rt, "Reading Node Diff Files");
  UnpackNodelistArrivals(tosser, diffBase, "Diff");
  std::vector<ListFile> diffs = ListFiles(tosser, diffBase);
  for (ListFile& d : diffs) {
    const fido::NodelistHeader h = fido::ReadNodelistHeader(FirstLine(rt, config.NetworkDirFile(d.name)));
    d.version = fido::ListVersion(h.year, h.day);
  }
  // In the order they follow one another, whatever order they arrived in.
  std::stable_sort(diffs.begin(), diffs.end(),
                   [](const ListFile& a, const ListFile& b) { return a.version < b.version; });
  for (const ListFile& d : diffs) {
    if (d.version < list.version) {
      rt.console.Line("    Deleting Old Node Diff " + d.name);
      if (suite::Status s = suite::DeleteIfExists(rt, config.NetworkDirFile(d.name)); !s) {
        NodelistStatus(tosser, "    *** " + s.message() + " ***");
        rt.workLeft = true;
      }
    } else if (d.version == list.version) {
      ApplyOneDiff(tosser, list, d);
    }
  }
}

}  // namespace tosser
