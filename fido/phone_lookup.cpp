#include "fido/phone_lookup.h"

#include <unistd.h>

#include <cerrno>
#include <optional>

#include "fido/config.h"
#include "fido/netlist_line.h"
#include "suite/board_paths.h"
#include "suite/files.h"
#include "suite/logs.h"
#include "suite/run_lock.h"
#include "suite/text.h"

namespace fido {

namespace {

constexpr std::string_view kMissing = "Missing";
constexpr std::string_view kUnpublished = "-Unpublished-";

// A status line on the console, in the open session log and in the network log.
void Report(suite::Runtime& rt, std::string_view text) {
  suite::ShowAndLog(rt, "    *** " + std::string(text) + " ***", suite::kSessionLogFile);
  suite::NetworkLog(rt, text);
}

// Whether a number from a nodelist may stand in a dial line ("dial=" address
// number method type) and in the modem's dial command: not empty, and no
// blank or control character, which would end the number early there.
bool UsableNumber(std::string_view number) {
  if (number.empty()) return false;
  for (const char c : number) {
    const auto u = static_cast<unsigned char>(c);
    if (u <= ' ' || u == 0x7F) return false;
  }
  return true;
}

// The number of the address in the NETLIST file; nothing when the address
// is not listed.
std::optional<std::string> FindInNetlist(suite::Runtime& rt, const std::string& netlist,
                                         const std::string& address) {
  const int ch = rt.files.NextFree();
  suite::OpenedFile& in = suite::OpenFile(rt, netlist, "INPUT", "READ", ch, 0);
  std::string line;
  std::optional<std::string> number;
  while (!number && in.ReadLine(line)) {
    if (suite::TextBefore(line, " ") != address) continue;
    number = PhoneOfLine(line);
  }
  suite::CloseFile(rt, ch);
  return number;
}

// Whether the NET file already holds a dial line for the address (another
// line looked the node up meanwhile).
bool HasDialLine(std::string_view netText, std::string_view address) {
  std::size_t pos = 0;
  while (pos < netText.size()) {
    std::size_t end = netText.find_first_of("\r\n", pos);
    if (end == std::string_view::npos) end = netText.size();
    const std::string_view line = netText.substr(pos, end - pos);
    if (line.size() > 5 && suite::EqualNoCase(line.substr(0, 5), "dial=") &&
        suite::TextBetween(line, "=", " ") == address)
      return true;
    pos = end + 1;
  }
  return false;
}

// Appends one record to NODUS.DIA, whole or not at all. A partial record at
// the end (a write cut short earlier) is no record: it is cut off first, so
// that the new one lies at its record number.
suite::Status AppendDialRecord(suite::Runtime& rt, const DialEntry& entry) {
  const std::string name = suite::DataFile(rt, kDialFile);
  const std::int64_t size = suite::SizeOfFile(rt, name);
  const auto length = static_cast<std::int64_t>(DialRecord::kLength);
  if (size > 0 && size % length != 0 &&
      ::truncate(rt.host.Resolve(name).c_str(), static_cast<off_t>(size - size % length)) != 0)
    return suite::Status::Error(name + ": " + suite::HostErrorText(errno));
  return suite::AppendEntry(rt, name, DialRecord::Encode(entry), true);
}

// Makes the node a member of the dialling list: the dial line in the NET
// file and the record in NODUS.DIA, under the tables' lock, so that a
// compile never reads one without the other and two lines looking up at
// once both keep their line. What could not be written is reported.
void AddToDiallingList(suite::Runtime& rt, std::int16_t network, const std::string& address,
                       const std::string& number) {
  const std::string dialLine = "dial=" + address + " " + number + " H E";
  suite::RunLock lock;
  if (suite::Status s = LockTables(rt, lock); !s) {
    Report(rt, s.message() + " - " + address + " not added to the dialing list");
    return;
  }
  const std::string netFile = NetFileName(rt, network);
  const suite::Result<std::string> text = suite::ReadWholeText(rt, netFile);
  if (!text) {
    Report(rt, text.message() + " - " + address + " not added to the dialing list");
    return;
  }
  if (HasDialLine(*text, address)) return;
  if (suite::Status s = suite::ReplaceFile(rt, netFile, WithDialLine(*text, dialLine)); !s) {
    Report(rt, s.message() + " - " + address + " not added to the dialing list");
    return;
  }
  DialEntry entry;
  entry.address = FidoAddress::Parse(address);
  entry.Phone = number;
  entry.Method = CallMethod::Hold;
  entry.Session = SessionType::Emsi;
  // A record that could not be appended comes back with the next compile,
  // which the newer NET file brings about.
  if (suite::Status s = AppendDialRecord(rt, entry); !s)
    Report(rt, s.message() + " - " + address + " added to " + suite::DosNamePart(netFile) + " only");
}

}  // namespace

std::string NetlistFileName(suite::Runtime& rt, int network) {
  return suite::DataFile(rt, "NETLIST." + suite::IntStr(static_cast<std::int16_t>(network)));
}

std::string DialRulesFileName(suite::Runtime& rt) { return suite::DataFile(rt, "NODUS.FON"); }

std::string WithDialLine(std::string_view netText, std::string_view dialLine) {
  const std::string line = std::string(dialLine) + "\r\n";
  if (const int at = suite::InStrNoCase(netText, "route="); at > 0) {
    const auto cut = static_cast<std::size_t>(at - 1);
    return std::string(netText.substr(0, cut)) + line + std::string(netText.substr(cut));
  }
  std::string text(netText);
  if (!text.empty() && !text.ends_with("\r\n")) text += "\r\n";
  return text + line;
}

std::string NodelistLookup(suite::Runtime& rt, const Tables& tables, std::string_view address) {
  const std::string node = suite::RTrim(address);
  rt.console.Line("    Looking up telephone number for " + node);
  const std::int16_t network = NetworkForZone(rt, tables, AddressPart(node, "ZONE"));
  const std::string netlist = NetlistFileName(rt, network);
  // An empty file counts as none; neither is touched.
  if (suite::SizeOfFile(rt, netlist) <= 0) return std::string(kMissing);

  const std::optional<std::string> found = FindInNetlist(rt, netlist, node);
  if (!found) return std::string(kMissing);
  const std::string& number = *found;
  if (!UsableNumber(number)) {
    Report(rt, node + " has a telephone number with a blank or control character in " +
                   suite::DosNamePart(netlist) + " - not dialed");
    return std::string(kMissing);
  }
  AddToDiallingList(rt, network, node, number);
  return number;
}

std::string DialTranslation(suite::Runtime& rt, std::string_view number) {
  const std::string rules = DialRulesFileName(rt);
  if (suite::SizeOfFile(rt, rules) <= 0) return std::string(number);
  const int ch = rt.files.NextFree();
  suite::OpenedFile& in = suite::OpenFile(rt, rules, "INPUT", "READ", ch, 0);
  std::string prefix, line;
  (void)in.ReadLine(prefix);
  std::string result;
  bool matched = false;
  while (!matched && in.ReadLine(line)) {
    // An empty line is no rule: its empty leading part would start every number.
    if (line.empty()) continue;
    const std::string leading = suite::TextBefore(line, " ");
    if (!number.starts_with(leading)) continue;
    const std::string replacement = line.find(' ') == std::string::npos ? std::string() : suite::TextAfter(line, " ");
    result = replacement + std::string(number.substr(leading.size()));
    matched = true;
  }
  suite::CloseFile(rt, ch);
  if (matched) return result;
  if (number == kUnpublished) return std::string(number);
  return prefix + std::string(number);
}

}  // namespace fido
