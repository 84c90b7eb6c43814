// The work files joined, in zone and net order, into the NETLIST file that
// the telephone lookup reads: each line with the address text in place of
// its zero-filled address. The new NETLIST replaces the old one whole, and
// only then are the work files deleted.

#include <vector>

#include "fido/netlist_line.h"
#include "fido/phone_lookup.h"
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

void CompileNetList(Tosser& tosser) {
  suite::Runtime& rt = tosser.rt;
  suite::SectionTitle(rt, "Compiling ORIN Format List");
  const std::string netlist = fido::NetlistFileName(rt, rt.NetworkNumber);
  suite::NewFile out;
  if (suite::Status s = out.Open(rt, netlist); !s) suite::StopWorkLeft(rt, s.message());
  std::vector<std::string> workFiles;
  for (const std::string& name : suite::ListNames(rt, rt.paths.Temp() + "\\!*.*", "NAME"))
    if (IsWorkFileName(name)) workFiles.push_back(rt.paths.Temp() + "\\" + name);
  std::string block;
  for (std::size_t i = 0; i < workFiles.size(); ++i) {
    suite::PercentBar(rt, static_cast<double>(i) * 100.0 / static_cast<double>(workFiles.size()));
    const std::string& name = workFiles[i];
    if (suite::SizeOfFile(rt, name) <= 0) continue;
    const int ch = rt.files.NextFree();
    suite::OpenedFile& in = suite::OpenFile(rt, name, "INPUT", "READ", ch, 0);
    suite::LineReader lines(in.file(), 4096);
    std::string_view line;
    block.clear();
    while (lines.Next(line))
      if (const auto shown = fido::NetlistLineOf(suite::LineReader::WithoutLineEnd(line))) {
        block += *shown;
        block += "\r\n";
      }
    const suite::Status readStatus = lines.status();
    suite::CloseFile(rt, ch);
    if (!readStatus.ok()) suite::FileErrorStop(rt, name, readStatus);
    out.Add(block);
  }
  if (suite::Status s = out.Commit(); !s) suite::StopWorkLeft(rt, s.message() + ": the old NETLIST stays");
  for (const std::string& name : workFiles)
    if (suite::Status s = suite::DeleteIfExists(rt, name); !s)
      NodelistStatus(tosser, "    *** " + s.message() + " ***");
  suite::PercentBar(rt, -1);
}

}  // namespace tosser
