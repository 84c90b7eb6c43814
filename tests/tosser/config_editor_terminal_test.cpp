// The configuration editor as the operator meets it: the real notos /E in a
// terminal of tmux, driven with send-keys and read back with capture-pane,
// and the files it leaves on a board made by the board maker. Also the runs
// that must refuse to start: no terminal, a terminal too small.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "fido/tables.h"
#include "suite/bytes.h"
#include "support/board.h"

namespace fs = std::filesystem;

namespace {

fs::path FindTmux() {
  for (const char* dir : {"/usr/bin", "/usr/local/bin", "/bin"})
    if (fs::exists(fs::path(dir) / "tmux")) return fs::path(dir) / "tmux";
  return {};
}

// One program in a detached tmux session of its own server (its own socket,
// no configuration file), the pane kept after the program ends so that its
// last screen and exit status can be read. The server is killed at the end.
class TmuxSession {
  static constexpr std::string_view kExitMark = "[program ended with exit status ";

 public:
  TmuxSession(const fs::path& tmux, const fs::path& dir, int columns, int rows,
              const std::vector<std::string>& command)
      : tmux_(tmux) {
    static std::atomic<int> counter{0};
    socket_ = "orin-editor-" + std::to_string(::getpid()) + "-" + std::to_string(counter++);
    std::vector<std::string> argv{tmux_.string(), "-L", socket_, "-f", "/dev/null", "new-session", "-d", "-s", "ed",
                                  "-x", std::to_string(columns), "-y", std::to_string(rows), "-c", dir.string()};
    // The program runs under a shell that shows its exit status when it ends
    // and then keeps the pane (and so its last screen) until the server goes.
    argv.insert(argv.end(),
                {"/bin/sh", "-c", "\"$0\" \"$@\"; echo \"" + std::string(kExitMark) + "$?\"; exec sleep 600"});
    argv.insert(argv.end(), command.begin(), command.end());
    started_ = orintest::RunProgram(argv, dir, 30);
    const std::string path = Tmux({"display-message", "-p", "#{socket_path}"}).out;
    socketPath_ = path.substr(0, path.find('\n'));
  }
  ~TmuxSession() {
    Tmux({"kill-server"});
    std::error_code ec;
    if (!socketPath_.empty()) fs::remove(socketPath_, ec);  // a killed server may leave it
  }
  TmuxSession(const TmuxSession&) = delete;
  TmuxSession& operator=(const TmuxSession&) = delete;

  const orintest::RunResult& started() const { return started_; }

  std::string Screen() const { return Tmux({"capture-pane", "-p", "-t", "ed"}).out; }
  // The same from the start of the scrolled-off lines, with the lines the
  // terminal wrapped joined again.
  std::string JoinedScreen() const { return Tmux({"capture-pane", "-p", "-J", "-S", "-", "-t", "ed"}).out; }
  // One screen row (1-based), as captured (trailing blanks dropped by tmux).
  std::string Row(int row) const {
    const std::string screen = Screen();
    std::size_t at = 0;
    for (int r = 1; r < row && at != std::string::npos; ++r) {
      at = screen.find('\n', at);
      if (at != std::string::npos) ++at;
    }
    if (at == std::string::npos) return {};
    return screen.substr(at, screen.find('\n', at) - at);
  }

  // Key names of tmux ("Enter", "Escape", "Up", "IC" for Insert, "DC" for
  // Delete, "BSpace") or single characters, all sent at once.
  void Press(const std::vector<std::string>& keys) const {
    std::vector<std::string> args{"send-keys", "-t", "ed"};
    args.insert(args.end(), keys.begin(), keys.end());
    Tmux(args);
  }
  void Type(std::string_view text) const { Tmux({"send-keys", "-t", "ed", "-l", std::string(text)}); }
  void Backspaces(int n) const { Press(std::vector<std::string>(static_cast<std::size_t>(n), "BSpace")); }

  // Polls the screen until it holds the text (or, with present false, no
  // longer holds it); false after the time-out.
  bool WaitFor(std::string_view text, bool present = true) const {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < deadline) {
      if ((Screen().find(text) != std::string::npos) == present) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
  }
  // Waits for the program to end; its exit status, -1 after the time-out.
  // The status is the one the shell around the program shows (tmux's own
  // record of it is not always there).
  int WaitForExit() const {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < deadline) {
      const std::string screen = JoinedScreen();
      if (const std::size_t at = screen.find(kExitMark); at != std::string::npos)
        return std::atoi(screen.c_str() + at + kExitMark.size());
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return -1;
  }

