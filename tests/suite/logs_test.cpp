// Status lines, the network and board logs, the callers list and the daily report.

#include "suite/logs.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "suite/dates.h"
#include "suite/files.h"
#include "suite/msgbase.h"
#include "suite/runtime.h"
#include "suite/text.h"

namespace {

namespace fs = std::filesystem;
using suite::Runtime;
using suite::SystemPaths;

// A runtime whose data directory is a fresh temporary directory (also the
// current directory while the test runs).
class LogsTest : public ::testing::Test {
 protected:
  // Every test gets a directory of its own, and all four system paths point to it, so the logs can
  // be read back by bare name. The pattern has to be a writable array, as mkdtemp puts the final
  // name into it.
  void SetUp() override {
    char pattern[] = "/tmp/orin-logs-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
    previous_ = fs::current_path();
    fs::current_path(dir_);
    for (auto i : {SystemPaths::kMain, SystemPaths::kData, SystemPaths::kTemp, SystemPaths::kMessage})
      rt.paths.dirs[i] = dir_;
    rt.ProgramTitle = "ORIN Fido Tosser";
    rt.networks[1].SystemId = "1:2/3";
    // The stream keeps its text in memory and updates the pointer and the length on a flush or
    // close.
    console_ = open_memstream(&consoleText_, &consoleLength_);
    rt.console.Setup(false, false, console_);
  }
  // The order matters: open files are closed and the current directory is left before the
  // directory is deleted, and the stream is closed before its buffer is freed, because it may
  // still write to that buffer on closing.
  void TearDown() override {
    rt.files.CloseAll();
    fs::current_path(previous_);
    fs::remove_all(dir_);
    std::fclose(console_);
    std::free(consoleText_);
  }

  // A file that cannot be read gives a marker text, so a comparison fails with a clear message
  // instead of looking like an empty file.
  std::string File(const std::string& name) {
    auto t = suite::ReadWholeText(rt, dir_ + "/" + name);
    return t.ok() ? *t : std::string("<missing>");
  }
  bool Exists(const std::string& name) { return fs::exists(dir_ + "/" + name); }
  std::string Console() {
    // Without the flush, the pointer and the length could lag behind what was printed.
    std::fflush(console_);
    return std::string(consoleText_, consoleLength_);
  }
  // Adds to the end and does not replace, so a test that wants exact content must start with the
  // file absent or empty. An empty text serves to leave a file of zero bytes.
  void Put(const std::string& name, const std::string& text) {
    ASSERT_TRUE(suite::AppendEntry(rt, dir_ + "/" + name, suite::ToBytes(text)).ok());
  }
  // The subjects of the entries in LOCAL.NET.
  std::vector<std::string> PostedSubjects() {
    std::vector<std::string> subjects;
    auto data = suite::ReadWholeFile(rt, dir_ + "/LOCAL.NET");
    // No readable LOCAL.NET means that nothing was posted, which is an ordinary answer here and
    // not a failure.
    if (!data.ok()) return subjects;
    suite::QueueReader reader(*data, "LOCAL.NET");
    while (auto e = reader.Next()) subjects.push_back(suite::RTrim(e->header.subject));
    // The loop ends when Next gives no entry; the empty error text confirms that the queue was
    // read to its end and did not break off at a bad entry.
    EXPECT_EQ(reader.error(), "");
    return subjects;
  }

  Runtime rt;
  std::string dir_;

