// Generated FidoNet nodelists and nodediffs (FTS-0005 form, CR LF lines) for
// the nodelist benchmark and the tests: a list of zones, regions, nets, hubs
// and nodes with their fields and flags, and a diff that changes, deletes
// and adds entries, whose first line is the old list's and whose new list
// carries its check value. The same seed gives the same files.
#pragma once

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "suite/crc16.h"

namespace nodelistmaker {

struct Made {
  std::string oldList;  // with an end-of-file mark
  std::string diff;     // without one (not every diff program reads past it)
  std::string newList;  // what the diff gives
};

inline std::string HeaderLine(int day, const std::string& body) {
  static const char* kMonths[] = {"January", "February", "March", "April", "May", "June", "July", "August",
                                  "September", "October", "November", "December"};
  const int month = ((day - 1) / 31) % 12;
  const int dayOfMonth = (day - 1) % 31 + 1;
  char digits[8];
  std::snprintf(digits, sizeof digits, "%03d", day);
  return ";A FidoNet Nodelist for Friday, " + std::string(kMonths[month]) + " " + std::to_string(dayOfMonth) +
         ", 2026 -- Day number " + digits + " : " + std::to_string(suite::Crc16(body)) + "\r\n";
}

class Maker {
 public:
  explicit Maker(std::uint32_t seed) : random_(seed) {}

  // One entry line (with CR LF).
  std::string Entry(const std::string& keyword, int number) {
    static const char* kFlags[] = {"CM,XA,V32B,V42B", "HST,V32B", "XA,V34,V42B", "CM,VFC,V32B",
                                   "XA,H16,V42B",     "MO,V22",   "CM,IBN,ITN", "XA,ZYX,V42B"};
    static const char* kSpeeds[] = {"9600", "2400", "14400", "33600", "300"};
    const int n = Pick(1000000);
    std::string line = keyword + "," + std::to_string(number) + ",Board_" + std::to_string(n) + ",City_" +
                       std::to_string(n % 977) + ",Sysop_" + std::to_string(n % 4099) + "," +
                       std::to_string(1 + Pick(98)) + "-" + std::to_string(10 + Pick(89)) + "-" +
                       std::to_string(100 + Pick(899)) + "-" + std::to_string(1000 + Pick(8999)) + "," +
                       kSpeeds[Pick(5)] + "," + kFlags[Pick(8)];
    if (Pick(3) == 0) line += ",U,ENC";
    return line + "\r\n";
  }

  // The lines of a list body of about `lines` entries.
  std::vector<std::string> ListBody(int lines) {
    std::vector<std::string> body;
    body.push_back(";S Generated nodelist\r\n");
    const int zones = 4;
    int net = 100;
    for (int z = 1; z <= zones && static_cast<int>(body.size()) < lines; ++z) {
      body.push_back(Entry("Zone", z));
      for (int r = 0; r < 60 && static_cast<int>(body.size()) < lines * z / zones; ++r) {
        body.push_back(Entry("Region", z * 10 + r));
        for (int i = 1; i <= 3; ++i) body.push_back(Entry("", i));
        for (int h = 0; h < 25 && static_cast<int>(body.size()) < lines * z / zones; ++h) {
          body.push_back(Entry("Host", net++));
          int node = 1;
          for (int hub = 0; hub < 1 + Pick(4); ++hub) {
            body.push_back(Entry("Hub", node * 100));
            for (int i = 0; i < 5 + Pick(40); ++i) {
              const int kind = Pick(40);
              body.push_back(Entry(kind == 0 ? "Down" : kind == 1 ? "Pvt" : kind == 2 ? "Hold" : "", node++));
            }
          }
        }
      }
    }
    return body;
  }

  // A list and a diff of about `diffLines` lines to the next week's list.
  Made Make(int lines, int diffLines, int oldDay, int newDay) {
    const std::vector<std::string> oldBody = ListBody(lines);
    std::string oldText;
    for (const std::string& l : oldBody) oldText += l;
    Made m;
    const std::string oldHeader = HeaderLine(oldDay, oldText);
    m.oldList = oldHeader + oldText + "\x1a";

    // Edits: about one in (lines * 3.5 / diffLines) lines, never the comment line.
    std::vector<std::string> newBody;
    std::string commands;
    int copyRun = 0;
    const auto flushCopy = [&] {
      if (copyRun > 0) commands += "C" + std::to_string(copyRun) + "\r\n";
      copyRun = 0;
    };
    const int every = std::max(2, static_cast<int>(static_cast<double>(oldBody.size()) * 3.5 / diffLines));
    int added = 1000;
    for (std::size_t i = 0; i < oldBody.size(); ++i) {
      const std::string& line = oldBody[i];
      const bool entry = line[0] == ',' || line.starts_with("Hub") || line.starts_with("Down") ||
                         line.starts_with("Pvt") || line.starts_with("Hold");
      if (!entry || Pick(every) != 0) {
        newBody.push_back(line);
        ++copyRun;
        continue;
      }
      const std::string keyword = line.substr(0, line.find(','));
      const std::string number = line.substr(line.find(',') + 1, line.find(',', line.find(',') + 1) - line.find(',') - 1);
      const int kind = Pick(8);
      flushCopy();
      if (kind < 5) {  // changed
        const std::string changed = Entry(keyword, std::stoi(number));
        commands += "D1\r\nA1\r\n" + changed;
        newBody.push_back(changed);
      } else if (kind < 6) {  // deleted
        commands += "D1\r\n";
      } else {  // a new node before it
        const std::string fresh = Entry("", added++);
        commands += "A1\r\n" + fresh;
        newBody.push_back(fresh);
        newBody.push_back(line);
        ++copyRun;
      }
    }
    flushCopy();
    std::string newText;
    for (const std::string& l : newBody) newText += l;
    const std::string newHeader = HeaderLine(newDay, newText);
    m.newList = newHeader + newText;
    m.diff = oldHeader + "D1\r\nA1\r\n" + newHeader + commands;
    return m;
  }

 private:
  int Pick(int n) { return static_cast<int>(random_() % static_cast<std::uint32_t>(n)); }
  std::mt19937 random_;
};

}  // namespace nodelistmaker
