// trelvix-cli run as a child process with a hang guard, in a sandbox folder whose whole
// content the tests check afterwards.
#pragma once

#include <map>
#include <set>
#include <string>
#include <vector>

#include "support/cli_runner.h"
#include "support/evo_builder.h"

namespace robust {

using evo::ProgramRun;

// Runs trelvix-cli with `args` in folder `cwd`; a run still going after `limitSeconds` is
// killed and marked hung.
inline ProgramRun runCli(const std::string& cwd, const std::vector<std::string>& args,
                         int limitSeconds = 300) {
  return evo::runCli(cwd, args, {.limitSeconds = limitSeconds});
}

using evo::linesOf;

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
