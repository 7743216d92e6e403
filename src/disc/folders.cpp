/*
 * Resolves a path part by part against the file system, trying each name as given before comparing
 * it, ASCII letters folded, with the folder's entries. The listings come from entries, which reads
 * a folder once and keeps the result in listed_. Later changes to that folder therefore go unseen
 * by the same FolderNames.
 */
#include "disc/folders.h"

#include <sys/stat.h>

#include <filesystem>
#include <system_error>

namespace trelvix::disc {

std::string upperCased(std::string text) {
  for (char& c : text) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return text;
}

bool folderExists(const std::string& path) {
  struct stat st {};
  return !path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

const std::vector<std::string>& FolderNames::entries(const std::string& folder) {
  auto found = listed_.find(folder);
  if (found != listed_.end()) return found->second;
  std::vector<std::string> names;
  std::error_code ec;
  std::filesystem::directory_iterator it(folder.empty() ? "." : folder, ec);
  // An error ends the loop through ec instead of throwing, and the names gathered so far, perhaps
  // none, are cached.
  for (; !ec && it != std::filesystem::directory_iterator(); it.increment(ec)) {
    names.push_back(it->path().filename().string());
  }
  // Later insertions into a std::map leave this reference valid.
  return listed_.emplace(folder, std::move(names)).first->second;
}

std::string FolderNames::find(const std::string& folder, const std::string& relative) {
  std::string path = folder;
  std::size_t from = 0;
  while (from <= relative.size()) {
    const std::size_t slash = relative.find('/', from);
    const std::size_t end = slash == std::string::npos ? relative.size() : slash;
    const std::string part = relative.substr(from, end - from);
    // After the last part this passes relative.size(), which ends the loop.
    from = end + 1;
    if (part.empty()) continue;
    struct stat st {};
    if (::stat((path + part).c_str(), &st) == 0) {
      path += part;
    } else {
      const std::string wanted = upperCased(part);
      std::string match;
      for (const std::string& name : entries(path)) {
        if (upperCased(name) == wanted) {
          match = name;
          break;
        }
      }
      if (match.empty()) return {};
      path += match;
    }
    if (slash != std::string::npos) path += '/';
  }
  return path;
}

}  // namespace trelvix::disc
