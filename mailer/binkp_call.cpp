/*
 * Runs a binkp mail session over TCP, as caller or as answerer, and logs its course. CallBinkp
 * parses the host text, connects, wraps the socket in a SocketLink and hands that to
 * BinkpMailSession. Answering takes two steps: TakeBinkpConnection stores the descriptors in two
 * static variables, and AnsweringBinkpSession later gives them to a link of its own. In both paths
 * the link owns the descriptors, and its scope ends before the connect time is logged.
 */
#include "mailer/binkp_call.h"

#include "mailer/binkp_link.h"
#include "mailer/binkp_mail.h"
#include "mailer/calls.h"
#include "suite/console.h"
#include "suite/files.h"
#include "suite/logs.h"
#include "suite/program.h"
#include "suite/serial.h"
#include "suite/standard_connection.h"
#include "suite/text.h"

namespace mailer {
namespace {

constexpr int kConnectSeconds = 60;

// The connection handed over on standard input and output.
int connectionIn = -1;
// Either one at -1 means that there is no connection to answer on.
int connectionOut = -1;

void Line(suite::Runtime& rt, const std::string& text) {
  suite::ShowAndLog(rt, suite::TimeOfDayText(rt) + " " + text, suite::kSessionLogFile);
}

}  // namespace

void CallBinkp(Mailer& m, const CallPartner& partner, const std::string& number) {
  suite::Runtime& rt = m.rt;
  suite::NetworkLog2(rt, "Dialing Fido " + partner.address + " " + number);
  const std::string label = suite::RTrim(partner.address + " in " + NetNameFor(m, partner.address));
  Line(rt, "  Connecting " + label + " [" + number + "] (Attempt 1/1)");
  // A port that cannot be read comes back from ParseHostPort as 0; ConnectTcp refuses it with an
  // error text, which the result line then shows.
  const binkp::Connection c = binkp::ConnectTcp(binkp::ParseHostPort(number), kConnectSeconds);
  if (c.fd < 0) {
    Line(rt, "  Connect Result: No Connection (" + c.error + ")");
    return;
  }
  Line(rt, "  Connect Result: Success");
  const std::int32_t start = suite::TimeOfDay(rt);
  {
    binkp::SocketLink link(c.fd, c.fd, true);
    (void)BinkpMailSession(m, link, binkp::Role::kCaller, &partner);
  }
  suite::NetworkLog(rt, "Connect Time " + std::to_string(suite::Elapsed(suite::TimeOfDay(rt), start)) + " seconds");
}

void TakeBinkpConnection() {
  const suite::StandardConnection c = suite::TakeStandardConnection();
  connectionIn = c.in;
  connectionOut = c.out;
}

void AnsweringBinkpSession(Mailer& m) {
  suite::Runtime& rt = m.rt;
  suite::OpenFile(rt, SessionLogName(rt), "OUTPUT", "WRITE", suite::kSessionLogFile, 0);
  suite::SectionTitle(rt, "binkp session in progress");
  if (connectionIn < 0 || connectionOut < 0) {
    Line(rt, "*** No connection on standard input and output ***");
  } else {
    const std::int32_t start = suite::TimeOfDay(rt);
    {
      binkp::SocketLink link(connectionIn, connectionOut, true);
      // The link closes the descriptors when it goes, so the numbers are forgotten here and a
      // later call cannot use them again.
      connectionIn = connectionOut = -1;
      (void)BinkpMailSession(m, link, binkp::Role::kAnswerer, nullptr);
    }
    suite::NetworkLog(rt, "Connect Time " + std::to_string(suite::Elapsed(suite::TimeOfDay(rt), start)) + " seconds");
  }
  suite::CloseFile(rt, suite::kSessionLogFile);
}

}  // namespace mailer
