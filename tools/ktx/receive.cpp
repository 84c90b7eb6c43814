#include "tools/ktx/receive.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <set>

#include "suite/disk.h"
#include "suite/files.h"
#include "suite/runner.h"
#include "suite/text.h"
#include "tools/ktx/drain.h"
#include "tools/ktx/lrzsz.h"
#include "tools/ktx/lrzsz_report.h"

namespace fs = std::filesystem;

namespace ktx {

namespace {

void SyncPath(suite::Runtime& rt, const fs::path& p) {
  rt.host.disk().SyncFile(p).IgnoreError("a file that cannot be synced is still whole; the next sync takes it");
}

std::int64_t SteadyMilliseconds() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// Removes the private directories of this channel that a broken-off run left.
void RemoveStaleWorkDirectories(const fs::path& target, const std::string& prefix) {
  std::error_code ec;
  std::vector<fs::path> stale;
  for (const auto& e : fs::directory_iterator(target, ec)) {
    std::error_code typeError;
    if (e.path().filename().string().starts_with(prefix) &&
        e.symlink_status(typeError).type() == fs::file_type::directory)
      stale.push_back(e.path());
  }
  for (const auto& dir : stale) fs::remove_all(dir, ec);
}

}  // namespace

int ReceiveInto(Session& s, std::string_view directory) {
  std::string boardDir(directory);
  while (boardDir.size() > 1 && (boardDir.back() == '\\' || boardDir.back() == '/')) boardDir.pop_back();
  const fs::path target = s.rt.host.Resolve(boardDir);
  std::error_code ec;
  if (!fs::is_directory(target, ec)) {
    Say("Receive directory not found: " + std::string(directory));
    return kCannotRun;
  }

  const std::string prefix = std::string(kWorkPrefix) + suite::IntStr(s.rt.ChannelNumber) + "-";
  RemoveStaleWorkDirectories(target, prefix);
  std::string pattern = (target / (prefix + "XXXXXX")).string();
  if (::mkdtemp(pattern.data()) == nullptr) {
    Say("Receive directory " + std::string(directory) + ": " + suite::HostErrorText(errno));
    return kCannotRun;
  }
  const fs::path work(pattern);
  const fs::path in = work / "in";
  const fs::path aside = work / "aside";
  fs::create_directory(in, ec);
  fs::create_directory(aside, ec);

  const std::size_t dropped = DrainStaleInput(s.line, SteadyMilliseconds);
  if (dropped > 0) Say("Dropped " + std::to_string(dropped) + " bytes left from the other side's last batch");

  const int sandbox = suite::WriteSandbox(work.string());
  // -b binary, -p never replace or append to a file, --junk-path bare names
  const LrzszRun run = RunOnLine(s, "rz", {"-vvv", "-b", "-p", "--junk-path"}, in.string(), sandbox);
  if (sandbox >= 0) ::close(sandbox);
  if (!run.end.ran) {
    Say("rz could not be started: " + suite::HostErrorText(run.end.error));
    fs::remove_all(work, ec);
    return kCannotRun;
  }

  bool failed = false;
  // What came whole, by the name rz stored it under.
  std::map<std::string, const FileReport*> whole;
  const std::vector<FileReport> reports = ParseReceiverReport(run.report);
  for (const FileReport& r : reports) {
    if (r.whole && (r.total < 0 || r.bytes == r.total)) {
      whole[r.name] = &r;
    } else {
      failed = true;
      Say("Not received whole (" + std::to_string(r.bytes) + (r.total >= 0 ? " of " + std::to_string(r.total) : "") +
          " bytes), not kept: " + r.name);
    }
  }

  // Everything in the private directory that did not come whole is set aside
  // first; what stays is moved up.
  int asideCount = 0;
  std::vector<fs::path> setAside;
  for (auto it = fs::recursive_directory_iterator(in, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec)) {
    std::error_code typeError;
    if (it->symlink_status(typeError).type() != fs::file_type::regular) continue;
    const std::string rel = it->path().lexically_relative(in).string();
    const auto w = whole.find(rel);
    std::error_code sizeError;
    const auto size = fs::file_size(it->path(), sizeError);
    if (w != whole.end() && !sizeError && static_cast<std::int64_t>(size) == w->second->bytes) continue;
    setAside.push_back(it->path());
  }
  for (const fs::path& p : setAside) {
    std::error_code moveError;
    fs::rename(p, aside / std::to_string(++asideCount), moveError);
    if (moveError) fs::remove(p, moveError);
  }

  std::vector<suite::UnpackedMember> members;
  suite::MoveForeignFiles(in, target, work, {}, {}, members);
  std::vector<std::pair<const suite::UnpackedMember*, const FileReport*>> taken;
  for (const suite::UnpackedMember& m : members) {
    using Fate = suite::UnpackedMember::Fate;
    const auto w = whole.find(m.found);
    if (m.fate == Fate::kTaken || m.fate == Fate::kRenamed) {
      SyncPath(s.rt, target / m.name);
      if (w != whole.end()) taken.emplace_back(&m, w->second);
      continue;
    }
    failed = true;
    if (m.fate == Fate::kRefused)
      Say("Refused (not a safe file name), not kept: " + m.member);
    else if (m.fate == Fate::kFailed)
      Say("Not stored: " + m.member + ": " + suite::HostErrorText(m.error));
  }
  s.rt.host.disk().SyncDirectory(target).IgnoreError("the files are in place; the next sync takes the directory");
  for (const auto& [m, r] : taken) {
    const std::string stored = boardDir + "\\" + m->name;
    Say("Received " + std::to_string(r->bytes) + " bytes: " + stored +
        (m->name != m->member ? " (sent as " + m->member + ")" : ""));
    if (!LogFile(s, 'Z', r->bytes, r->perSecond, stored)) failed = true;
  }
  fs::remove_all(work, ec);

  if (run.end.Failed() && !failed) {
    if (taken.empty()) {
      Say("rz ended with an error before any file came");
      failed = true;
    } else {
      // every file that was offered came; the session's end did not go well
      Say("rz ended with an error after every file came");
    }
  }
  return failed ? kFilesFailed : kAllDone;
}

}  // namespace ktx
