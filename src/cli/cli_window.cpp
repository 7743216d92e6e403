#include "cli/cli_window.h"

#include <signal.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>

namespace trelvix {
namespace {

// Set by the SIGINT and SIGTERM handler, read by processMessages. A signal handler can only
// leave its news in a global of this type; it is the program's one mutable global, and it only
// ever goes from 0 to 1.
volatile std::sig_atomic_t gInterrupted = 0;

extern "C" void noteInterrupt(int) {
  gInterrupted = 1;
}

}  // namespace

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

void CliWindow::abortOnInterrupt(std::uint8_t& abortRequest) {
  abort_ = &abortRequest;
  struct sigaction action {};
  action.sa_handler = noteInterrupt;
  action.sa_flags = SA_RESTART;  // reads and writes go on; the passes look at the flag
  sigemptyset(&action.sa_mask);
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
}

void CliWindow::processMessages() {
  if (abort_ != nullptr && gInterrupted != 0) *abort_ = 1;
}

}  // namespace trelvix
