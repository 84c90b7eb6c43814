// The current nodelist split into one work file per zone, region and net in
// the temporary directory, each sorted only when its lines came out of order,
// and this system's own entry written to EMSIDATA for the EMSI handshake.
// The list is read once, a block at a time; only one work file is open, and
// its lines are written a buffer at a time.

#include <algorithm>
#include <optional>
#include <vector>

#include "fido/address.h"
#include "fido/netlist_line.h"
#include "fido/nodelist.h"
#include "suite/board_paths.h"
#include "suite/console.h"
#include "suite/files.h"
#include "suite/line_reader.h"
#include "suite/logs.h"
#include "suite/runtime.h"
#include "suite/text.h"
#include "tosser/nodelist.h"
#include "tosser/tosser.h"

namespace tosser {

namespace {

// The work file being written.
class WorkFile {
 public:
  explicit WorkFile(Tosser& tosser) : tosser_(tosser) {}
  ~WorkFile() { Close(); }
  WorkFile(const WorkFile&) = delete;
  WorkFile& operator=(const WorkFile&) = delete;

  void Open(std::int16_t zone, std::int16_t net) {
    Close();
    suite::Runtime& rt = tosser_.rt;
    name_ = WorkFileName(tosser_, zone, net);
    channel_ = rt.files.NextFree();
    suite::OpenFile(rt, name_, "OUTPUT", "WRITE", channel_, 0);
    last_.clear();
    needsSort_ = false;
    flushed_ = false;
  }
  void Add(const std::string& line) {
    if (line < last_) needsSort_ = true;
    last_ = line;
    lines_.push_back(line);
    held_ += line.size() + 2;
    if (held_ >= kBuffer) Flush();
  }
  // A net that fits the buffer is sorted there and written once; a larger
  // one is written as it came and sorted on the disk.
  void Close() {
    if (channel_ == 0) return;
    if (needsSort_) tosser_.rt.console.Line("    Sorting " + suite::DosNamePart(name_));
    const bool partWritten = flushed_;
    if (needsSort_ && !partWritten) std::sort(lines_.begin(), lines_.end());
    Flush();
    suite::CloseFile(tosser_.rt, channel_);
    channel_ = 0;
    if (needsSort_ && partWritten) suite::SortFile(tosser_.rt, name_);
  }

