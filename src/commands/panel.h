// The stream selection panel: 40 check boxes, one per slot, whose ticks are the user's choice
// of streams and whose captions end up in output file names.
#pragma once

#include <array>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "commands/frontend.h"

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

struct StreamBox {
  std::string caption;
  std::string hint;  // tool tip; the playlist reader sets it
  bool enabled = false;
  bool ticked = false;
};

class StreamPanel {
 public:
  StreamPanel();

  const StreamBox& box(int index) const { return boxes_.at(static_cast<std::size_t>(index)); }
  bool ticked(int index) const { return box(index).ticked; }
  // A box chooses its stream for Demux and Rebuild only while it is ticked and enabled: a
  // disabled box stands for no stream the last Read EVO or Read XPL found.
  bool selected(int index) const { return box(index).ticked && box(index).enabled; }
  bool anyTicked() const;

  void setCaption(int index, std::string caption);
  void setEnabled(int index, bool enabled);
  void setHint(int index, std::string hint);
  // Returns true when the tick changed. Callers run the Demux-button rule on a change.
  bool setTicked(int index, bool ticked);

  // Disables every box and gives it the reset caption of its family; ticks stay as they are.
  void Resetcbs();

  // Called after any change of a box, for a view that mirrors the panel.
  std::function<void(int index)> onChange;

 private:
  void changed(int index);
  std::array<StreamBox, kBoxCount> boxes_;
};

// The Demux button is enabled exactly while at least one box is ticked, enabled or not.
void cbVideoClick(const StreamPanel& panel, Frontend& win);

// Box names: "cbVideo0", "cbAudio03", "cbSub15"; short names: "v0", "a03", "s15".
std::string boxName(int index);
std::string shortBoxName(int index);
std::optional<int> boxFromShortName(std::string_view name);

// The caption a reset gives a box: "No video stream", "No audio stream" or "No subpicture".
const char* resetCaption(int index);

}  // namespace trelvix
