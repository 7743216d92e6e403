// The engine pass: one byte-wise walk over the open input that finds the program stream's
// packets, identifies their streams and, when demultiplexing, writes their payloads.
#pragma once

#include <array>
#include <cstdint>
#include <functional>

#include "engine/host.h"
#include "engine/selection.h"
#include "engine/state.h"

namespace trelvix {

constexpr int kScan = 0;   // Read EVO: find the streams, write nothing
constexpr int kDemux = 1;  // Demux: write the payload of ticked streams to their outputs

// How a pass reads the packet headers that lie whole in a block: field by field (the quick
// way), or byte by byte as every other header. Both give the same results; tests compare them.
enum class HeaderReading { Whole, ByteWise };

// Runs one pass over st.InFile from its current position to its end, the abort request or,
// in a scan, the fast-check limit. Fills the slot tables; in demux mode appends to the
// outputs that the command created, for the streams `chosen` chooses. Throws Error when
// reading or writing fails.
void demux(ProgramState& st, PassHost& host, const Selection& chosen, int ScanMode,
           HeaderReading reading = HeaderReading::Whole);

// A Demux pass that goes along with a scan: the scan hands it each packet as it parses it, so
// that a scan and a Demux of the same file read and parse it once. It has a program state of
// its own, which starts without outputs: `found` opens those of each stream as the pass finds
// it (the pass writes only into outputs that exist and streams that `chosen` chooses), and
// throws Error when it cannot.
struct DemuxAlong {
  ProgramState& st;
  PassHost& host;
  const Selection& chosen;
  std::function<void(StreamKind kind, int slot, std::uint8_t code)> found;
  // The chosen slots whose payload came while they had no output: a sub-stream id of no known
  // coding takes the slot of its low bits, found or not yet. A Demux after the scan, whose
  // outputs exist from its start, would have written it if the scan found the slot.
  std::array<bool, 2> missedVideo{};
  std::array<bool, 16> missedAudio{}, missedSub{};
  // Whether the pass went to the end with the scan: then `st` holds what a Demux of the whole
  // file, run after the scan with the same choice, would have left in its state and outputs.
  // Otherwise the pass stopped where it failed or the scan stopped early.
  bool complete = false;
};

// A scan as demux(..., kScan) does it, with `along` going along from the file's start. A
// failure of the Demux only stops it; a failure of the scan is thrown as ever.
void scanWithDemux(ProgramState& st, PassHost& host, const Selection& chosen, DemuxAlong& along,
                   HeaderReading reading = HeaderReading::Whole);

}  // namespace trelvix
