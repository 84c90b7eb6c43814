/*
 * Notes in the logs who the remote system is, and later clears the outbound of what went out.
 * ShowRemoteAndCount raises the board's counters, then takes the network names from the zones of
 * the address list. WrapUp starts from the batch list: for each packet in it, and for each line of
 * the attachment list that shares the packet's base name, SentCheck decides between deleting and
 * keeping. SentCheck reads the transfer log afresh at each call, so that log must still be in
 * place when WrapUp runs.
 */
#include "mailer/wrap_up.h"

#include <fmt/format.h>

#include <vector>

#include "fido/address.h"
#include "fido/tables.h"
#include "mailer/emsi_packet.h"
#include "mailer/session_mail.h"
#include "mailer/transfer_log.h"
#include "suite/config.h"
#include "suite/dates.h"
#include "suite/files.h"
#include "suite/logs.h"
#include "suite/serial.h"
#include "suite/text.h"

namespace mailer {
namespace {

// The lines of a text file; none when it cannot be read.
std::vector<std::string> FileLines(suite::Runtime& rt, std::string_view name) {
  const suite::Result<std::string> text = suite::ReadWholeText(rt, name);
  return text.ok() ? suite::TextLines(*text) : std::vector<std::string>{};
}

// Lines for the network log are written separately, which is why Delete reports a failure twice.
void Status(suite::Runtime& rt, std::string_view text) {
  suite::ShowAndLog(rt, suite::TimeOfDayText(rt) + " " + std::string(text), suite::kSessionLogFile);
}

// Deletes a file of the outbound with its status line; a file that cannot be
// deleted is reported and leaves work for the SysOp (it would be sent again).
void Delete(Mailer& m, std::string_view name) {
  Status(m.rt, "    Deleting " + std::string(name));
  const suite::Status s = suite::DeleteIfExists(m.rt, name);
  if (!s.ok()) {
    Status(m.rt, "*** Cannot delete " + std::string(name) + ": " + s.message());
    suite::NetworkLog(m.rt, "*** Cannot delete " + std::string(name) + ": " + s.message());
    m.rt.workLeft = true;
  }
}

// The file name's extension (after its last "."), and the name without it.
// Directories may hold dots; names are DOS paths with "\" (or "/").
std::size_t ExtensionDot(std::string_view path) {
  // A dot before the last separator belongs to a directory. In "C:\OUT.BND\FILE" the slash is at
  // 10 and the dot at 6, so the result is 15, the length of the path: Extension then gives an
  // empty string and Base the whole path.
  const std::size_t slash = path.find_last_of("\\/");
  const std::size_t dot = path.rfind('.');
  if (dot == std::string_view::npos || (slash != std::string_view::npos && dot < slash)) return path.size();
  return dot;
}
// Upper case, so that callers can compare with "PKT" or "REQ" however the list spells the name.
std::string Extension(std::string_view path) {
  const std::size_t dot = ExtensionDot(path);
  return dot < path.size() ? suite::Upper(path.substr(dot + 1)) : std::string();
}
std::string Base(std::string_view path) { return std::string(path.substr(0, ExtensionDot(path))); }

// Expects upper case, as Extension gives it. "MO3" passes; "MOA" fails for want of a final digit
// and "MO" for its length.
bool IsBundleExtension(std::string_view ext) {
  static constexpr std::string_view kDays[] = {"SU", "MO", "TU", "WE", "TH", "FR", "SA"};
  if (ext.size() < 3 || ext.back() < '0' || ext.back() > '9') return false;
  for (const std::string_view day : kDays)
    if (ext.substr(0, 2) == day) return true;
  return false;
}

// Fixed widths keep the log's columns aligned, and the blank at the end lets a path follow
// directly.
std::string Figures(const TransferLogLine& l) {
  return fmt::format("{:>9} bytes {:>5} cps ", l.bytes, l.cps);
}

}  // namespace

std::string FindsListName(const Mailer& m) {
  return m.fido.config.OutboundDir + "\\filereq" + std::to_string(m.rt.ChannelNumber) + ".txt";
}

void ShowRemoteAndCount(Mailer& m, std::string_view addressList, std::string_view remoteData,
                        std::string_view label, std::string_view kind) {
  suite::Runtime& rt = m.rt;
  suite::BoardStatistics stats = suite::OpenBoardStatistics(rt);
  stats.SetCounter(0, stats.Counter(0) + 1);
  stats.SetCounter(1, stats.Counter(1) + 1);
  stats.SetCounter(2, stats.Counter(2) + 2);
  stats.SetCounter(3, stats.Counter(3) + 2);
  suite::CloseBoardStatistics(rt, stats);
  // Read after the increment, so the callers list entries below carry the number that includes
  // this session.
  const std::int32_t caller = stats.Counter(0);

  // Cuts the list at each single blank. Two blanks in a row give an empty word, which is skipped
  // like one that does not start with 1 to 9. A system with several addresses gets one callers
  // list entry for each address in a known zone.
  std::string_view rest = addressList;
  while (!rest.empty()) {
    const std::size_t blank = rest.find(' ');
    const std::string_view word = rest.substr(0, blank);
    rest = blank == std::string_view::npos ? std::string_view{} : rest.substr(blank + 1);
    if (word.empty() || word[0] < '1' || word[0] > '9') continue;
    const std::int16_t zone = fido::FidoAddress::Parse(word).zone;
    if (!fido::ZoneKnown(m.fido.tables, zone)) continue;
    const std::int16_t network = fido::NetworkForZone(rt, m.fido.tables, zone);
    suite::CallersListEntry(rt, "N", caller, suite::RTrim(rt.Network(network).NetName) + " @" + std::string(word),
                            "Fido", "");
  }

  // The network log names one network only, that of the first address, while the full list follows
  // on a line of its own.
  const std::int16_t first = fido::FidoAddress::Parse(FirstAddress(addressList)).zone;
  const std::string netName = suite::RTrim(rt.Network(fido::NetworkForZone(rt, m.fido.tables, first)).NetName);
  suite::NetworkLog(rt, "*" + rt.clock->DateText() + " " + suite::TimeOfDayText(rt) + " " + std::string(label) +
                            "Fido " + netName + " Network Transfer " +
                            (!kind.empty() ? std::string(kind) : remoteData.empty() ? "TSYNCH" : "EMSI"));
  suite::NetworkLog(rt, addressList);
  if (remoteData.empty()) return;
  std::vector<std::string> id = EmsiIdentification(remoteData);
  // The remote may have sent fewer fields; the resize makes id[0] to id[5] valid, and a missing
  // one is logged as blank.
  id.resize(6);
  const auto line = [&](std::string_view name, std::string_view value) {
    suite::NetworkLog(rt, "  " + suite::PadRight(std::string(name) + ":", 15) + std::string(value));
  };
  line("Addresses", addressList);
  line("Name", id[0]);
  line("Mailer", EmsiBraceField(remoteData, 7) + " " + EmsiBraceField(remoteData, 8) + " " +
                     EmsiBraceField(remoteData, 9));
  // Logs only whether a password was given: the stars are eight whatever its length.
  line("Password", RemotePassword(remoteData).empty() ? "" : "********");
  line("Link", EmsiBraceField(remoteData, 4));
  line("Compatibility", EmsiBraceField(remoteData, 5));
  line("SysOp", id[2]);
  line("Location", id[1]);
  line("Phone", id[3]);
  line("Baud", id[4]);
  line("Flags", id[5]);
}

std::string SentCheck(Mailer& m, std::string_view path) {
  suite::Runtime& rt = m.rt;
  // This comes before the log is consulted, so asking again about a file already deleted gives
  // "Yes" without a second "Sent" line.
  if (!suite::FileExists(rt, path)) return "Yes";
  if (m.DszLogPath.empty() || !suite::FileExists(rt, m.DszLogPath)) return "No";
  const std::int64_t size = suite::SizeOfFile(rt, path);
  for (const std::string& text : FileLines(rt, m.DszLogPath)) {
    const auto l = ParseTransferLogLine(text);
    // The whole path must match, apart from case; a log line with the same file name in another
    // directory does not count.
    if (!l || suite::Upper(l->path) != suite::Upper(path)) continue;
    if (IsSentCode(l->code)) {
      // The log must account for at least the file's present size. With 5000 bytes on disk and
      // 4096 logged the search goes on, and a later line for a complete transfer can still give
      // "Yes".
      if (size <= l->bytes) {
        suite::NetworkLog(rt, "Sent " + Figures(*l) + std::string(path));
        return "Yes";
      }
    } else if (IsReceivedCode(l->code)) {
      suite::NetworkLog(rt, "Recv " + Figures(*l));
    }
  }
  return "No";
}

void WrapUp(Mailer& m) {
  suite::Runtime& rt = m.rt;
  Status(rt, "    Deleting Sent Packets");
  const std::string batch = BatchListName(m.rt, m.fido);
  for (const std::string& path : FileLines(rt, batch)) {
    // Other entries are passed over here; attachments are reached through the list beside their
    // packet.
    if (Extension(path) != "PKT") continue;
    const std::string base = Base(path);
    if (SentCheck(m, path) == "Yes") {
      Delete(m, path);
      // These companions go only once the packet itself counts as sent.
      for (const char* ending : {".IMM", ".DIR"}) {
        const std::string side = base + ending;
        if (suite::FileExists(rt, side)) Delete(m, side);
      }
    }
    // Worked through even when the packet was not sent, since each attachment is judged on its
    // own.
    const std::string list = base + ".LST";
    if (!suite::FileExists(rt, list)) continue;
    std::string unsent;
    bool allSent = true;
    for (const std::string& line : FileLines(rt, list)) {
      if (line.empty()) continue;
      if (SentCheck(m, line) == "Yes") {
        const std::string ext = Extension(line);
        // Only bundles, requests and TIC files are deleted after sending. Another attached file,
        // say a ZIP, stays on disk, but its line still drops out of the list.
        if (IsBundleExtension(ext) || ext == "REQ" || ext == "TIC") Delete(m, line);
      } else {
        allSent = false;
        // Only unsent lines are gathered. Of three lines with the second unsent, the new list
        // holds that one line; with none unsent the list is deleted instead.
        unsent += line + "\r\n";
      }
    }
    if (allSent) {
      Delete(m, list);
    } else {
      // The list that is left replaces the old one whole.
      const suite::Status s = suite::ReplaceFile(rt, list, unsent);
      if (!s.ok()) {
        Status(rt, "*** Cannot rewrite " + list + ": " + s.message());
        suite::NetworkLog(rt, "*** Cannot rewrite " + list + ": " + s.message());
        rt.workLeft = true;
      }
    }
  }
  const std::string finds = FindsListName(m);
  if (suite::FileExists(rt, finds)) {
    // Called just for the log lines it writes: the files found stay where they are, and only the
    // list naming them is deleted.
    for (const std::string& line : FileLines(rt, finds))
      if (!line.empty()) (void)SentCheck(m, line);
    Delete(m, finds);
  }
  if (!m.DszLogPath.empty() && suite::FileExists(rt, m.DszLogPath)) {
    // Goes by the code alone and not by path, so files that came in under names on none of our
    // lists are logged too.
    for (const std::string& text : FileLines(rt, m.DszLogPath)) {
      const auto l = ParseTransferLogLine(text);
      if (l && (l->code == 'Z' || l->code == 'R')) suite::NetworkLog(rt, "Recv " + Figures(*l));
    }
  }
  // Goes last, because the loop above learns from it which packets to look at.
  const suite::Status s = suite::DeleteIfExists(rt, batch);
  if (!s.ok()) Status(rt, "*** Cannot delete " + batch + ": " + s.message());
}

}  // namespace mailer
