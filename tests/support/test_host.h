// What a pass reports, recorded for tests: the log lines, the status texts, the turns given to
// the front end's events and the repaints. TestHost is all that a pass needs of a front end;
// the tests' window (test_window.h) records the same and the commands' buttons and pages too.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/host.h"

namespace evo {

// `Host`: trelvix::PassHost, or a front end derived from it.
template <class Host>
class Recording : public Host {
 public:
  void log(std::string_view line) override { lines.emplace_back(line); }
  void slog(std::string_view text, std::uint8_t panel) override {
    status.emplace_back(panel, std::string(text));
  }
  void processMessages() override {
    ++messagesProcessed;
    if (onMessages) onMessages();
  }
  void repaint() override { ++repaints; }

  std::vector<std::string> lines;
  std::vector<std::pair<int, std::string>> status;
  int messagesProcessed = 0;
  int repaints = 0;
  std::function<void()> onMessages;  // runs where a Cancel click would be handled
};

class TestHost : public Recording<trelvix::PassHost> {
 public:
  void setCancelEnabled(bool enabled) override { cancelEnabled = enabled; }

  bool cancelEnabled = false;
};

}  // namespace evo
