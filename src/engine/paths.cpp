#include "engine/paths.h"

#include <unistd.h>

#include <climits>

namespace trelvix {

std::string fileNameOf(const std::string& path) {
  const auto slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string folderOf(const std::string& path) {
  const auto slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

bool endsWith(const std::string& text, const std::string& tail) {
  return text.size() >= tail.size() &&
         text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

std::string absolutePath(const std::string& path) {
  if (!path.empty() && path.front() == '/') return path;
  char here[PATH_MAX];
  if (::getcwd(here, sizeof here) == nullptr) return path;
  std::string full = here;
  if (full.back() != '/') full += '/';
  return full + path;
}

EvoPath::EvoPath(std::string fullPath)
    : path(std::move(fullPath)), folder(folderOf(path)), name(fileNameOf(path)) {
  base = name.size() > 4 ? name.substr(0, name.size() - 4) : "";
}

std::string EvoPath::secondPartPath() const {
  return path.substr(0, path.size() >= 5 ? path.size() - 5 : 0) + "2.EVO";
}

}  // namespace trelvix
