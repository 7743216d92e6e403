// The joins of a title's parts in the Matroska file. mkvmerge appends a part's stream file to
// the one before it and places its frames right after that file's last frame, counting
// frames; the parts' audio, though, may stop before the video's end at a join (a gap) or run
// on past it (an overlap). Each audio file of a later part is put where its PTS say: a gap is
// kept as a gap (mkvmerge's sync of the appended file; no silence is made up, so that every
// frame stays the source's), an overlap is taken back by leaving out the last frames of the
// earlier part, never the new part's.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace trelvix {

// Times on the Matroska file's clock, in nanoseconds.
using Nanos = std::int64_t;
constexpr Nanos kNanosPerMs = 1000000;
constexpr Nanos ticksToNanos(std::int64_t ticks) {
  return ticks * 100000 / 9;  // 90 kHz ticks
}

// One stream's file of one part, as the joins see it.
struct Piece {
  int part = 0;
  // Where it is to begin: its part's video start on the file's clock plus its own start
  // against that video; none where the parts' video does not tell.
  std::optional<Nanos> start = 0;
  // How long its frames play; none where they could not be told.
  std::optional<Nanos> length;
  // Its last frames, in order (where each begins in the file, and how long it plays): those an
  // overlap can take back.
  std::vector<std::pair<std::uint64_t, Nanos>> tail;
  // Raw samples (LPCM) instead: the bytes and samples per channel of one group, and the rate.
  struct Samples {
    std::uint64_t groupBytes;
    std::int64_t groupSamples;
    int rate;
  };
  std::optional<Samples> samples;
  std::uint64_t bytes = 0;
};

// The join before one piece (not the first).
struct Join {
  int part = 0;  // the later piece's part
  Nanos at = 0;  // where the later piece is to begin
  // false: the earlier piece's length, or where the later one begins, is not known; nothing
  // is moved
  bool measured = true;
  Nanos gap = 0;                // > 0 a gap, < 0 an overlap, before anything is left out
  int droppedFrames = 0;        // of the earlier piece (LPCM: samples per channel)
  bool droppedSamples = false;  // they are samples
  Nanos dropped = 0;
  std::uint64_t keptBytes = 0;  // of the earlier piece's file
  Nanos rest = 0;               // the gap that stays once frames are left out
  std::int64_t syncMs = 0;      // of the later piece against the earlier piece's end
  bool silence = false;         // the gap is made up as silence (LPCM) rather than synced
};

// The pieces of one track, in the order of their parts; the first begins at `firstSyncMs` of
// the file. One join per piece after the first.
std::vector<Join> placePieces(std::int64_t firstSyncMs, const std::vector<Piece>& pieces);

// "1:18:02.5": a time of the file, to the tenth of a second.
std::string fileTimeText(Nanos at);

// The log line of one join of one stream ("DD+ audio stream 0: gap of 21 ms at 1:18:02.5,
// kept"); `earlier` names the EVO of the part before the join.
std::string joinLine(const std::string& stream, const Join& join, const std::string& earlier);

}  // namespace trelvix
