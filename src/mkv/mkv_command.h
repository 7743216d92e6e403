// Make MKV: the ticked streams of the EVO (both parts) into one Matroska file, through a Demux
// into a temporary folder beside it and one mkvmerge run.
#pragma once

#include <string>
#include <vector>

#include "commands/context.h"
#include "mkv/free_space.h"
#include "mkv/joins.h"
#include "mkv/planned_tracks.h"
#include "xpl/playlist.h"

namespace trelvix {

// After Read EVO (and Read XPL, when there is a playlist), with the boxes ticked as wanted:
// demuxes the ticked streams into a temporary folder beside `output`, and has mkvmerge write
// `output` from them: each track with its start against the video, the playlist title's track
// names, languages, chapters and name; the first audio track the default one. Each subpicture
// stream is converted into a PGS stream in the temporary folder and goes in as a subtitle track
// in sync with the video; one with nothing to convert is left out. Each LPCM stream (raw
// samples, which mkvmerge cannot read) is converted into FLAC there, in the sample format of its
// packets' headers, and goes in as the other audio tracks do. The temporary folder goes at the
// end, also after a failure. Without mkvmerge, or without room for the ticked streams and the
// file on the file systems they go to (`space` tells what is free), it fails before it demuxes
// anything. Throws Error as the commands do. Cancel (st.AbortRequest) stops the Demux, a
// conversion or mkvmerge and ends it as any cancelled command ends, with no output left.
// `mkvmerge`: the program to run, looked up on PATH unless it names a folder.
// `playlist` is what the last Read XPL found (nothing: no names, languages, chapters or title).
// Each part of the EVO is demuxed into files of its own, which mkvmerge appends: at each join,
// every audio stream's frames of the later part go where their PTS put them (see mkv/joins.h),
// one log line per join and stream saying what was found and done; the result lists them.
// The tracks are those plannedTracks gives with `edits` (the user's names, languages and flags
// over the playlist's); an edited language that is no language code fails before any work.
struct JoinReport {
  std::string stream;  // "DD+ audio stream 0"
  int box = -1;
  Join join;  // `at` on the file's clock
};
struct MkvResult {
  std::vector<JoinReport> joins;
};
MkvResult bMakeMkvClick(CommandContext& c, const Playlist& playlist, const std::string& output,
                        const std::string& mkvmerge = "mkvmerge",
                        const SpaceProbe& space = folderSpace, const TrackEdits& edits = {});

}  // namespace trelvix