 private:
  fs::path previous_;
  std::FILE* console_ = nullptr;
  char* consoleText_ = nullptr;
  std::size_t consoleLength_ = 0;
};

TEST_F(LogsTest, NetworkLogForms) {
  const struct {
    std::int16_t channel;
    const char* first;
    const char* second;
  } cases[] = {
      {0, "CH 0 NODUS Tossed 3 packets", "CH 0 Dialing Fido"},
      {1, "CH 1 NODUS Tossed 3 packets", "CH 1 Dialing Fido"},
      {12, "CH 12 NODUS Tossed 3 packets", "CH 12 Dialing Fido"},
  };
  std::string expected;
  for (const auto& c : cases) {
    rt.ChannelNumber = c.channel;
    // Both forms start with the channel, but only the first puts NODUS before the text. Each pass
    // therefore adds two lines to network.log.
    suite::NetworkLog(rt, "Tossed 3 packets");
    suite::NetworkLog2(rt, "Dialing Fido");
    expected += std::string(c.first) + "\r\n" + c.second + "\r\n";
  }
  EXPECT_EQ(File("network.log"), expected);
  // The daily report gets the first form's text alone, after the line that dates it.
  const std::string dated = suite::DailyReportFirstLine(rt, suite::ShortDateText(rt.clock->DateText()));
  // The dated line appears once although three calls added to the report, so it is written only
  // when the report is begun.
  EXPECT_EQ(File("NODUS.REP"), dated + "\r\nTossed 3 packets\r\nTossed 3 packets\r\nTossed 3 packets\r\n");
  EXPECT_FALSE(Exists("bbs.log"));
}

TEST_F(LogsTest, BoardLogAndShowAndLog) {
  rt.ChannelNumber = 3;
  suite::BoardLog(rt, "Fido session ended");
  // An empty text still makes a line, with the blank after the channel number kept.
  suite::BoardLog(rt, "");
  EXPECT_EQ(File("bbs.log"), "CH 3 Fido session ended\r\nCH 3 \r\n");

  suite::OpenFile(rt, dir_ + "/nodus3.tos", "OUTPUT", "WRITE", suite::kTossLogFile, 0);
  suite::ShowAndLog(rt, "Unpacking 0000FFFE.MO1", suite::kTossLogFile);
  // File number 0 means console only, and a number that is not open is passed over without ending
  // the run. Neither text may turn up in nodus3.tos.
  suite::ShowAndLog(rt, "console only", 0);
  suite::ShowAndLog(rt, "file 12 is not open", 12);
  rt.files.Close(suite::kTossLogFile);
  EXPECT_EQ(File("nodus3.tos"), "Unpacking 0000FFFE.MO1\r\n");
  // The console ends its lines with LF alone, while the file gets CR LF.
  EXPECT_EQ(Console(), "Unpacking 0000FFFE.MO1\nconsole only\nfile 12 is not open\n");
}

TEST_F(LogsTest, CallersListLine) {
  rt.ChannelNumber = 1;
  // Kept apart from the digits that follow, since "\x032" in one literal would be read as a
  // single, longer hex escape.
  const std::string C = "\x03";
  const struct {
    const char* flag;
    std::int32_t number;
    const char* caller;
    const char* location;
    const char* remark;
    std::string expected;
  } cases[] = {
      {"N", 1234, "FidoNet @2:250/1", "Fido", "",
       C + "2   1234" + C + "5: " + C + "6@Fido     " + C + "5 FidoNet @2:250/1              " + C + "1Ch  1 " + C +
           "613:05 " + C + "5" + C + "0"},
      {"Y", 7, "A caller text that is longer than thirty columns", "Johannesburg", "New",
       C + "2      7" + C + "5: " + C + "7#Johannesburg" + C + "5 A caller text that is longer t" + C + "1Ch  1 " +
           C + "613:05 " + C + "5New" + C + "0"},
      {"N", 9999999, "x", "Fido  ", "",
       C + "29999999" + C + "5: " + C + "6@Fido     " + C + "5 x                             " + C + "1Ch  1 " + C +
           "613:05 " + C + "5" + C + "0"},
  };
  // The number is set right in 7 columns, so 1234 gets three blanks and 9999999 none. The caller
  // is cut or filled to 30 columns; the location is filled to 9 but not cut, as Johannesburg
  // shows. Flag N gives 6@ before the location and Y gives 7#, and 13:05:22 loses its seconds.
  for (const auto& c : cases)
    EXPECT_EQ(suite::CallersListLine(rt, c.flag, c.number, c.caller, c.location, c.remark, "13:05:22"), c.expected)
        << c.caller;
}

TEST_F(LogsTest, CallersListEntryGoesToBothFiles) {
  rt.ChannelNumber = 2;
  suite::CallersListEntry(rt, "N", 42, "FidoNet @2:250/1", "Fido", "");
  const std::string list = File("CALLERS.LST");
  // Guards the subtraction below, which would wrap around on a text shorter than the line end.
  ASSERT_GE(list.size(), 2u);
  const std::string line = list.substr(0, list.size() - 2);
  EXPECT_EQ(list.substr(line.size()), "\r\n");
  // Only the time may differ from the line made here.
  const std::string made = suite::CallersListLine(rt, "N", 42, "FidoNet @2:250/1", "Fido", "", "hh:mm");
  ASSERT_EQ(line.size(), made.size());
  // Equal length comes first, as hh:mm is as wide as a real time; then the text is compared up to
  // where the time starts, which the test cannot foresee.
  EXPECT_EQ(line.substr(0, made.find("hh:mm")), made.substr(0, made.find("hh:mm")));
  EXPECT_EQ(File("bbs.log"), "CH 2 " + line + "\r\n");
}

TEST_F(LogsTest, DailyReportIsMailedOnceTheDayIsOver) {
  // Begun on another day: mailed with that day in the title, then gone.
  Put("NODUS.REP", "NODUS Daily Report for 05 Nov 1994\r\nTossed 3 packets\r\nTossed 1 packet\r\n");
  suite::DailyReportCheck(rt);
  // The subject is the first line of the report, so the entry bears the day the report was begun
  // and not the day it is mailed.
  EXPECT_EQ(PostedSubjects(), std::vector<std::string>{"NODUS Daily Report for 05 Nov 1994"});
  EXPECT_FALSE(Exists("NODUS.REP"));
  suite::DailyReportCheck(rt);
  // With the report gone, a second check finds nothing to mail and the count stays at 1.
  EXPECT_EQ(PostedSubjects().size(), 1u);

  // The network log begins a new report dated today; the check leaves it alone,
  // however often the programs start today.
  suite::NetworkLog(rt, "Packed 2 messages");
  for (int i = 0; i < 3; ++i) suite::DailyReportCheck(rt);
  EXPECT_EQ(PostedSubjects().size(), 1u);
  const std::string report = File("NODUS.REP");
  // Three checks on the same day must neither mail the report nor add to it or date it again.
  EXPECT_EQ(report, suite::DailyReportFirstLine(rt, suite::ShortDateText(rt.clock->DateText())) +
                        "\r\nPacked 2 messages\r\n");
}

TEST_F(LogsTest, ReportThatCannotBePostedIsKeptForTheNextStart) {
  const std::string report = "NODUS Daily Report for 05 Nov 1994\r\nTossed 3 packets\r\n";
  Put("NODUS.REP", report);
  // A directory under that name makes the append fail whoever runs the test, while permission bits
  // would not stop root.
  fs::create_directory(dir_ + "/LOCAL.NET");  // LOCAL.NET cannot take an entry
  suite::DailyReportCheck(rt);
  // The report may be deleted only after the entry has been posted; here it must be kept byte for
  // byte.
  EXPECT_EQ(File("NODUS.REP"), report);

  fs::remove(dir_ + "/LOCAL.NET");
  suite::DailyReportCheck(rt);
  EXPECT_EQ(PostedSubjects(), std::vector<std::string>{"NODUS Daily Report for 05 Nov 1994"});
  EXPECT_FALSE(Exists("NODUS.REP"));
}

TEST_F(LogsTest, EmptyOrMissingReportIsNotMailed) {
  // The first check meets no report at all, the second an empty one; neither may even create
  // LOCAL.NET.
  suite::DailyReportCheck(rt);
  Put("NODUS.REP", "");
  suite::DailyReportCheck(rt);
  EXPECT_TRUE(PostedSubjects().empty());
  EXPECT_FALSE(Exists("LOCAL.NET"));
  // An empty report left behind is begun afresh, with its dated line.
  Put("NODUS.REP", "");
  suite::NetworkLog(rt, "x");
  // 23 is the length of the fixed words with their last blank; the date after them changes from
  // day to day and is left out.
  EXPECT_EQ(File("NODUS.REP").substr(0, 23), "NODUS Daily Report for ");
}

}  // namespace
