// The Read EVO and Demux commands, run from the window's buttons or from trelvix-cli. Each
// runs to its end on the caller's thread and throws Error when a file cannot be opened,
// created, read or written, after its clean-up has closed what it opened. (Read XPL is in
// xpl/read_xpl.h, Rebuild in rebuild/rebuild_command.h.)
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "commands/context.h"

namespace trelvix {

void bCheckClick(CommandContext& c);  // Read EVO
void bDemuxClick(CommandContext& c);  // Demux
// What a caller makes of one demuxed subpicture stream, given its file (the .sup), once
// Demux has closed it: the files it wrote. Throws Error as the commands do.
using SubpictureFollowUp = std::function<std::vector<std::string>(const std::string& sup)>;

// Demux as above. With "Subpictures also as Blu-ray SUP" ticked, `supAlso` runs for each ticked
// subpicture stream that the pass wrote something of, in box order, after the streams are
// closed and before the ending; not after a failure or a Cancel. Its failure is the command's.
void bDemuxClick(CommandContext& c, const SubpictureFollowUp& supAlso);

// Read EVO and Demux as above, the Demux of the first part going along with the scan, so that
// the EVO is read once (see commands/demux_along.h); the log, outputs and state are those of
// the two commands run one after the other.
class DemuxAlongScan;

// The file that Demux writes the stream of `box` into (see CommandContext::streamFileNamer),
// with `extension` ("pts" for a subpicture stream's time stamps).
struct OutputPlan;
std::string demuxFileName(const CommandContext& c, const OutputPlan& plan, int box,
                          const std::string& extension);
void bCheckClick(CommandContext& c, DemuxAlongScan& along);
void bDemuxClick(CommandContext& c, DemuxAlongScan& along);

}  // namespace trelvix
