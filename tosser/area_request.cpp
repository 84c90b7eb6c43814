/*
 * Answers one robot request: works out which robot was written to and who wrote, checks the
 * password, carries out the commands, and queues one reply. Run fixes the order, because the later
 * steps read what the earlier ones leave behind: access and flags from CheckPassword, area records
 * from LoadDatabase. Commands and the area list both add lines to one report, which Reply sends as
 * the message text. Subscriber files change at once, while the reply and hub requests go into the
 * caller's batch.
 */
#include "tosser/area_request.h"

#include <optional>
#include <string>
#include <vector>

#include "fido/address.h"
#include "fido/gateway.h"
#include "fido/tables.h"
#include "suite/board_paths.h"
#include "suite/files.h"
#include "suite/logs.h"
#include "suite/runtime.h"
#include "suite/text.h"
#include "tosser/area_request_text.h"
#include "tosser/outbound.h"
#include "tosser/queue_entry.h"
#include "tosser/subscriber_edit.h"
#include "tosser/tosser.h"

namespace tosser {

namespace {

constexpr std::size_t kRuleWidth = 79;
// Tags are cut or padded to 25 characters and one blank follows, so every description starts in
// column 27 of a plain line.
constexpr std::size_t kListTagWidth = 25;

// What DATABASE.CFG says of a board area.
struct AreaFacts {
  bool echo = true;  // "Echo"; else "Tick"
  // A bit mask: the requester must hold every bit set here, and 0 lets everyone through.
  std::int32_t required = 0;
  std::string description;
  std::string Kind() const { return echo ? "Echo" : "Tick"; }
};

class AreaRequest {
 public:
  AreaRequest(Tosser& tosser, const suite::MessageHeader& request, QueueBatch& batch)
      : t_(tosser), rt_(tosser.rt), request_(request), batch_(batch) {}

  void Run(std::string_view text);

 private:
  void CheckPassword();
  void LoadDatabase();
  std::optional<AreaFacts> FactsOf(std::string_view area) const;
  void Command(const AreaCommand& command);
  void Refuse(const AreaCommand& command, const std::string& kindWord, const std::string& reason);
  void AreaList(const std::string& subject);
  void Reply();
  void Report(const std::string& line) { report_ += line + "\r\n"; }
  void Log(const std::string& line) {
    suite::ShowAndLog(rt_, "    " + line, suite::kTossLogFile);
    suite::NetworkLog(rt_, line);
  }

  Tosser& t_;
  suite::Runtime& rt_;
  const suite::MessageHeader& request_;
  QueueBatch& batch_;

