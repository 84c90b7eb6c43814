// The session's record and wrap-up on a scratch board: what the transfer
// log confirms as sent whole leaves the outbound, attachment lists keep what
// is still to go, and the logs say what went and came.
#include "mailer/wrap_up.h"

#include <gtest/gtest.h>

#include <string>

#include "mailer/emsi_packet.h"
#include "mailer/transfer_log.h"
#include "suite/config.h"
#include "suite/scratch_board.h"

namespace mailer {
namespace {

namespace fs = std::filesystem;

// The mailer works on the runtime of the scratch board. That board is a base class, so it exists
// before the member m is built from it.
class WrapUpTest : public ::testing::Test, public suite_test::ScratchBoard {
 protected:
  // Networks are addressed by their number, so three slots are needed for network 2 and slot 0
  // stays unused. Channel 3 is the 3 in the names batch3.lst and FAKEPKT3.PKT that the tests use;
  // the path of the transfer log is set to match. The zone table's one entry makes zone 2 known.
  WrapUpTest() {
    rt.ChannelNumber = 3;
    rt.networks.resize(3);
    rt.networkCount = 2;
    rt.networks[2] = {"2:250/1", suite::kFidoNetwork, "FidoNet"};
    rt.NetworkNumber = 2;
    m.fido.config.OutboundDir = "C:\\ORIN\\NETMAIL";
    m.fido.tables.ZoneTable = {{2, 2}};
    m.DszLogPath = "C:\\ORIN\\TEMP\\DSZ3.LOG";
  }
  // The content is filler: the wrap-up tests turn on a file's name and size.
  void Put(std::string_view name, std::size_t size) { Write(main / "NETMAIL" / std::string(name), std::string(size, 'x')); }
  bool Has(std::string_view name) { return fs::exists(main / "NETMAIL" / std::string(name)); }
  // Each call adds a line to dsz and writes the whole log again, so the file holds all transfers
  // logged so far in the test, in order.
  void Log(char code, std::int64_t bytes, std::string_view name) {
    TransferLogLine l;
    l.code = code;
    l.bytes = bytes;
    l.speed = 33600;
    l.cps = 3300;
    // A bare name is taken as a file of the outbound directory; a name with a backslash is used as
    // it is. "REPORT.DOC" becomes C:\ORIN\NETMAIL\REPORT.DOC.
    l.path = name.find('\\') == std::string_view::npos ? "C:\\ORIN\\NETMAIL\\" + std::string(name) : std::string(name);
    dsz += TransferLogLineText(l) + "\r\n";
    Write(main / "TEMP" / "DSZ3.LOG", dsz);
  }
  std::string NetworkLogText() { return Read(main / "DATA" / "network.log"); }

