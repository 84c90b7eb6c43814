/*
 * Checks how a bundle's first bytes choose an archiver command, and how that command packs or
 * unpacks through the programs installed on the host. Small writers turn lists of members into
 * stored ZIP, ARC, LHA and ARJ archives, including ones with names that climb out of the
 * directory. A test writes such a file to a scratch board, changes the board's directory to it,
 * unpacks it and compares the resulting files. The change of directory has to come first, because
 * unpacked files land in the current one. Parts that need a program the host lacks are skipped,
 * while missing, failing and out-of-memory archivers are played by the board's archivers.cfg and a
 * shell script.
 */
#include "suite/archive.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdint>
#include <vector>

#include "suite/files.h"
#include "suite/runner.h"
#include "suite/scratch_board.h"
#include "suite/text.h"

namespace {

using suite::UnpackResult;
using suite_test::ScratchBoard;
namespace fs = std::filesystem;

// ------------------------------------------------ archives made by hand
// Small writers of stored (uncompressed) archives, so that the tests can put
// into an archive what no archiver would: climbing and absolute names, links.

struct Member {
  std::string name;
  std::string data;
  // Only ZipArchive looks at this flag; the other writers store such a member as a plain file.
  bool symlink = false;  // zip only: data is the link's target
};

// The CRC-32 of ZIP and ARJ, bit by bit: start with all ones, reflected polynomial, inverted at
// the end. Empty data gives 0 and "123456789" gives 0xCBF43926, a quick check after a change.
std::uint32_t Crc32(std::string_view data) {
  std::uint32_t crc = 0xFFFFFFFFu;
  for (const char c : data) {
    // The cast keeps a byte above 127 from being sign-extended into the upper bits of the CRC.
    crc ^= static_cast<unsigned char>(c);
    for (int k = 0; k < 8; ++k) crc = (crc & 1) ? (crc >> 1) ^ 0xEDB88320u : crc >> 1;
  }
  return ~crc;
}

// The CRC-16 of ARC and LHA (reflected polynomial 0xA001, start 0).
std::uint16_t Crc16(std::string_view data) {
  // Unlike Crc32 there is no inversion at the end, so empty data gives 0 here as well. "123456789"
  // gives 0xBB3D.
  std::uint16_t crc = 0;
  for (const char c : data) {
    crc ^= static_cast<unsigned char>(c);
    for (int k = 0; k < 8; ++k) crc = static_cast<std::uint16_t>((crc & 1) ? (crc >> 1) ^ 0xA001 : crc >> 1);
  }
  return crc;
}

// Keeps the low eight bits and drops the rest. Put16 and Put32 build on it, low byte first, the
// order all four formats use: 0x5821 is written as 21 58.
void Put8(std::string& s, unsigned v) { s += static_cast<char>(v & 0xFF); }
void Put16(std::string& s, unsigned v) {
  Put8(s, v);
  Put8(s, v >> 8);
}
void Put32(std::string& s, std::uint32_t v) {
  Put16(s, v & 0xFFFF);
  Put16(s, v >> 16);
}

// The hour is in the top five bits: 0x6000 >> 11 is 12, with minutes and seconds 0.
constexpr std::uint16_t kDosTime = 0x6000;  // 12:00:00
// Seven bits of years since 1980, four of month, five of day: 0x5821 >> 9 is 44, so 2024, and the
// rest is month 1, day 1.
constexpr std::uint16_t kDosDate = 0x5821;  // 2024-01-01

// Writes a local header and the data per member into out and collects the central directory beside
// it. The directory is then appended, followed by the end record that says where it starts.
std::string ZipArchive(const std::vector<Member>& members) {
  std::string out, central;
  for (const auto& m : members) {
    // Taken before anything is appended, so it is the position of this member's local header. The
    // central entry needs it to find the data.
    const std::uint32_t offset = static_cast<std::uint32_t>(out.size());
    const std::uint32_t crc = Crc32(m.data);
    // The fields that the local header and the central entry have in common, in the same order,
    // built once so that the two cannot disagree.
    std::string common;
    Put16(common, 10);  // version needed
    Put16(common, 0);   // flags
    Put16(common, 0);   // stored
    Put16(common, kDosTime);
    Put16(common, kDosDate);
    Put32(common, crc);
    // Compressed and uncompressed size, equal because the data is stored.
    Put32(common, static_cast<std::uint32_t>(m.data.size()));
    Put32(common, static_cast<std::uint32_t>(m.data.size()));
    Put16(common, static_cast<unsigned>(m.name.size()));
    Put16(common, 0);  // extra field length
    Put32(out, 0x04034b50);
    out += common + m.name + m.data;
    Put32(central, 0x02014b50);
    // The high byte names Unix as the host system. It makes an unpacker read the upper half of the
    // external attributes as a Unix mode, without which the link flag would have no effect.
    Put16(central, 3u << 8 | 20);  // made on Unix
    central += common;
    Put16(central, 0);  // comment
    Put16(central, 0);  // disk
    Put16(central, 0);  // internal attributes
    // The Unix mode goes into the upper 16 bits: 0120777 is a symbolic link, 0100644 a regular
    // file.
    Put32(central, (m.symlink ? 0120777u : 0100644u) << 16);
    Put32(central, offset);
    central += m.name;
  }
  // Must be read before the directory is appended, or the end record would point behind it.
  const std::uint32_t centralAt = static_cast<std::uint32_t>(out.size());
  out += central;
  Put32(out, 0x06054b50);
  Put16(out, 0);
  Put16(out, 0);
  // The number of entries on this disk, then in total; the same for an archive in one piece.
  Put16(out, static_cast<unsigned>(members.size()));
  Put16(out, static_cast<unsigned>(members.size()));
  Put32(out, static_cast<std::uint32_t>(central.size()));
  Put32(out, centralAt);
  Put16(out, 0);
  return out;
}

// ARC, method 2 (stored): 26, method, 13-byte name, sizes, date, time, CRC.
std::string ArcArchive(const std::vector<Member>& members) {
  std::string out;
  for (const auto& m : members) {
    Put8(out, 26);
    Put8(out, 2);
    // The name field has 13 bytes including its closing zero, so twelve characters remain.
    // "0000FFFF.PKT" just fits; "..\..\back.pkt" is cut to "..\..\back.p" and still climbs.
    std::string name = m.name.substr(0, 12);
    name.resize(13, '\0');
    out += name;
    Put32(out, static_cast<std::uint32_t>(m.data.size()));
    // ARC has the date before the time, the other way round from the ZIP and LHA writers.
    Put16(out, kDosDate);
    Put16(out, kDosTime);
    Put16(out, Crc16(m.data));
    // The original size, after the CRC; the first size field was the stored one.
    Put32(out, static_cast<std::uint32_t>(m.data.size()));
    out += m.data;
  }
  // A header with method 0 ends the archive.
  Put8(out, 26);
  Put8(out, 0);
  return out;
}

// LHA, level-0 headers, method "-lh0-" (stored).
std::string LhaArchive(const std::vector<Member>& members) {
  std::string out;
  for (const auto& m : members) {
    // h holds the part of the header that the leading size and checksum bytes cover. These two are
    // worked out afterwards and written in front of it.
    std::string h = "-lh0-";
    Put32(h, static_cast<std::uint32_t>(m.data.size()));
    Put32(h, static_cast<std::uint32_t>(m.data.size()));
    Put16(h, kDosTime);
    Put16(h, kDosDate);
    Put8(h, 0x20);  // attribute
    Put8(h, 0);     // header level
    Put8(h, static_cast<unsigned>(m.name.size()));
    h += m.name;
    Put16(h, Crc16(m.data));
    unsigned sum = 0;
    for (const char c : h) sum += static_cast<unsigned char>(c);
    // The size has one byte. The fixed fields take 22, so a name may have at most 233 characters
    // before the value wraps.
    Put8(out, static_cast<unsigned>(h.size()));
    // Put8 keeps the sum modulo 256, as the checksum field wants it.
    Put8(out, sum);
    out += h + m.data;
  }
  // A header size of 0 marks the end.
  Put8(out, 0);
  return out;
}

// ARJ, method 0 (stored): a main header, then a header and the bytes per file.
std::string ArjHeader(unsigned fileType, std::uint32_t size, std::uint32_t crc, const std::string& name) {
  std::string basic;
  // Counts this byte itself up to the two zero bytes before the name: 8 single bytes, 3 two-byte
  // and 3 four-byte fields before the last three two-byte ones... 8 + 4 + 12 + 6 = 30. Adding a
  // field means changing this number.
  Put8(basic, 30);  // size of the fixed part
  Put8(basic, 11);  // archiver version
  Put8(basic, 1);   // version needed
  Put8(basic, 2);   // host: Unix
  Put8(basic, 0);   // flags
  Put8(basic, 0);   // method: stored
  Put8(basic, fileType);
  Put8(basic, 0);
  Put16(basic, kDosTime);
  Put16(basic, kDosDate);
  Put32(basic, size);
  Put32(basic, size);
  Put32(basic, crc);
  Put16(basic, 0);        // position of the name part
  Put16(basic, 0100644);  // access mode
  Put16(basic, 0);
  basic += name;
  // Ends the name; the zero after it is the empty comment. Both belong to the part the size and
  // the CRC cover.
  Put8(basic, 0);
  Put8(basic, 0);  // empty comment
  std::string out;
  Put8(out, 0x60);
  Put8(out, 0xEA);
  // The length of basic alone, without the two marker bytes and this field.
  Put16(out, static_cast<unsigned>(basic.size()));
  out += basic;
  // The header's own CRC, over the same bytes as the length. The CRC of the file's data is a field
  // inside basic.
  Put32(out, Crc32(basic));
  Put16(out, 0);  // no extended header
  return out;
}

std::string ArjArchive(const std::vector<Member>& members) {
  // Type 2 marks the main header, which describes the archive and has no data behind it; the
  // members use type 0.
  std::string out = ArjHeader(2, 0, 0, "BUNDLE.ARJ");
  for (const auto& m : members)
    out += ArjHeader(0, static_cast<std::uint32_t>(m.data.size()), Crc32(m.data), m.name) + m.data;
  Put8(out, 0x60);
  Put8(out, 0xEA);
  // The marker with a header size of 0 ends the archive.
  Put16(out, 0);
  return out;
}

// ------------------------------------------------ helpers

bool HaveProgram(const std::string& name) {
  const char* path = std::getenv("PATH");
  std::string dirs = path != nullptr ? path : "";
  std::size_t pos = 0;
  // With <= the part after the last colon is tried even if it is empty. For "/bin:/usr/bin" the
  // loop runs twice: pos goes from 0 to 5, then past the end.
  while (pos <= dirs.size()) {
    std::size_t colon = dirs.find(':', pos);
    if (colon == std::string::npos) colon = dirs.size();
    const std::string file = dirs.substr(pos, colon - pos) + "/" + name;
    if (::access(file.c_str(), X_OK) == 0) return true;
    pos = colon + 1;
  }
  return false;
}

// Everything below a directory: relative names, directories with a slash,
// links with an "@".
std::vector<std::string> Tree(const fs::path& dir) {
  std::vector<std::string> out;
  // The iterator does not go into linked directories by default, so a link shows up as one entry.
  for (auto it = fs::recursive_directory_iterator(dir); it != fs::recursive_directory_iterator(); ++it) {
    std::string name = fs::relative(it->path(), dir).string();
    // Asks about the entry itself: a plain status would follow a link and report the type of its
    // target, and the "@" would be lost.
    const auto type = it->symlink_status().type();
    if (type == fs::file_type::directory) name += "/";
    if (type == fs::file_type::symlink) name += "@";
    out.push_back(name);
  }
  // Directory order is not fixed, so the list is sorted to make it comparable.
  std::sort(out.begin(), out.end());
  return out;
}

std::vector<std::string> UpperTree(const fs::path& dir) {
  auto names = Tree(dir);
  // For archivers that may change the case of a name. The list is sorted again because
  // upper-casing can change the order.
  for (auto& n : names) n = suite::Upper(n);
  std::sort(names.begin(), names.end());
  return names;
}

std::string PacketText(int n) {
  std::string s;
  // The number in each line makes two packets differ throughout, so contents that were swapped or
  // mixed up are noticed.
  for (int i = 0; i < 120; ++i) s += "AREA:TEST line " + std::to_string(n) + " of a packet\r";
  return s;
}

// ------------------------------------------------ recognition

TEST(ArchiveTest, RecognisesArchiversByFirstBytes) {
  struct Case {
    std::string bytes;
    const char* prefix;
  };
  // The rows include overlaps that the order of the checks settles: 26, 8 is ARC even with "lh" at
  // the fourth character, where LHA is otherwise recognised. Literals are split where a letter
  // such as A would be read as part of the hex escape before it.
  const Case cases[] = {
      {"PK\x03\x04\x14", "PKUNZIP -O "},
      {"PK", "PKUNZIP -O "},  // short files are padded with blanks
      {"PKx", "PKUNZIP -O "},
      {std::string("\x1a\x08"
                   "AB",
                   4),
       "ARC EO "},  // not PAK, although it starts with 26
      {std::string("\x1a\x09", 2), "PKUNPAK -r "},
      {std::string("\x1a\x02"
                   "NAME",
                   6),
       "PAK E /WA "},
      {std::string("\x1a", 1), "PAK E /WA "},
      {std::string("\x1a\x08-lh", 5), "ARC EO "},  // the order decides
      {"\x22\x5a-lh5-", "LHA E /M /S "},
      {"abclh", "LHA E /M /S "},
      {"\x60\xea\x22\x00", "ARJ E /Y "},
      {"ZOO 2.10", "ZOO eO "},
      {"pk\x03\x04", "Unknown"},
      {"MZ\x90\x00", "Unknown"},
      {"", "Unknown"},
      {"ab-l", "Unknown"},
  };
  for (const auto& c : cases) EXPECT_EQ(suite::ArchiveCommand(c.bytes), c.prefix) << c.bytes;
  EXPECT_EQ(suite::ArchiveCommand(suite::ToBytes("PK\x03\x04")), "PKUNZIP -O ");
  EXPECT_EQ(suite::ArchiverName("PKUNZIP -O "), "PKUNZIP");
  EXPECT_EQ(suite::ArchiverName("LHA E /M /S "), "LHA");
}

// ------------------------------------------------ packing and unpacking

struct PackCase {
  const char* program;
  // The board's DOS-style command, with its trailing blank; operands are appended to it directly.
  const char* packPrefix;
};

class ArchiveRoundTrip : public ::testing::TestWithParam<PackCase> {};

// Takes two packets through the whole way: packed and removed by the archiver, copied to the
// inbound directory, recognised, unpacked and compared. The trace is read at the end to see which
// command lines were run.
TEST_P(ArchiveRoundTrip, PacketsGoIntoBundleAndComeBack) {
  const PackCase& c = GetParam();
  if (!HaveProgram(c.program))
    GTEST_SKIP() << "\"" << c.program << "\" is not installed (Debian package: " << c.program << ")";
  ScratchBoard b;
  // The 1 shows up in the names NODUS1.UNA and 1NODUS.LOG checked below; tests that set no command
  // line get NODUS0.UNA.
  b.rt.commandLine = "1";
  std::string trace;
  suite::TraceFile(b.rt, trace, "OPEN");
  fs::create_directories(b.main / "ECHOMAIL");
  ScratchBoard::Write(b.main / "NETMAIL" / "0000FFFF.PKT", PacketText(1));
  ScratchBoard::Write(b.main / "NETMAIL" / "0000AAAA.PKT", PacketText(2));

  // The first name is in lower case while the file is in upper case, so the packet has to be found
  // without regard to case.
  for (const char* packet : {"0000ffff.pkt", "0000AAAA.PKT"}) {
    suite::RunCommand(
        b.rt, {c.packPrefix, {"C:\\ORIN\\ECHOMAIL\\00000027.Mo1", std::string("C:\\ORIN\\NETMAIL\\") + packet}, "NUL"});
  }
  EXPECT_EQ(Tree(b.main / "NETMAIL"), std::vector<std::string>{}) << "the archiver moves the packets";
  // The bundle keeps the mixed case it was asked for, and both packets went into one file.
  ASSERT_EQ(Tree(b.main / "ECHOMAIL"), std::vector<std::string>{"00000027.Mo1"});

  // The inbound side: the bundle arrives in the inbound directory and is unpacked there.
  fs::create_directories(b.main / "INBOUND");
  fs::copy_file(b.main / "ECHOMAIL" / "00000027.Mo1", b.main / "INBOUND" / "00000027.MO1");
  suite::ChangeDir(b.rt, "C:\\ORIN\\INBOUND");
  // Found from the bytes of the bundle and not assumed, as on the inbound side, where nothing but
  // the file is known.
  const std::string prefix = suite::ArchiveCommandOfFile(b.rt, "00000027.MO1");
  ASSERT_NE(prefix, "Unknown");
  EXPECT_EQ(suite::Unpack(b.rt, "00000027.MO1", prefix), UnpackResult::kUnpacked);
  // EXPECT_TRUE on a comparison keeps a failure short; EXPECT_EQ would print both packets.
  EXPECT_TRUE(b.ReadBoard("C:\\ORIN\\INBOUND\\0000FFFF.PKT") == PacketText(1));
  EXPECT_TRUE(b.ReadBoard("C:\\ORIN\\INBOUND\\0000AAAA.PKT") == PacketText(2));
  // The bundle is still there after unpacking: Unpack leaves its removal to the caller.
  EXPECT_EQ(UpperTree(b.main / "INBOUND"), (std::vector<std::string>{"00000027.MO1", "0000AAAA.PKT", "0000FFFF.PKT"}));
  EXPECT_FALSE(fs::exists(b.main / "TEMP" / "NODUS1.UNA")) << "the capture file is deleted";

  const std::string traced = ScratchBoard::Read(b.main / "1NODUS.LOG");
  EXPECT_NE(traced.find(std::string(c.packPrefix) +
                        "C:\\ORIN\\ECHOMAIL\\00000027.Mo1 C:\\ORIN\\NETMAIL\\0000AAAA.PKT > NUL\r\n"),
            std::string::npos)
      << traced;
  EXPECT_NE(traced.find(prefix + "00000027.MO1 > C:\\ORIN\\TEMP\\NODUS1.UNA\r\n"), std::string::npos) << traced;
  suite::TraceFile(b.rt, trace, "CLOSE");
}

INSTANTIATE_TEST_SUITE_P(Archivers, ArchiveRoundTrip,
                         ::testing::Values(PackCase{"zip", "PKZIP -M "}, PackCase{"arj", "ARJ M "},
                                           PackCase{"arc", "ARC M "}),
                         [](const auto& info) { return std::string(info.param.program); });

TEST(ArchiveTest, UnpacksLhaAndPakArchives) {
  ScratchBoard b;
  // Both names have twelve characters, the most ArcArchive can store whole.
  const std::vector<Member> members = {{"0000FFFF.PKT", PacketText(1)}, {"NODELIST.123", "nodes"}};
  ScratchBoard::Write(b.main / "NETMAIL" / "BUNDLE.TH1", LhaArchive(members));
  ScratchBoard::Write(b.main / "NETMAIL" / "BUNDLE.FR1", ArcArchive(members));
  suite::ChangeDir(b.rt, "C:\\ORIN\\NETMAIL");

  // A plain if, since GTEST_SKIP would leave the whole test and with it the PAK part.
  if (HaveProgram("lha")) {
    EXPECT_EQ(suite::ArchiveCommandOfFile(b.rt, "BUNDLE.TH1"), "LHA E /M /S ");
    EXPECT_EQ(suite::Unpack(b.rt, "BUNDLE.TH1", "LHA E /M /S "), UnpackResult::kUnpacked);
    EXPECT_TRUE(b.ReadBoard("C:\\ORIN\\NETMAIL\\0000FFFF.PKT") == PacketText(1));
    EXPECT_EQ(b.ReadBoard("C:\\ORIN\\NETMAIL\\NODELIST.123"), "nodes");
  } else {
    std::cout << "[  SKIPPED ] LHA part: \"lha\" is not installed (Debian package: lhasa)\n";
  }
  // Removes what the LHA part unpacked, so that the PAK part cannot pass on old files. It also
  // runs when that part was skipped, so a missing file has to count as success.
  EXPECT_TRUE(suite::DeleteIfExists(b.rt, "C:\\ORIN\\NETMAIL\\0000FFFF.PKT").ok());
  EXPECT_TRUE(suite::DeleteIfExists(b.rt, "C:\\ORIN\\NETMAIL\\NODELIST.123").ok());

  // A stored ARC archive starts with 26, 2: taken for PAK, unpacked by nomarch.
  if (HaveProgram("nomarch")) {
    EXPECT_EQ(suite::ArchiveCommandOfFile(b.rt, "BUNDLE.FR1"), "PAK E /WA ");
    EXPECT_EQ(suite::Unpack(b.rt, "BUNDLE.FR1", "PAK E /WA "), UnpackResult::kUnpacked);
    EXPECT_TRUE(b.ReadBoard("C:\\ORIN\\NETMAIL\\0000FFFF.PKT") == PacketText(1));
    EXPECT_EQ(b.ReadBoard("C:\\ORIN\\NETMAIL\\NODELIST.123"), "nodes");
  } else {
    std::cout << "[  SKIPPED ] PAK part: \"nomarch\" is not installed (Debian package: nomarch)\n";
  }
}

TEST(ArchiveTest, ArchiverWithoutHostProgram) {
  ScratchBoard b;
  ScratchBoard::Write(b.main / "NETMAIL" / "BUNDLE.MO1", "ZOO 2.10 Archive.");
  ScratchBoard::Write(b.main / "NETMAIL" / "0000FFFF.PKT", PacketText(1));
  suite::ChangeDir(b.rt, "C:\\ORIN\\NETMAIL");
  // ZOO is recognised but has no program on the host. That gives a result of its own, and the
  // bundle must survive for a later try.
  EXPECT_EQ(suite::Unpack(b.rt, "BUNDLE.MO1", "ZOO eO "), UnpackResult::kArchiverMissing);
  EXPECT_TRUE(fs::exists(b.main / "NETMAIL" / "BUNDLE.MO1"));
  EXPECT_FALSE(fs::exists(b.main / "TEMP" / "NODUS0.UNA"));

  // Packing with LHA has no host program either: the packet stays.
  suite::RunCommand(
      b.rt, {"LHA M /M ", {"C:\\ORIN\\NETMAIL\\B.TU1", "C:\\ORIN\\NETMAIL\\0000FFFF.PKT"}, "C:\\ORIN\\TEMP\\CAPTURE"});
  // The message goes into the command's output file, where a caller that reads the capture can
  // find it.
  EXPECT_EQ(ScratchBoard::Read(b.main / "TEMP" / "CAPTURE"), "Bad command or file name\r\n");
  EXPECT_TRUE(fs::exists(b.main / "NETMAIL" / "0000FFFF.PKT"));

  // An archiver the SysOp named but that is not there.
  ScratchBoard::Write(b.main / "archivers.cfg", "PKUNZIP -O = no-such-unzip -o\n");
  ScratchBoard::Write(b.main / "NETMAIL" / "BUNDLE.WE1", ZipArchive({{"A.PKT", "a"}}));
  // The configuration written a moment ago is in force although commands already ran on this
  // board. The archive itself is valid, so the missing program is the only reason to fail.
  EXPECT_EQ(suite::Unpack(b.rt, "BUNDLE.WE1", "PKUNZIP -O "), UnpackResult::kArchiverMissing);
  EXPECT_FALSE(fs::exists(b.main / "NETMAIL" / "A.PKT"));
}

// The board's archiver command `prefix` runs a shell script with this body.
void FakeArchiver(ScratchBoard& b, const std::string& prefix, const std::string& body) {
  const fs::path fake = b.root / "fake-archiver";
  ScratchBoard::Write(fake, "#!/bin/sh\n" + body + "\n");
  ::chmod(fake.c_str(), 0755);
  // Replaces the whole file, so one fake archiver is configured at a time. The prefix stands here
  // without the trailing blank that Unpack is given.
  ScratchBoard::Write(b.main / "archivers.cfg", prefix + " = " + fake.string() + "\n");
}

TEST(ArchiveTest, WithoutItsCaptureFileNothingIsUnpackedAndTheBundleStays) {
  ScratchBoard b;
  FakeArchiver(b, "PKUNZIP -O", "echo packet > 0000FFFF.PKT");
  ScratchBoard::Write(b.main / "NETMAIL" / "BUNDLE.MO1", "PK\x03\x04");
  // Without the TEMP directory the capture file cannot be created.
  fs::remove_all(b.main / "TEMP");  // where the capture goes
  suite::ChangeDir(b.rt, "C:\\ORIN\\NETMAIL");
  for (const char* prefix : {"PKUNZIP -O ", "ZOO eO "}) {  // an archiver there and one missing
    SCOPED_TRACE(prefix);
    // The stop must come before the archiver runs. The script would leave 0000FFFF.PKT behind, and
    // its absence below proves that it was not started.
    EXPECT_THROW(suite::Unpack(b.rt, "BUNDLE.MO1", prefix), suite::ProgramStop);
    EXPECT_NE(b.ConsoleText().find("NODUS0.UNA: Path not found"), std::string::npos) << b.ConsoleText();
    EXPECT_TRUE(fs::exists(b.main / "NETMAIL" / "BUNDLE.MO1"));
    EXPECT_FALSE(fs::exists(b.main / "NETMAIL" / "0000FFFF.PKT"));
  }
}

TEST(ArchiveTest, MemoryInTheOutputMeansNoMemory) {
  ScratchBoard b;
  // The script exits with 0, so the result can come only from the word in its output, here in
  // capitals.
  FakeArchiver(b, "ARJ E /Y", "echo 'Not enough MEMORY to run'");
  ScratchBoard::Write(b.main / "NETMAIL" / "BUNDLE.MO1", "\x60\xea");
  suite::ChangeDir(b.rt, "C:\\ORIN\\NETMAIL");
  EXPECT_EQ(suite::Unpack(b.rt, "BUNDLE.MO1", "ARJ E /Y "), UnpackResult::kNoMemory);
}

// ------------------------------------------------ hostile archives

struct HostileCase {
  const char* program;
  const char* prefix;
  // The writer that builds an archive this program can read.
  std::string (*make)(const std::vector<Member>&);
};

class HostileArchive : public ::testing::TestWithParam<HostileCase> {};

// Compares the names below the board's root before and after unpacking. The targets of the
// climbing and absolute names all lie under that root, so a file that escaped would show up as a
// difference.
TEST_P(HostileArchive, WritesNothingOutsideTheUnpackDirectory) {
  const HostileCase& c = GetParam();
  if (!HaveProgram(c.program))
    GTEST_SKIP() << "\"" << c.program << "\" is not installed (Debian package: " << c.program << ")";
  ScratchBoard b;
  // Two levels below the main directory: "../up.pkt" would land in NETMAIL, "a/../../../b.pkt"
  // and, with backslashes taken as separators, "..\..\back.pkt" in the main directory.
  const fs::path in = b.main / "NETMAIL" / "IN";
  fs::create_directories(in);
  ScratchBoard::Write(b.main / "DATA" / "secret", "secret");
  const std::string absolute = (b.root / "abs.pkt").string();
  std::vector<Member> members = {
      {"../up.pkt", "up"},       {"..\\..\\back.pkt", "back"}, {absolute, "abs"},
      {"a/../../../b.pkt", "b"}, {"sub/deep.pkt", "deep"},     {"ok.pkt", "ok"},
  };
  // A link to the secret file and then a second member of the same name: an unpacker that follows
  // the link it just made would overwrite the target.
  if (std::string(c.program) == "unzip") {
    members.push_back({"link.pkt", (b.main / "DATA" / "secret").string(), true});
    members.push_back({"link.pkt", "through the link"});
  }
  ScratchBoard::Write(in / "HOSTILE.MO1", c.make(members));
  // Some archivers spin on such names (arj on "..\\..\\"): they are stopped.
  ScratchBoard::Write(b.main / "archivers.cfg", "TIME LIMIT = 2\n");
  // Taken after the archive and archivers.cfg are written, so that neither counts as a change.
  const auto before = Tree(b.root);
  suite::ChangeDir(b.rt, "C:\\ORIN\\NETMAIL\\IN");

  const UnpackResult result = suite::Unpack(b.rt, "HOSTILE.MO1", c.prefix);
  // The archiver may give up on such names (an error, or stopped at its limit).
  EXPECT_NE(result, UnpackResult::kArchiverMissing);
  // Any other result is accepted; what counts is the state of the disk.
  EXPECT_NE(result, UnpackResult::kNoMemory);

  // Outside IN nothing changed (the capture file came and went).
  auto after = Tree(b.root);
  // Drops the entries of the unpack directory, including its own line, which ends in a slash. The
  // same filter is applied to both lists.
  std::erase_if(after, [](const std::string& n) { return n.starts_with("ORIN/NETMAIL/IN/"); });
  auto expected = before;
  std::erase_if(expected, [](const std::string& n) { return n.starts_with("ORIN/NETMAIL/IN/"); });
  EXPECT_EQ(after, expected);
  // Tree compares names only, so a secret overwritten through the link would have to be noticed by
  // its content.
  EXPECT_EQ(ScratchBoard::Read(b.main / "DATA" / "secret"), "secret");
  // Inside IN only plain files, no folders, no links.
  for (const auto& name : Tree(in)) {
    // Tree writes a slash for a subfolder's path and after a directory, so this finds both; the
    // "@" check finds links.
    EXPECT_EQ(name.find('/'), std::string::npos) << name;
    EXPECT_EQ(name.find('@'), std::string::npos) << name;
    EXPECT_EQ(name.find('\\'), std::string::npos) << name;
  }
  const auto files = Tree(in);
  // The bundle stays whether the archiver succeeded, gave up or was stopped.
  EXPECT_TRUE(std::find(files.begin(), files.end(), "HOSTILE.MO1") != files.end());
}

// ArcArchive serves two programs. The prefix is given directly, since by its first bytes such an
// archive would be taken for PAK and arc would not get its turn.
INSTANTIATE_TEST_SUITE_P(Archivers, HostileArchive,
                         ::testing::Values(HostileCase{"unzip", "PKUNZIP -O ", ZipArchive},
                                           HostileCase{"arj", "ARJ E /Y ", ArjArchive},
                                           HostileCase{"arc", "ARC EO ", ArcArchive},
                                           HostileCase{"nomarch", "PAK E /WA ", ArcArchive},
                                           HostileCase{"lha", "LHA E /M /S ", LhaArchive}),
                         [](const auto& info) { return std::string(info.param.program); });

TEST(ArchiveTest, HandMadeArchivesAreReadable) {
  // The writers above make archives the real archivers accept, so that the
  // hostile cases fail for their names and not for broken bytes.
  ScratchBoard b;
  const std::vector<Member> members = {{"ONE.PKT", "one"}, {"TWO.PKT", PacketText(2)}};
  const std::pair<const char*, std::string (*)(const std::vector<Member>&)> writers[] = {
      {"unzip", ZipArchive}, {"arj", ArjArchive}, {"arc", ArcArchive}, {"lha", LhaArchive}};
  // Goes by index with writers above, so the two lists must keep the same order.
  const char* prefixes[] = {"PKUNZIP -O ", "ARJ E /Y ", "ARC EO ", "LHA E /M /S "};
  suite::ChangeDir(b.rt, "C:\\ORIN\\NETMAIL");
  for (std::size_t i = 0; i < std::size(writers); ++i) {
    // Goes on to the next format, so one missing program does not hide a broken writer of another.
    if (!HaveProgram(writers[i].first)) continue;
    ScratchBoard::Write(b.main / "NETMAIL" / "X.MO1", writers[i].second(members));
    EXPECT_EQ(suite::Unpack(b.rt, "X.MO1", prefixes[i]), UnpackResult::kUnpacked);
    EXPECT_EQ(b.ReadBoard("C:\\ORIN\\NETMAIL\\ONE.PKT"), "one") << writers[i].first;
    EXPECT_TRUE(b.ReadBoard("C:\\ORIN\\NETMAIL\\TWO.PKT") == PacketText(2)) << writers[i].first;
    // Both files go before the next round, which writes the same names; a writer that produced
    // nothing usable would otherwise pass on its predecessor's output.
    EXPECT_TRUE(suite::DeleteIfExists(b.rt, "C:\\ORIN\\NETMAIL\\ONE.PKT").ok());
    EXPECT_TRUE(suite::DeleteIfExists(b.rt, "C:\\ORIN\\NETMAIL\\TWO.PKT").ok());
  }
}

}  // namespace
