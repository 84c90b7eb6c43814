// The EMSI handshake byte by byte against a scripted remote on a clock the
// test moves: what we send and when, what we accept, and the result words.
#include "mailer/emsi_handshake.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <string>

#include "mailer/emsi_data.h"
#include "suite/files.h"
#include "suite/runtime.h"
#include "suite/serial.h"
#include "support/files.h"
#include "support/scripted_line.h"

namespace fs = std::filesystem;

namespace mailer {
namespace {

// The remote's EMSI_DAT for an address list and a password.
std::string RemoteDat(std::string_view addresses, std::string_view password) {
  // Built with the mailer's own packet function, so length and CRC are right unless a test spoils
  // them. The second group holds the addresses and the third the password.
  return EmsiDataPacket("{EMSI}{" + std::string(addresses) + "}{" + std::string(password) +
                        "}{8N1}{ZMO}{}{remote}{1.0}{}{IDENT}{[Far][City][Op][-Unpublished-][9600][CM]}") +
         "\r";
}

class EmsiHandshake : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/orin-emsi-XXXXXX";
    dir_ = ::mkdtemp(pattern);
    rt_.clock = &clock_;
    // Networks are numbered from 1 and slot 0 is unused, so four slots hold three networks. The
    // tests use numbers 2 and 3.
    rt_.networks.resize(4);
    rt_.networkCount = 3;
    rt_.networks[2] = {"2:250/1", suite::kFidoNetwork, "FidoNet"};
    rt_.networks[3] = {"9:10/2", suite::kFidoNetwork, "AnyNet"};
    rt_.NetworkNumber = 2;
    rt_.paths.dirs[suite::SystemPaths::kData] = dir_.string();
    fido::Tables& t = m_.fido.tables;
    // Maps a zone to a network number: zone 2 to network 2, zone 9 to network 3.
    t.ZoneTable = {{2, 2}, {9, 3}};
    // Listed in the opposite order to the networks, so an address list that starts with 2:250/1
    // can't just be a copy of this table.
    t.AliasTable = {fido::FidoAddress::Parse("9:10/2"), fido::FidoAddress::Parse("2:250/1")};
    fido::DialEntry listed;
    listed.address = fido::FidoAddress::Parse("2:250/7");
    // Only 2:250/7 has a password. Its mixed case lets the tests check that case is ignored.
    listed.SessionPassword = "Secret";
    t.DialTable.push_back(listed);
    suite::AttachSerialPort(rt_, line_.Port(), 1);
    suite::OpenFile(rt_, (dir_ / "kelsi1.log").string(), "OUTPUT", "WRITE", suite::kSessionLogFile, 0);
  }
  void TearDown() override {
    rt_.files.CloseAll();
    fs::remove_all(dir_);
  }
  std::string SessionLog() {
    // Closes the log to get at its text, so call this after the last step whose log lines matter.
    rt_.files.Close(suite::kSessionLogFile);
    return orintest::ReadFile(dir_ / "kelsi1.log");
  }
  // What we sent, each write on its own line.
  std::string Sent() const {
    // The writes are joined with nothing between them, so an expected string is the exact run of
    // bytes sent.
    std::string all;
    for (const auto& s : line_.sent) all += s.bytes;
    return all;
  }

  // The clock is set in seconds but read in milliseconds; this is the same start time in the
  // latter unit, for turning clock readings into elapsed time.
  static constexpr std::int64_t kStart = 10 * 3600 * 1000;
  fs::path dir_;
  orintest::FakeClock clock_{10 * 3600};
  suite::Runtime rt_;
  Mailer m_{rt_, {}, {}, {}};
  orintest::ScriptedChannel line_{clock_};
};

TEST_F(EmsiHandshake, OurAddressListPutsTheSelectedNetworkFirst) {
  EXPECT_EQ(OwnEmsiAddressList(rt_, m_.fido.tables), "2:250/1@FidoNet 9:10/2@AnyNet");
  rt_.NetworkNumber = 3;
  EXPECT_EQ(OwnEmsiAddressList(rt_, m_.fido.tables), "9:10/2@AnyNet 2:250/1@FidoNet");
}

TEST_F(EmsiHandshake, ReceiveAcceptsTheListedPasswordInAnyCaseAndAcknowledgesTwice) {
  line_.onWrite = [](orintest::ScriptedChannel& c, const std::string& w) {
    // Compares the whole write, carriage return included, so a request sent in any other form gets
    // no answer and the test fails.
    if (w == "**EMSI_REQA77E\r") c.ArriveIn(1500, RemoteDat("2:250/7.0@fidonet 2:250/8@fidonet", "SECRET"));
  };
  std::string data;
  EXPECT_EQ(ReceiveEmsiData(m_, data), "Success");
  // The point .0 is dropped and the @ before the domain becomes a blank.
  EXPECT_EQ(RemoteAddressList(data), "2:250/7 fidonet 2:250/8 fidonet");
  // The answer comes after 1.5 s, soon enough that no NAK may go out between the request and the
  // two acknowledgements.
  EXPECT_EQ(Sent(), "**EMSI_REQA77E\r**EMSI_ACKA490\r**EMSI_ACKA490\r");
  EXPECT_EQ(rt_.ProgramTitle, "ORIN / FidoNet Gateway");
  const std::string log = SessionLog();
  EXPECT_NE(log.find("EMSI handshake received"), std::string::npos) << log;
  EXPECT_EQ(log.find("SECRET"), std::string::npos) << log;  // masked in the log
}

