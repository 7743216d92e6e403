// The window as trelvix-cli has it: log lines go to standard output (or into the JSON
// report), progress to standard error when that is a terminal.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "commands/controls.h"
#include "commands/frontend.h"

namespace trelvix {

class CliWindow : public Frontend {
 public:
  explicit CliWindow(bool collectLog);

  void log(std::string_view line) override;
  void slog(std::string_view text, std::uint8_t panel) override;
  void setButtonEnabled(Button, bool) override {}
  void showPage(Page) override {}
  // Looks whether SIGINT or SIGTERM came, as the window looks at its Cancel button.
  void processMessages() override;
  void repaint() override {}

  const std::vector<std::string>& lines() const { return lines_; }

  // From now on SIGINT and SIGTERM no longer end the process: they set `abortRequest` at the
  // next turn of processMessages, as Cancel does, so that the command ends through its
  // clean-up (a temporary folder removed, a child process stopped).
  void abortOnInterrupt(std::uint8_t& abortRequest);

 private:
  bool collect_;
  bool progress_;
  std::vector<std::string> lines_;
  std::uint8_t* abort_ = nullptr;
};

}  // namespace trelvix