  bool areaFix_ = true;  // the robot: AreaFix, else AllFix
  std::string robot_;
  std::string address_;  // the requester
  std::int16_t network_ = 0;
  // Access stays false and the flags stay 0 unless CheckPassword succeeds. A requester without
  // access is therefore listed as allowed only those areas that require no flags.
  bool access_ = false;
  std::int32_t flags_ = 0;
  std::vector<fido::AreaRecord> database_;
  bool changed_ = false;
  std::string report_;
};

void AreaRequest::Run(std::string_view text) {
  // The name may stand anywhere in the to name, in either case; a request without it is treated as
  // one for AllFix.
  areaFix_ = suite::InStrNoCase(request_.toName, "AreaFix") > 0;
  robot_ = areaFix_ ? "AreaFix" : "AllFix";
  address_ = suite::RTrim(request_.fromAddress);
  network_ = request_.fromNetwork;
  suite::ShowAndLog(rt_, "  " + robot_ + " request from " + address_, suite::kTossLogFile);
  CheckPassword();
  LoadDatabase();

  const AreaRequestText request = ReadAreaRequest(text, request_.subject);
  // Commands run before the list is made, because AreaList reads the subscriber files afresh and
  // so shows the changes just carried out.
  for (const AreaCommand& command : request.commands) Command(command);
  // This is the subject returned by ReadAreaRequest, not the original one, so that options given
  // by "%" lines take effect.
  AreaList(request.subject);
  if (changed_) suite::NetworkLog2(rt_, "");
  Reply();
}

// Only the first entry of the address counts, and only with a password of
// the robot's.
void AreaRequest::CheckPassword() {
  const fido::DialEntry* entry = fido::FindDialEntry(t_.fido.tables, address_);
  if (entry == nullptr) return;
  const std::string password = suite::Upper(suite::Trim(areaFix_ ? entry->AreaFixPassword : entry->AllFixPassword));
  // The test for an empty password must stay: without it, an entry with no password for this robot
  // would match a request with an empty subject. Both sides are in upper case, so case does not
  // matter.
  if (password.empty() || password != RequestPassword(request_.subject)) return;
  access_ = true;
  flags_ = entry->AccessFlags;
}

// A missing database does not end the request. The record list stays empty, so FactsOf finds
// nothing, the area list has no entries, and the reply is still sent.
void AreaRequest::LoadDatabase() {
  const std::string name = suite::MainFile(rt_, fido::kAreaDatabaseFile);
  if (suite::SizeOfFile(rt_, name) < 0) {
    suite::ShowAndLog(rt_, "    *** " + std::string(fido::kAreaDatabaseFile) +
                               " is missing: no area can be added, removed or listed ***",
                      suite::kTossLogFile);
    suite::NetworkLog(rt_, robot_ + ": " + std::string(fido::kAreaDatabaseFile) + " is missing");
    return;
  }
  for (const suite::Bytes& r : fido::ReadRecords(rt_, name, fido::AreaRecord::kLength))
    database_.push_back(fido::AreaRecord::Decode(r));
}

std::optional<AreaFacts> AreaRequest::FactsOf(std::string_view area) const {
  for (const fido::AreaRecord& r : database_) {
    if (!suite::EqualNoCase(FieldText(r.name), suite::RTrim(area))) continue;
    AreaFacts facts;
    // The kind is derived from the directory field: an empty one makes the area Echo, a filled one
    // makes it Tick.
    facts.echo = FieldText(r.directory).empty();
    facts.required = r.accessFlags;
    facts.description = suite::Trim(FieldText(r.listText));
    return facts;
  }
  return std::nullopt;
}

// An empty kindWord means the area's kind is not known yet, which picks the shorter wording: "FOO
// not Added {Invalid Password}" as against "FOO {Echo} Not Added {No Subscriber File}".
void AreaRequest::Refuse(const AreaCommand& c, const std::string& kindWord, const std::string& reason) {
  if (kindWord.empty()) {
    Report(c.tag + (c.add ? " not Added {" : " not Deleted {") + reason + "}");
    Log((c.add ? "Did not Add " + address_ + " to " : "Did not Delete " + address_ + " from ") + c.tag + " {" +
        reason + "}");
    return;
  }
  Report(c.tag + " {" + kindWord + (c.add ? "} Not Added {" : "} Not Deleted {") + reason + "}");
  Log((c.add ? "Did not Add " + address_ + " to " : "Did not Delete " + address_ + " from ") + kindWord + " " + c.tag +
      " {" + reason + "}");
}

void AreaRequest::Command(const AreaCommand& c) {
  // Access is tested before the tag is looked up, so this refusal reads the same for known and
  // unknown areas.
  if (!access_) return Refuse(c, "", "Invalid Password");
  const std::string area = fido::BoardAreaForTag(t_.fido.tables, c.tag, network_);
  if (area == "DEADMAIL") {
    // Only an add is worth passing to the hub; a deletion of an unknown tag leaves no line in the
    // report.
    if (!c.add) return;
    Report(c.tag + (areaFix_ ? " is not a known EchoMail Area" : " is not a known Tick Area"));
    Report("  so a Request will be sent to my EchoMail Hub");
    batch_.Add(suite::DataFile(rt_, suite::Upper(robot_) + "." + suite::IntStr(network_)),
               address_ + " " + c.tag + "\r\n");
    return;
  }
  const std::optional<AreaFacts> facts = FactsOf(area);
  if (!facts) return Refuse(c, "", "Area Not Configured");
  const std::string kind = facts->Kind();
  // With 6 required, flags 2 give 2 & 6 = 2 and are refused, while flags 7 give 6 and pass.
  // Deletions are held to the same test, and it comes before the test of the robot's kind.
  if ((flags_ & facts->required) != facts->required) return Refuse(c, kind, "Invalid Access Flag");
  if (facts->echo != areaFix_) return Refuse(c, kind, "Tried " + robot_);

  int lines = 0;
  const suite::Status s = RewriteSubscriberFile(rt_, area, network_, address_, c.add, lines);
  if (s.NotFound()) return Refuse(c, kind, "No Subscriber File");
  // A disk that fails ends the run; the packet stays and is tossed again
  // (the commands done so far stay done).
  if (!s) suite::StopWorkLeft(rt_, s.message());
  // One report line and one log line for each subscriber line counted; a count of 0 reports
  // nothing and leaves changed_ as it was.
  for (int i = 0; i < lines; ++i) {
    Report(c.tag + " {" + kind + (c.add ? "} Added" : "} Deleted"));
    Log((c.add ? "Added " + address_ + " to " : "Deleted " + address_ + " from ") + kind + " " + c.tag);
  }
  changed_ = changed_ || lines > 0;
}

// Lists the areas of the requester's network and of this robot's kind that have a database record.
// " -L" takes precedence when both options are given, here and in the closing legend, so no area
// is then marked.
void AreaRequest::AreaList(const std::string& subject) {
  const AreaListOptions options = ListOptionsOf(subject);
  const std::string kinds = areaFix_ ? "EchoMail Areas" : "Tick Areas";
  std::string title = "List of " + suite::RTrim(rt_.Network(network_).NetName) + " " + kinds;
  if (!options.all && !options.query) title += " to which you subscribe";
  Report(std::string(kRuleWidth, '='));
  Report(title);
  Report(std::string(title.size(), '='));
  Report("");
  for (const fido::EchoAreaEntry& e : t_.fido.tables.EchoAreaTable) {
    if (e.AreaNetwork != network_) continue;
    const std::optional<AreaFacts> facts = FactsOf(e.AreaName);
    if (!facts || facts->echo != areaFix_) continue;
    const std::string line = suite::PadRight(std::string_view(e.AreaTag).substr(0, kListTagWidth),
                                             static_cast<int>(kListTagWidth)) +
                             " " + facts->description;
    const bool allowed = (flags_ & facts->required) == facts->required;
    // The full list depends on the flags alone, so no subscriber file is read for it.
    if (options.all) {
      if (allowed) Report(line);
      continue;
    }
    // An unreadable subscriber file counts as not subscribed. A subscribed area is listed whatever
    // its flags; the flags decide only whether " -Q" shows an area that is not subscribed.
    const suite::Result<std::string> links = suite::ReadWholeText(rt_, fido::SubscriberFileName(rt_, e.AreaName));
    if (links && Subscribed(*links, address_))
      Report(options.query ? "*" + line : line);
    else if (options.query && allowed)
      Report(" " + line);
  }
  Report("");
  if (options.query && !options.all) {
    Report("*Indicates " + kinds + " to which you subscribe");
    Report("");
  }
  Report(std::string(kRuleWidth, '='));
}

// The answer reuses the request's record: dates, ids and the rest stay.
void AreaRequest::Reply() {
  suite::MessageHeader h = request_;
  h.toName = suite::ReplaceAll(suite::RTrim(request_.fromName), " +c", "");
  h.fromName = rt_.ProgramWord + " " + rt_.ProgramVersion;
  h.toAddress = address_;
  // The reply carries the address of network 1, whichever network the request came from; only the
  // queue file follows the requester's network.
  h.fromAddress = rt_.Network(1).SystemId;
  h.toNetwork = request_.fromNetwork;
  h.fromNetwork = 1;
  h.subject = robot_ + " Request Report";
  h.area = "EMAIL";
  // A file the request brought is not sent back.
  h.attachedSize = 0;
  h.attachedName.clear();
  h.attachedPath.clear();
  // The report is copied into the entry here, so nothing reported after this call would reach the
  // requester.
  batch_.Add(suite::DataFile(rt_, "Pending." + suite::IntStr(h.toNetwork)),
             suite::ToText(suite::QueueEntryBytes(h, report_)));
}

}  // namespace

void ProcessAreaRequest(Tosser& tosser, const suite::MessageHeader& request, std::string_view text,
                        QueueBatch& batch) {
  // A fresh object for each request keeps access, flags and report lines from carrying over to the
  // next one.
  AreaRequest(tosser, request, batch).Run(text);
}

}  // namespace tosser
