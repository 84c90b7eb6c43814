// The dialling list's numbers checked against the nodelist: a dial line of
// the NET file whose node is listed with another number gets the listed one.
// Points are never amended (the nodelist knows no points), nor numbers that
// the list does not publish or that would not fit a dial line. The NET file
// is rewritten (whole, under the tables' lock) and the tables compiled again
// only when a number really changed.

#include <map>

#include "fido/address.h"
#include "fido/config.h"
#include "fido/netlist_line.h"
#include "suite/console.h"
#include "suite/files.h"
#include "suite/line_reader.h"
#include "suite/logs.h"
#include "suite/run_lock.h"
#include "suite/runtime.h"
#include "suite/text.h"
#include "tosser/nodelist.h"
#include "tosser/tosser.h"

namespace tosser {

namespace {

// The phone numbers of a work file by the zero-filled address of their line.
using Phones = std::map<std::string, std::string, std::less<>>;

Phones ReadWorkFile(suite::Runtime& rt, const std::string& name) {
  Phones phones;
  if (suite::SizeOfFile(rt, name) <= 0) return phones;
  const suite::Result<std::string> text = suite::ReadWholeText(rt, name);
  if (!text) return phones;
  suite::LineReader lines(*text);
  std::string_view line;
  while (lines.Next(line)) {
    line = suite::LineReader::WithoutLineEnd(line);
    if (line.size() >= fido::kNetlistAddressWidth)
      phones.emplace(std::string(line.substr(0, fido::kNetlistAddressWidth)), fido::PhoneOfLine(line));
  }
  return phones;
}

// Whether a number may stand in a dial line: not empty, no blank or control character.
bool Dialable(std::string_view number) {
  if (number.empty()) return false;
  for (const char c : number)
    if (static_cast<unsigned char>(c) <= ' ' || c == 0x7F) return false;
  return true;
}

}  // namespace

void CheckDialNumbers(Tosser& tosser) {
  suite::Runtime& rt = tosser.rt;
  suite::SectionTitle(rt, "Checking Dialing List Telephone Numbers");
  suite::RunLock lock;
  if (suite::Status s = fido::LockTables(rt, lock); !s) {
    NodelistStatus(tosser, "    *** " + s.message() + ": dialing list not checked ***");
    rt.workLeft = true;
    return;
  }
  const std::string netFile = fido::NetFileName(rt, rt.NetworkNumber);
  const suite::Result<std::string> text = suite::ReadWholeText(rt, netFile);
  if (!text) {
    NodelistStatus(tosser, "    *** " + text.message() + ": dialing list not checked ***");
    rt.workLeft = true;
    return;
  }
  std::map<std::string, Phones> workFiles;
  std::string out;
  out.reserve(text->size() + 256);
  bool amended = false;
  suite::LineReader lines(*text);
  std::string_view line;
  while (lines.Next(line)) {
    const std::string_view body = suite::LineReader::WithoutLineEnd(line);
    if (!body.starts_with("dial=")) {
      out += line;
      continue;
    }
    const std::string address = suite::TextBetween(body, "=", " ");
    if (fido::AddressPart(address, "POINT") > 0) {
      out += line;
      continue;
    }
    const std::int16_t zone = fido::AddressPart(address, "ZONE");
    const std::int16_t net = fido::AddressPart(address, "NET");
    const std::int16_t node = fido::AddressPart(address, "NODE");
    const std::string work = WorkFileName(tosser, zone, net);
    auto file = workFiles.find(work);
    if (file == workFiles.end()) file = workFiles.emplace(work, ReadWorkFile(rt, work)).first;
    const auto listed = file->second.find(fido::WorkAddress(zone, net, node));
    // The dial line: address, blank, phone, blank, the rest.
    const std::size_t first = body.find(' ');
    const std::size_t second = first == std::string_view::npos ? first : body.find(' ', first + 1);
    const std::string_view phone = first == std::string_view::npos ? std::string_view()
                                   : body.substr(first + 1, second == std::string_view::npos
                                                                ? std::string_view::npos
                                                                : second - first - 1);
    if (first == std::string_view::npos || listed == file->second.end() || !Dialable(listed->second) ||
        suite::InStrNoCase(listed->second, "Unpublished") > 0 || listed->second == phone) {
      out += line;
      continue;
    }
    rt.console.Line("  " + address + " Amended To " + listed->second);
    out += std::string(body.substr(0, first)) + " " + listed->second;
    if (second != std::string_view::npos) out += std::string(body.substr(second));
    out += line.substr(body.size());
    amended = true;
  }
  if (!amended) return;
  if (suite::Status s = suite::ReplaceFile(rt, netFile, out); !s) {
    NodelistStatus(tosser, "    *** " + s.message() + ": dialing list not amended ***");
    rt.workLeft = true;
    return;
  }
  fido::CompileTablesLocked(rt);
}

}  // namespace tosser
