// Test boards: a fresh temporary directory with a board made by the real
// board maker from a TOML description, the real programs run in it, and the
// files they leave read back.
//
//   orintest::Board board(R"(
//     [system]
//     name = "Test Board"
//     [[network]]
//     number = 2
//     name = "FidoNet"
//     systemid = "1:105/42"
//     netdir = "netmail"
//   )");
//   ASSERT_TRUE(board.made()) << board.mkboardRun().err;
//   const orintest::RunResult r = board.Notos("0 NETWORKID=2 /T");
//   EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
//   EXPECT_TRUE(board.Exists("nodus0.tos"));
//
// The board directory is the board's main directory (the programs run there);
// relative paths of the description lie inside it. Set ORIN_KEEP_BOARDS=1 in
// the environment to keep the directories for a look after the test.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace orintest {

struct RunResult {
  int exitCode = -1;  // -1 when the program did not end by itself
  bool timedOut = false;
  std::string out;  // standard output
  std::string err;  // standard error
};

// The path of a program built with the project (notos, mkboard, ...).
std::filesystem::path BinPath(std::string_view program);

// Runs a program (argv[0] is its path) in a directory with its output
// captured and standard input empty; it is killed, with everything it
// started, after the time-out.
RunResult RunProgram(const std::vector<std::string>& argv, const std::filesystem::path& cwd, int timeoutSeconds = 60);

class Board {
 public:
  // Writes the description to <temporary dir>/board.toml and runs mkboard
  // into <temporary dir>/board.
  explicit Board(std::string_view description);
  ~Board();
  Board(const Board&) = delete;
  Board& operator=(const Board&) = delete;

  bool made() const { return made_; }
  const RunResult& mkboardRun() const { return mkboard_; }
  const std::filesystem::path& dir() const { return dir_; }
  const std::filesystem::path& tempDir() const { return temp_; }

  // A path inside the board ("data/NET.2"); existing components are matched
  // ignoring case, as the programs do.
  std::filesystem::path Path(std::string_view relative) const;
  bool Exists(std::string_view relative) const;
  // The file's bytes; empty when it is missing.
  std::string Read(std::string_view relative) const;
  // Writes (replaces) a file, creating its directory.
  void Write(std::string_view relative, std::string_view bytes) const;
  void Remove(std::string_view relative) const;
  // The names of the files in a directory of the board, sorted.
  std::vector<std::string> Files(std::string_view relativeDir = "") const;

  // Runs notos in the board directory; the arguments are split at blanks.
  RunResult Notos(std::string_view arguments, int timeoutSeconds = 60) const;
  RunResult Notos(const std::vector<std::string>& arguments, int timeoutSeconds = 60) const;

 private:
  std::filesystem::path temp_;
  std::filesystem::path dir_;
  RunResult mkboard_;
  bool made_ = false;
};

}  // namespace orintest
