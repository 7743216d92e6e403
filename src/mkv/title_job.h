// Make MKV of a disc's title, as one job: Read EVO of the EVO the title starts from, Read XPL
// of the disc's playlist at that title, the boxes as wanted, then Make MKV. trelvix-cli mkv and
// the window's MKV page run it alike.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "commands/context.h"
#include "mkv/mkv_command.h"
#include "xpl/playlist.h"

namespace trelvix {

struct TitleJob {
  std::string evo;  // the EVO to start from: the title's first clip, or an EVO given as it is
  int title = 0;    // the playlist's title to take (its titleNumber); 0: the one of the EVO
  std::string xpl;  // the playlist given; empty: the one a player starts of the EVO's disc
  std::string output;
  std::string mkvmerge = "mkvmerge";
  // The EVO is the one the last Read EVO read: it is not read again, and the boxes the user
  // left unticked stay so after Read XPL.
  bool evoRead = false;
  // After Read XPL, before Make MKV: the boxes as the caller wants them (trelvix-cli --streams).
  std::function<void()> chooseStreams;
  // The user's names, languages and flags of the tracks, by box (the window's track table).
  TrackEdits edits;
  // After each command of the job, `last` for Make MKV's; it may throw to end the job there
  // (trelvix-cli on an interrupt). A cancelled command ends the job in any case.
  std::function<void(bool last)> afterStep;
};

// Runs the job over the context: chooses the EVO (the input selection follows it), makes sure
// the output replaces none of the job's inputs (the EVO, its second part, the playlists of its
// disc) before any work, reads the EVO, logs which playlist of the disc is taken ("Playlist
// ADV_OBJ/VPLST000.XPL") or why none is ("No disc playlist: ..."), reads it with
// `ctl.paths.title` at the job's title, and makes `output` from what is ticked. `playlist`
// gets what Read XPL found. Throws Error as the commands do; `ctl.paths.title` is as before
// when it ends, also on a failure.
MkvResult makeTitleMkv(CommandContext& c, Playlist& playlist, const TitleJob& job);

// The EVOs that the job's Demux will read, in order, for a progress over the whole job: its
// EVO, and with Continue on the part after it that its title gives (without a title, the
// EVO's second part by its name). A disc that cannot be read gives the EVO alone: the job
// itself says what is wrong with it.
std::vector<std::string> jobParts(const TitleJob& job, const Options& options);

}  // namespace trelvix
