// The Read EVO and Demux commands, run from the window's buttons or from trelvix-cli. Each
// runs to its end on the caller's thread and throws Error when a file cannot be opened,
// created, read or written, after its clean-up has closed what it opened. (Read XPL is in
// xpl/read_xpl.h, Rebuild in rebuild/rebuild_command.h.)
#pragma once

#include "commands/context.h"

namespace trelvix {

void bCheckClick(CommandContext& c);  // Read EVO
void bDemuxClick(CommandContext& c);  // Demux

}  // namespace trelvix
