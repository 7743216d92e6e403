#include "timing/stream_times.h"

#include <cmath>

#include "commands/panel.h"

namespace trelvix {

namespace {

// 90 kHz ticks in a millisecond.
constexpr double kTicksPerMs = 90.0;

// The video slot of a video stream code, or -1.
int videoSlotOf(std::uint8_t code) {
  switch (code) {
    case 0xE0:
    case 0xE2:
    case 0x55:
      return 0;
    case 0xE1:
    case 0xE3:
    case 0x56:
      return 1;
    default:
      return -1;
  }
}

}  // namespace

int boxOfCode(std::uint8_t code) {
  if (const int video = videoSlotOf(code); video >= 0) return videoBox(video);
  struct Family {
    std::uint8_t mask, value, slotMask;
  };
  static constexpr Family kAudio[] = {
      {0xF8, 0x80, 0x07},  // Dolby Digital
      {0xF8, 0x88, 0x07},  // DTS-HD
      {0xF8, 0xA0, 0x0F},  // LPCM
      {0xF8, 0xB0, 0x07},  // MLP
      {0xF0, 0xC0, 0x0F},  // Dolby Digital Plus
  };
  for (const Family& f : kAudio)
    if ((code & f.mask) == f.value) return audioBox(code & f.slotMask);
  const int family = code & 0xE0;
  if (family == 0x20 || family == 0x60) {
    const int slot = code & 0x1F;
    return slot < kSubBoxes ? subBox(slot) : -1;
  }
  return -1;
}

std::vector<StreamTiming> streamTimings(const ProgramState& st) {
  std::optional<std::uint64_t> video;
  for (const int slot : {0, 1}) {
    for (const StreamStart& s : st.StreamStarts)
      if (!video && s.firstPts && videoSlotOf(s.code) == slot) video = s.firstPts;
  }
  std::vector<StreamTiming> out;
  out.reserve(st.StreamStarts.size());
  for (const StreamStart& s : st.StreamStarts) {
    StreamTiming t{s.code, boxOfCode(s.code), s.firstPts, std::nullopt};
    if (s.firstPts && video) {
      const auto ticks = static_cast<double>(static_cast<std::int64_t>(*s.firstPts) -
                                             static_cast<std::int64_t>(*video));
      t.delayMs = std::llround(ticks / kTicksPerMs);
    }
    out.push_back(t);
  }
  return out;
}

}  // namespace trelvix