 private:
  orintest::RunResult Tmux(const std::vector<std::string>& args) const {
    std::vector<std::string> argv{tmux_.string(), "-L", socket_};
    argv.insert(argv.end(), args.begin(), args.end());
    return orintest::RunProgram(argv, fs::temp_directory_path(), 30);
  }

  fs::path tmux_;
  std::string socket_;
  fs::path socketPath_;
  orintest::RunResult started_;
};

// Network 2 in zone 1 with two dialling entries, a route for all zones and
// an AKA; network 3 in zone 2 with entries of its own, which the editor of
// network 2 neither shows nor loses.
constexpr std::string_view kBoard = R"(
[system]
name = "Test Board"
[[network]]
number = 2
name = "FidoNet"
systemid = "1:105/42"
server = "1:105/1"
netdir = "netmail"
archive = "ZIP"
frontend = "Standalone"
netdir2 = "echomail"
nodelist = "NODELIST"
origin = "Test Origin"
zones = "1"
dial = ["1:105/1 555-0100 L E", "1:105/2 555-0200 H 1 sec/af/xf/5"]
route = ["1:105/1 *:*/*.*"]
alias = ["1:105/43"]
extra = ["unarchive=PKUNZIP"]
[[network]]
number = 3
name = "OtherNet"
systemid = "2:250/1"
server = "2:250/9"
netdir = "netmail3"
archive = "ZIP"
frontend = "Standalone"
netdir2 = "echomail3"
nodelist = "OTHERLST"
zones = "2"
dial = ["2:250/9 555-0900 H E"]
route = ["2:250/9 2:*/*"]
)";

std::vector<std::string> Notos(std::string_view arguments) {
  std::vector<std::string> argv{orintest::BinPath("notos").string()};
  std::string word;
  for (const char c : arguments) {
    if (c != ' ') {
      word += c;
    } else if (!word.empty()) {
      argv.push_back(word);
      word.clear();
    }
  }
  if (!word.empty()) argv.push_back(word);
  return argv;
}

// The value of a key's line in a NET file's text ("netdir2=..." without its line end).
std::string NetLine(const std::string& text, std::string_view key) {
  const std::size_t at = text.find(std::string(key) + "=");
  if (at == std::string::npos) return {};
  return text.substr(at, text.find("\r\n", at) - at);
}

class EditorInTmux : public ::testing::Test {
 protected:
  void SetUp() override {
    tmux_ = FindTmux();
    if (tmux_.empty()) GTEST_SKIP() << "tmux is not installed (Debian package tmux)";
    ASSERT_TRUE(board_.made()) << board_.mkboardRun().err;
  }

  std::unique_ptr<TmuxSession> Start(int columns = 80, int rows = 25) {
    auto s = std::make_unique<TmuxSession>(tmux_, board_.dir(), columns, rows,
                                           Notos("0 NETWORKID=2 /E"));
    EXPECT_EQ(s->started().exitCode, 0) << s->started().err;
    return s;
  }

  fs::path tmux_;
  orintest::Board board_{kBoard};
};

