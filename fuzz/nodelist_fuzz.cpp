// Fuzz target: any bytes as a nodelist and a nodediff (the input up to its
// first NUL byte is the list, the rest the diff), read as /A reads them.
//
// Besides the sanitizers' checks: the diff gives the same outcome and the
// same bytes whether the lines are read whole or in pieces of 7 bytes; a
// refused diff says why; an applied one gives a list no longer than the
// old list and the diff together, whose first line is the header it reports
// and whose other bytes have the check value it reports, which is the first
// line's own where that line carries one. Every line of the list gives a
// work line of 78 columns whose NETLIST form starts with the entry's
// address, keeps its phone as the lookup reads it, and names a known modem
// class; the first line gives a year of four digits at most.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>
#include <string_view>

#include "fido/address.h"
#include "fido/netlist_line.h"
#include "fido/nodediff.h"
#include "fido/nodelist.h"
#include "suite/crc16.h"
#include "suite/line_reader.h"
#include "suite/text.h"

namespace {

[[noreturn]] void Broken(const std::string& what) {
  std::fprintf(stderr, "nodelist reading broke a promise: %s\n", what.c_str());
  std::abort();
}

struct Outcome {
  fido::NodediffResult result;
  std::string out;
};

Outcome Apply(std::string_view list, std::string_view diff, std::size_t limit) {
  suite::LineReader o(list, limit), d(diff, limit);
  Outcome a;
  a.result = fido::ApplyNodediff(o, d, [&](std::string_view bytes) { a.out += bytes; });
  return a;
}

void CheckDiff(std::string_view list, std::string_view diff) {
  const Outcome whole = Apply(list, diff, suite::LineReader::kDefaultLimit);
  const Outcome pieces = Apply(list, diff, 7);
  if (whole.result.applied != pieces.result.applied || whole.out != pieces.out)
    Broken("lines read in pieces give another outcome: " + whole.result.why + " / " + pieces.result.why);
  const fido::NodediffResult& r = whole.result;
  if (!r.applied) {
    if (r.why.empty()) Broken("a refused diff does not say why");
    return;
  }
  if (whole.out.empty()) Broken("an applied diff gave an empty list");
  if (whole.out.size() > list.size() + diff.size()) Broken("the new list is larger than the list and the diff");
  const std::size_t lf = whole.out.find('\n');
  const std::string_view first = std::string_view(whole.out).substr(0, lf == std::string::npos ? whole.out.size() : lf + 1);
  if (first.size() < 4096 && r.newHeader != suite::LineReader::WithoutLineEnd(first))
    Broken("the header reported is not the new list's first line");
  if (suite::Crc16(std::string_view(whole.out).substr(first.size())) != r.crc) Broken("the check value reported is not the list's");
  const fido::NodelistHeader h = fido::ReadNodelistHeader(r.newHeader);
  if (h.checkValue && *h.checkValue != r.crc) Broken("a list was taken against its first line's check value");
}

void CheckLines(std::string_view list) {
  static const std::set<std::string> kClasses{"VFast", "HST/DS", "HST", "V32bis", "V32", "Hayes",
                                              "CmpCom", "2400", "1200", "??????"};
  suite::LineReader lines(list, 4096);
  std::string_view line;
  bool firstLine = true;
  while (lines.Next(line)) {
    const std::string_view text = suite::LineReader::WithoutLineEnd(line);
    if (firstLine) {
      const fido::NodelistHeader h = fido::ReadNodelistHeader(text);
      if (h.year < 0 || h.year > 9999 || h.day < 0) Broken("a year or day out of range");
      firstLine = false;
    }
    const fido::NodelistEntry e = fido::SplitEntry(text);
    const int number = fido::EntryNumber(e.number);
    if (number < -1 || number > 32767) Broken("an entry number out of range");
    const std::string modemClass = fido::ModemClass(e.speedAndFlags);
    if (kClasses.count(modemClass) == 0) Broken("an unknown modem class " + modemClass);
    const std::int16_t n = static_cast<std::int16_t>(number < 0 ? 0 : number);
    const std::string work = fido::WorkLine(n, n, n, "NC", e.name, e.phone, modemClass);
    if (work.size() != fido::kNetlistLineLength) Broken("a work line of " + std::to_string(work.size()) + " columns");
    const auto shown = fido::NetlistLineOf(work);
    if (!shown || shown->size() != fido::kNetlistLineLength) Broken("a work line without its NETLIST form");
    if (suite::TextBefore(*shown, " ") != fido::FormatAddress(n, n, n, 0)) Broken("a NETLIST line of another address");
    if (fido::PhoneOfLine(*shown) != suite::RTrim(suite::PadRight(e.phone, 18))) Broken("a phone not kept");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const std::size_t nul = input.find('\0');
  const std::string_view list = input.substr(0, nul);
  const std::string_view diff = nul == std::string_view::npos ? std::string_view() : input.substr(nul + 1);
  CheckDiff(list, diff);
  CheckLines(list);
  return 0;
}
