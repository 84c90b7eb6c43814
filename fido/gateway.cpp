#include "fido/gateway.h"

#include <algorithm>
#include <cerrno>

#include "suite/console.h"
#include "suite/files.h"
#include "suite/logs.h"
#include "suite/runtime.h"
#include "suite/text.h"

namespace fido {

using suite::Bytes;
using suite::ByteView;

namespace {
std::string Field(ByteView b, std::size_t at, std::size_t width) { return suite::RTrim(suite::LoadText(b, at, width)); }

// Board area names are keys without regard to case and trailing blanks.
bool SameArea(std::string_view a, std::string_view b) { return suite::EqualNoCase(suite::RTrim(a), suite::RTrim(b)); }

std::string MainFile(suite::Runtime& rt, std::string_view name) { return rt.paths.Main() + "\\" + std::string(name); }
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
  r.name = Field(b, kName, kNameWidth);
  r.directory = Field(b, kDirectory, kDirectoryWidth);
  r.listText = Field(b, kListText, kListTextWidth);
  r.value72 = suite::LoadI16(b, kValue72);
  r.marker = suite::LoadU8(b, kMarker);
  r.passThrough = suite::LoadI16(b, kPassThrough);
  r.value77 = suite::LoadI16(b, kValue77);
  r.value79 = suite::LoadI16(b, kValue79);
  r.value81 = suite::LoadI16(b, kValue81);
  r.accessFlags = suite::LoadI32(b, kAccessFlags);
  r.value87 = suite::LoadI16(b, kValue87);
  r.value89 = suite::LoadI16(b, kValue89);
  for (std::size_t i = 0; i < 6; ++i) r.values91[i] = suite::LoadI16(b, kValues91 + 2 * i);
  r.tail = Field(b, kTail, kTailWidth);
  return r;
}

Bytes AreaRecord::Encode() const {
  Bytes b(kLength);
  suite::StoreText(b, kName, kNameWidth, name);
  suite::StoreText(b, kDirectory, kDirectoryWidth, directory);
  suite::StoreText(b, kListText, kListTextWidth, listText);
  suite::StoreI16(b, kValue72, value72);
  suite::StoreU8(b, kMarker, marker);
  suite::StoreI16(b, kPassThrough, passThrough);
  suite::StoreI16(b, kValue77, value77);
  suite::StoreI16(b, kValue79, value79);
  suite::StoreI16(b, kValue81, value81);
  suite::StoreI32(b, kAccessFlags, accessFlags);
  suite::StoreI16(b, kValue87, value87);
  suite::StoreI16(b, kValue89, value89);
  for (std::size_t i = 0; i < 6; ++i) suite::StoreI16(b, kValues91 + 2 * i, values91[i]);
  suite::StoreText(b, kTail, kTailWidth, tail);
  return b;
}

// ----------------------------------------------------------------- DBNETCFG

GatewayRecord GatewayRecord::Decode(ByteView b) {
  GatewayRecord r;
  r.name = Field(b, kName, kNameWidth);
  r.linkText = Field(b, kLinkText, kLinkTextWidth);
  r.validation = suite::LoadI32(b, kValidation);
  return r;
}

Bytes GatewayRecord::Encode() const {
  Bytes b(kLength);
  suite::StoreText(b, kName, kNameWidth, name);
  suite::StoreText(b, kLinkText, kLinkTextWidth, linkText);
  suite::StoreI32(b, kValidation, validation);
  return b;
}

NativeGatewayRecord NativeGatewayRecord::Decode(ByteView b) {
  NativeGatewayRecord r;
  r.name = Field(b, kName, kNameWidth);
  std::copy_n(b.begin() + kRest, kRestWidth, r.rest.begin());
  return r;
}

Bytes NativeGatewayRecord::Encode() const {
  Bytes b(kLength);
  suite::StoreText(b, kName, kNameWidth, name);
  std::copy_n(rest.begin(), std::min(rest.size(), kRestWidth), b.begin() + kRest);
  return b;
}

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
  r.type = static_cast<char>(suite::LoadU8(b, kType));
  r.marker = suite::LoadU8(b, kMarker);
  r.title = Field(b, kTitle, kTitleWidth);
  for (std::size_t i = 0; i < 4; ++i) r.values[i] = suite::LoadI16(b, kValues + 2 * i);
  return r;
}

Bytes AreaGroupRecord::Encode() const {
  Bytes b(kLength);
  suite::StoreU8(b, kType, static_cast<std::uint8_t>(type));
  suite::StoreU8(b, kMarker, marker);
  suite::StoreText(b, kTitle, kTitleWidth, title);
  suite::StoreText(b, kGap, kGapWidth, "");
  for (std::size_t i = 0; i < 4; ++i) suite::StoreI16(b, kValues + 2 * i, values[i]);
  suite::StoreText(b, kTail, kTailWidth, "");
  return b;
}

// ------------------------------------------------------- the area list

