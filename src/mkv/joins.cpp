#include "mkv/joins.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace trelvix {
namespace {

// A difference under a millisecond is no gap: syncs are whole milliseconds.
constexpr Nanos kTolerance = kNanosPerMs;

std::int64_t roundedMs(Nanos n) {
  return static_cast<std::int64_t>(std::llround(static_cast<double>(n) / kNanosPerMs));
}

// Takes back the frames of `earlier` that end past `begin`, from its end: how many, how long
// they play, and the bytes of the file that stay.
void dropOverlap(const Piece& earlier, Nanos end, Nanos begin, Join& join) {
  join.keptBytes = earlier.bytes;
  if (earlier.samples) {
    // samples are cut exactly: every sample past the later piece's start goes
    const Piece::Samples& s = *earlier.samples;
    if (s.groupSamples <= 0 || s.groupBytes == 0 || s.rate <= 0) return;
    // to the nearest sample: the time stamps are finer than a sample only by their rounding
    const std::int64_t over = ((end - begin) * s.rate + 500000000) / 1000000000;
    if (over <= 0) return;
    const std::uint64_t groups = earlier.bytes / s.groupBytes;
    auto drop = static_cast<std::uint64_t>((over + s.groupSamples - 1) / s.groupSamples);
    if (drop > groups) drop = groups;
    const auto samples = static_cast<std::int64_t>(drop) * s.groupSamples;
    join.droppedSamples = true;
    join.droppedFrames = static_cast<int>(samples);
    join.dropped = samples * 1000000000 / s.rate;
    join.keptBytes = (groups - drop) * s.groupBytes;
    return;
  }
  // A frame goes when it ends past the start by a millisecond, or by half its own length
  // where it is shorter (TrueHD's units play 0.83 ms).
  for (auto frame = earlier.tail.rbegin(); frame != earlier.tail.rend(); ++frame) {
    if (end - join.dropped - begin < std::min(kTolerance, frame->second / 2)) break;
    join.dropped += frame->second;
    ++join.droppedFrames;
    join.keptBytes = frame->first;
  }
}

}  // namespace

std::vector<Join> placePieces(std::int64_t firstSyncMs, const std::vector<Piece>& pieces) {
  std::vector<Join> joins;
  // Where the piece before ends in the file, as mkvmerge places it; `known` false where not.
  Nanos end = 0;
  bool known = !pieces.empty() && pieces.front().length.has_value();
  if (known) end = firstSyncMs * kNanosPerMs + *pieces.front().length;
  for (std::size_t i = 1; i < pieces.size(); ++i) {
    const Piece& earlier = pieces[i - 1];
    const Piece& later = pieces[i];
    Join join;
    join.part = later.part;
    join.at = later.start ? *later.start : end;
    join.keptBytes = earlier.bytes;
    if (!known || !later.start) {
      // mkvmerge puts the later piece right after the earlier one
      known = known && later.length.has_value();
      if (known) end += *later.length;
      join.measured = false;
      joins.push_back(join);
      continue;
    }
    join.gap = *later.start - end;
    if (join.gap < 0) dropOverlap(earlier, end, *later.start, join);
    const Nanos kept = end - join.dropped;
    join.rest = *later.start - kept;
    join.syncMs = join.rest > 0 ? roundedMs(join.rest) : 0;
    known = later.length.has_value();
    if (known) end = kept + join.syncMs * kNanosPerMs + *later.length;
    joins.push_back(join);
  }
  return joins;
}

std::string fileTimeText(Nanos at) {
  const std::int64_t tenths = at < 0 ? 0 : (at + 50000000) / 100000000;
  char text[32];
  std::snprintf(text, sizeof text, "%lld:%02lld:%02lld.%lld",
                static_cast<long long>(tenths / 36000), static_cast<long long>(tenths / 600 % 60),
                static_cast<long long>(tenths / 10 % 60), static_cast<long long>(tenths % 10));
  return text;
}

std::string joinLine(const std::string& stream, const Join& join, const std::string& earlier) {
  const std::string at = " at " + fileTimeText(join.at);
  if (!join.measured) return stream + ": not measured" + at + ", joined as it stands";
  if (join.droppedFrames > 0) {
    return stream + ": overlap of " + std::to_string(roundedMs(-join.gap)) + " ms" + at + ", " +
           std::to_string(join.droppedFrames) +
           (join.droppedSamples ? (join.droppedFrames == 1 ? " sample" : " samples")
                                : (join.droppedFrames == 1 ? " frame" : " frames")) +
           " of " + earlier + " left out";
  }
  const std::int64_t gap = roundedMs(join.gap);
  if (gap > 0) {
    return stream + ": gap of " + std::to_string(gap) + " ms" + at +
           (join.silence ? ", filled with silence" : ", kept");
  }
  return stream + ": no gap" + at;
}

}  // namespace trelvix
