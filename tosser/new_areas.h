// Board areas that the gateway creates: EchoMail found in DEADMAIL (/ADD)
// and areas requested from the hub for systems linked here. Each is a
// DATABASE.CFG record of the gateway's kind (fido::AreaRecord::GatewayArea)
// named by the network's two-character code and the next six-digit number
// ("05000008" after "05000007"), in the pass-through group (the last
// DBGROUP.CFG record, marker 255, appended when the last record is another
// group), with a subscriber file of one line.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "fido/gateway.h"
#include "suite/msgbase.h"

namespace tosser {

struct Tosser;

class AreaMaker {
 public:
  // `groupType` is the kind of the group record when one is made: 'M'
  // (EchoMail) or 'F' (files).
  AreaMaker(Tosser& tosser, char groupType);

  // Appends the gateway's group to DBGROUP.CFG when its last record is not
  // the gateway's.
  void EnsureGroup();
  // Appends the record of a new area of `network` ("D/M" or "P/T" for
  // `kind`) and writes its subscriber file with the single line
  // `subscriberLine`; the new area's name.
  std::string NewArea(std::int16_t network, std::string_view tag, std::string_view kind,
                      std::string_view subscriberLine);
  // Whether the last DATABASE.CFG record is the area NewArea would have made
  // with these values, its subscriber file written (a run that broke off
  // right after making it); such an area counts as made now.
  bool LastAreaIs(std::string_view tag, std::string_view kind, std::string_view subscriberLine);
  // Sets the group's first area (the first record of the group before, else
  // the first one made now) and last area (the last one made now); left as
  // it is when no area was made.
  void FinishGroup();

 private:
  std::string DatabaseName() const;
  std::string GroupName() const;
  std::vector<fido::AreaGroupRecord> ReadGroups();

  Tosser& t_;
  char groupType_;
  std::vector<fido::AreaRecord> records_;  // DATABASE.CFG as it is now
  bool made_ = false;
};

// A message the gateway writes to the SysOp: from "SysOp" (user 1) at the
// selected network's address to "AreaFix" at the board's own address
// (network 1), dated now, a new message id, area "EMAIL", the given subject.
suite::MessageHeader GatewayMessage(Tosser& tosser, std::string_view subject);

// The "address tag" lines of a text that are such lines: a full address, one
// blank, a tag without blanks or control bytes. The others are shown and
// logged as passed over.
struct AddressAndTag {
  std::string address;
  std::string tag;
  std::string Line() const { return address + " " + tag; }
};
bool ParseAddressAndTag(std::string_view line, AddressAndTag& out);

}  // namespace tosser
