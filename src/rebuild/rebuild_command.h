// The Rebuild command: the chosen EVO, and its second part, copied pack by pack into one
// rebuilt EVO without the streams not chosen. Throws Error when a file cannot be opened,
// created, read or written, after its clean-up has closed what it opened, and, before
// anything, when no box is ticked (and enabled).
#pragma once

#include "commands/context.h"

namespace trelvix {

void bRebuildClick(CommandContext& c);

}  // namespace trelvix
