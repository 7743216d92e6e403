#include "cli/cli_window.h"

#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>

namespace trelvix {
namespace {

// Set by the SIGINT and SIGTERM handler, read by processMessages and interrupted(). A signal
// handler can only leave its news in a global of this type; it is the program's one mutable
// global, and it only ever goes from 0 to 1.
volatile std::sig_atomic_t gInterrupted = 0;

extern "C" void noteInterrupt(int signal) {
  if (gInterrupted != 0) {
    // Asked twice: the program ends as the signal ends it.
    std::signal(signal, SIG_DFL);
    std::raise(signal);
    return;
  }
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
  // Each line goes out at once, so that whatever ends the program, the log so far is there.
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fputc('\n', stdout);
  if (std::fflush(stdout) != 0 && outputError_ == 0) outputError_ = errno;
}

void CliWindow::note(std::string_view line) {
  std::fflush(stdout);
  if (progress_) std::fputs("\r\033[K", stderr);
  std::fputs("trelvix-cli: ", stderr);
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fputc('\n', stderr);
  std::fflush(stderr);
}

void CliWindow::slog(std::string_view text, std::uint8_t panel) {
  if (!progress_ || panel != 1) return;
  // One line, rewritten in place; cleared when the command ends.
  std::fputs("\r\033[K", stderr);
  std::fwrite(text.data(), 1, text.size(), stderr);
  std::fflush(stderr);
}

void CliWindow::processMessages() {
  if (gInterrupted != 0 && onInterrupt) onInterrupt();
}

void stopOnInterrupt() {
  struct sigaction action {};
  action.sa_handler = noteInterrupt;
  action.sa_flags = SA_RESTART;  // reads and writes go on; the passes look at the flag
  sigemptyset(&action.sa_mask);
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
}

bool interrupted() {
  return gInterrupted != 0;
}

}  // namespace trelvix