  Mailer m{rt, {}, {}, {}};
  std::string dsz;
};

// Parsing, formatting and parsing again must keep path and size, the two values the wrap-up needs
// to match a log line with a file.
TEST(TransferLog, LinesReadBackAsWritten) {
  const std::string line = "z  46532 33600 bps 3300 cps   0 errors    78 1024 C:\\ORIN\\NETMAIL\\0000FFFF.PKT";
  const auto l = ParseTransferLogLine(line);
  ASSERT_TRUE(l);
  EXPECT_EQ(l->code, 'z');
  EXPECT_EQ(l->bytes, 46532);
  EXPECT_EQ(l->speed, 33600);
  EXPECT_EQ(l->cps, 3300);
  EXPECT_EQ(l->errors, 0);
  EXPECT_EQ(l->path, "C:\\ORIN\\NETMAIL\\0000FFFF.PKT");
  const auto again = ParseTransferLogLine(TransferLogLineText(*l));
  ASSERT_TRUE(again);
  EXPECT_EQ(again->path, l->path);
  EXPECT_EQ(again->bytes, l->bytes);
  // An empty line gives no result, while a line that breaks off gives one with the fields it has:
  // "S 12" yields 12 bytes and an empty path.
  EXPECT_FALSE(ParseTransferLogLine(""));
  const auto cut = ParseTransferLogLine("S 12");
  ASSERT_TRUE(cut);
  EXPECT_EQ(cut->bytes, 12);
  EXPECT_EQ(cut->path, "");
}

// A file counts as sent when the log has its path with its full size, and what happens then
// depends on its kind: packets, bundles and requests are deleted, an attached file just leaves the
// list. The log uses both z and S for sent files, and Z for a received one.
TEST_F(WrapUpTest, DeletesWhatWentWholeAndKeepsTheRest) {
  Put("FAKEPKT3.PKT", 60);
  Put("0000ABCD.PKT", 500);
  // Neither the batch list nor the log names this file; it has to go because the packet of the
  // same base name went.
  Put("0000ABCD.IMM", 9);
  Put("0000FFFF.MO1", 2000);   // a bundle
  Put("REPORT.DOC", 100);      // an attached file
  Put("00FA0007.REQ", 20);     // a request
  Put("NEWS.ZIP", 300);        // attached, not sent
  Put("0000BEEF.PKT", 800);    // sent only in part
  // Of these four entries three are logged as sent whole, so one line must remain. The rewritten
  // list is compared in full further down, which also checks its line end.
  Write(main / "NETMAIL" / "0000ABCD.LST",
        "C:\\ORIN\\NETMAIL\\0000FFFF.MO1\r\nC:\\ORIN\\NETMAIL\\REPORT.DOC\r\nC:\\ORIN\\NETMAIL\\NEWS.ZIP\r\n"
        "C:\\ORIN\\NETMAIL\\00FA0007.REQ\r\n");
  Write(main / "NETMAIL" / "batch3.lst",
        "C:\\ORIN\\NETMAIL\\FAKEPKT3.PKT\r\nC:\\ORIN\\NETMAIL\\0000FFFF.MO1\r\nC:\\ORIN\\NETMAIL\\REPORT.DOC\r\n"
        "C:\\ORIN\\NETMAIL\\NEWS.ZIP\r\nC:\\ORIN\\NETMAIL\\0000ABCD.PKT\r\nC:\\ORIN\\NETMAIL\\00FA0007.REQ\r\n"
        "C:\\ORIN\\NETMAIL\\0000BEEF.PKT\r\n");
  Log('z', 60, "FAKEPKT3.PKT");
  Log('z', 2000, "0000ffff.mo1");  // case does not matter
  Log('z', 100, "REPORT.DOC");
  Log('z', 500, "0000ABCD.PKT");
  Log('S', 20, "00FA0007.REQ");
  // 799 of 800 bytes: one byte short is enough to keep the packet and to leave it out of the
  // network log.
  Log('S', 799, "0000BEEF.PKT");  // fewer bytes than the file has
  Log('Z', 4096, "C:\\ORIN\\NETMAIL\\0000CAFE.SU1");

  WrapUp(m);

  EXPECT_FALSE(Has("FAKEPKT3.PKT"));
  EXPECT_FALSE(Has("0000ABCD.PKT"));
  EXPECT_FALSE(Has("0000ABCD.IMM"));
  EXPECT_FALSE(Has("0000FFFF.MO1"));
  EXPECT_FALSE(Has("00FA0007.REQ"));
  EXPECT_TRUE(Has("REPORT.DOC"));  // a sent attachment stays on disk
  EXPECT_TRUE(Has("NEWS.ZIP"));
  EXPECT_TRUE(Has("0000BEEF.PKT"));
  // REPORT.DOC is off the list though still on disk, so it will not be offered again from here.
  EXPECT_EQ(Read(main / "NETMAIL" / "0000ABCD.LST"), "C:\\ORIN\\NETMAIL\\NEWS.ZIP\r\n");
  EXPECT_FALSE(Has("batch3.lst"));
  const std::string log = NetworkLogText();
  EXPECT_NE(log.find("Sent       500 bytes  3300 cps C:\\ORIN\\NETMAIL\\0000ABCD.PKT"), std::string::npos) << log;
  EXPECT_NE(log.find("Recv      4096 bytes  3300 cps"), std::string::npos) << log;
  EXPECT_EQ(log.find("0000BEEF"), std::string::npos) << log;
}

// Two runs over the same files: the first has no transfer log and so no proof that anything went,
// the second has one and clears everything.
TEST_F(WrapUpTest, AListWhoseFilesAllWentIsDeletedAndWithoutATransferLogNothingIs) {
  Put("0000ABCD.PKT", 500);
  Put("0000FFFF.TU0", 2000);
  Write(main / "NETMAIL" / "0000ABCD.LST", "C:\\ORIN\\NETMAIL\\0000FFFF.TU0\r\n");
  Write(main / "NETMAIL" / "batch3.lst", "C:\\ORIN\\NETMAIL\\0000FFFF.TU0\r\nC:\\ORIN\\NETMAIL\\0000ABCD.PKT\r\n");
  WrapUp(m);  // no transfer log
  EXPECT_TRUE(Has("0000ABCD.PKT"));
  EXPECT_TRUE(Has("0000FFFF.TU0"));
  EXPECT_TRUE(Has("0000ABCD.LST"));
  EXPECT_EQ(NetworkLogText().find("Sent "), std::string::npos);

  // Written again so that the second run has its batch list whatever the first one did with it.
  Write(main / "NETMAIL" / "batch3.lst", "C:\\ORIN\\NETMAIL\\0000FFFF.TU0\r\nC:\\ORIN\\NETMAIL\\0000ABCD.PKT\r\n");
  Log('z', 2000, "0000FFFF.TU0");
  Log('z', 500, "0000ABCD.PKT");
  WrapUp(m);
  EXPECT_FALSE(Has("0000ABCD.PKT"));
  EXPECT_FALSE(Has("0000FFFF.TU0"));
  // Its one entry went, so the list is removed and not left behind empty.
  EXPECT_FALSE(Has("0000ABCD.LST"));
}

// One remote with two addresses, passed through the same packing and extraction as real EMSI data.
// The identification goes to the network log, and each address whose zone is known goes to the
// callers list.
TEST_F(WrapUpTest, TheRemoteIsCountedAndItsIdentificationLogged) {
  const std::string data =
      *KeptEmsiData(EmsiDataPacket("{EMSI}{2:250/7@fidonet 2:250/8@fidonet}{pw}{8N1,PUA}{ZMO,HYD}{}{FarMail}{2.1}"
                                   "{X1}{IDENT}{[Far System][Far City][Far Op]}"));
  ShowRemoteAndCount(m, "2:250/7 fidonet 2:250/8 fidonet", data, "Answering ");
  // The statistics are closed again at once; the counters are then read from the returned object.
  const suite::BoardStatistics stats = suite::OpenBoardStatistics(rt);
  suite::CloseBoardStatistics(rt, stats);
  EXPECT_EQ(stats.Counter(0), 1);
  EXPECT_EQ(stats.Counter(2), 2);
  const std::string callers = Read(main / "DATA" / "CALLERS.LST");
  EXPECT_NE(callers.find("FidoNet @2:250/7"), std::string::npos) << callers;
  EXPECT_NE(callers.find("FidoNet @2:250/8"), std::string::npos) << callers;
  const std::string log = NetworkLogText();
  // A trailing carriage return in an expected line proves the value empty: nothing stands between
  // the label and the line end. The Mailer line joins three fields, here FarMail, 2.1 and X1.
  for (const char* line :
       {"Answering Fido FidoNet Network Transfer EMSI", "  Addresses:     2:250/7 fidonet 2:250/8 fidonet",
        "  Name:          Far System", "  Mailer:        FarMail 2.1 X1", "  Password:      ********",
        "  Link:          8N1,PUA", "  Compatibility: ZMO,HYD", "  SysOp:         Far Op",
        "  Location:      Far City", "  Phone:         \r", "  Flags:         \r"})
    EXPECT_NE(log.find(line), std::string::npos) << line << "\n" << log;
  // The stars alone would not prove that the password is kept out, so its text is searched for in
  // the whole log.
  EXPECT_EQ(log.find("pw"), std::string::npos);

  // An unknown zone enters no caller; a TSYNCH session logs no identification.
  m.fido.tables.ZoneTable.clear();
  // Empty identification data is what marks the session as TSYNCH.
  ShowRemoteAndCount(m, "2:250/9", "", "");
  EXPECT_EQ(Read(main / "DATA" / "CALLERS.LST").find("2:250/9"), std::string::npos);
  EXPECT_NE(NetworkLogText().find("Fido FidoNet Network Transfer TSYNCH"), std::string::npos);
}

}  // namespace
}  // namespace mailer
