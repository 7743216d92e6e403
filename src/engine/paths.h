// Paths as the commands see them: "/" separates folders; a folder text ends in "/".
#pragma once

#include <string>

namespace trelvix {

// The part of a path after its last "/" (the whole path when it has none).
std::string fileNameOf(const std::string& path);
// The part of a path up to and including its last "/" (empty when it has none).
std::string folderOf(const std::string& path);
bool endsWith(const std::string& text, const std::string& tail);
// A relative path with the current folder put before it; an absolute path as it is. (Also as
// it is when the current folder cannot be told.)
std::string absolutePath(const std::string& path);

// The chosen EVO's path and the names derived from it, worked out once.
struct EvoPath {
  explicit EvoPath(std::string fullPath);

  std::string path;    // as chosen
  std::string folder;  // ends in "/", or empty
  std::string name;    // with its extension, without the folder
  std::string base;    // the name without its last four characters (".EVO")

  // The first part of a feature split over two files: the name ends in "_1.EVO" (letter case
  // counts).
  bool isFirstPart() const { return endsWith(name, "_1.EVO"); }
  // The second part's path: the "1.EVO" at the end of the path becomes "2.EVO".
  std::string secondPartPath() const;
};

}  // namespace trelvix
