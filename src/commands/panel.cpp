/*
 * Keeps the state of the stream boxes in one flat array and translates between index, family, slot
 * and name. Video takes indexes 0 to 7, audio 8 to 23 and subpicture 24 to 39. Setters store the
 * new value first and then call onChange, so a view that reads the box back sees the new state.
 */
#include "commands/panel.h"

#include <algorithm>

namespace trelvix {
namespace {

enum class Family { Video, Audio, Sub };

// There is no range check: an index past the last box counts as a subpicture and a negative one as
// video.
Family familyOf(int index) {
  if (index < kVideoBoxes) return Family::Video;
  if (index < kVideoBoxes + kAudioBoxes) return Family::Audio;
  return Family::Sub;
}

// Index 27, for example, is subpicture slot 27 - 8 - 16 = 3.
int slotOf(int index) {
  switch (familyOf(index)) {
    case Family::Video:
      return index;
    case Family::Audio:
      return index - kVideoBoxes;
    default:
      return index - kVideoBoxes - kAudioBoxes;
  }
}

std::string twoDigits(int n) {
  return std::string(1, static_cast<char>('0' + n / 10)) + static_cast<char>('0' + n % 10);
}

}  // namespace

StreamPanel::StreamPanel() {
  // The captions of the window's design, before the first reset.
  for (int i = 0; i < kBoxCount; ++i) {
    boxes_[static_cast<std::size_t>(i)].caption = familyOf(i) == Family::Video   ? "Video stream"
                                                  : familyOf(i) == Family::Audio ? "Audio stream"
                                                                                 : "Subpicture";
  }
}

bool StreamPanel::anyTicked() const {
  return std::any_of(boxes_.begin(), boxes_.end(), [](const StreamBox& b) { return b.ticked; });
}

void StreamPanel::changed(int index) {
  // Calling an empty std::function throws, and a panel without a view never sets one.
  if (onChange) onChange(index);
}

void StreamPanel::setCaption(int index, std::string caption) {
  // A bad index throws from at() before anything is stored or reported.
  boxes_.at(static_cast<std::size_t>(index)).caption = std::move(caption);
  changed(index);
}

void StreamPanel::setHint(int index, std::string hint) {
  boxes_.at(static_cast<std::size_t>(index)).hint = std::move(hint);
  changed(index);
}

void StreamPanel::setEnabled(int index, bool enabled) {
  boxes_.at(static_cast<std::size_t>(index)).enabled = enabled;
  changed(index);
}

bool StreamPanel::setTicked(int index, bool ticked) {
  StreamBox& b = boxes_.at(static_cast<std::size_t>(index));
  // An unchanged tick is not reported, unlike in the other setters, and the false result tells
  // CommandContext::tick to leave the Demux button alone.
  if (b.ticked == ticked) return false;
  b.ticked = ticked;
  changed(index);
  return true;
}

void StreamPanel::Resetcbs() {
  // Hints stay too, and onChange runs once for each box.
  for (int i = 0; i < kBoxCount; ++i) {
    StreamBox& b = boxes_[static_cast<std::size_t>(i)];
    b.enabled = false;
    b.caption = resetCaption(i);
    changed(i);
  }
}

void cbVideoClick(const StreamPanel& panel, Frontend& win) {
  win.setButtonEnabled(Button::Demux, panel.anyTicked());
}

const char* resetCaption(int index) {
  switch (familyOf(index)) {
    case Family::Video:
      return "No video stream";
    case Family::Audio:
      return "No audio stream";
    default:
      return "No subpicture";
  }
}

std::string boxName(int index) {
  const int slot = slotOf(index);
  switch (familyOf(index)) {
    case Family::Video:
      return "cbVideo" + std::to_string(slot);
    case Family::Audio:
      return "cbAudio" + twoDigits(slot);
    default:
      return "cbSub" + twoDigits(slot);
  }
}

std::string shortBoxName(int index) {
  const int slot = slotOf(index);
  switch (familyOf(index)) {
    case Family::Video:
      return "v" + std::to_string(slot);
    case Family::Audio:
      return "a" + twoDigits(slot);
    default:
      return "s" + twoDigits(slot);
  }
}

// Compares against the names shortBoxName makes, so both directions stay in step and the match is
// exact: "a03" gives 11, "a3" gives nothing.
std::optional<int> boxFromShortName(std::string_view name) {
  for (int i = 0; i < kBoxCount; ++i) {
    if (i >= 2 && i < kVideoBoxes) continue;  // cbVideo2 .. cbVideo7 stand for no slot
    if (shortBoxName(i) == name) return i;
  }
  return std::nullopt;
}

}  // namespace trelvix
