// What the engine and the commands need of the window. The Qt window, trelvix-cli and the
// tests each implement it.
#pragma once

#include <cstdint>
#include <string_view>

namespace trelvix {

// The 40 stream boxes of the selection panel, in panel order.
constexpr int kBoxCount = 40;
constexpr int kVideoBoxes = 8;   // cbVideo0 .. cbVideo7
constexpr int kAudioBoxes = 16;  // cbAudio00 .. cbAudio15
constexpr int kSubBoxes = 16;    // cbSub00 .. cbSub15
constexpr int videoBox(int slot) {
  return slot;
}
constexpr int audioBox(int slot) {
  return kVideoBoxes + slot;
}
constexpr int subBox(int slot) {
  return kVideoBoxes + kAudioBoxes + slot;
}

// The switches of the Options page.
enum class Option { FastCheck, CountFrames, Continue };

enum class Button { Check, Demux, ReadXPL, Rebuild, Cancel };

// The pages of the window's page control, in order.
enum class Page { Status = 0, Video = 1, Audio = 2, Subpicture = 3, XPL = 4, Options = 5 };

class Window {
 public:
  virtual ~Window() = default;

  // Appends one line to the message log.
  virtual void log(std::string_view line) = 0;
  // Sets the text of status panel 0 (state word) or 1 (progress).
  virtual void slog(std::string_view text, std::uint8_t panel) = 0;
  // Where a long pass stands, at each progress point; for a progress bar beside the text.
  virtual void progress(std::int64_t /*position*/, std::int64_t /*size*/) {}

  // Whether a stream box chooses its stream right now (ticked, and enabled), and the state of
  // an option.
  virtual bool ticked(int box) = 0;
  virtual bool option(Option which) = 0;

  virtual void setButtonEnabled(Button button, bool enabled) = 0;
  // Brings a page of the window to the front.
  virtual void showPage(Page page) = 0;
  // Lets the window handle its pending events (Cancel, clicks, ticks).
  virtual void processMessages() = 0;
  virtual void repaint() = 0;
};

}  // namespace trelvix
