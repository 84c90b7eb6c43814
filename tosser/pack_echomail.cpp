// Packing an EchoMail record: the area's links in this network, the systems
// it goes to, its SEEN-BY list and gateway text by where it came from, and
// one packed message for each system, each in that system's own packet.

#include <string>
#include <vector>

#include "fido/address.h"
#include "fido/message_writer.h"
#include "fido/gateway.h"
#include "fido/tables.h"
#include "suite/files.h"
#include "suite/logs.h"
#include "suite/runtime.h"
#include "suite/text.h"
#include "tosser/outbound.h"
#include "tosser/tosser.h"

namespace tosser {

namespace {

std::string NetName(const suite::Runtime& rt, int network) { return suite::RTrim(rt.Network(network).NetName); }

// The links without the one a message came from (compared as addresses, so
// that "1:105/3.0" is 1:105/3 too).
std::string LinksWithout(std::string_view links, const std::string& link) {
  const fido::FidoAddress from = fido::FidoAddress::Parse(link);
  const bool full = IsFullAddress(link);
  std::string out;
  for (const std::string& word : AddressWords(links)) {
    // Words that are no full address can only match as text. Without the IsFullAddress tests, two
    // unparsable words might compare equal as addresses.
    if (word == link || (full && IsFullAddress(word) && fido::FidoAddress::Parse(word) == from)) continue;
    if (!out.empty()) out += ' ';
    out += word;
  }
  return out;
}

}  // namespace

std::string SubscriberLinks(suite::Runtime& rt, std::string_view area, std::int16_t network) {
  const std::string name = fido::SubscriberFileName(rt, area);
  if (!suite::FileExists(rt, name)) return {};
  std::string links;
  const int number = rt.files.NextFree();
  suite::OpenedFile& in = suite::OpenFile(rt, name, "INPUT", "READ", number, 0);
  std::string line;
  while (in.ReadLine(line)) {
    line = suite::RTrim(line);
    const std::size_t eq = line.find('=');
    if (eq == std::string::npos || suite::NumericValue(line.substr(0, eq)) != network) continue;
    const std::string value = line.substr(eq + 1);
    const std::size_t blank = value.find(' ');
    // The loop does not stop at a match, so the last matching line wins, even when it has no blank
    // and empties the list. For network 2, "2=x 1:105/3 1:105/4" gives "1:105/3 1:105/4".
    links = blank == std::string::npos ? std::string() : suite::Trim(value.substr(blank + 1));
  }
  rt.files.Close(number);
  return links;
}

// Tells three origins apart: a link in this network (sent to the other links), a link in another
// network (sent to all links, with gateway text), and no link at all (sent to all links, with
// gateway text only if the from address is not this system's own in the from network).
EchoRecipients EchoMailRecipients(suite::Runtime& rt, const fido::Tables& tables,
                                  const suite::MessageHeader& header, std::string_view links, MailKind kind) {
  const bool tick = kind == MailKind::Tick;
  const auto seenByOf = [&](const std::string& list) { return tick ? list : fido::NetNodeList(list); };
  const std::string own = suite::RTrim(rt.Selected().SystemId);
  const std::string selected = NetName(rt, rt.NetworkNumber);
  const std::string all = suite::Trim(links);
  const std::string from = header.fromAddress;

  EchoRecipients out;
  if (suite::InStrNoCase(from, " via ") > 0) {
    const std::string link = suite::Trim(suite::TextAfter(from, " via "));
    const std::int16_t network = fido::NetworkForZone(rt, tables, fido::AddressPart(link, "ZONE"));
    if (network == rt.NetworkNumber) {
      // The sending link gets no copy back. With links A, B and C and mail from B, the targets and
      // the SEEN-BY list both come from "A C"; unlike in the other cases, the system's own address
      // is not put in front here.
      out.targets = LinksWithout(all, link);
      out.seenBy = seenByOf(out.targets);
      return out;
    }
    out.targets = all;
    out.seenBy = seenByOf(own + " " + all);
    if (!tick) out.gatewayText = selected + " <-> " + NetName(rt, network) + " Gateway";
    return out;
  }
  out.targets = all;
  out.seenBy = seenByOf(own + " " + all);
  if (tick) return out;
  // This test must come before the lookup in the next branch, which may only be asked for a
  // configured network.
  if (header.fromNetwork > rt.networkCount) {
    out.gatewayText = selected + " <-> Unknown Network Gateway";
  } else if (suite::RTrim(from) != suite::RTrim(rt.Network(header.fromNetwork).SystemId)) {
    out.gatewayText = selected + " <-> " + NetName(rt, header.fromNetwork) + " Gateway";
  }
  return out;
}

// Remembers one area, so a run of records from the same area reads its subscriber file once.
// linksKnown_ is needed because an empty area name would match the initial linksArea_; an empty
// link list is remembered too.
std::string PackingPass::AreaLinks(const std::string& area) {
  if (!linksKnown_ || linksArea_ != area) {
    links_ = SubscriberLinks(rt_, area, rt_.NetworkNumber);
    linksArea_ = area;
    linksKnown_ = true;
  }
  return links_;
}

void PackingPass::PackEchoMail(Record& r) {
  const std::string area = r.Area();
  const std::string tag = fido::FidoTagForArea(rt_, tosser_.fido.tables, area);
  // Worked out before the loop below, which overwrites the from and to addresses this depends on.
  // Each copy therefore carries the same SEEN-BY list and gateway text.
  const EchoRecipients to =
      EchoMailRecipients(rt_, tosser_.fido.tables, r.header, AreaLinks(area), MailKind::EchoMail);
  if (to.targets.empty()) {
    ShowProgress();
    suite::ShowAndLog(rt_, "    {" + area + "} --> No Other Subscribers", suite::kTossLogFile);
    return;
  }
  const std::string own = suite::RTrim(rt_.Selected().SystemId);
  const std::vector<std::string> targets = AddressWords(to.targets);
  // The copies for several links are one message with one MSGID: a record
  // without a message id gets its serial once, here, not once per copy.
  if (targets.size() > 1 && r.header.messageId == 0)
    r.header.messageId = static_cast<std::int32_t>(std::stoul(fido::NewMessageSerial(rt_), nullptr, 16));
  for (const std::string& target : targets) {
    // Each copy needs the record's text from its start, so the position is set back for each
    // target.
    Rewind(r);
    if (!IsFullAddress(target)) {
      ShowProgress();
      suite::ShowAndLog(rt_, "    {" + area + "} --> " + target + " *** no full address: left out ***",
                        suite::kTossLogFile);
      continue;
    }
    r.header.toAddress = target;
    r.header.fromAddress = own;
    // The route number holds only until another route is put in front of the table, so the packet
    // is chosen with it before the next target is looked at.
    const int route = DirectRoute(fido::FidoAddress::Parse(target));
    ShowProgress();
    suite::ShowAndLog(rt_, "    {" + area + "} --> " + target, suite::kTossLogFile);
    UsePacket(route);
    // Counted once per copy: a record sent to three links adds its header and text size three
    // times.
    CountBytes(r);
    fido::PackContext ctx = Context(false);
    if (suite::Status s = fido::WritePackedMessage(ctx, r.header, tag, to.seenBy, to.gatewayText); !s)
      suite::StopWorkLeft(rt_, s.message());
  }
}

}  // namespace tosser