TEST_F(EmsiHandshake, LengthAndCrcOfTheRemotesPacketAreNotHeldAgainstIt) {
  // Partners get both wrong; what counts is the data and the password.
  std::string dat = RemoteDat("2:250/7", "Secret");
  // "**EMSI_DAT" takes up the first ten characters, so the four digits of the length start at
  // index 10.
  dat.replace(10, 4, "FFFF");                  // a wrong length
  // The packet ends in four CRC digits and a carriage return, which puts the CRC five characters
  // from the end.
  dat.replace(dat.size() - 5, 4, "0000");      // a wrong CRC
  line_.onWrite = [&](orintest::ScriptedChannel& c, const std::string& w) {
    if (w.starts_with("**EMSI_REQ")) c.ArriveIn(100, dat);
  };
  std::string data;
  EXPECT_EQ(ReceiveEmsiData(m_, data), "Success");
  EXPECT_EQ(RemoteAddressList(data), "2:250/7");
}

TEST_F(EmsiHandshake, PasswordsThatDoNotMatchEndTheHandshakeWithoutAnAcknowledgement) {
  struct Case {
    const char* addresses;
    const char* password;
  };
  const Case cases[] = {
      {"2:250/7", "wrong"},  // listed, wrong password
      {"2:250/7", ""},       // listed, none given
      {"2:250/99", "guess"},  // not listed: must present none
  };
  for (const Case& c : cases) {
    line_.sent.clear();
    // Set anew in each round because it refers to the loop's current case.
    line_.onWrite = [&](orintest::ScriptedChannel& ch, const std::string& w) {
      if (w.starts_with("**EMSI_REQ")) ch.ArriveIn(100, RemoteDat(c.addresses, c.password));
    };
    std::string data;
    EXPECT_EQ(ReceiveEmsiData(m_, data), "Invalid Password") << c.addresses << " " << c.password;
    EXPECT_EQ(Sent().find("EMSI_ACK"), std::string::npos) << c.addresses;
  }
  // Read after the loop, as reading closes the log.
  EXPECT_NE(SessionLog().find("EMSI handshake failed due to Invalid Password"), std::string::npos);
}

TEST_F(EmsiHandshake, AnUnlistedSystemWithoutPasswordInZoneNineSelectsTheSecondNetwork) {
  line_.onWrite = [](orintest::ScriptedChannel& c, const std::string& w) {
    if (w.starts_with("**EMSI_REQ")) c.ArriveIn(100, RemoteDat("9:10/5@anynet", ""));
  };
  std::string data;
  EXPECT_EQ(ReceiveEmsiData(m_, data), "Success");
  // SetUp selected network 2. The caller's zone 9 leads to network 3 through the zone table, so
  // the answer will carry our address in the caller's network.
  EXPECT_EQ(rt_.NetworkNumber, 3);
  // The first 13 characters are exactly "9:10/2@AnyNet".
  EXPECT_EQ(OwnEmsiAddressList(rt_, m_.fido.tables).substr(0, 13), "9:10/2@AnyNet");
}

TEST_F(EmsiHandshake, ReceiveAsksAgainWithNakUnlessTheRemoteAnsweredBlankOrAck) {
  // REQ → a blank line: no NAK in the next pass; silence for 5 s: NAK; a
  // packet whose data does not start with "{" after its length: NAK; an
  // ACK: no NAK; then the packet.
  int naks = 0;
  line_.onWrite = [&](orintest::ScriptedChannel& c, const std::string& w) {
    if (w.starts_with("**EMSI_REQ")) c.ArriveIn(1200, "\r");
    if (!w.starts_with("**EMSI_NAK")) return;
    // The first NAK gets a packet with "xx" between the length 0010 and the data, which must bring
    // a second NAK. That one gets an ACK after 1.5 s and the proper packet after 3 s.
    if (++naks == 1) {
      c.ArriveIn(1500, "**EMSI_DAT0010xx{EMSI}{2:250/7}{Secret}\r");
    } else {
      c.ArriveIn(1500, "**EMSI_ACKA490\r");
      c.ArriveIn(3000, RemoteDat("2:250/7", "Secret"));
    }
  };
  std::string data;
  EXPECT_EQ(ReceiveEmsiData(m_, data), "Success");
  // Exactly two NAKs: a third would mean that the blank line or the ACK had also been answered
  // with one.
  EXPECT_EQ(Sent(), "**EMSI_REQA77E\r**EMSI_NAKEEC3\r**EMSI_NAKEEC3\r**EMSI_ACKA490\r**EMSI_ACKA490\r");
}

