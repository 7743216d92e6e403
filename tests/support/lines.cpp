/*
 * Splits a text into lines without their newlines; empty text gives none, and a tail without a
 * newline is returned but records a non-fatal test failure.
 */
#include <gtest/gtest.h>

#include "support/cli_runner.h"

namespace evo {

Lines linesOf(const std::string& text) {
  Lines lines;
  std::size_t start = 0;
  while (start < text.size()) {
    const std::size_t end = text.find('\n', start);
    if (end == std::string::npos) {
      ADD_FAILURE() << "last line does not end in a newline: " << text.substr(start);
      lines.push_back(text.substr(start));
      break;
    }
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

}  // namespace evo
