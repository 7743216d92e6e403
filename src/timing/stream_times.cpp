#include "timing/stream_times.h"

#include <cmath>

#include "commands/panel.h"
#include "engine/pts_clock.h"

namespace trelvix {

namespace {

// 90 kHz ticks in a millisecond.
constexpr double kTicksPerMs = 90.0;

// The box of a stream's slot, or -1 (subpicture slots 16-31 have none).
int boxOf(const StreamStart& s) {
  switch (s.kind) {
    case StreamKind::Video:
      return videoBox(s.slot);
    case StreamKind::Audio:
      return audioBox(s.slot);
    case StreamKind::Subpicture:
      return s.slot < kSubBoxes ? subBox(s.slot) : -1;
  }
  return -1;
}

}  // namespace

std::optional<std::uint64_t> videoStart(const ProgramState& st) {
  std::optional<std::uint64_t> video;
  for (const int slot : {0, 1}) {
    for (const StreamStart& s : st.streamStarts)
      if (!video && s.firstPts && s.kind == StreamKind::Video && s.slot == slot) video = s.firstPts;
  }
  return video;
}

std::vector<StreamTiming> streamTimings(const ProgramState& st) {
  const std::optional<std::uint64_t> video = videoStart(st);
  std::vector<StreamTiming> out;
  out.reserve(st.streamStarts.size());
  for (const StreamStart& s : st.streamStarts) {
    StreamTiming t{s.code, boxOf(s), s.firstPts, std::nullopt};
    if (s.firstPts && video) {
      // The short way round the clock: audio that starts just before a wrap and video just
      // after it start a few ticks apart, not 26 hours.
      const auto ticks = static_cast<double>(ptsDifference(*s.firstPts, *video));
      t.delayMs = std::llround(ticks / kTicksPerMs);
    }
    out.push_back(t);
  }
  return out;
}

}  // namespace trelvix
