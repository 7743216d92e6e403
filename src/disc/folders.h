// Names of a disc's files as the file system has them. Discs name their folders and files in
// capitals (HVDVD_TS, ADV_OBJ, FEATURE_1.EVO), but a copy may have changed the letter case;
// a name is looked up as given first and then in any letter case.
#pragma once

#include <map>
#include <string>
#include <vector>

namespace trelvix::disc {

std::string upperCased(std::string text);

class FolderNames {
 public:
  // The path of `relative` (folders separated by "/") below `folder` ("" or ending in "/"),
  // each part as the file system names it; empty when a part is not there in any case.
  std::string find(const std::string& folder, const std::string& relative);
  // The entries of a folder (cached; none when it cannot be listed).
  const std::vector<std::string>& entries(const std::string& folder);

 private:
  std::map<std::string, std::vector<std::string>> listed_;
};

// True when a folder, or a link to one, exists at path.
bool folderExists(const std::string& path);

}  // namespace trelvix::disc
