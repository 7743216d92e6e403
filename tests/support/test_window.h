// A front end for tests: records what the engine and the commands report.
#pragma once

#include "commands/controls.h"
#include "commands/frontend.h"
#include "support/test_host.h"

namespace evo {

class TestWindow : public Recording<trelvix::Frontend> {
 public:
  explicit TestWindow(trelvix::Controls& controls) : ctl(controls) {}

  void setButtonEnabled(trelvix::Button b, bool on) override { buttons[static_cast<int>(b)] = on; }
  void showPage(trelvix::Page p) override { pages.push_back(p); }

  bool button(trelvix::Button b) const { return buttons[static_cast<int>(b)]; }

  trelvix::Controls& ctl;
  bool buttons[5] = {};
  std::vector<trelvix::Page> pages;
};

}  // namespace evo
