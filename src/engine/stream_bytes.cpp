/*
 * Tallies payload bytes per stream slot during a scan: begin() clears the counts, payload() adds
 * each run's length, and end() publishes them in the program state with the file's identity and
 * the position reached.
 */
#include "engine/stream_bytes.h"

#include "engine/files.h"

namespace trelvix {

void StreamBytes::begin(const InputFile& /*in*/) {
  counts_ = {};
  // Until end() runs, the state holds no counts rather than those of an earlier scan.
  st_.scannedBytes.reset();
}

void StreamBytes::payload(const PayloadRun& run) {
  if (run.slot < 0) return;
  const auto slot = static_cast<std::size_t>(run.slot);
  const auto bytes = static_cast<std::int64_t>(run.length);
  switch (run.kind) {
    case PayloadRun::Kind::Video:
      if (slot < counts_.video.size()) counts_.video[slot] += bytes;
      break;
    case PayloadRun::Kind::Audio:
    case PayloadRun::Kind::MpegAudio:  // written into the audio slot it takes
      if (slot < counts_.audio.size()) counts_.audio[slot] += bytes;
      break;
    case PayloadRun::Kind::Subpicture:
      if (slot < counts_.sub.size()) counts_.sub[slot] += bytes;
      break;
  }
}

void StreamBytes::end(const InputFile& in, bool /*stopped*/) {
  counts_.file = in.identity();
  counts_.read = in.position();
  st_.scannedBytes = counts_;
}

}  // namespace trelvix
