/*
 * Makes gateway areas on disk, keeps the range of their group in step, and builds the message
 * header and parses the "address tag" lines that go with them. AreaMaker reads the area database
 * once into records_, numbers new areas from that copy and extends file and copy together, so one
 * object can make several areas in a row. EnsureGroup belongs before FinishGroup, which writes the
 * range into whichever group record is last. NewArea, or a LastAreaIs that matches, sets made_;
 * without it FinishGroup changes nothing.
 */
#include "tosser/new_areas.h"

#include "suite/board_paths.h"
#include "suite/dates.h"
#include "suite/files.h"
#include "suite/runtime.h"
#include "suite/text.h"
#include "tosser/outbound.h"
#include "tosser/tosser.h"

namespace tosser {

namespace {

constexpr std::uint8_t kGatewayMarker = 255;

// The group's first and last area records: 32-bit numbers at offsets 69 and
// 73 of the group record, its four 16-bit values, low words first.
void SetAreas(fido::AreaGroupRecord& g, std::int32_t first, std::int32_t last) {
  // The split works on the unsigned bit pattern: record 70000 is stored as 4464 and 1, record
  // 40000 as -25536 and 0.
  const auto u1 = static_cast<std::uint32_t>(first), u2 = static_cast<std::uint32_t>(last);
  g.values[0] = static_cast<std::int16_t>(u1 & 0xFFFF);
  g.values[1] = static_cast<std::int16_t>(u1 >> 16);
  g.values[2] = static_cast<std::int16_t>(u2 & 0xFFFF);
  g.values[3] = static_cast<std::int16_t>(u2 >> 16);
}

bool HasControlByte(std::string_view text) {
  for (const char ch : text) {
    // Where char is signed, a byte from 0x80 up is negative and would count as below 0x20 without
    // this cast.
    const auto c = static_cast<unsigned char>(ch);
    if (c < 0x20 || c == 0x7F) return true;
  }
  return false;
}

}  // namespace

AreaMaker::AreaMaker(Tosser& tosser, char groupType) : t_(tosser), groupType_(groupType) {
  for (const suite::Bytes& r : fido::ReadRecords(t_.rt, DatabaseName(), fido::AreaRecord::kLength))
    records_.push_back(fido::AreaRecord::Decode(r));
}

std::string AreaMaker::DatabaseName() const { return suite::MainFile(t_.rt, fido::kAreaDatabaseFile); }
std::string AreaMaker::GroupName() const { return suite::MainFile(t_.rt, fido::kAreaGroupFile); }

std::vector<fido::AreaGroupRecord> AreaMaker::ReadGroups() {
  std::vector<fido::AreaGroupRecord> groups;
  for (const suite::Bytes& r : fido::ReadRecords(t_.rt, GroupName(), fido::AreaGroupRecord::kLength))
    groups.push_back(fido::AreaGroupRecord::Decode(r));
  return groups;
}

void AreaMaker::EnsureGroup() {
  const std::vector<fido::AreaGroupRecord> groups = ReadGroups();
  if (!groups.empty() && groups.back().marker == kGatewayMarker) return;
  const suite::Bytes record = fido::AreaGroupRecord::GatewayGroup(groupType_).Encode();
  if (suite::Status s = suite::AppendEntry(t_.rt, GroupName(), record, true); !s)
    suite::FileErrorStop(t_.rt, GroupName(), s);
}

std::string AreaMaker::NewArea(std::int16_t network, std::string_view tag, std::string_view kind,
                               std::string_view subscriberLine) {
  const std::string code = suite::TwoCharCode(network);
  // Numbering goes on from the highest number under this network's code, so gaps below it are not
  // refilled. With 41 as the highest, "42" gets four zeros in front and the name ends in 000042;
  // with no match the first area ends in 000001.
  std::int64_t highest = 0;
  for (const fido::AreaRecord& r : records_) {
    const std::string name = FieldText(r.name);
    if (name.size() > code.size() && suite::EqualNoCase(name.substr(0, code.size()), code))
      highest = std::max(highest, suite::LeadingNumber(std::string_view(name).substr(code.size())));
  }
  const std::string number = std::to_string(highest + 1);
  const std::string name = code + std::string(number.size() < 6 ? 6 - number.size() : 0, '0') + number;
  const fido::AreaRecord record = fido::AreaRecord::GatewayArea(name, tag, kind);

  // The subscriber file first: an area record never names an area without one.
  const std::string subscribers = fido::SubscriberFileName(t_.rt, name);
  if (suite::Status s = suite::ReplaceFile(t_.rt, subscribers, std::string(subscriberLine) + "\r\n"); !s)
    suite::FileErrorStop(t_.rt, subscribers, s);
  if (suite::Status s = suite::AppendEntry(t_.rt, DatabaseName(), record.Encode(), true); !s)
    suite::FileErrorStop(t_.rt, DatabaseName(), s);
  // The copy must grow with the file, or the next call would give out the same number again.
  records_.push_back(record);
  made_ = true;
  return name;
}

bool AreaMaker::LastAreaIs(std::string_view tag, std::string_view kind, std::string_view subscriberLine) {
  if (records_.empty()) return false;
  const fido::AreaRecord& last = records_.back();
  // The expected record borrows the last one's own name, so the number is not tested; the rest of
  // the encoded record must match byte for byte.
  const fido::AreaRecord expected = fido::AreaRecord::GatewayArea(FieldText(last.name), tag, kind);
  if (last.Encode() != expected.Encode()) return false;
  const suite::Result<std::string> links =
      suite::ReadWholeText(t_.rt, fido::SubscriberFileName(t_.rt, FieldText(last.name)));
  if (!links || *links != std::string(subscriberLine) + "\r\n") return false;
  made_ = true;
  return true;
}

// The areas made are the last records, so the group runs from its first
// record in DATABASE.CFG to its last.
void AreaMaker::FinishGroup() {
  if (!made_) return;
  std::int32_t first = 0, last = 0;
  for (std::size_t i = 0; i < records_.size(); ++i)
    if (records_[i].marker == kGatewayMarker) {
      // Record numbers count from 1, which leaves 0 free to mean none found yet: gateway records
      // at indexes 7 and 8 give first 8 and last 9.
      last = static_cast<std::int32_t>(i + 1);
      if (first == 0) first = last;
    }
  std::vector<fido::AreaGroupRecord> groups = ReadGroups();
  if (groups.empty()) return;
  SetAreas(groups.back(), first, last);
  std::string bytes;
  for (const fido::AreaGroupRecord& g : groups) bytes += suite::ToText(g.Encode());
  if (suite::Status s = suite::ReplaceFile(t_.rt, GroupName(), bytes); !s) suite::FileErrorStop(t_.rt, GroupName(), s);
}

suite::MessageHeader GatewayMessage(Tosser& tosser, std::string_view subject) {
  suite::Runtime& rt = tosser.rt;
  const std::tm now = rt.clock->Local();
  suite::MessageHeader h;
  h.fromUser = 1;
  h.toUser = 1;
  h.fromName = "SysOp";
  h.toName = "AreaFix";
  h.fromAddress = rt.Selected().SystemId;
  h.toAddress = rt.Network(1).SystemId;
  h.fromNetwork = rt.NetworkNumber;
  h.toNetwork = 1;
  h.writtenTime = suite::MessageStamp(suite::DateText(now), suite::TimeText(now));
  h.messageId = rt.RandomMessageId();
  h.subject = std::string(subject);
  h.dateText = suite::LongDateText(suite::DateText(now), suite::TimeText(now));
  h.netmailMark = 100;
  h.area = "EMAIL";
  h.originNetwork = rt.NetworkNumber;
  return h;
}

bool ParseAddressAndTag(std::string_view line, AddressAndTag& out) {
  const std::size_t blank = line.find(' ');
  if (blank == std::string_view::npos) return false;
  // Both fields are filled before the checks, so they are only meaningful when the result is true.
  // Cutting at the first blank leaves a second one in the tag, where the test below refuses it.
  out.address = std::string(line.substr(0, blank));
  out.tag = std::string(line.substr(blank + 1));
  return IsFullAddress(out.address) && !out.tag.empty() && out.tag.find(' ') == std::string::npos &&
         !HasControlByte(out.tag) && out.tag.size() <= fido::EchoAreaRecord::kAreaTagWidth;
}

}  // namespace tosser
