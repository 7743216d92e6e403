#include "mkv/part_times.h"

#include <cstdlib>

#include "engine/files.h"
#include "engine/pts_clock.h"
#include "engine/stream_registry.h"

namespace trelvix {

std::optional<std::uint64_t> PartTimes::startOf(StreamKind kind, std::uint8_t code) const {
  for (const StreamStart& s : starts) {
    if (s.kind == kind && s.code == code) return s.firstPts;
  }
  return std::nullopt;
}

std::optional<std::uint64_t> PartTimes::videoStart() const {
  if (!videoCode) return std::nullopt;
  return startOf(StreamKind::Video, *videoCode);
}

void PartClock::begin(const InputFile& in) {
  parts_.push_back({in.name(), {}, std::nullopt, 0, std::nullopt});
  for (auto& byCode : index_) byCode.fill(-1);
  lastVideo_ = {};
  latestVideo_ = {};
  step_ = {};
}

// A stream's start is taken as the stream registry takes it; the video's run is its latest PTS,
// and its step the least distance between the PTS of two packets in a row (which a B-picture
// order makes one frame somewhere).
void PartClock::timed(StreamKind kind, int slot, std::uint8_t code,
                      std::optional<std::uint64_t> pts) {
  if (!pts) return;
  PartTimes& part = parts_.back();
  std::int16_t& at = index_[static_cast<std::size_t>(kind)][code];
  if (at < 0) {
    at = static_cast<std::int16_t>(part.starts.size());
    part.starts.push_back({code, kind, slot, std::nullopt, true});
  }
  takeStartPts(part.starts[static_cast<std::size_t>(at)], *pts);
  if (kind != StreamKind::Video || slot < 0 || slot > 1) return;
  const auto s = static_cast<std::size_t>(slot);
  if (lastVideo_[s]) {
    const std::int64_t d = std::llabs(ptsDifference(*pts, *lastVideo_[s]));
    if (d > 0 && (step_[s] == 0 || d < step_[s])) step_[s] = d;
  }
  lastVideo_[s] = pts;
  videoCode_[s] = code;
  if (!latestVideo_[s] || ptsDifference(*pts, *latestVideo_[s]) > 0) latestVideo_[s] = pts;
  // The video the others are against: slot 0 where it has time stamps, else slot 1.
  const std::size_t lead = latestVideo_[0] ? 0 : 1;
  part.videoCode = videoCode_[lead];
  part.videoLast = latestVideo_[lead];
  part.videoStep = step_[lead];
}

}  // namespace trelvix
