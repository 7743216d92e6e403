// The engine pass: one reading of the open input, from its position to its end, whose blocks
// the scanner examines for the listeners of the pass.
#pragma once

#include <span>

#include "engine/host.h"
#include "engine/scanner.h"
#include "engine/selection.h"
#include "engine/state.h"
#include "engine/stream_writer.h"

namespace trelvix {

constexpr int kScan = 0;   // Read EVO: find the streams, write nothing
constexpr int kDemux = 1;  // Demux: write the payload of ticked streams to their outputs

// Runs one pass over st.InFile from its current position to its end, the abort request or,
// in a scan, the fast-check limit, for `listeners`. A pass that writes (kDemux) reads ahead
// on a thread of its own and its Cancel asks first. Throws Error when reading fails, and what
// a listener throws.
void runPass(ProgramState& st, PassHost& host, const Selection& chosen, int ScanMode,
             std::span<ScanListener* const> listeners,
             HeaderReading reading = HeaderReading::Whole);

// The pass that Read EVO (kScan) and Demux (kDemux) run. Its listeners: the stream registry
// (a scan writes the "found!" lines), the frame counter (a scan counts every stream, a Demux
// the streams it writes), the Dolby report, the scrambled packs (a scan records them in
// st.scrambledPacks, a Demux throws Error at the first), in a scan the stream bytes (each
// stream's payload, in st.scannedBytes), in a Demux the stream writer into `outputs`, and
// `also`, which go along with the same reading.
void demux(ProgramState& st, PassHost& host, const Selection& chosen, int ScanMode,
           StreamOutputs* outputs = nullptr, HeaderReading reading = HeaderReading::Whole,
           std::span<ScanListener* const> also = {});

}  // namespace trelvix
