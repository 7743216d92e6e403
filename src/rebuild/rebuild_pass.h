// The rebuild pass: copies the open input EVO into the open rebuilt EVO pack by pack, leaving
// out the packs whose first packet belongs to an unticked stream and renumbering the rest.
#pragma once

#include <cstddef>

#include "engine/files.h"
#include "engine/host.h"
#include "engine/selection.h"
#include "engine/state.h"
#include "rebuild/keep_map.h"

namespace trelvix {

constexpr std::size_t kPackSize = 2048;

// Copies st.InFile, from its start to its end or a Cancel, to the end of `out`. Uses `map` as
// it stands (a second part goes on with the first's). Throws Error when reading or writing
// fails, and, naming st.InFile, at a pack whose first packet is scrambled (PES_scrambling_control
// not 00), before that pack is written.
void Rebuild(ProgramState& st, CodeMap& map, OutputFile& out, PassHost& host,
             const Selection& chosen);

}  // namespace trelvix
