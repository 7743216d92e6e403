/*
 * Splits path text at its last slash and derives the names of an EVO and its second part by
 * position alone, without checking the extension.
 */
#include "engine/paths.h"

#include <filesystem>
#include <system_error>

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
  // The size test keeps the subtraction from wrapping.
  return text.size() >= tail.size() &&
         text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

std::string absolutePath(const std::string& path) {
  std::error_code failed;
  const std::filesystem::path full = std::filesystem::absolute(path, failed);
  return failed ? path : full.string();
}

// The member path is initialised first, so folder and name read it and not the moved-from
// argument.
EvoPath::EvoPath(std::string fullPath)
    : path(std::move(fullPath)), folder(folderOf(path)), name(fileNameOf(path)) {
  base = name.size() > 4 ? name.substr(0, name.size() - 4) : "";
}

std::string EvoPath::secondPartPath() const {
  // "F_1.EVO" gives "F_2.EVO".
  return path.substr(0, path.size() >= 5 ? path.size() - 5 : 0) + "2.EVO";
}

}  // namespace trelvix
