/*
 * Builds a throwaway folder tree for one run, then compares what is on disk with the inputs
 * remembered in memory.
 */
#include "robustness/child.h"

#include <filesystem>

namespace evo {

namespace fs = std::filesystem;

Sandbox::Sandbox() : work_(root_.file("work")) {
  fs::create_directory(work_);
}

void Sandbox::input(const std::string& name, const Bytes& bytes) {
  const std::string path = file(name);
  fs::create_directories(fs::path(path).parent_path());
  writeFile(path, bytes);
  inputs_[name] = bytes;
}

std::set<std::string> Sandbox::files() const {
  std::set<std::string> found;
  for (const auto& entry : fs::recursive_directory_iterator(root_.path())) {
    // is_directory() follows links, so a link to a folder needs the second test to be listed.
    if (entry.is_directory() && !entry.is_symlink()) continue;
    // Purely textual: a link keeps its own name, not its target's.
    found.insert(entry.path().lexically_relative(work_).string());
  }
  return found;
}

std::vector<std::string> Sandbox::changedInputs() const {
  std::vector<std::string> changed;
  for (const auto& [name, bytes] : inputs_) {
    std::error_code ec;
    // Checked first, so a vanished input counts as changed without being read.
    if (!fs::is_regular_file(file(name), ec) || readFile(file(name)) != bytes) {
      changed.push_back(name);
    }
  }
  return changed;
}

}  // namespace evo
