// trelvix-cli run as a child process: standard input from /dev/null, both output streams read
// through pipes (so neither is a terminal), its exit status, and a guard against hangs.
#pragma once

#include <string>
#include <vector>

namespace evo {

struct CliRun {
  int status = -1;    // exit status; 128 + signal number when it was killed
  bool hung = false;  // still running at the limit, then killed
  std::string out;
  std::string err;
};

struct CliOptions {
  std::string stdoutFile;  // standard output goes to this file instead; `out` stays empty
  int limitSeconds = 300;  // far above any run's real length: it only stops a hang
};

// Runs the trelvix-cli the test was built with (TRELVIX_CLI), with `args`, in folder `cwd`.
CliRun runCli(const std::string& cwd, const std::vector<std::string>& args,
              const CliOptions& options = {});

// The lines of a program's output, in which every line ends in "\n"; a last line without one
// fails the test and is kept.
std::vector<std::string> linesOf(const std::string& text);

}  // namespace evo