 private:
  static constexpr std::size_t kBuffer = 128 * 1024;
  void Flush() {
    if (lines_.empty()) return;
    std::string text;
    text.reserve(held_);
    for (const std::string& l : lines_) {
      text += l;
      text += "\r\n";
    }
    if (suite::Status s = tosser_.rt.files[channel_].Write(std::string_view(text)); !s)
      suite::FileErrorStop(tosser_.rt, name_, s);
    lines_.clear();
    held_ = 0;
    flushed_ = true;
  }
  Tosser& tosser_;
  std::string name_;
  int channel_ = 0;
  std::vector<std::string> lines_;
  std::size_t held_ = 0;
  bool flushed_ = false;  // part of the net is on the disk already
  std::string last_;
  bool needsSort_ = false;
};

// The six lines of EMSIDATA: name, location, SysOp, phone, speed, flags
// (commas shown as blanks).
std::string EmsiDataText(const fido::NodelistEntry& e) {
  std::string flags = e.flags;
  std::replace(flags.begin(), flags.end(), ',', ' ');
  return e.name + "\r\n" + e.location + "\r\n" + e.sysop + "\r\n" + e.phone + "\r\n" + e.speed + "\r\n" + flags +
         "\r\n";
}

bool Blank(std::string_view line) {
  return std::all_of(line.begin(), line.end(), [](char c) { return c == ' ' || c == '\x1a' || c == '\r'; });
}

// Deletes the work files a run that broke off left behind.
void DeleteOldWorkFiles(Tosser& tosser) {
  suite::Runtime& rt = tosser.rt;
  for (const std::string& name : suite::ListNames(rt, rt.paths.Temp() + "\\!*.*", ""))
    if (IsWorkFileName(name))
      if (suite::Status s = suite::DeleteIfExists(rt, rt.paths.Temp() + "\\" + name); !s)
        suite::StopWorkLeft(rt, s.message() + ": the nodelist was not analysed");
}

}  // namespace

std::string WorkFileName(Tosser& tosser, std::int16_t zone, std::int16_t net) {
  const std::string n = suite::ZeroPad(net, 5);
  return tosser.rt.paths.Temp() + "\\!" + suite::ZeroPad(zone, 5) + n.substr(0, 2) + "." + n.substr(2);
}

bool IsWorkFileName(std::string_view name) {
  if (name.size() != 12 || name[0] != '!' || name[8] != '.') return false;
  for (std::size_t i = 1; i < name.size(); ++i)
    if (i != 8 && (name[i] < '0' || name[i] > '9')) return false;
  return true;
}

void AnalyseNodeList(Tosser& tosser) {
  suite::Runtime& rt = tosser.rt;
  CurrentNodelist list = ReadNodeLists(tosser);
  ApplyNodeDiffs(tosser, list);

  const std::string listPath = tosser.fido.config.NetworkDirFile(list.name);
  const int ch = rt.files.NextFree();
  suite::OpenedFile& in = suite::OpenFile(rt, listPath, "INPUT", "READ", ch, 0);
  const std::int64_t size = in.Length();
  suite::SectionTitle(rt, "Node                 Board                           Phone              Modem");
  DeleteOldWorkFiles(tosser);

  const std::string ownAddress = suite::RTrim(rt.Selected().SystemId);
  std::optional<std::string> emsiData;
  WorkFile work(tosser);
  std::int16_t zone = 0, net = 0, node = 0;
  work.Open(zone, net);
  // After a zone, region or host line whose number is no number, the lines
  // up to the next one belong to no known net and are left out.
  bool lost = false;
  std::int64_t leftOut = 0;
  int shownPercent = -1;
  suite::LineReader lines(in.file(), 4096);
  std::string_view piece;
  while (lines.Next(piece)) {
    std::string_view text = lines.cut() ? piece : suite::LineReader::WithoutLineEnd(piece);
    while (lines.cut() && lines.Next(piece)) {
    }  // the rest of an overlong line is no part of any field we keep
    if (const int percent = size > 0 ? static_cast<int>(lines.position() * 100 / size) : 100; percent != shownPercent)
      suite::PercentBar(rt, shownPercent = percent);
    if (!text.empty() && text.back() == '\r') text.remove_suffix(1);
    if (text.empty() || text[0] == ';') continue;
    if (text.find(',') == std::string_view::npos) {
      if (!Blank(text)) ++leftOut;
      continue;
    }
    const fido::NodelistEntry e = fido::SplitEntry(text);
    const int number = fido::EntryNumber(e.number);
    std::string_view mark = "  ";
    if (e.keyword == "ZONE" || e.keyword == "REGION" || e.keyword == "HOST") {
      lost = number < 0;
      if (lost) {
        ++leftOut;
        continue;
      }
      if (e.keyword == "ZONE") zone = static_cast<std::int16_t>(number);
      net = static_cast<std::int16_t>(number);
      node = 0;
      mark = e.keyword == "ZONE" ? "ZC" : e.keyword == "REGION" ? "RC" : "NC";
      work.Open(zone, net);
    } else {
      if (lost || number < 0) {
        ++leftOut;
        continue;
      }
      node = static_cast<std::int16_t>(number);
    }
    if (e.keyword != "DOWN") {
      const std::string line = fido::WorkLine(zone, net, node, mark, e.name, e.phone, fido::ModemClass(e.speedAndFlags));
      work.Add(line);
      if (mark != "  ")
        rt.console.Line(suite::PadRight(fido::FormatAddress(zone, net, node, 0),
                                        static_cast<int>(fido::kNetlistAddressWidth)) +
                        line.substr(fido::kNetlistAddressWidth));
    }
    if (!ownAddress.empty() && fido::FormatAddress(zone, net, node, 0) == ownAddress) emsiData = EmsiDataText(e);
  }
  work.Close();
  const suite::Status readStatus = lines.status();
  suite::CloseFile(rt, ch);
  suite::PercentBar(rt, -1);
  if (!readStatus.ok()) suite::FileErrorStop(rt, listPath, readStatus);
  if (leftOut > 0)
    NodelistStatus(tosser, "    " + std::to_string(leftOut) + " lines of " + list.name +
                               " are no nodelist entries of a known net: left out");
  if (emsiData) {
    const std::string name = suite::DataFile(rt, "EMSIDATA." + suite::IntStr(rt.NetworkNumber));
    if (suite::Status s = suite::ReplaceFile(rt, name, *emsiData); !s) suite::StopWorkLeft(rt, s.message());
  }
}

}  // namespace tosser