TEST_F(EmsiHandshake, ReceiveGivesUpAfterSixtySecondsOrWhenCarrierIsLost) {
  std::string data;
  EXPECT_EQ(ReceiveEmsiData(m_, data), "Time Out");
  EXPECT_GT(clock_.now() - kStart, 60 * 1000);
  // The upper bound leaves room for a wait that is still running when the sixty seconds are over.
  EXPECT_LT(clock_.now() - kStart, 70 * 1000);

  line_.sent.clear();
  // Takes a time since the start and not a clock reading, so this is three seconds from now, well
  // before the time-out.
  line_.HangUpAt(clock_.now() - kStart + 3000);
  EXPECT_EQ(ReceiveEmsiData(m_, data), "Carrier Lost");
}

TEST_F(EmsiHandshake, SendResendsOnNakAndTakesTheRemotesDataInPlaceOfAnAck) {
  int dats = 0;
  line_.onWrite = [&](orintest::ScriptedChannel& c, const std::string& w) {
    if (!w.starts_with("**EMSI_DAT")) return;
    // The first packet gets a NAK, which forces the resend. The second gets the remote's own
    // packet, which counts as an acknowledgement.
    if (++dats == 1) {
      c.ArriveIn(2000, "**EMSI_NAKEEC3\r");
    } else {
      c.ArriveIn(2000, RemoteDat("2:250/7", "Secret"));
    }
  };
  std::string data = "ignored";
  EXPECT_EQ(SendEmsiData(m_, data, "Secret", EmsiRole::kCaller), "Success");
  EXPECT_EQ(dats, 2);
  // The data is handed over from its first brace on, without the packet's header and length.
  EXPECT_EQ(data.front(), '{');
  EXPECT_EQ(RemotePassword(data), "Secret");
  const std::string sent = Sent();
  // The caller's packet carries the password it was given and "8N1,PUA"; the answerer's in the
  // next test has plain "8N1".
  EXPECT_NE(sent.find("{2:250/1@FidoNet 9:10/2@AnyNet}{Secret}{8N1,PUA}"), std::string::npos) << sent;

  // The receive step then takes that data without asking.
  line_.sent.clear();
  // Data that is already there takes the place of the request: no REQ goes out, just the two
  // acknowledgements.
  EXPECT_EQ(ReceiveEmsiData(m_, data), "Success");
  EXPECT_EQ(Sent(), "**EMSI_ACKA490\r**EMSI_ACKA490\r");
}

TEST_F(EmsiHandshake, SendWithAnAckEmptiesTheDataAndTimesOutWithoutAnswer) {
  line_.onWrite = [](orintest::ScriptedChannel& c, const std::string& w) {
    if (w.starts_with("**EMSI_DAT")) c.ArriveIn(500, "**EMSI_ACKA490\r");
  };
  std::string data = "old";
  EXPECT_EQ(SendEmsiData(m_, data, "", EmsiRole::kAnswerer), "Success");
  // Old content must not survive an ACK, or the receive step would take it for the remote's data
  // and never ask.
  EXPECT_EQ(data, "");
  // An empty password still has its pair of braces, which keeps the later groups in their places.
  EXPECT_NE(Sent().find("}{}{8N1}{ZMO,ARC,XMA,FNC}"), std::string::npos);

  line_.onWrite = nullptr;
  line_.sent.clear();
  const std::int64_t before = clock_.now();
  EXPECT_EQ(SendEmsiData(m_, data, "", EmsiRole::kAnswerer), "Time Out");
  int packets = 0;
  for (const auto& s : line_.sent) packets += s.bytes.starts_with("**EMSI_DAT") ? 1 : 0;
  // Sixty seconds with a packet about every ten gives around six; the lower bound allows for waits
  // that run somewhat longer.
  EXPECT_GE(packets, 5);  // sent again every ten seconds or so
  EXPECT_LT(clock_.now() - before, 75 * 1000);
}

TEST_F(EmsiHandshake, CallerStartAnswersSilenceWithTwoInquiries) {
  // Seven seconds is past the first silence of five, so the inquiries go out before the request
  // comes. The request follows junk and has no carriage return, and must be recognised all the
  // same.
  line_.Arrive(7000, "junk before\r**EMSI_REQA77E");
  EXPECT_EQ(CallerEmsiStart(m_), "Success");
  EXPECT_EQ(Sent(), "\r**EMSI_INQC816\r**EMSI_INQC816\r");

  line_.sent.clear();
  // Nothing further is scripted, so this second start meets silence to the end.
  EXPECT_EQ(CallerEmsiStart(m_), "Time Out");
  const std::string log = SessionLog();
  EXPECT_NE(log.find("Sending EMSI inquiry"), std::string::npos) << log;
}

}  // namespace
}  // namespace mailer
