// The tracks that Make MKV will give the Matroska file, worked out before anything is demuxed:
// from the ticked boxes, the playlist title's tracks and the scan's stream timings, with the
// user's edits over the playlist's names, languages and flags. Make MKV's track plan takes its
// labels from here, so that what a front end shows and what the file gets are one list.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "commands/context.h"
#include "disc/disc_model.h"
#include "engine/stream_codes.h"
#include "mkv/mkvmerge_args.h"
#include "xpl/playlist.h"

namespace trelvix {

// What the user changed of one track; what is not set stays as the playlist gives it.
struct TrackEdit {
  std::optional<std::string> name;
  std::optional<std::string> language;  // an ISO 639 code ("en", "deu"), or "und"
  std::optional<bool> isDefault;
  std::optional<bool> forced;
  bool operator==(const TrackEdit&) const = default;
};
// By box (selection panel order).
using TrackEdits = std::map<int, TrackEdit>;

struct PlannedTrack {
  int box = -1;
  TrackKind kind = TrackKind::Video;
  std::optional<Coding> coding;  // none for a box whose stream the scan did not meet
  std::string codingText;        // "DD+", "LPCM (as FLAC)", "Subpicture (as PGS)"; "" unknown
  int channels = 0;              // from the playlist's audio attribute; 0 when not given
  std::string name;              // empty: no track name
  std::string language = "und";
  bool isDefault = false;
  disc::TrackFlags flags;
  std::optional<std::int64_t> delayMs;  // the start against the video, as the scan found it
  int playlistTrack = 0;                // the title's track number; 0 when it has none
  bool operator==(const PlannedTrack&) const = default;
};

// The tracks in the file's order (video, audio, subtitles, each by slot): every ticked box of a
// stream Make MKV takes, less an LPCM stream whose slot another stream shares (the demux mixes
// the two), labelled by the playlist's title and then by `edits`. The default flags go by
// markDefaults after the edited names, languages and forced flags, and the edited default flags
// over them. A track may still be left out when it is made (nothing demuxed of it, nothing
// converts), as the log then says.
std::vector<PlannedTrack> plannedTracks(const CommandContext& c, const PlaylistTitle& title,
                                        const TrackEdits& edits = {});

// The default flags as Make MKV sets them where the user set none: every video track, the
// title's first audio track (its lowest track number, else the first one), and no subtitle
// track unless one is forced: the first forced one.
void markDefaults(std::vector<PlannedTrack>& tracks);

// Whether `text` is a language code mkvmerge takes for a track: two or three small letters
// (ISO 639-1 or 639-2), or "und".
bool isLanguageCode(const std::string& text);

}  // namespace trelvix
