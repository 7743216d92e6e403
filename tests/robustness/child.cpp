#include "robustness/child.h"

#include <filesystem>
#include <fstream>
#include <stdexcept>

namespace robust {

namespace fs = std::filesystem;

Sandbox::Sandbox() : work_(root_.file("work")) {
  fs::create_directory(work_);
}

void Sandbox::input(const std::string& name, const evo::Bytes& bytes) {
  const std::string path = file(name);
  fs::create_directories(fs::path(path).parent_path());
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + path);
  inputs_[name] = bytes;
}

std::set<std::string> Sandbox::files() const {
  std::set<std::string> found;
  for (const auto& entry : fs::recursive_directory_iterator(root_.path())) {
    if (entry.is_directory() && !entry.is_symlink()) continue;
    found.insert(entry.path().lexically_relative(work_).string());
  }
  return found;
}

std::vector<std::string> Sandbox::changedInputs() const {
  std::vector<std::string> changed;
  for (const auto& [name, bytes] : inputs_) {
    std::error_code ec;
    if (!fs::is_regular_file(file(name), ec) || evo::readFile(file(name)) != bytes) {
      changed.push_back(name);
    }
  }
  return changed;
}

}  // namespace robust
