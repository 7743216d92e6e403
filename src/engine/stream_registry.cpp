/*
 * Turns scan events into the slot tables and stream starts of the shared program state, and into
 * log lines through the host. begin() has to run first: it empties the slot tables and rebuilds
 * the code index from the starts already recorded. Then identified() fills a slot once and timed()
 * adds or updates a start. end() closes the starts, so a later part cannot move them.
 */
#include "engine/stream_registry.h"

#include <string>

#include "engine/pts_clock.h"

namespace trelvix {

StreamRegistry::StreamRegistry(ProgramState& st, PassHost& host, FoundLines found)
    : st_(st), host_(host), logsFound_(found == FoundLines::Written) {}

void StreamRegistry::begin(const InputFile& /*in*/) {
  st_.VideoIds.fill(-1);
  st_.AudioIds.fill(-1);
  st_.SubIds.fill(-1);
  // The array is created zeroed and 0 is a valid index, so without this fill timed() would take a
  // new code for entry 0.
  startIndex_.fill(-1);
  for (std::size_t i = 0; i < st_.streamStarts.size(); ++i)
    startIndex_[st_.streamStarts[i].code] = static_cast<std::int16_t>(i);
}

void logSystemHeader(int videos, int audios, PassHost& host) {
  host.log("It contains " + std::to_string(videos) + " video stream" + (videos > 1 ? "s" : "") +
           " and " + std::to_string(audios) + " audio stream" + (audios > 1 ? "s." : "."));
}

void StreamRegistry::systemHeader(int videos, int audios) {
  logSystemHeader(videos, audios, host_);
}

void StreamRegistry::identified(StreamKind kind, int slot, std::uint8_t code,
                                const CodeRange& range) {
  const auto at = static_cast<std::size_t>(slot);
  std::int32_t& entry = kind == StreamKind::Video   ? st_.VideoIds[at]
                        : kind == StreamKind::Audio ? st_.AudioIds[at]
                                                    : st_.SubIds[at];
  if (entry != -1) return;  // every packet of a stream but its first
  entry = code;
  if (logsFound_) logFound(range.logLabel, slot);
}

void StreamRegistry::logFound(const char* text, int slot) {
  host_.log(std::string(text) + std::to_string(slot) + " found!");
}

// Earliest on the clock: a PTS just below 2^33 comes before one just above 0.
void takeStartPts(StreamStart& start, std::uint64_t pts) {
  if (!start.open) return;
  if (!start.firstPts) {
    start.firstPts = pts;
    return;
  }
  // The second is measured from the earliest PTS so far. From 180000, a PTS of 177000 gives -3000
  // and becomes the start, 200000 changes nothing, and 270000 gives 90000 and closes the start.
  const std::int64_t after = ptsDifference(pts, *start.firstPts);
  if (after >= 90000) {
    start.open = false;
  } else if (after < 0) {
    start.firstPts = pts;
  }
}

void StreamRegistry::timed(StreamKind kind, int slot, std::uint8_t code,
                           std::optional<std::uint64_t> pts) {
  std::int16_t& index = startIndex_[code];
  // A stream gets its entry at its first call even without a PTS; firstPts then stays empty.
  if (index < 0) {
    index = static_cast<std::int16_t>(st_.streamStarts.size());
    st_.streamStarts.push_back({code, kind, slot, std::nullopt, true});
  }
  if (pts) takeStartPts(st_.streamStarts[static_cast<std::size_t>(index)], *pts);
}

void StreamRegistry::end(const InputFile& /*in*/, bool /*stopped*/) {
  for (StreamStart& start : st_.streamStarts) start.open = false;
}

}  // namespace trelvix
