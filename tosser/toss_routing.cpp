/*
 * Picks the queue for a tossed message and, for gateway mail, rewrites its header to match.
 * RouteMessage splits NetMail from EchoMail: NetMail goes by address, names and attached file,
 * EchoMail by its area's name and flags, tested in a fixed order where the first hit wins. Gateway
 * mail is handed to RouteGatewayMail, which rewrites the header and sets the queue, or declines.
 * QueueFileName turns the choice into a path.
 */
#include "tosser/toss_routing.h"

#include "suite/runtime.h"
#include "suite/text.h"
#include "tosser/tosser.h"

namespace tosser {

namespace {

bool AllDigits(std::string_view text) {
  // Empty text is no number, so a user part that ends in a blank is kept whole as a name.
  if (text.empty()) return false;
  for (const char c : text)
    if (c < '0' || c > '9') return false;
  return true;
}

bool IsFileCarrierName(std::string_view name) {
  const std::string n = suite::Trim(name);
  return suite::EqualNoCase(n, "TICK") || suite::EqualNoCase(n, "ARCMAIL");
}

// The first board network whose name is the text (case ignored); 0 when none.
std::int16_t NetworkNamed(suite::Runtime& rt, std::string_view name) {
  const std::string wanted = suite::Upper(suite::Trim(name));
  for (std::int16_t n = 1; n <= rt.networkCount; ++n)
    if (suite::Upper(suite::Trim(rt.Network(n).NetName)) == wanted) return n;
  return 0;
}

}  // namespace

std::string QueueFileName(Tosser& tosser, Queue queue, std::int16_t validateNetwork) {
  const std::string dir = tosser.rt.paths.Data() + "\\";
  switch (queue) {
    case Queue::Local: return dir + "LOCAL.NET";
    case Queue::Spool: return dir + "SPOOL.NET";
    case Queue::Distrib: return dir + "DISTRIB.NET";
    case Queue::Validate: break;
  }
  return dir + "validate." + suite::IntStr(validateNetwork);
}

bool RouteGatewayMail(Tosser& tosser, suite::MessageHeader& header, std::string_view firstPiece, Queue& queue) {
  suite::Runtime& rt = tosser.rt;
  const std::int16_t target = NetworkNamed(rt, suite::TextBefore(suite::RTrim(header.toName), " Gateway"));
  const std::string subject = suite::RTrim(header.subject);
  // The first "@" splits the subject; a later one stays in the address.
  const std::size_t at = subject.find('@');
  // Both checks come before the first write to the header, so a false return leaves the message as
  // it came.
  if (target == 0 || at == std::string::npos) return false;

  const std::string user = subject.substr(0, at);
  const std::int16_t type = rt.Network(target).NetType;
  // Only these types take a user number: "John Doe 12@addr" gives user 12 and "John Doe", while
  // "John Doe@addr" gives user 0 and the whole name.
  if (type == 1 || type == 2) {
    const std::size_t blank = user.rfind(' ');
    if (blank == std::string::npos) {
      if (AllDigits(user)) {
        header.toUser = suite::Int32Value(user);
        header.toName.clear();
      } else {
        header.toUser = 0;
        header.toName = user;
      }
    } else if (const std::string word = user.substr(blank + 1); AllDigits(word)) {
      header.toUser = suite::Int32Value(word);
      header.toName = suite::RTrim(user.substr(0, blank));
    } else {
      header.toUser = 0;
      header.toName = user;
    }
  } else {
    header.toUser = 0;
    header.toName = user;
  }
  header.toAddress = subject.substr(at + 1);

  // The fallback subject names the network the message was addressed to, so it must be built
  // before toNetwork becomes the target.
  if (suite::InStrNoCase(firstPiece, "Subject: ") != 0)
    header.subject = suite::TextBefore(suite::TextAfter(firstPiece, "Subject: "), "\r");
  else
    header.subject = "Private Mail via " + suite::RTrim(rt.Network(header.toNetwork).NetName) + " Gateway";
  header.toNetwork = target;

  if (suite::RTrim(rt.Network(target).SystemId) == suite::RTrim(header.toAddress)) {
    queue = Queue::Local;
    header.toUser = suite::UserNumberOfName(rt, suite::RTrim(header.toName));
    header.toAddress = rt.Network(1).SystemId;
    header.toNetwork = 1;
  } else {
    queue = Queue::Distrib;
  }
  return true;
}

Queue RouteMessage(Tosser& tosser, suite::MessageHeader& header, const RoutingFacts& facts) {
  if (!facts.echoMail) {
    // Foreign mail leaves here, so gateway and carrier names count only on mail to our own
    // addresses.
    if (!fido::IsOwnAddress(tosser.fido.tables, suite::RTrim(header.toAddress))) return Queue::Spool;
    if (suite::InStrNoCase(header.toName, " Gateway") != 0) {
      Queue queue = Queue::Local;
      if (RouteGatewayMail(tosser, header, facts.firstPiece, queue)) return queue;
      return Queue::Local;
    }
    if (facts.fileAttached && (IsFileCarrierName(header.fromName) || IsFileCarrierName(header.toName)))
      return Queue::Distrib;
    return Queue::Local;
  }
  const fido::AreaFlags& f = facts.flags;
  if (suite::RTrim(header.area) == "DEADMAIL") return Queue::Local;
  using fido::AreaFlag;
  // Must precede the two tests below, which would otherwise send the message on without
  // validation.
  if (f.ModeFlag == AreaFlag::Yes && f.GatewayFlag == AreaFlag::Yes) return Queue::Validate;
  if (f.ForwardFlag == AreaFlag::Yes) return Queue::Spool;
  if (f.GatewayFlag == AreaFlag::Yes) return Queue::Distrib;
  if (f.PassThroughFlag == AreaFlag::No) return Queue::Local;
  return Queue::Distrib;
}

}  // namespace tosser
