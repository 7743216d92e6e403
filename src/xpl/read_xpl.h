// The Read XPL command: the playlist's title that plays the chosen EVO, shown as a tree, and
// its tracks as labelled, ticked stream boxes. Throws Error when the playlist cannot be opened
// or read, or an attribute item's index is not a number, after closing the file.
#pragma once

#include "commands/context.h"
#include "xpl/playlist.h"

namespace trelvix {

// Fills `playlist` anew: its attribute texts and the title that plays the chosen EVO.
void bReadXPLClick(CommandContext& c, Playlist& playlist);

}  // namespace trelvix
