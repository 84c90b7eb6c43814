// Magic names and file requests on a scratch board with two file areas (one
// directory, one area file list): what is found, what is not, and that a
// request never reaches outside the areas.
#include "mailer/file_requests.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "fido/gateway.h"
#include "fido/magic_names.h"
#include "suite/msgbase.h"
#include "suite/scratch_board.h"

namespace mailer {
namespace {

namespace fs = std::filesystem;

// Looks up requested files on a board laid out on disk: area records, real files, a link and one
// area's file list. The fixture writes that board anew for each test; the tests then register
// magic names, look names up, or let ProcessFileRequests turn a request file into batch-list
// lines. AreaBytes encodes one area record, its last argument deciding whether requests may search
// the area.
suite::Bytes AreaBytes(std::string_view name, std::string_view dir, std::int16_t searched) {
  fido::AreaRecord a;
  a.name = std::string(name);
  a.directory = std::string(dir);
  a.values91[4] = searched;
  return a.Encode();
}

class FileRequests : public ::testing::Test, public suite_test::ScratchBoard {
 protected:
  FileRequests() {
    rt.ChannelNumber = 2;
    // CDROM's file list is read from here, as CDROM.DAT, so no D: drive is needed.
    rt.paths.dirs[suite::SystemPaths::kMessage] = "C:\\ORIN\\MSGS";
    m.fido.config.OutboundDir = "C:\\ORIN\\NETMAIL";
    m.fido.tables.AliasTable = {fido::FidoAddress::Parse("2:250/1"), fido::FidoAddress::Parse("9:10/2")};
    suite::Bytes db;
    // HIDDEN has 0 and must stay out of reach. UPLOADS ends in a backslash, yet results show just
    // one before the file name.
    for (const auto& r : {AreaBytes("HIDDEN", "C:\\ORIN\\SECRET", 0), AreaBytes("UPLOADS", "C:\\FILES\\UP\\", 1),
                          AreaBytes("CDROM", "D:", 1)})
      db.insert(db.end(), r.begin(), r.end());
    Write(main / "DATABASE.CFG", std::string(reinterpret_cast<const char*>(db.data()), db.size()));
    Write(root / "FILES" / "UP" / "NEWS.ZIP", "news");
    Write(root / "FILES" / "UP" / "OLD.ZIP", "old");
    Write(root / "FILES" / "UP" / "EMPTY.TXT", "");
    Write(main / "SECRET" / "KEYS.TXT", "keys");
    // The link sits in a searched area but its target lies in HIDDEN, so a matching name is not
    // enough to be found.
    fs::create_symlink(main / "SECRET" / "KEYS.TXT", root / "FILES" / "UP" / "LINK.TXT");
    suite::MessageHeader h;
    h.attachedPath = "D:\\DISC1\\Games\\Tetris.Arj";
    const suite::Bytes entry = h.Encode();
    Write(main / "MSGS" / "CDROM.DAT", std::string(reinterpret_cast<const char*>(entry.data()), entry.size()));
  }
  // FindRequestedFile rewrites its argument to the normalised name; the by-value parameter lets a
  // test pass a literal.
  std::string Find(std::string name) { return FindRequestedFile(rt, name); }

