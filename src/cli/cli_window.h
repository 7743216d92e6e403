// The window as trelvix-cli has it: log lines go to standard output (or into the JSON
// report), progress to standard error when that is a terminal.
#pragma once

#include <string>
#include <vector>

#include "commands/controls.h"
#include "engine/window.h"

namespace trelvix {

class CliWindow : public Window {
 public:
  CliWindow(Controls& ctl, bool collectLog);

  void log(std::string_view line) override;
  void slog(std::string_view text, std::uint8_t panel) override;
  bool ticked(int box) override { return ctl_.panel.selected(box); }
  bool option(Option which) override { return ctl_.options.get(which); }
  void setButtonEnabled(Button, bool) override {}
  void showPage(Page) override {}
  void processMessages() override {}
  void repaint() override {}

  const std::vector<std::string>& lines() const { return lines_; }

 private:
  Controls& ctl_;
  bool collect_;
  bool progress_;
  std::vector<std::string> lines_;
};

}  // namespace trelvix
