#include "mkv/temp_folder.h"

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <system_error>
#include <vector>

#include "engine/files.h"

namespace trelvix {

TempFolder::TempFolder(const std::string& folder) {
  const std::string parent = folder.empty() ? "./" : folder;
  std::string pattern = parent + ".trelvix-XXXXXX";
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  if (::mkdtemp(name.data()) == nullptr) throwSystemError(parent, errno);
  path_ = std::string(name.data()) + "/";
}

TempFolder::~TempFolder() {
  std::error_code ignored;  // nothing more to do about a folder that will not go
  std::filesystem::remove_all(path_, ignored);
}

}  // namespace trelvix
