// What Read XPL found in the disc playlist: the media attribute texts by item index, and the
// title that plays the chosen EVO. Read XPL fills it; Make MKV, the chapters file and the
// front ends read it. A front end keeps one for as long as its program runs.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "disc/disc_model.h"

namespace trelvix {

// The playlist's title that plays the EVO, as the last Read XPL found it: what a Matroska
// file takes from the disc (names and texts as the playlist has them, entities resolved).
struct PlaylistChapter {
  std::uint64_t startNs = 0;  // from the title's start
  std::string name;
};
struct PlaylistTrack {
  int box = -1;                  // the stream box (selection panel order) the track labels
  int track = 0;                 // the track number that the title's navigation list refers to
  std::string name;              // the track's description; empty for video
  std::string language = "und";  // ISO 639 code from the navigation list's langcode
  disc::TrackFlags flags;        // from the langcode's extension (en:03 commentary, ...)
};
struct PlaylistTitle {
  bool found = false;
  std::string name;  // the title's displayName
  std::vector<PlaylistChapter> chapters;
  std::vector<PlaylistTrack> tracks;
  int angles = 1;  // the video angles that the EVO's clip interleaves
};

struct Playlist {
  // Playlist attribute texts by attribute-item index 1..8 (entry 0 unused).
  std::array<std::string, 9> VideoAttrs;
  std::array<std::string, 9> AudioAttrs;
  std::array<std::string, 9> SubAttrs;
  PlaylistTitle title;
};

}  // namespace trelvix