  Mailer m{rt, {}, {}, {}};
};

TEST_F(FileRequests, MagicNamesKeepOneLinePerNameTheNewestLast) {
  ASSERT_TRUE(fido::RegisterMagicName(rt, "WEEKLY", "C:\\FILES\\NEWS\\WK9445.ZIP").ok());
  EXPECT_EQ(ReadBoard("C:\\ORIN\\DATA\\NODUS.MAG"), "WEEKLY C:\\FILES\\NEWS\\WK9445.ZIP\r\n");
  ASSERT_TRUE(fido::RegisterMagicName(rt, "FILES", "C:\\FILES\\ALLFILES.ZIP").ok());
  // A line without a path still belongs to its name: the next registration removes it and the
  // older WEEKLY line, so three lines become two, the new one last.
  Write(main / "DATA" / "NODUS.MAG", ReadBoard("C:\\ORIN\\DATA\\NODUS.MAG") + "weekly\r\n");  // no path
  ASSERT_TRUE(fido::RegisterMagicName(rt, "weekly", "C:\\FILES\\NEWS\\WK9446.ZIP").ok());
  EXPECT_EQ(ReadBoard("C:\\ORIN\\DATA\\NODUS.MAG"),
            "FILES C:\\FILES\\ALLFILES.ZIP\r\nweekly C:\\FILES\\NEWS\\WK9446.ZIP\r\n");
  EXPECT_EQ(fido::MagicNamePath(rt, "WEEKLY"), "C:\\FILES\\NEWS\\WK9446.ZIP");

  Write(main / "DATA" / "NODUS.MAG", "");  // empty counts as missing
  ASSERT_TRUE(fido::RegisterMagicName(rt, "A", "B").ok());
  EXPECT_EQ(ReadBoard("C:\\ORIN\\DATA\\NODUS.MAG"), "A B\r\n");
  EXPECT_FALSE(fs::exists(main / "DATA" / "NODUS.MGN"));
}

TEST_F(FileRequests, NamesAreFoundInMagicNamesDirectoriesAndAreaLists) {
  Write(main / "DATA" / "NODUS.MAG", "LONGMAGICNAME C:\\one.zip\r\nNODELIST C:\\old\\NL.ZIP\r\nnodelist c:\\new\\nl.zip\r\n");
  struct Case {
    const char* requested;
    const char* normalised;
    const char* result;
  };
  // Normalising trims blanks, raises case and cuts through the last slash of either kind, so
  // ../../etc/passwd is looked up as PASSWD. A wildcard comes back unexpanded, though two ZIP
  // files match. Magic-name paths come back in upper case, while a path from an area's list keeps
  // its case.
  const Case cases[] = {
      {"  news.zip ", "NEWS.ZIP", "C:\\FILES\\UP\\NEWS.ZIP"},
      {"C:\\SOME\\PATH\\NEWS.ZIP", "NEWS.ZIP", "C:\\FILES\\UP\\NEWS.ZIP"},  // looked up by its name alone
      {"*.ZIP", "*.ZIP", "C:\\FILES\\UP\\*.ZIP"},
      {"nodelist", "NODELIST", "C:\\NEW\\NL.ZIP"},              // the last line of a name wins
      {"LONGMAGICNAME", "LONGMAGICNAME", "C:\\ONE.ZIP"},       // any length for a magic name
      {"LONGFILENAME.ZIP", "LONGFILENAME.ZIP", "Not Found"},   // too long for the areas
      {"tetris.arj", "TETRIS.ARJ", "D:\\DISC1\\Games\\Tetris.Arj"},  // an area's file list
      {"KEYS.TXT", "KEYS.TXT", "Not Found"},                    // an area that is not searched
      {"LINK.TXT", "LINK.TXT", "Not Found"},                    // a link out of the area
      {"..", "..", "Not Found"},
      {"..\\..\\ORIN\\SECRET\\KEYS.TXT", "KEYS.TXT", "Not Found"},
      {"../../etc/passwd", "PASSWD", "Not Found"},
      {"-RF", "-RF", "Not Found"},
  };
  for (const Case& c : cases) {
    std::string name = c.requested;
    EXPECT_EQ(FindRequestedFile(rt, name), c.result) << c.requested;
    EXPECT_EQ(name, c.normalised) << c.requested;
  }
  // A file of zero length is not offered, even from a searched area.
  EXPECT_EQ(Find("EMPTY.TXT"), "Not Found");
  EXPECT_TRUE(fs::exists(root / "FILES" / "UP" / "EMPTY.TXT"));  // looking changed nothing
}

TEST_F(FileRequests, RequestFilesAreAnsweredIntoTheBatchListAndDeleted) {
  // The name in the comment line is no request; the next line asks for two files, parted by two
  // spaces.
  Write(main / "NETMAIL" / "00FA0001.REQ", "; a comment NEWS.ZIP\r\nnews.zip  OLD.ZIP\r\nNOTHERE.ZIP\r\n");
  Write(main / "NETMAIL" / "batch2.lst", "C:\\ORIN\\NETMAIL\\FAKEPKT2.PKT\r\n");
  ProcessFileRequests(m);
  // Answers go after what already waits in the batch list, whose 2 is the channel number;
  // filereq2.txt holds the answers alone.
  EXPECT_EQ(ReadBoard("C:\\ORIN\\NETMAIL\\batch2.lst"),
            "C:\\ORIN\\NETMAIL\\FAKEPKT2.PKT\r\nC:\\FILES\\UP\\NEWS.ZIP\r\nC:\\FILES\\UP\\OLD.ZIP\r\n");
  EXPECT_EQ(ReadBoard("C:\\ORIN\\NETMAIL\\filereq2.txt"), "C:\\FILES\\UP\\NEWS.ZIP\r\nC:\\FILES\\UP\\OLD.ZIP\r\n");
  // The request file goes even though NOTHERE.ZIP was not found; the log records the miss.
  EXPECT_FALSE(fs::exists(main / "NETMAIL" / "00FA0001.REQ"));
  const std::string log = ReadBoard("C:\\ORIN\\DATA\\network.log");
  EXPECT_NE(log.find("File Request NEWS.ZIP Found"), std::string::npos) << log;
  EXPECT_NE(log.find("File Request NOTHERE.ZIP Not Found"), std::string::npos) << log;
}

}  // namespace
}  // namespace mailer