TEST_F(EditorInTmux, EditsSettingsAndTheDiallingListAndWritesTheNetFileOnEscape) {
  const std::string before = board_.Read("data/NET.2");
  auto s = Start();
  ASSERT_TRUE(s->WaitFor("U. Uninstall this Network")) << s->Screen();
  EXPECT_EQ(s->Row(9).substr(0, 31), "Edit Configuration - Esc to End");
  EXPECT_EQ(s->Row(11), "1. Fido Address:    1:105/42");
  EXPECT_EQ(s->Row(18), "8. Zones:           1-1");

  // The address, and the NetMail path, which is upper-cased and loses its last backslash.
  s->Press({"1"});
  s->Backspaces(10);
  s->Type("1:105/99");
  s->Press({"Enter"});
  ASSERT_TRUE(s->WaitFor("1. Fido Address:    1:105/99")) << s->Screen();
  s->Press({"3"});
  s->Backspaces(30);
  s->Type("c:\\orin\\netmail\\");
  s->Press({"Enter"});
  ASSERT_TRUE(s->WaitFor("3. NetMail Path:    C:\\ORIN\\NETMAIL\n")) << s->Screen();

  // Eight presses at once, each redrawing the screen: ZIP ZOO ARC ARJ LHA
  // PAK PKPAK ZIP ZOO. A key lost on the way would stop elsewhere.
  s->Type("55555555");
  ASSERT_TRUE(s->WaitFor("5. Archiver:        ZOO")) << s->Screen();

  // The dialling list (a lower-case d): network 2's entries only, the first current on row 15.
  s->Press({"d"});
  ASSERT_TRUE(s->WaitFor("{Tab} Other Screen")) << s->Screen();
  EXPECT_EQ(s->Row(15), "1:105/1                 555-0100                  Daily   EMSI");
  EXPECT_EQ(s->Row(16), "1:105/2                 555-0200                   Hold TSYNCH");
  EXPECT_EQ(s->Screen().find("2:250/9"), std::string::npos);

  // Insert before 1:105/2 and give the new entry a number; then delete 1:105/1.
  s->Press({"Down"});
  ASSERT_TRUE(s->WaitFor("\n1:105/2 ")) << s->Screen();
  ASSERT_EQ(s->Row(14).substr(0, 8), "1:105/1 ");
  s->Press({"IC"});
  ASSERT_TRUE(s->WaitFor("9999:9999/9999")) << s->Screen();
  EXPECT_EQ(s->Row(15), "9999:9999/9999          123-123-1234               Hold   EMSI");
  s->Press({"t"});
  s->Backspaces(15);
  s->Type("555-0300");
  s->Press({"Enter"});
  ASSERT_TRUE(s->WaitFor("9999:9999/9999          555-0300")) << s->Screen();
  s->Press({"Up"});
  ASSERT_TRUE(s->WaitFor("\n1:105/1 ")) << s->Screen();
  ASSERT_EQ(s->Row(15).substr(0, 8), "1:105/1 ");
  s->Press({"DC"});
  ASSERT_TRUE(s->WaitFor("Do you REALLY want to delete this line?")) << s->Screen();
  s->Press({"y"});
  ASSERT_TRUE(s->WaitFor("1:105/1 ", false)) << s->Screen();
  // The entry that followed is the current one now.
  EXPECT_EQ(s->Row(15).substr(0, 14), "9999:9999/9999");

  // Escape leaves the list, Escape again leaves the editor.
  s->Press({"Escape"});
  ASSERT_TRUE(s->WaitFor("U. Uninstall this Network")) << s->Screen();
  s->Press({"Escape"});
  EXPECT_EQ(s->WaitForExit(), 0) << s->Screen();

  // The NET file from memory, in its order; the unarchive line is gone, the
  // old primary address is an AKA now, and every field edit is in it.
  EXPECT_EQ(board_.Read("data/NET.2"),
            "systemid=1:105/99\r\n"
            "server=1:105/1\r\n"
            "netdir=C:\\ORIN\\NETMAIL\r\n"
            "archive=ZOO\r\n"
            "frontend=Standalone\r\n" +
                NetLine(before, "netdir2") +
                "\r\n"
                "nodelist=NODELIST\r\n"
                "origin=Test Origin\r\n"
                "zones=1-1\r\n"
                "dial=9999:9999/9999 555-0300 H E\r\n"
                "dial=1:105/2 555-0200 H 1 SEC/AF/XF/5\r\n"
                "route=1:105/1 1:*/*.*\r\n"
                "alias=1:105/42\r\n"
                "alias=1:105/43\r\n");
  // NODUS.DIA as the Delete wrote it: the whole table, network 3's entry included.
  const suite::Bytes dia = suite::ToBytes(board_.Read("data/NODUS.DIA"));
  ASSERT_EQ(dia.size(), 3 * fido::DialRecord::kLength);
  std::vector<std::string> entries;
  for (std::size_t at = 0; at < dia.size(); at += fido::DialRecord::kLength) {
    const fido::DialEntry e = fido::DialRecord::Decode(suite::ByteView(dia).subspan(at, fido::DialRecord::kLength));
    entries.push_back(e.address.Text() + " " + e.Phone + " " + static_cast<char>(e.Method) +
                      static_cast<char>(e.Session) + " " + e.SessionPassword + "/" + std::to_string(e.AccessFlags));
  }
  EXPECT_EQ(entries, (std::vector<std::string>{"9999:9999/9999 555-0300 HE /0", "1:105/2 555-0200 H1 SEC/5",
                                               "2:250/9 555-0900 HE /0"}));
  EXPECT_EQ(board_.Read("data/NET.3").find("unarchive"), std::string::npos);
  EXPECT_NE(board_.Read("data/NET.3").find("dial=2:250/9"), std::string::npos);
}

