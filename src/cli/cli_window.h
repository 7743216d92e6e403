// The window as trelvix-cli has it: log lines go to standard output (or into the JSON
// report), progress to standard error when that is a terminal.
#pragma once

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
  void processMessages() override {}
  void repaint() override {}

  const std::vector<std::string>& lines() const { return lines_; }

 private:
  bool collect_;
  bool progress_;
  std::vector<std::string> lines_;
};

}  // namespace trelvix
