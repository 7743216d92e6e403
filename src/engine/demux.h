// The engine pass: one byte-wise walk over the open input that finds the program stream's
// packets, identifies their streams and, when demultiplexing, writes their payloads.
#pragma once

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

}  // namespace trelvix
