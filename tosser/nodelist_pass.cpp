// /A: the nodelist analysis. The work files have the same names for every
// network, so one analysis runs at a time on the board.

#include "suite/board_paths.h"
#include "suite/files.h"
#include "suite/logs.h"
#include "suite/run_lock.h"
#include "suite/runtime.h"
#include "suite/text.h"
#include "tosser/nodelist.h"
#include "tosser/passes.h"
#include "tosser/tosser.h"

namespace tosser {

namespace {
// How long an analysis waits for another one: a large list takes seconds.
constexpr int kLockWaitSeconds = 10 * 60;
}  // namespace

void AnalyseNodelist(Tosser& tosser) {
  suite::Runtime& rt = tosser.rt;
  const std::string dir = suite::PathNoSlash(tosser.fido.config.OutboundDir);
  // The archivers unpack into the current directory: never into another one.
  if (const int error = suite::DirectoryWritable(rt, dir); error != 0)
    suite::StopWorkLeft(rt, "Network directory " + dir + ": " + suite::HostErrorText(error) +
                                ", the nodelist was not analysed");
  suite::RunLock lock;
  if (suite::Status s = lock.Take(rt, suite::DataFile(rt, "nodelist.lck"), "another nodelist analysis",
                                  kLockWaitSeconds);
      !s)
    suite::StopWorkLeft(rt, s.message() + ", the nodelist was not analysed");
  AnalyseNodeList(tosser);
  CheckDialNumbers(tosser);
  CompileNetList(tosser);
  rt.console.FullScreenView();
}

}  // namespace tosser
