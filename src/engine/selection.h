// What the user chose: which streams to write or keep, and the switches of the Options page.
// The passes ask afresh each time they need an answer, so a change made while a pass handles
// events counts from then on. The commands' panel model answers.
#pragma once

namespace trelvix {

enum class Option { FastCheck, CountFrames, Continue };

enum class StreamKind { Video, Audio, Subpicture };

class Selection {
 public:
  virtual ~Selection() = default;
  // Whether the stream of a slot is chosen: video slots 0-1, audio and subpicture slots 0-15.
  virtual bool chosen(StreamKind kind, int slot) const = 0;
  virtual bool option(Option which) const = 0;
};

}  // namespace trelvix
