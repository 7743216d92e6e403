// The part times: the listener that goes along with each part's Demux pass for Make MKV and
// keeps, per part, where each stream starts and how far the video runs, so that the tracks can
// be put in place at the join of one part with the next.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "engine/scan_listener.h"
#include "engine/state.h"

namespace trelvix {

struct PartTimes {
  std::string file;  // the part's EVO
  // Each stream's start in the part, as the stream registry takes it.
  std::vector<StreamStart> starts;
  // The video the others are against (slot 0, or else slot 1): its latest PTS, and the least
  // step between two of its packets' PTS (one frame or field), 0 where none was seen.
  std::optional<std::uint64_t> videoLast;
  std::int64_t videoStep = 0;
  std::optional<std::uint8_t> videoCode;  // none: no video packet had a PTS

  std::optional<std::uint64_t> startOf(StreamKind kind, std::uint8_t code) const;
  std::optional<std::uint64_t> videoStart() const;
};

class PartClock : public ScanListener {
 public:
  unsigned wants() const override { return Timed; }
  void begin(const InputFile& in) override;
  void timed(StreamKind kind, int slot, std::uint8_t code,
             std::optional<std::uint64_t> pts) override;

  // One entry per pass, in the order of the parts.
  const std::vector<PartTimes>& parts() const { return parts_; }

 private:
  std::vector<PartTimes> parts_;
  std::array<std::array<std::int16_t, 256>, 3> index_{};  // into starts, by kind and code
  std::array<std::optional<std::uint64_t>, 2> lastVideo_{};
  std::array<std::optional<std::uint64_t>, 2> latestVideo_{};
  std::array<std::int64_t, 2> step_{};
  std::array<std::uint8_t, 2> videoCode_{};
};

}  // namespace trelvix
