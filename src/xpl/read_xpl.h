// The Read XPL command: the playlist's title that plays the chosen EVO, shown as a tree, and
// its tracks as labelled, ticked stream boxes. Throws Error when the playlist cannot be opened
// or read, or an attribute item's index is not a number, after closing the file.
#pragma once

#include "commands/context.h"

namespace trelvix {

void bReadXPLClick(CommandContext& c);

}  // namespace trelvix
