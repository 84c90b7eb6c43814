/*
 * Receives a ZModem batch into a board directory by way of a private one. ReceiveInto checks the
 * target, makes the inbox, drains stale input and runs rz in the inbox; then it compares what rz's
 * report says of each file with what lies on disk. Only files on which both agree move up to the
 * target, and they are synced before they are logged. One file that fails turns the exit code into
 * kFilesFailed but does not hold back the others.
 */
#include "tools/ktx/receive.h"

#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <map>

#include "fido/side_files.h"
#include "suite/disk.h"
#include "suite/files.h"
#include "suite/private_inbox.h"
#include "suite/runner.h"
#include "suite/text.h"
#include "tools/ktx/drain.h"
#include "tools/ktx/lrzsz.h"
#include "tools/ktx/lrzsz_report.h"

namespace ktx {

namespace {

void SyncPath(suite::Runtime& rt, const suite::HostPath& p) {
  rt.host.disk().SyncFile(p).IgnoreError("a file that cannot be synced is still whole; the next sync takes it");
}

// Steady, so a change of the system's time cannot stretch or cut the drain.
std::int64_t SteadyMilliseconds() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

}  // namespace

int ReceiveInto(Session& s, std::string_view directory) {
  std::string boardDir(directory);
  while (boardDir.size() > 1 && (boardDir.back() == '\\' || boardDir.back() == '/')) boardDir.pop_back();
  const suite::HostPath target = s.rt.host.Resolve(boardDir);
  const suite::Result<suite::FileInfo> info = s.rt.host.disk().Stat(target);
  if (!info.ok() || info->kind != suite::FileKind::Directory) {
    Say("Receive directory not found: " + std::string(directory));
    return kCannotRun;
  }

  suite::PrivateInbox inbox(target, std::string(kWorkPrefix) + suite::IntStr(s.rt.ChannelNumber) + "-");
  if (!inbox.made()) {
    Say("Receive directory " + std::string(directory) + ": " + suite::HostErrorText(inbox.error()));
    return kCannotRun;
  }

  const std::size_t dropped = DrainStaleInput(s.line, SteadyMilliseconds);
  if (dropped > 0) Say("Dropped " + std::to_string(dropped) + " bytes left from the other side's last batch");

  const int sandbox = suite::WriteSandbox(inbox.root().string());
  // -b binary, -p never replace or append to a file, --junk-path bare names
  const LrzszRun run = RunOnLine(s, "rz", {"-vvv", "-b", "-p", "--junk-path"}, inbox.in().string(), sandbox);
  // rz has ended by now, so the ruleset's descriptor is no longer needed.
  if (sandbox >= 0) ::close(sandbox);
  if (!run.end.ran) {
    Say("rz could not be started: " + suite::HostErrorText(run.end.error));
    return kCannotRun;
  }

  bool failed = false;
  // What came whole, by the name rz stored it under.
  std::map<std::string, const FileReport*> whole;
  // whole, and later taken, keep pointers into this vector: it must not change below.
  const std::vector<FileReport> reports = ParseReceiverReport(run.report);
  for (const FileReport& r : reports) {
    // An unknown total (-1) is let through; otherwise 4000 of 4096 bytes is not whole, even with a
    // closing line.
    if (r.whole && (r.total < 0 || r.bytes == r.total)) {
      whole[r.name] = &r;
    } else {
      failed = true;
      Say("Not received whole (" + std::to_string(r.bytes) + (r.total >= 0 ? " of " + std::to_string(r.total) : "") +
          " bytes), not kept: " + r.name);
    }
  }

  // What did not come whole is set aside; what stays is moved up.
  std::vector<std::string> steering;  // side files' names: set aside
  const std::vector<suite::UnpackedMember> members = inbox.TakeFiles([&](const std::string& name, std::int64_t size) {
    // The name is judged first, so a side file is set aside even when it came whole.
    if (const std::string bare = std::filesystem::path(name).filename().string(); fido::RefusedFromOtherSystems(bare)) {
      steering.push_back(bare);
      return false;
    }
    const auto w = whole.find(name);
    // The size on disk must also equal the bytes reported; a file without a whole report is set
    // aside.
    return w != whole.end() && size == w->second->bytes;
  });
  for (const std::string& name : steering) Say(std::string(kSideFileRefused) + name);
  std::vector<std::pair<const suite::UnpackedMember*, const FileReport*>> taken;
  for (const suite::UnpackedMember& m : members) {
    using Fate = suite::UnpackedMember::Fate;
    const auto w = whole.find(m.found);
    if (m.fate == Fate::kTaken || m.fate == Fate::kRenamed) {
      SyncPath(s.rt, target / m.name);
      if (w != whole.end()) taken.emplace_back(&m, w->second);
      continue;
    }
    // Every other fate fails the batch, also one that gets no message here.
    failed = true;
    if (m.fate == Fate::kRefused)
      Say("Refused (not a safe file name), not kept: " + m.member);
    else if (m.fate == Fate::kFailed)
      Say("Not stored: " + m.member + ": " + suite::HostErrorText(m.error));
  }
  // Asked for before any log line is written, since the log tells the mailer that the file is
  // there.
  s.rt.host.disk().SyncDirectory(target).IgnoreError("the files are in place; the next sync takes the directory");
  for (const auto& [m, r] : taken) {
    const std::string stored = boardDir + "\\" + m->name;
    Say("Received " + std::to_string(r->bytes) + " bytes: " + stored +
        (m->name != m->member ? " (sent as " + m->member + ")" : ""));
    // When the log line cannot be written the file stays in place, but the batch counts as failed.
    if (!LogFile(s, 'Z', r->bytes, r->perSecond, stored)) failed = true;
  }

  // With files taken and none failed, rz's error is only told and the result stays kAllDone.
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
