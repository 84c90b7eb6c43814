#include "suite/logs.h"

#include "suite/runtime.h"

namespace suite {
void ShowAndLog(Runtime& rt, std::string_view text, int fileNumber) {
  rt.console.Line(text);
  if (fileNumber > 0)
    if (OpenedFile* f = rt.files.Get(fileNumber)) (void)f->WriteLine(text);
}
void NetworkLog(Runtime&, std::string_view) {}
void NetworkLog2(Runtime&, std::string_view) {}
void BoardLog(Runtime&, std::string_view) {}
void CallersListEntry(Runtime&, std::string_view, std::int32_t, std::string_view, std::string_view, std::string_view) {}
std::string CallersListLine(Runtime&, std::string_view, std::int32_t, std::string_view, std::string_view,
                            std::string_view, std::string_view) {
  return {};
}
void DailyReportCheck(Runtime&) {}
}  // namespace suite