TEST_F(EditorInTmux, UninstallAnsweredNoKeepsEverythingAndYesRemovesTheNetworksFiles) {
  board_.Write("data/NETLIST.2", "nodelist lines\r\n");
  board_.Write("data/EMSIDATA.2", "Test Board\r\n");
  board_.Write("data/EMSIDATA.3", "Other Board\r\n");
  auto s = Start();
  ASSERT_TRUE(s->WaitFor("U. Uninstall this Network")) << s->Screen();
  const std::vector<std::string> tables = {"NODUS.ALI", "NODUS.DIA", "NODUS.ROU", "NODUS.ZON"};
  for (const auto& t : tables) ASSERT_TRUE(board_.Exists("data/" + t)) << t;  // compiled at the start

  s->Press({"u"});
  ASSERT_TRUE(s->WaitFor("REALLY delete this Network?")) << s->Screen();
  s->Press({"x", "n"});  // only Y and N answer
  ASSERT_TRUE(s->WaitFor("REALLY", false)) << s->Screen();
  EXPECT_TRUE(board_.Exists("data/NET.2"));
  EXPECT_TRUE(board_.Exists("data/NETLIST.2"));
  for (const auto& t : tables) EXPECT_TRUE(board_.Exists("data/" + t)) << t;

  s->Press({"U"});
  ASSERT_TRUE(s->WaitFor("REALLY delete this Network?")) << s->Screen();
  s->Press({"Y"});
  EXPECT_EQ(s->WaitForExit(), 0) << s->Screen();
  for (const char* gone : {"data/NET.2", "data/NETLIST.2", "data/EMSIDATA.2", "data/NODUS.ALI", "data/NODUS.DIA",
                           "data/NODUS.ROU", "data/NODUS.ZON", "data/NODUS.ECO"})
    EXPECT_FALSE(board_.Exists(gone)) << gone;
  EXPECT_TRUE(board_.Exists("data/NET.3"));
  EXPECT_TRUE(board_.Exists("data/EMSIDATA.3"));
}

TEST_F(EditorInTmux, TerminalSmallerThan80By25IsRefusedBeforeAnythingIsWritten) {
  const std::string net2 = board_.Read("data/NET.2");
  auto s = Start(60, 20);
  EXPECT_EQ(s->WaitForExit(), 1) << s->JoinedScreen();
  EXPECT_NE(s->JoinedScreen().find("notos: the configuration editor needs a terminal: the terminal has 60 columns and "
                                    "20 rows; at least 80 columns and 25 rows are needed\n"),
            std::string::npos)
      << s->JoinedScreen();
  EXPECT_EQ(board_.Read("data/NET.2"), net2);
  EXPECT_FALSE(board_.Exists("data/NODUS.DIA"));  // not even compiled
}

TEST(EditorWithoutTerminal, ExitsNonZeroWithAMessageAndNoEscapeSequences) {
  orintest::Board board(kBoard);
  ASSERT_TRUE(board.made()) << board.mkboardRun().err;
  const std::string net2 = board.Read("data/NET.2");
  for (const char* sw : {"/E", "/ce"}) {
    const orintest::RunResult r = board.Notos(std::string("0 NETWORKID=2 ") + sw);
    EXPECT_EQ(r.exitCode, 1) << sw;
    EXPECT_EQ(r.err, "notos: the configuration editor needs a terminal: standard input is not a terminal\n") << sw;
    EXPECT_EQ(r.out.find('\x1b'), std::string::npos) << sw;
    EXPECT_EQ(board.Read("data/NET.2"), net2) << sw;
    EXPECT_FALSE(board.Exists("data/NODUS.DIA")) << sw;
  }
}

}  // namespace
