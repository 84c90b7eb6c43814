// Mail that looks real, for the benchmark's generators: names, words,
// products and subjects, and a seeded writer of sentences, wrapped paragraphs
// with quotes, and message bodies of a realistic spread of sizes.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "fido/packet.h"

namespace benchmail {

// Users of the board, and people elsewhere who write.
inline const std::vector<std::string> kUsers = {
    "Sam Sysop",   "Dan Carver", "Alice Moreau", "Bob Lindqvist", "Carol Yates",  "Eve Santos",  "Frank Olsen",
    "Grace Ito",   "Hank Mueller", "Ivy Kowalski", "Jack Brennan", "Kate Novak", "Leo Marchetti", "Mia Andersen",
    "Ned Fischer"};

inline const std::vector<std::string> kAuthors = {
    "Tom Jenner",   "Rita Hale",     "Paul Kessler",  "Nora Quinlan", "Oscar Beck",   "Vera Lindholm",
    "Walt Corrigan", "Yuki Tanaka",  "Zoe Whitfield", "Igor Petrov",  "Lena Svensson", "Marco Bianchi",
    "Gus Harmon",   "Hilda Strand",  "Ian McAllister", "Jill Ramirez", "Karl Vogel",   "Lucy Palmer"};

inline const std::vector<std::string> kWords = {
    "the",      "a",        "and",     "of",       "to",       "in",      "is",      "that",     "it",       "for",
    "on",       "with",     "as",      "was",      "this",     "but",     "not",     "you",      "have",     "from",
    "they",     "we",       "there",   "which",    "when",     "would",   "could",   "about",    "some",     "just",
    "modem",    "board",    "message", "echo",     "mail",     "packet",  "node",    "hub",      "sysop",    "caller",
    "baud",     "zmodem",   "nodelist", "bundle",  "tosser",   "mailer",  "upload",  "download", "area",     "file",
    "system",   "network",  "call",    "line",     "night",    "weekend", "config",  "setup",    "problem",  "answer",
    "question", "version",  "update",  "release",  "disk",     "drive",   "memory",  "screen",   "keyboard", "printer",
    "software", "hardware", "program", "compiler", "editor",   "source",  "manual",  "feature",  "bug",      "patch",
    "really",   "probably", "usually", "maybe",    "never",    "always",  "again",   "already",  "still",    "only",
    "good",     "better",   "new",     "old",      "fast",     "slow",    "cheap",   "strange",  "simple",   "useful",
    "think",    "know",     "see",     "try",      "use",      "run",     "send",    "get",      "read",     "write",
    "work",     "remember", "suppose", "agree",    "mean",     "wonder",  "guess",   "hope",     "need",     "want",
    "yesterday", "today",   "tomorrow", "morning", "evening",  "month",   "year",    "time",     "way",      "thing",
    "people",   "friend",   "everyone", "somebody", "nobody",  "reason",  "idea",    "point",    "part",     "number",
    "phone",    "bill",     "weather", "coffee",   "dinner",   "city",    "country", "world",    "story",    "book"};

// Message editors named in PID lines and tear lines.
inline const std::vector<std::string> kProducts = {"QuillEd 2.1",   "Scribe 1.10",    "MsgPad 4.30",
                                                   "PostHorn 1.19", "LetterBox 2.12", "InkWell 1.15"};

// Everything random comes from here, so a seed always makes the same mail.
class Writer {
 public:
  explicit Writer(std::uint64_t seed) : rng_(seed) {}

  int Pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng_); }
  int Between(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng_); }
  bool Chance(double p) { return std::bernoulli_distribution(p)(rng_); }
  template <typename T>
  const T& OneOf(const std::vector<T>& v) {
    return v[static_cast<std::size_t>(Pick(static_cast<int>(v.size())))];
  }

  std::string Sentence() {
    std::string s;
    const int n = Between(5, 16);
    for (int i = 0; i < n; ++i) {
      std::string w = OneOf(kWords);
      if (i == 0) w[0] = static_cast<char>(w[0] - 'a' + 'A');
      s += (i ? " " : "") + w;
      if (i + 1 < n && Chance(0.08)) s += ",";
    }
    s += Chance(0.15) ? "?" : ".";
    return s;
  }

  // Text wrapped at 72 columns, each line ended by CR; `prefix` before each.
  std::string Paragraph(int sentences, const std::string& prefix = "") {
    std::string out, line = prefix;
    for (int i = 0; i < sentences; ++i) {
      std::string s = Sentence();
      std::size_t at = 0;
      while (at < s.size()) {
        std::size_t end = s.find(' ', at);
        if (end == std::string::npos) end = s.size();
        const std::string word = s.substr(at, end - at);
        if (line.size() > prefix.size() && line.size() + 1 + word.size() > 72) {
          out += line + "\r";
          line = prefix;
        }
        if (line.size() > prefix.size()) line += " ";
        line += word;
        at = end + 1;
      }
    }
    if (line.size() > prefix.size()) out += line + "\r";
    return out;
  }

  // The body: greeting, quotes and paragraphs, about `bytes` long.
  std::string Body(const std::string& to, std::size_t bytes) {
    std::string out = "Hi " + to.substr(0, to.find(' ')) + ",\r\r";
    // Quotes carry the initials of whom they quote.
    const std::string& quoted = OneOf(kAuthors);
    const std::string initials = quoted.substr(0, 1) + quoted.substr(quoted.find(' ') + 1, 1);
    while (out.size() < bytes) {
      if (Chance(0.35)) out += Paragraph(Between(1, 4), " " + initials + "> ") + "\r";
      out += Paragraph(Between(1, 6)) + "\r";
    }
    out += "Regards,\r" + OneOf(kAuthors) + "\r\r";
    return out;
  }

  std::size_t BodySize() {
    // Mostly a few kilobytes; one in fifteen long.
    if (Chance(1.0 / 15)) return static_cast<std::size_t>(Between(8000, 40000));
    return static_cast<std::size_t>(Between(300, 3500));
  }

  std::string Serial() {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%08x", static_cast<unsigned>(rng_()));
    return buf;
  }

  // A zone 1 address of some system far away.
  std::pair<int, int> FarNode() { return {Between(100, 140), Between(1, 400)}; }

  std::string Date() {
    std::tm t{};
    t.tm_year = 124;
    t.tm_mon = Pick(12);
    t.tm_mday = Between(1, 28);
    t.tm_hour = Pick(24);
    t.tm_min = Pick(60);
    t.tm_sec = Pick(60);
    return fido::PackedDateText(t);
  }

  std::mt19937_64 rng_;
};


