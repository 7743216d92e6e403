// When each stream starts, and how far its start lies from the video's: what a muxer needs to
// keep the streams of an EVO in sync once they are apart.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "engine/state.h"

namespace trelvix {

struct StreamTiming {
  std::uint8_t code = 0;  // the stream code
  int box = -1;           // the stream's box in the selection panel, -1 for none
  std::optional<std::uint64_t> firstPts;
  // The start against the video's, in milliseconds rounded to the nearest, the two PTS taken
  // the short way round the 33-bit clock; none where the stream or the video has no time stamp.
  std::optional<std::int64_t> delayMs;
};

// The first PTS of the video that the delays are against: of slot 0, or, without it, of slot 1;
// none when neither has a time stamp.
std::optional<std::uint64_t> videoStart(const ProgramState& st);

// Every stream that the last Read EVO or Demux found, in order of first appearance, with its
// delay against the video of slot 0 (or, without it, of slot 1).
std::vector<StreamTiming> streamTimings(const ProgramState& st);

}  // namespace trelvix
