#include "tools/ktx/send.h"



#include "suite/disk.h"
#include "suite/inside.h"
#include "suite/files.h"
#include "suite/text.h"
#include "tools/ktx/lrzsz.h"
#include "tools/ktx/lrzsz_report.h"


namespace ktx {

namespace {

std::int64_t PlainFileSize(suite::Runtime& rt, const suite::HostPath& path) {
  const suite::Result<suite::FileInfo> info = rt.host.disk().Stat(path);
  if (!info.ok() || info->kind != suite::FileKind::Regular) return -1;
  return info->size;
}

}  // namespace

bool ReadSendList(suite::Runtime& rt, std::string_view listName, std::vector<ListedFile>& files, std::string& error) {
  auto text = suite::ReadWholeText(rt, listName);
  if (!text) {
    error = "List file " + std::string(listName) + ": " + text.message();
    return false;
  }
  for (const std::string_view raw : ReportLines(*text)) {
    const std::string line = suite::Trim(raw);
    if (line.empty()) continue;
    if (suite::HasWildcard(suite::DosNamePart(line))) {
      const std::string dir = suite::DosDirectoryPart(line);
      for (const suite::DirEntry& e : rt.host.List(line)) {
        // A name the pattern matches must be a file of that directory: a
        // link to a file elsewhere is not sent (a request could reach it).
        if (!suite::LiesInside(rt, dir + e.name, dir)) {
          Say("Not sent (a link out of its directory): " + dir + e.name);
          continue;
        }
        files.push_back({dir + e.name, e.path, PlainFileSize(rt, e.path)});
      }
      continue;
    }
    const suite::HostPath path = rt.host.Resolve(line);
    files.push_back({line, path, PlainFileSize(rt, path)});
  }
  return true;
}

int SendList(Session& s, std::string_view listName) {
  std::vector<ListedFile> files;
  std::string error;
  if (!ReadSendList(s.rt, listName, files, error)) {
    Say(error);
    return kCannotRun;
  }
  bool failed = false;
  std::vector<std::string> args = {"-vv", "-b", "--"};
  std::vector<const ListedFile*> offered;  // in the order sz gets them
  for (const ListedFile& f : files) {
    if (f.size < 0) {
      Say("Not sent (no such file): " + f.logName);
      failed = true;
      continue;
    }
    // An absolute path: no name can be read as a switch.
    args.push_back((f.path.is_absolute() ? f.path : s.rt.host.disk().CurrentDirectory() / f.path).string());
    offered.push_back(&f);
  }
  if (offered.empty()) {
    Say(failed ? "Nothing to send" : "Nothing to send: the list is empty");
    return failed ? kFilesFailed : kAllDone;
  }

  const LrzszRun run = RunOnLine(s, "sz", args);
  if (!run.end.ran) {
    Say("sz could not be started: " + suite::HostErrorText(run.end.error));
    return kCannotRun;
  }
  // sz ends the session with "OO" after the receiver's ZFIN and then, on its
  // way out, resets the line with its queues flushed: on a pseudo-terminal
  // the "OO" can go with them, and the receiver then waits half a minute for
  // it. Once more from here; a receiver that has it already is gone, and the
  // next phase takes it for line noise.
  s.line.Write(suite::ToBytes("OO"));
  // sz takes its files in order and names each by its bare name: each
  // "Sending:" is the next offered file of that name.
  const std::vector<FileReport> reports = ParseSenderReport(run.report);
  std::size_t next = 0;
  std::vector<const FileReport*> outcome(offered.size(), nullptr);
  for (const FileReport& r : reports) {
    while (next < offered.size() && offered[next]->path.filename().string() != r.name) ++next;
    if (next == offered.size()) break;
    outcome[next++] = &r;
  }
  for (std::size_t i = 0; i < offered.size(); ++i) {
    const ListedFile& f = *offered[i];
    const FileReport* r = outcome[i];
    if (r != nullptr && r->whole) {
      Say("Sent " + std::to_string(r->bytes) + " bytes: " + f.logName);
      if (!LogFile(s, 'z', r->bytes, r->perSecond, f.logName)) failed = true;
      continue;
    }
    failed = true;
    if (r == nullptr)
      Say("Not sent: " + f.logName);
    else if (r->skipped)
      Say("Not sent (the other side refused it): " + f.logName);
    else
      Say("Not sent (broken off after " + std::to_string(r->bytes) + " bytes): " + f.logName);
  }
  if (run.end.Failed() && !failed) {
    Say("sz ended with an error after every file went");
  }
  return failed ? kFilesFailed : kAllDone;
}

}  // namespace ktx
