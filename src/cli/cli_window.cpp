#include "cli/cli_window.h"

#include <unistd.h>

#include <cstdio>

namespace trelvix {

CliWindow::CliWindow(bool collectLog)
    : collect_(collectLog), progress_(::isatty(STDERR_FILENO) == 1) {}

void CliWindow::log(std::string_view line) {
  if (collect_) {
    lines_.emplace_back(line);
    return;
  }
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fputc('\n', stdout);
}

void CliWindow::slog(std::string_view text, std::uint8_t panel) {
  if (!progress_ || panel != 1) return;
  // One line, rewritten in place; cleared when the command ends.
  std::fputs("\r\033[K", stderr);
  std::fwrite(text.data(), 1, text.size(), stderr);
  std::fflush(stderr);
}

}  // namespace trelvix
