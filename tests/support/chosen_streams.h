// A choice of streams and options of the engine's own, for tests and fuzz targets that run the
// passes without the commands layer and its stream panel. It starts as the window's controls
// do: no stream chosen, every option on.
#pragma once

#include <array>
#include <cstddef>
#include <functional>
#include <stdexcept>

#include "engine/selection.h"

namespace evo {

class ChosenStreams : public trelvix::Selection {
 public:
  // The slots a kind has: video 0-1, audio and subpicture 0-15.
  static constexpr int slots(trelvix::StreamKind kind) {
    return kind == trelvix::StreamKind::Video ? 2 : 16;
  }

  // A slot outside its kind's slots is never chosen.
  bool chosen(trelvix::StreamKind kind, int slot) const override {
    return slot >= 0 && slot < slots(kind) &&
           chosen_[static_cast<std::size_t>(kind)][static_cast<std::size_t>(slot)];
  }
  bool option(trelvix::Option which) const override {
    return options_[static_cast<std::size_t>(which)];
  }

  ChosenStreams& choose(trelvix::StreamKind kind, int slot, bool on = true) {
    if (slot < 0 || slot >= slots(kind)) throw std::out_of_range("no such slot");
    chosen_[static_cast<std::size_t>(kind)][static_cast<std::size_t>(slot)] = on;
    return *this;
  }
  // Each slot of each kind chosen as `choice` says.
  ChosenStreams& chooseIf(const std::function<bool(trelvix::StreamKind, int)>& choice) {
    for (const trelvix::StreamKind kind :
         {trelvix::StreamKind::Video, trelvix::StreamKind::Audio, trelvix::StreamKind::Subpicture})
      for (int slot = 0; slot < slots(kind); ++slot) choose(kind, slot, choice(kind, slot));
    return *this;
  }
  ChosenStreams& chooseAll(bool on = true) {
    return chooseIf([on](trelvix::StreamKind, int) { return on; });
  }
  ChosenStreams& set(trelvix::Option which, bool on) {
    options_[static_cast<std::size_t>(which)] = on;
    return *this;
  }

 private:
  // By trelvix::StreamKind, then slot; video uses the first two.
  std::array<std::array<bool, 16>, 3> chosen_{};
  std::array<bool, 3> options_ = {true, true, true};  // FastCheck, CountFrames, Continue
};

}  // namespace evo
