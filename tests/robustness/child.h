// trelvix-cli run as a child process with a hang guard, in a sandbox folder whose whole
// content the tests check afterwards.
#pragma once

#include <map>
#include <set>
#include <string>
#include <vector>

#include "support/evo_builder.h"

namespace robust {

struct CliRun {
  int status = -1;    // exit status; 128 + signal number when killed
  bool hung = false;  // still running at the limit, then killed
  std::string out;
  std::string err;
};

// Runs trelvix-cli with `args` in folder `cwd`, standard input from /dev/null and both output
// streams through pipes. A run still going after `limitSeconds` is killed and marked hung: the
// limit is far above any run's real length and only stops a hang.
CliRun runCli(const std::string& cwd, const std::vector<std::string>& args, int limitSeconds = 300);

std::vector<std::string> linesOf(const std::string& text);

// A temporary folder holding only the folder "work", where the inputs lie and the program
// runs. Files written anywhere else in the sandbox show in files().
class Sandbox {
 public:
  Sandbox();
  const std::string& work() const { return work_; }
  std::string file(const std::string& name) const { return work_ + "/" + name; }
  // Writes an input and remembers its bytes.
  void input(const std::string& name, const evo::Bytes& bytes);
  // Every file, link, socket or pipe below the sandbox, relative to "work" ("../x" for one
  // beside it). Folders are not listed.
  std::set<std::string> files() const;
  // The inputs whose bytes are no longer those written.
  std::vector<std::string> changedInputs() const;

 private:
  evo::TempDir root_;
  std::string work_;
  std::map<std::string, evo::Bytes> inputs_;
};

}  // namespace robust
