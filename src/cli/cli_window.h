// The window as trelvix-cli has it: log lines go to standard output (or into the JSON
// report), progress to standard error when that is a terminal.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "commands/controls.h"
#include "commands/frontend.h"

namespace trelvix {

class CliWindow : public Frontend {
 public:
  explicit CliWindow(bool collectLog);

  void log(std::string_view line) override;
  // On standard error, after the program's name.
  void note(std::string_view line) override;
  void slog(std::string_view text, std::uint8_t panel) override;
  void setButtonEnabled(Button, bool) override {}
  void showPage(Page) override {}
  // Looks whether SIGINT or SIGTERM came, as the window looks at its Cancel button; when one
  // came, runs what `onInterrupt` says (a Cancel of the running command).
  void processMessages() override;
  void repaint() override {}

  const std::vector<std::string>& lines() const { return lines_; }
  // The system's reason why a log line could not be written on standard output; 0 for none.
  int outputError() const { return outputError_; }

  std::function<void()> onInterrupt;

 private:
  bool collect_;
  bool progress_;
  std::vector<std::string> lines_;
  int outputError_ = 0;
};

// From now on the first SIGINT or SIGTERM no longer ends the process: it is noted, and the
// running command stops as a Cancel stops it (at the next turn of processMessages, or when the
// command ends), through its clean-up (unfinished outputs removed, a child process stopped). A
// second one ends the process at once.
void stopOnInterrupt();
// True once SIGINT or SIGTERM came.
bool interrupted();

}  // namespace trelvix