inline const std::vector<std::string> kSubjects = {
    "Re: Modem settings",    "Re: Nodelist update",  "New release",           "Re: Question about ZModem",
    "Weekend plans",         "Re: Bundles piling up", "Help with the config",  "Re: Phone bill",
    "Old hardware for sale", "Re: Echo rules",        "Hello from the far end", "Re: Re: Strange problem"};

// Net and node of a "zone:net/node" text.
inline std::pair<int, int> NetNode(const std::string& address) {
  const std::size_t colon = address.find(':'), slash = address.find('/');
  return {std::atoi(address.c_str() + colon + 1), std::atoi(address.c_str() + slash + 1)};
}

// Writes a generated file, or ends the generator with a message.
inline void WriteOrExit(const std::filesystem::path& path, const std::string& bytes, const char* program) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) {
    std::fprintf(stderr, "%s: cannot write %s\n", program, path.c_str());
    std::exit(1);
  }
}

// A TOML array of strings.
inline std::string TomlList(const std::vector<std::string>& list) {
  std::string s = "[";
  for (std::size_t i = 0; i < list.size(); ++i) s += (i ? ", \"" : "\"") + list[i] + "\"";
  return s + "]";
}

// The part of a benchmark board's description both generators share: the
// system, its paths, the native network and the Fido network 2 with its route.
inline std::string BenchBoardHead(const std::string& comment, const std::string& own, const std::string& hub) {
  return "# " + comment + "\n"
         "[system]\nname = \"ORIN Bench Board\"\nsysop = \"Sam Sysop\"\noff_hook = 0\nlines = 2\n\n"
         "[paths]\ndata = \"DATA\"\nnetwork = \"NETMAIL\"\nmailtag = \"DATA\"\ntemp = \"TEMP\"\nmessage = \"MSGS\"\n\n"
         "[[network]]\nnumber = 1\ntype = 1\nname = \"HearthLink\"\nsystemid = \"100\"\n\n"
         "[[network]]\nnumber = 2\ntype = 4\nname = \"FidoNet\"\nsystemid = \"" + own + "\"\nserver = \"" + hub +
         "\"\nnetdir = \"NETMAIL\"\narchive = \"ZIP\"\nfrontend = \"Standalone\"\n"
         "netdir2 = \"ECHOMAIL\"\nnodelist = \"NODELIST\"\norigin = \"ORIN Bench Board\"\nzones = \"1-6\"\n"
         "route = [\"" + hub + " 1:*/*\", \"" + hub + " *:*/*.*\"]\n\n";
}

// crashmail's configuration for the same board: its directories below dir, our
// address as its AKA, one NODE line per link and one area per board area.
struct CrashmailSetup {
  std::string own, hub;
  std::string format;      // "JAM" or "MSG"
  std::string packerLine;  // a PACKER line (with its line end) or empty
  std::string nodePacker;  // the packer named on the NODE lines, or empty
  std::vector<std::string> nodes;
};

template <typename AreaList>
std::string CrashmailPrefs(const std::filesystem::path& dir, const CrashmailSetup& c, const AreaList& areas) {
  const auto p = [&](const char* d) { return "\"" + (dir / d).string() + "\""; };
  std::string t = "SYSOP \"Sam Sysop\"\nLOGFILE " + p("cm.log") + "\nLOGLEVEL 2\nSTATSFILE " + p("cm.stats") + "\n" +
                  "DUPEFILE " + p("dupes") + " 200\nDUPEMODE IGNORE\n" + "INBOUND " + p("in") + "\nOUTBOUND " +
                  p("out") + "\nTEMPDIR " + p("tmp") + "\nCREATEPKTDIR " + p("tmp") + "\nPACKETDIR " + p("pkt") +
                  "\nDEFAULTZONE 1\n" + "MAXPKTSIZE 0\nMAXBUNDLESIZE 0\n" + c.packerLine + "AKA " + c.own +
                  ".0\nDOMAIN \"FidoNet\"\n";
  for (const std::string& n : c.nodes) t += "NODE " + n + ".0 \"" + c.nodePacker + "\" \"\" PACKNETMAIL\n";
  t += "ROUTE \"*:*/*.*\" \"" + c.hub + ".0\" " + c.own + ".0\n";
  t += "NETMAIL \"NETMAIL\" " + c.own + ".0 " + c.format + " \"" + (dir / "msg" / "netmail").string() + "\"\n";
  t += "AREA \"BAD\" " + c.own + ".0 " + c.format + " \"" + (dir / "msg" / "bad").string() + "\"\n";
  for (const auto& a : areas) {
    t += "AREA \"" + a.tag + "\" " + c.own + ".0 " + c.format + " \"" + (dir / "msg" / a.name).string() + "\"\nEXPORT";
    for (const std::string& l : a.links) t += " " + l + ".0";
    t += "\n";
  }
  return t;
}

}  // namespace benchmail
