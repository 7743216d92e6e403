// The window program asked for --help or --version: it answers on standard output and exits 0
// without a display, since it answers before Qt looks for one.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "support/cli_runner.h"

namespace {

// Runs the built window program with no display and no Qt platform named.
evo::ProgramRun runWithoutDisplay(const std::vector<std::string>& args) {
  std::vector<std::string> argv = {
      "env", "-u", "DISPLAY", "-u", "WAYLAND_DISPLAY", "-u", "QT_QPA_PLATFORM", TRELVIX_WINDOW};
  argv.insert(argv.end(), args.begin(), args.end());
  return evo::runProgram(argv, ".", {.limitSeconds = 60});
}

struct Case {
  std::string name;
  std::vector<std::string> args;
  std::string firstLine;
};

void PrintTo(const Case& c, std::ostream* os) {
  *os << c.name;
}

class WindowCommandLine : public testing::TestWithParam<Case> {};

TEST_P(WindowCommandLine, AnswersWithoutDisplay) {
  const Case& c = GetParam();
  const evo::ProgramRun run = runWithoutDisplay(c.args);
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.err, "");
  const evo::Lines lines = evo::linesOf(run.out);
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.front(), c.firstLine);
}

INSTANTIATE_TEST_SUITE_P(
    HelpAndVersion, WindowCommandLine,
    testing::Values(Case{"Help", {"--help"}, "Usage: trelvix [FILE]"},
                    Case{"ShortHelp", {"-h"}, "Usage: trelvix [FILE]"},
                    Case{"Version", {"--version"}, "trelvix " TRELVIX_PROJECT_VERSION},
                    // after a file too, as "trelvix FILE --help" is typed
                    Case{"HelpAfterFile",
                         {"/media/HDDVD/HVDVD_TS/FEATURE_1.EVO", "--help"},
                         "Usage: trelvix [FILE]"}),
    [](const testing::TestParamInfo<Case>& row) { return row.param.name; });

TEST(WindowHelp, NamesTheFileAndBothOptions) {
  const std::string out = runWithoutDisplay({"--help"}).out;
  for (const char* part : {"EVO", "VPLST000.XPL", "dropped on the window", "--help", "--version"})
    EXPECT_NE(out.find(part), std::string::npos) << part << " is missing from:\n" << out;
}

}  // namespace
