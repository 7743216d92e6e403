// What one mkvmerge run is to write, and the command line that tells mkvmerge so.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "disc/disc_model.h"

namespace trelvix {

enum class TrackKind { Video, Audio, Subtitle };

// One elementary stream file that becomes one track of the Matroska file.
struct MuxTrack {
  std::string file;
  TrackKind kind = TrackKind::Video;
  std::string name;  // empty: no track name
  std::string language = "und";
  std::int64_t syncMs = 0;  // the track's first time stamp in the file
  bool isDefault = false;
  disc::TrackFlags flags;  // commentary, forced, hearing and visually impaired
  // Files that mkvmerge appends to `file`, in order, each with its sync against the end of
  // the one before (a gap at a join).
  struct Appended {
    std::string file;
    std::int64_t syncMs = 0;
  };
  std::vector<Appended> appended;
};

struct MuxPlan {
  std::string output;
  std::string title;         // empty: no title
  std::string chaptersFile;  // empty: no chapters
  std::vector<MuxTrack> tracks;
};

// The arguments after the program name: machine-readable progress (--gui-mode), the output,
// the title and chapters, and per track its options (track 0 of its file) before its file.
std::vector<std::string> mkvmergeArgs(const MuxPlan& plan);

// mkvmerge takes an argument that begins with "@" for the name of a file of options. Texts
// from a playlist (the title, track names) must never be read so: all arguments but the
// progress switch and the output go into an option file, a JSON array of strings, which
// mkvmerge reads as they stand. `args` is what mkvmergeArgs gives.
struct MkvmergeCall {
  std::vector<std::string> commandLine;  // --gui-mode, -o OUTPUT, @OPTIONFILE
  std::string optionFileText;            // the JSON array of the other arguments
};
MkvmergeCall mkvmergeCall(const std::vector<std::string>& args, const std::string& optionFile);

// Each track's sync from its start against the video (video: 0; none: taken as 0). Every
// track moves by the same amount so that none starts before the file does: mkvmerge drops the
// frames that a negative sync would put before zero.
std::vector<std::int64_t> syncsFromDelays(const std::vector<std::optional<std::int64_t>>& delays);

}  // namespace trelvix
