// The frame counter: the listener that counts the coded pictures of video slots 0 and 1 when
// "Count frames" is on. A scan counts every picture; a Demux those of the streams it writes,
// and takes the scan's counts for a file that the scan counted whole.
#pragma once

#include <array>
#include <cstdint>
#include <optional>

#include "engine/scan_listener.h"
#include "engine/state.h"

namespace trelvix {

class FrameCounter : public ScanListener {
 public:
  enum class Counts { EveryStream, StreamsWritten };
  FrameCounter(ProgramState& st, const Selection& chosen, Counts counts);

  unsigned wants() const override { return Payload; }
  void begin(const InputFile& in) override;
  void payload(const PayloadRun& run) override;
  // Adds to st.FrameCounts what the pass counted (a stopped pass leaves them 0); a scan of a
  // whole file that counted every picture leaves its counts in st.countedFrames.
  void end(const InputFile& in, bool stopped) override;

 private:
  void count(const PayloadRun& run);
  void countKnown(const PayloadRun& run);

  ProgramState& st_;
  const Selection& chosen_;
  const bool scan_;
  bool whole_ = false;  // from the file's start
  // A scan of a whole file keeps what it counted per video slot, if it counted every picture.
  std::array<std::int32_t, 2> counted_{};
  bool countedEvery_ = true;
  // A Demux of a file that a scan counted whole takes the scan's counts. A slot's chunks count
  // as long as its box (and "Count frames") stays as it was at its first chunk; should the user
  // change it during the pass, the chunks from then on are counted here, those before being
  // the scan's count less these.
  std::optional<std::array<std::int32_t, 2>> known_;
  struct KnownSlot {
    bool seen = false;
    bool counts = false;   // at the slot's first chunk
    bool changed = false;  // since then
    std::int32_t countedSince = 0, allSince = 0;
  };
  std::array<KnownSlot, 2> knownSlots_{};
};

}  // namespace trelvix
