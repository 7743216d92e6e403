// Programs run as child processes: trelvix-cli, evo-mux and the peer tools (ffmpeg, ffprobe,
// mkvmerge). Standard input from /dev/null, both output streams read through pipes (so neither
// is a terminal), the exit status, and a guard against hangs.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace evo {

using Lines = std::vector<std::string>;

struct ProgramRun {
  int status = -1;    // exit status; 128 + signal number when it was killed
  bool hung = false;  // still running at the limit, then killed
  std::string out;
  std::string err;
};

struct RunOptions {
  std::string stdoutFile;  // standard output goes to this file instead; `out` stays empty
  int limitSeconds = 300;  // far above any run's real length: it only stops a hang
  // The largest file the program may write (0: no limit): a write past it fails with "File too
  // large", as one on a full disk fails.
  std::uint64_t fileSizeLimit = 0;
  // The most address space the program may take, in bytes (0: no limit): an allocation past it
  // fails as it fails when memory runs out.
  std::uint64_t memoryLimit = 0;
  // A folder put first on the program's PATH (a stand-in for a program it runs).
  std::string pathFirst;
  // Sends `signal` once, as soon as `signalWhen` holds for the output read so far (looked at
  // every millisecond or so while the program runs).
  int signal = 0;
  std::function<bool(const ProgramRun& soFar)> signalWhen;
};

// Runs `argv` in folder `cwd`. argv[0] names the program: a path, or a name looked up on PATH.
// A child that cannot set up its streams or folder exits with 126, one that cannot start the
// program with 127.
ProgramRun runProgram(const std::vector<std::string>& argv, const std::string& cwd = ".",
                      const RunOptions& options = {});

// Runs the trelvix-cli the tests were built with (TRELVIX_CLI), as "trelvix-cli", with `args`,
// in folder `cwd`.
ProgramRun runCli(const std::string& cwd, const std::vector<std::string>& args,
                  const RunOptions& options = {});

// Whether `program` is an executable file in a folder of PATH.
bool installed(const std::string& program);

// The lines of a program's output, in which every line ends in "\n"; a last line without one
// fails the test and is kept. (GoogleTest only: lines.cpp reports through it.)
Lines linesOf(const std::string& text);

}  // namespace evo
