// A folder of intermediate files beside an output, removed with everything in it when the
// object goes, also when a failure unwinds past it.
#pragma once

#include <string>

namespace trelvix {

class TempFolder {
 public:
  // Creates "<folder>.trelvix-XXXXXX" (folder: "" or ending in "/"); throws Error naming the
  // folder when it cannot.
  explicit TempFolder(const std::string& folder);
  ~TempFolder();
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  // Ends in "/"; always names a folder ("./" for the current one), so that no file path in it
  // starts with "-" or "@".
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

}  // namespace trelvix
