/*
 * Translates the board's area, gateway and group files between fixed-length records and structs,
 * and derives from them the EchoMail area list and the links of an area. The list is made in two
 * passes over one open file: BuildAreaEntries appends a network's entries with the pass-through
 * and gateway flags off, then BuildGatewayConfiguration reads the list back and rewrites the
 * records whose flags turn on. The second pass never turns a flag off, so it relies on entries
 * freshly appended by the first. AreaLinks stands apart: it answers from subscriber files through
 * a memory that the caller owns.
 */
#include "fido/gateway.h"

#include <algorithm>
#include <cerrno>
#include <iterator>

#include "suite/board_paths.h"
#include "suite/console.h"
#include "suite/files.h"
#include "suite/logs.h"
#include "suite/runtime.h"
#include "suite/text.h"

namespace fido {

using suite::Bytes;
using suite::ByteView;

namespace {
// A text field, right-trimmed.
template <suite::RecordField F>
std::string Field(ByteView b) {
  return suite::RTrim(suite::LoadText<F>(b));
}

// Board area names are keys without regard to case and trailing blanks.
bool SameArea(std::string_view a, std::string_view b) { return suite::EqualNoCase(suite::RTrim(a), suite::RTrim(b)); }

}  // namespace

std::string GatewayFileName(suite::Runtime& rt, std::int16_t network) {
  return DataFile(rt, "DBNETCFG." + suite::IntStr(network));
}

std::string SubscriberFileName(suite::Runtime& rt, std::string_view area) {
  return rt.paths.Message() + "\\" + std::string(area) + ".NET";
}

// ------------------------------------------------------------- DATABASE.CFG

AreaRecord AreaRecord::GatewayArea(std::string_view name, std::string_view tag, std::string_view kind) {
  AreaRecord r;
  r.name = std::string(name);
  // 29 columns of tag and a three-character kind such as "P/T" fill the 32 bytes of the list text
  // exactly.
  r.listText = suite::PadRight(tag, 29) + std::string(kind);
  r.marker = 255;
  r.passThrough = 1;
  r.value77 = 255;
  r.value79 = 255;
  r.value89 = 1;
  return r;
}

AreaRecord AreaRecord::Decode(ByteView b) {
  AreaRecord r;
  r.name = Field<kName>(b);
  r.directory = Field<kDirectory>(b);
  r.listText = Field<kListText>(b);
  r.value72 = suite::LoadI16<kValue72>(b);
  r.marker = suite::LoadU8<kMarker>(b);
  r.passThrough = suite::LoadI16<kPassThrough>(b);
  r.value77 = suite::LoadI16<kValue77>(b);
  r.value79 = suite::LoadI16<kValue79>(b);
  r.value81 = suite::LoadI16<kValue81>(b);
  r.accessFlags = suite::LoadI32<kAccessFlags>(b);
  r.value87 = suite::LoadI16<kValue87>(b);
  r.value89 = suite::LoadI16<kValue89>(b);
  // Six 16-bit values make the 12 bytes of the field, so the loop below ends at byte 102, just
  // before the tail at 103.
  static_assert(sizeof r.values91 == kValues91.width);
  for (std::size_t i = 0; i < std::size(r.values91); ++i) r.values91[i] = suite::LoadI16(b, kValues91.offset + 2 * i);
  r.tail = Field<kTail>(b);
  return r;
}

Bytes AreaRecord::Encode() const {
  Bytes b(kLength);
  suite::StoreText<kName>(b, name);
  suite::StoreText<kDirectory>(b, directory);
  suite::StoreText<kListText>(b, listText);
  suite::StoreI16<kValue72>(b, value72);
  suite::StoreU8<kMarker>(b, marker);
  suite::StoreI16<kPassThrough>(b, passThrough);
  suite::StoreI16<kValue77>(b, value77);
  suite::StoreI16<kValue79>(b, value79);
  suite::StoreI16<kValue81>(b, value81);
  suite::StoreI32<kAccessFlags>(b, accessFlags);
  suite::StoreI16<kValue87>(b, value87);
  suite::StoreI16<kValue89>(b, value89);
  for (std::size_t i = 0; i < std::size(values91); ++i) suite::StoreI16(b, kValues91.offset + 2 * i, values91[i]);
  suite::StoreText<kTail>(b, tail);
  return b;
}

// ----------------------------------------------------------------- DBNETCFG

GatewayRecord GatewayRecord::Decode(ByteView b) {
  GatewayRecord r;
  r.name = Field<kName>(b);
  r.linkText = Field<kLinkText>(b);
  r.validation = suite::LoadI32<kValidation>(b);
  return r;
}

Bytes GatewayRecord::Encode() const {
  Bytes b(kLength);
  suite::StoreText<kName>(b, name);
  suite::StoreText<kLinkText>(b, linkText);
  suite::StoreI32<kValidation>(b, validation);
  return b;
}

NativeGatewayRecord NativeGatewayRecord::Decode(ByteView b) {
  NativeGatewayRecord r;
  r.name = Field<kName>(b);
  std::copy_n(b.begin() + kRest.offset, kRest.width, r.rest.begin());
  return r;
}

Bytes NativeGatewayRecord::Encode() const {
  Bytes b(kLength);
  suite::StoreText<kName>(b, name);
  // The rest is public and may have been resized by a caller: a longer one is cut at 8 bytes so
  // that the copy stays inside the 16-byte record.
  std::copy_n(rest.begin(), std::min(rest.size(), kRest.width), b.begin() + kRest.offset);
  return b;
}

// DBNETCFG records carry no length of their own, so the network type must choose it before
// reading; a wrong length would misplace every record after the first.
std::size_t GatewayRecordLength(std::int16_t netType) {
  return netType == 1 || netType == 2 ? NativeGatewayRecord::kLength : GatewayRecord::kLength;
}

// -------------------------------------------------------------- DBGROUP.CFG

AreaGroupRecord AreaGroupRecord::GatewayGroup(char type) {
  AreaGroupRecord r;
  r.type = type;
  r.marker = 255;
  r.title = "Pass Through Fido EchoMail Areas";
  r.values[0] = 1;
  r.values[2] = 1;
  return r;
}

AreaGroupRecord AreaGroupRecord::Decode(ByteView b) {
  AreaGroupRecord r;
  r.type = static_cast<char>(suite::LoadU8<kType>(b));
  r.marker = suite::LoadU8<kMarker>(b);
  r.title = Field<kTitle>(b);
  static_assert(sizeof r.values == kValues.width);
  for (std::size_t i = 0; i < std::size(r.values); ++i) r.values[i] = suite::LoadI16(b, kValues.offset + 2 * i);
  return r;
}

// The gap and the tail have no member in the struct, so a record that is decoded and encoded again
// gets both as empty text.
Bytes AreaGroupRecord::Encode() const {
  Bytes b(kLength);
  suite::StoreU8<kType>(b, static_cast<std::uint8_t>(type));
  suite::StoreU8<kMarker>(b, marker);
  suite::StoreText<kTitle>(b, title);
  suite::StoreText<kGap>(b, "");
  for (std::size_t i = 0; i < std::size(values); ++i) suite::StoreI16(b, kValues.offset + 2 * i, values[i]);
  suite::StoreText<kTail>(b, "");
  return b;
}

// ------------------------------------------------------- the area list

EchoAreaEntry AreaEntryFromGateway(const GatewayRecord& record, std::int16_t network) {
  const std::string links = suite::RTrim(record.linkText);
  std::size_t words = 0;
  // A word starts at a non-blank that is first or follows a blank, so runs of blanks count once.
  // "TAG 1:2/3" has two words; "TAG 1:2/3 1:2/4" has three, which sets the forward flag below: it
  // takes a tag and at least two links.
  for (std::size_t i = 0; i < links.size(); ++i)
    if (links[i] != ' ' && (i == 0 || links[i - 1] == ' ')) ++words;
  EchoAreaEntry e;
  e.AreaName = record.name;
  e.AreaTag = suite::TextBefore(links, " ");
  e.ModeFlag = record.validation == 1 ? AreaFlag::Yes : AreaFlag::No;
  e.AreaNetwork = network;
  // One network's record cannot decide this flag or the pass-through flag;
  // BuildGatewayConfiguration sets them once the list is filled.
  e.GatewayFlag = AreaFlag::No;
  e.ForwardFlag = words >= 3 ? AreaFlag::Yes : AreaFlag::No;
  e.PassThroughFlag = AreaFlag::No;
  return e;
}

void BuildAreaEntries(suite::Runtime& rt, std::int16_t network, suite::OpenedFile& areaList) {
  const std::vector<Bytes> records = ReadRecords(rt, GatewayFileName(rt, network), GatewayRecord::kLength);
  const std::string count = std::to_string(records.size());
  suite::ShowAndLog(rt,
                    "    " + (count.size() < 4 ? std::string(4 - count.size(), ' ') : std::string()) + count +
                        (records.size() == 1 ? " EchoMail Area" : " EchoMail Areas"),
                    0);
  for (std::size_t i = 0; i < records.size(); ++i) {
    const EchoAreaEntry e = AreaEntryFromGateway(GatewayRecord::Decode(records[i]), network);
    if (suite::Status s = areaList.Append(EchoAreaRecord::Encode(e)); !s)
      suite::FileErrorStop(rt, areaList.name(), s);
    // Using i + 1 makes the last record show 100: four records give 25, 50, 75 and 100. With no
    // records the loop is not entered, so nothing is divided by zero.
    suite::PercentBar(rt, 100.0 * static_cast<double>(i + 1) / static_cast<double>(records.size()));
  }
}

void BuildGatewayConfiguration(suite::Runtime& rt, suite::OpenedFile& areaList) {
  suite::ShowAndLog(rt, "  Initialising EchoMail Gateway Configuration", 0);
  std::vector<EchoAreaEntry> entries;
  // File records count from 1 and entries from 0; writeBack adds the 1 again. Entries must
  // therefore stay in file order, without gaps, which is why a failed read ends the loop instead
  // of skipping a record.
  for (std::int32_t n = 1; n <= areaList.RecordCount(); ++n) {
    Bytes r(EchoAreaRecord::kLength);
    if (!areaList.ReadRecord(n, r)) break;
    entries.push_back(EchoAreaRecord::Decode(r));
  }
  // One mark per entry counts the DBNETCFG records that name its area: blank for none, 'N' for
  // one, 'Y' for two or more.
  std::vector<char> marks(entries.size(), ' ');
  const auto writeBack = [&](std::size_t i) {
    if (suite::Status s = areaList.WriteRecord(static_cast<std::int32_t>(i) + 1, EchoAreaRecord::Encode(entries[i]));
        !s)
      suite::FileErrorStop(rt, areaList.name(), s);
  };

  suite::ShowAndLog(rt, "  Building EchoMail Pass Through Configuration", 0);
  for (const Bytes& r : ReadRecords(rt, suite::MainFile(rt, kAreaDatabaseFile), AreaRecord::kLength)) {
    const AreaRecord area = AreaRecord::Decode(r);
    if (area.passThrough != 1) continue;
    // There is no stop at the first match: an area carried by several networks has an entry for
    // each, and all of them get the flag.
    for (std::size_t i = 0; i < entries.size(); ++i) {
      if (!SameArea(entries[i].AreaName, area.name)) continue;
      entries[i].PassThroughFlag = AreaFlag::Yes;
      writeBack(i);
    }
  }

  suite::ShowAndLog(rt, "  Building EchoMail Gateway Configuration", 0);
  for (const suite::DirEntry& file : rt.host.List(DataFile(rt, "DBNETCFG.*"))) {
    const std::string name = DataFile(rt, file.name);
    const std::string number = suite::TextAfter(file.name, ".");
    if (file.name.find('.') == std::string::npos || suite::NumericValue(number) < 1) continue;  // no network's file
    // This test must come before the cast to 16 bits and the use of rt.Network, which expect an
    // existing network. With three networks, DBNETCFG.5 is deleted here and DBNETCFG.2 goes on to
    // be read.
    if (suite::NumericValue(number) > rt.networkCount) {
      suite::DeleteIfExists(rt, name).IgnoreError("the file of a network that is not there is never read");
      continue;
    }
    const auto network = static_cast<std::int16_t>(suite::NumericValue(number));
    suite::ShowAndLog(rt, "    " + suite::RTrim(rt.Network(network).NetName), 0);
    const std::size_t length = GatewayRecordLength(rt.Network(network).NetType);
    for (const Bytes& r : ReadRecords(rt, name, length)) {
      static_assert(GatewayRecord::kName == NativeGatewayRecord::kName, "both forms start with the name");
      const std::string area = Field<GatewayRecord::kName>(r);
      for (std::size_t i = 0; i < entries.size(); ++i) {
        if (!SameArea(entries[i].AreaName, area)) continue;
        // An area named in DBNETCFG.1 and DBNETCFG.3 goes from blank to 'N' to 'Y', and further
        // hits leave it at 'Y'. Records are counted, not networks.
        marks[i] = marks[i] == ' ' ? 'N' : 'Y';
      }
    }
  }

  suite::ShowAndLog(rt, "  Saving EchoMail Gateway Configuration", 0);
  // Marks are final only after the last DBNETCFG file, so the gateway flag is written in this
  // separate pass, and only for entries that gain it.
  for (std::size_t i = 0; i < entries.size(); ++i) {
    if (marks[i] != 'Y') continue;
    entries[i].GatewayFlag = AreaFlag::Yes;
    writeBack(i);
  }
}

// ------------------------------------------------------------------ lookups

std::string AreaDirectory(suite::Runtime& rt, std::string_view area) {
  for (const Bytes& r : ReadRecords(rt, suite::MainFile(rt, kAreaDatabaseFile), AreaRecord::kLength)) {
    if (SameArea(Field<AreaRecord::kName>(r), area)) return Field<AreaRecord::kDirectory>(r);
  }
  return {};
}

// Tries the cheapest source first: the last answer, then an answer already checked in this look,
// then a stored answer whose file is unchanged, and only then the text of the file.
std::string AreaLinks(suite::Runtime& rt, AreaLinksMemory& memory, std::string_view area, std::int16_t network) {
  if (memory.valid && memory.area == area && memory.network == network) return memory.links;
  const auto remember = [&](std::string links) {
    memory.valid = true;
    memory.area = std::string(area);
    memory.network = network;
    memory.links = links;
    return links;
  };
  // Without looks the counter is 0, and so is checkedIn of what was read then; without this test
  // the two would match and the file would never be checked.
  if (memory.look != 0)
    if (const auto it = memory.files.find({std::string(area), network});
        it != memory.files.end() && it->second.checkedIn == memory.look)
      return remember(it->second.links);
  std::string links;
  const std::string name = SubscriberFileName(rt, area);
  suite::Result<suite::FileInfo> info = suite::FileInfo{};
  if (const auto it = memory.found.find(area); it != memory.found.end()) info = rt.host.disk().Stat(it->second);
  if (!info || info->kind == suite::FileKind::None) {
    suite::HostPath path = rt.host.Resolve(name);
    info = rt.host.disk().Stat(path);
    if (info && info->kind == suite::FileKind::Regular) memory.found[std::string(area)] = std::move(path);
  }
  const bool readable = info && info->kind == suite::FileKind::Regular && info->size > 0;
  AreaLinksMemory::Read* known = nullptr;
  if (readable) {
    AreaLinksMemory::Read& read = memory.files[{std::string(area), network}];
    // A key seen for the first time gets a blank entry just above. Its modified time is 0, which
    // the last condition refuses, so a blank entry cannot pass for a known file.
    if (read.device == info->device && read.inode == info->inode && read.size == info->size &&
        read.modified == info->modified && read.modified != 0)
      known = &read;
  }
  if (known != nullptr) {
    links = known->links;
    // Lets the next call for this area and network in the same look return before any file is
    // examined.
    known->checkedIn = memory.look;
  } else if (readable || (info && info->kind == suite::FileKind::Regular)) {
    // An empty file is deleted here, as FileExists does everywhere.
    if (suite::FileExists(rt, name)) {
      // The "=" belongs to the key, so network 1 does not take a line of network 12. For network
      // 1, "1=TAG 1:2/3 1:2/4" gives "1:2/3 1:2/4".
      const std::string key = suite::IntStr(network) + "=";
      const int ch = rt.files.NextFree();
      suite::OpenedFile& in = suite::OpenFile(rt, name, "INPUT", "READ", ch, 0);
      std::string line;
      while (in.ReadLine(line)) {
        if (line.compare(0, key.size(), key) != 0) continue;
        const std::string value = line.substr(key.size());
        // The first word is not a link (the tag, or nothing).
        const std::size_t blank = value.find(' ');
        // Without a blank the links stay empty, and the search still ends: the first line of the
        // network decides.
        if (blank != std::string::npos) links = suite::RTrim(value.substr(blank + 1));
        break;
      }
      // What was read is remembered with the file as it was before the
      // reading; a change meanwhile makes the next call read it again.
      const suite::Result<suite::FileInfo> after = in.file().Info();
      suite::CloseFile(rt, ch);
      // When the file changed during the reading, the entry keeps its former stamps; this answer
      // is still returned.
      if (readable && after && after->size == info->size && after->modified == info->modified &&
          after->inode == info->inode)
        memory.files[{std::string(area), network}] = {info->device, info->inode, info->size, info->modified, links,
                                                      memory.look};
    }
  }
  // An empty answer is remembered too, so an area without a subscriber file is not looked for
  // again at each of its messages.
  return remember(std::move(links));
}

}  // namespace fido
