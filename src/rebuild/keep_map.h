// The rebuild's keep-and-renumber map: for the stream code of a pack's first packet, whether
// its stream stays in the rebuilt EVO and, the first time one is carried over, the new code it
// bears there. Streams are numbered from 0 per kind, in the order they first appear.
#pragma once

#include <array>
#include <cstdint>

#include "engine/selection.h"
#include "engine/state.h"

namespace trelvix {

// low <= value <= high.
bool InRange(int value, int low, int high);

// Rebuild's renumbering, kept for one run over both parts: the new stream code for each old
// one (0xFF: none yet), and the number each kind gives next.
struct CodeMap {
  std::array<std::uint8_t, 256> codes{};
  std::uint8_t NextVideoNo = 0;
  std::uint8_t NextAudioNo = 0;
  std::uint8_t NextSubNo = 0;
};

// Every code without a new one (0xFF) and the three counters at 0: the start of a Rebuild run.
void resetCodeMap(CodeMap& map);

// True when the stream of `code` is to be left out: some slot of its kind in the scan's slot
// tables holds the code and that slot's box does not choose it right now (unticked, or
// disabled). A code that is carried over and has no new code yet gets the next number of its
// kind (the map's code and the kind's counter change).
bool VideoDropped(CodeMap& map, const ProgramState& st, const Selection& chosen,
                  int code);  // video slots 0-1
bool AudioDropped(CodeMap& map, const ProgramState& st, const Selection& chosen,
                  int code);  // audio slots 0-15
bool SubDropped(CodeMap& map, const ProgramState& st, const Selection& chosen,
                int code);  // subpicture 0-15

}  // namespace trelvix
