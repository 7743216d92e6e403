// What a step of a test throws: the Error it ends with, or none; and whether a log holds a line.
#pragma once

#include <algorithm>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "engine/files.h"

namespace evo {

inline std::optional<trelvix::Error> errorOf(const std::function<void()>& run) {
  try {
    run();
  } catch (const trelvix::Error& e) {
    return e;
  }
  return std::nullopt;
}

inline bool contains(const std::vector<std::string>& lines, const std::string& line) {
  return std::find(lines.begin(), lines.end(), line) != lines.end();
}

}  // namespace evo
