// A front end for tests: records what the engine and the commands report.
#pragma once

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "commands/controls.h"
#include "commands/frontend.h"

namespace evo {

class TestWindow : public trelvix::Frontend {
 public:
  explicit TestWindow(trelvix::Controls& controls) : ctl(controls) {}

  void log(std::string_view line) override { lines.emplace_back(line); }
  void slog(std::string_view text, std::uint8_t panel) override {
    status.emplace_back(panel, std::string(text));
  }
  void setButtonEnabled(trelvix::Button b, bool on) override { buttons[static_cast<int>(b)] = on; }
  void showPage(trelvix::Page p) override { pages.push_back(p); }
  void processMessages() override {
    ++messagesProcessed;
    if (onMessages) onMessages();
  }
  void repaint() override { ++repaints; }

  bool button(trelvix::Button b) const { return buttons[static_cast<int>(b)]; }

  trelvix::Controls& ctl;
  std::vector<std::string> lines;
  std::vector<std::pair<int, std::string>> status;
  bool buttons[5] = {};
  std::vector<trelvix::Page> pages;
  int messagesProcessed = 0;
  int repaints = 0;
  std::function<void()> onMessages;  // runs where a Cancel click would be handled
};

}  // namespace evo
