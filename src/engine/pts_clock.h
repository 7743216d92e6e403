// The 90 kHz clock of the time stamps (PTS): a 33-bit counter, which wraps to 0 after 2^33
// ticks (26.5 hours). A stream may start on one side of a wrap and go on past it, so times are
// compared the short way round the clock, never as plain numbers.
#pragma once

#include <cstdint>

namespace trelvix {

constexpr std::uint64_t kPtsWrap = std::uint64_t{1} << 33;

// How far the PTS `a` lies after the PTS `b` (before it, when negative), counted the short way
// round the clock: in [-2^32, 2^32). Bits above the 33 are not looked at.
constexpr std::int64_t ptsDifference(std::uint64_t a, std::uint64_t b) {
  const std::uint64_t d = (a - b) & (kPtsWrap - 1);
  return d >= kPtsWrap / 2 ? static_cast<std::int64_t>(d) - static_cast<std::int64_t>(kPtsWrap)
                           : static_cast<std::int64_t>(d);
}

}  // namespace trelvix
