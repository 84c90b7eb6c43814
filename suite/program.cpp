/*
 * Fills the program's identity fields in Runtime around the trace and start-up calls, and closes
 * the trace under the name kept in rt.traceName.
 */
#include "suite/program.h"

#include "suite/config.h"
#include "suite/console.h"
#include "suite/files.h"
#include "suite/runtime.h"
#include "suite/text.h"

namespace suite {

void ProgramStartUp(Runtime& rt, std::string_view role) {
  rt.ProgramTitle = "NODUS Fido " + std::string(role);
  rt.ProgramVersion = kProgramVersion;
  rt.ProgramDate = kProgramDate;
  rt.ProgramWord = "NODUS";
  std::string traceName;
  TraceFile(rt, traceName, "OPEN");
  ProgramHeader(rt, 0);

  SystemStartUp(rt);

  // Trimming drops trailing padding: "ABC  " with role "Toss" gives "NODUS ABC Toss".
  rt.ProgramTitle = "NODUS " + RTrim(rt.Selected().NetName) + " " + std::string(role);
}

void CloseTraceFile(Runtime& rt) {
  std::string traceName = rt.traceName;
  TraceFile(rt, traceName, "CLOSE");
}

}  // namespace suite