EchoAreaEntry AreaEntryFromGateway(const GatewayRecord& record, std::int16_t network) {
  const std::string links = suite::RTrim(record.linkText);
  std::size_t words = 0;
  for (std::size_t i = 0; i < links.size(); ++i)
    if (links[i] != ' ' && (i == 0 || links[i - 1] == ' ')) ++words;
  EchoAreaEntry e;
  e.AreaName = record.name;
  e.AreaTag = suite::TextBefore(links, " ");
  e.ModeFlag = record.validation == 1 ? 'Y' : 'N';
  e.AreaNetwork = network;
  e.GatewayFlag = 'N';
  e.ForwardFlag = words >= 3 ? 'Y' : 'N';
  e.PassThroughFlag = 'N';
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
      suite::FileErrorStop(rt, areaList.name(), ENOSPC);
    suite::PercentBar(rt, 100.0 * static_cast<double>(i + 1) / static_cast<double>(records.size()));
  }
}

void BuildGatewayConfiguration(suite::Runtime& rt, suite::OpenedFile& areaList) {
  suite::ShowAndLog(rt, "  Initialising EchoMail Gateway Configuration", 0);
  std::vector<EchoAreaEntry> entries;
  for (std::int32_t n = 1; n <= areaList.RecordCount(); ++n) {
    Bytes r(EchoAreaRecord::kLength);
    if (!areaList.ReadRecord(n, r)) break;
    entries.push_back(EchoAreaRecord::Decode(r));
  }
  std::vector<char> marks(entries.size(), ' ');
  const auto writeBack = [&](std::size_t i) {
    if (suite::Status s = areaList.WriteRecord(static_cast<std::int32_t>(i) + 1, EchoAreaRecord::Encode(entries[i]));
        !s)
      suite::FileErrorStop(rt, areaList.name(), ENOSPC);
  };

  suite::ShowAndLog(rt, "  Building EchoMail Pass Through Configuration", 0);
  for (const Bytes& r : ReadRecords(rt, MainFile(rt, kAreaDatabaseFile), AreaRecord::kLength)) {
    const AreaRecord area = AreaRecord::Decode(r);
    if (area.passThrough != 1) continue;
    for (std::size_t i = 0; i < entries.size(); ++i) {
      if (!SameArea(entries[i].AreaName, area.name)) continue;
      entries[i].PassThroughFlag = 'Y';
      writeBack(i);
    }
  }

  suite::ShowAndLog(rt, "  Building EchoMail Gateway Configuration", 0);
  for (const suite::DirEntry& file : rt.host.List(DataFile(rt, "DBNETCFG.*"))) {
    const std::string name = DataFile(rt, file.name);
    const std::string number = suite::TextAfter(file.name, ".");
    if (file.name.find('.') == std::string::npos || suite::NumericValue(number) < 1) continue;  // no network's file
    if (suite::NumericValue(number) > rt.networkCount) {
      suite::DeleteIfExists(rt, name);
      continue;
    }
    const auto network = static_cast<std::int16_t>(suite::NumericValue(number));
    suite::ShowAndLog(rt, "    " + suite::RTrim(rt.Network(network).NetName), 0);
    const std::size_t length = GatewayRecordLength(rt.Network(network).NetType);
    for (const Bytes& r : ReadRecords(rt, name, length)) {
      const std::string area = Field(r, 0, GatewayRecord::kNameWidth);  // both forms start with the name
      for (std::size_t i = 0; i < entries.size(); ++i) {
        if (!SameArea(entries[i].AreaName, area)) continue;
        marks[i] = marks[i] == ' ' ? 'N' : 'Y';
      }
    }
  }

  suite::ShowAndLog(rt, "  Saving EchoMail Gateway Configuration", 0);
  for (std::size_t i = 0; i < entries.size(); ++i) {
    if (marks[i] != 'Y') continue;
    entries[i].GatewayFlag = 'Y';
    writeBack(i);
  }
}

// ------------------------------------------------------------------ lookups

std::string AreaDirectory(suite::Runtime& rt, std::string_view area) {
  for (const Bytes& r : ReadRecords(rt, MainFile(rt, kAreaDatabaseFile), AreaRecord::kLength)) {
    if (SameArea(Field(r, AreaRecord::kName, AreaRecord::kNameWidth), area))
      return Field(r, AreaRecord::kDirectory, AreaRecord::kDirectoryWidth);
  }
  return {};
}

std::string AreaLinks(suite::Runtime& rt, AreaLinksMemory& memory, std::string_view area, std::int16_t network) {
  if (memory.valid && memory.area == area && memory.network == network) return memory.links;
  std::string links;
  const std::string name = SubscriberFileName(rt, area);
  if (suite::FileExists(rt, name)) {
    const std::string key = suite::IntStr(network) + "=";
    const int ch = rt.files.NextFree();
    suite::OpenedFile& in = suite::OpenFile(rt, name, "INPUT", "READ", ch, 0);
    std::string line;
    while (in.ReadLine(line)) {
      if (line.compare(0, key.size(), key) != 0) continue;
      const std::string value = line.substr(key.size());
      // The first word is not a link (the tag, or nothing).
      const std::size_t blank = value.find(' ');
      if (blank != std::string::npos) links = suite::RTrim(value.substr(blank + 1));
      break;
    }
    suite::CloseFile(rt, ch);
  }
  memory = {true, std::string(area), network, links};
  return links;
}

}  // namespace fido
