// A sandbox folder for trelvix-cli run as a child process (support/cli_runner.h), whose whole
// content the tests check afterwards.
#pragma once

#include <map>
#include <set>
#include <string>
#include <vector>

#include "support/cli_runner.h"
#include "support/evo_builder.h"

namespace evo {

// A temporary folder holding only the folder "work", where the inputs lie and the program
// runs. Files written anywhere else in the sandbox show in files().
class Sandbox {
 public:
  Sandbox();
  const std::string& work() const { return work_; }
  std::string file(const std::string& name) const { return work_ + "/" + name; }
  // Writes an input and remembers its bytes.
  void input(const std::string& name, const Bytes& bytes);
  // Every file, link, socket or pipe below the sandbox, relative to "work" ("../x" for one
  // beside it). Folders are not listed.
  std::set<std::string> files() const;
  // The inputs whose bytes are no longer those written.
  std::vector<std::string> changedInputs() const;

 private:
  TempDir root_;
  std::string work_;
  std::map<std::string, Bytes> inputs_;
};

}  // namespace evo
