// The Read EVO and Demux commands, run from the window's buttons or from trelvix-cli. Each
// runs to its end on the caller's thread and throws Error when a file cannot be opened,
// created, read or written, or the chosen EVO is no EVO (CommandRun::logEvoSize), after its
// clean-up has closed what it opened. (Read XPL is in
// xpl/read_xpl.h, Rebuild in rebuild/rebuild_command.h.)
#pragma once

#include <functional>
#include <span>
#include <string>
#include <vector>

#include "commands/context.h"
#include "engine/scan_listener.h"
#include "engine/stream_codes.h"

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
void bCheckClick(CommandContext& c, DemuxAlongScan& along);
void bDemuxClick(CommandContext& c, DemuxAlongScan& along);

// One stream that Demux wrote: its box, its stream code and identity (as the scan found them),
// its file, a subpicture stream's time stamps file, the bytes of the stream's file, and the
// part of the EVO that the file holds (0 where one file holds both parts).
struct DemuxedStream {
  int box = -1;
  std::int32_t code = -1;
  StreamId id;
  std::string file;
  std::string stamps;  // empty for video and audio
  std::int64_t bytes = 0;
  int part = 0;
};

// Demux for a caller that names the outputs itself (Make MKV, into a folder of its own, so
// that no playlist text becomes a file name there): each part of the EVO goes into video and
// audio files of its own, `names(part, box, extension)` naming the file of a box's stream in a
// part (0 the EVO, 1 its second part); a subpicture stream and its time stamps ("pts") go on
// in the first part's files, as their time stamps place each unit. `also` go along with
// each part's pass (they are told of its begin and end). Returns what it wrote, part by part
// and in box order within a part; nothing after a Cancel, whose outputs are gone. Throws as
// bDemuxClick does.
using StreamNames = std::function<std::string(int part, int box, const std::string& extension)>;
std::vector<DemuxedStream> bDemuxClick(CommandContext& c, const StreamNames& names,
                                       std::span<ScanListener* const> also = {});

}  // namespace trelvix
