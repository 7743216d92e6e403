// What the commands need of a front end (the window, trelvix-cli, a test): what every pass
// needs, and the command buttons and the pages of the window.
#pragma once

#include "engine/host.h"

namespace trelvix {

enum class Button { Check, Demux, ReadXPL, Rebuild, Cancel };

// The pages of the window's page control, in order.
enum class Page { Status = 0, Video = 1, Audio = 2, Subpicture = 3, XPL = 4, Options = 5 };

class Frontend : public PassHost {
 public:
  virtual void setButtonEnabled(Button button, bool enabled) = 0;
  // Brings a page of the window to the front.
  virtual void showPage(Page page) = 0;

  void setCancelEnabled(bool enabled) final { setButtonEnabled(Button::Cancel, enabled); }
};

}  // namespace trelvix
