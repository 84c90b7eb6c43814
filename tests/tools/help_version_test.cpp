// The tools' --help and --version: shown on standard output with exit code
// 0, the usage first; a wrong command line still ends with 2 and the usage on
// standard error.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "suite/version.h"
#include "support/board.h"

namespace {

namespace fs = std::filesystem;

// Runs the built tools as child processes and checks exit code, standard output and standard error
// apart from each other. RunTool passes a single argument and serves the tests that go through
// this whole list; the test of wrong command lines calls RunProgram itself because it needs
// several operands.
const char* const kTools[] = {"mkboard", "msgview", "modembridge", "ktx"};

orintest::RunResult RunTool(const std::string& tool, const std::string& argument) {
  return orintest::RunProgram({orintest::BinPath(tool).string(), argument}, fs::temp_directory_path());
}

TEST(ToolOptions, HelpShowsTheUsageOnStandardOutput) {
  for (const std::string tool : kTools) {
    for (const std::string option : {"--help", "-h"}) {
      const orintest::RunResult r = RunTool(tool, option);
      EXPECT_EQ(r.exitCode, 0) << tool << " " << option << ": " << r.err;
      // The blank after the name is part of the check, so a longer program name with the same
      // beginning does not pass.
      EXPECT_TRUE(r.out.starts_with("usage: " + tool + " ")) << tool << " " << option << ":\n" << r.out;
      EXPECT_NE(r.out.find("--version"), std::string::npos) << tool << ":\n" << r.out;
      EXPECT_EQ(r.err, "") << tool << " " << option;
    }
  }
}

TEST(ToolOptions, VersionNamesTheProgramsVersion) {
  for (const std::string tool : kTools) {
    const orintest::RunResult r = RunTool(tool, "--version");
    EXPECT_EQ(r.exitCode, 0) << tool << ": " << r.err;
    // Compared whole, so an extra line or a missing newline fails too.
    EXPECT_EQ(r.out, tool + " (ORIN FidoNet gateway) " + suite::kProgramVersion + "\n");
  }
}

TEST(ToolOptions, AWrongCommandLineStillEndsWithTheUsageOnStandardError) {
  for (const std::string tool : {"mkboard", "modembridge"}) {
    const orintest::RunResult r =
        orintest::RunProgram({orintest::BinPath(tool).string(), "a", "b", "c"}, fs::temp_directory_path());
    EXPECT_EQ(r.exitCode, 2) << tool;
    EXPECT_TRUE(r.err.starts_with("usage: " + tool + " ")) << tool << ":\n" << r.err;
    EXPECT_EQ(r.out, "") << tool;
  }
}

}  // namespace
