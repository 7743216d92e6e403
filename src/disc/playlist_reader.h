// An HD DVD playlist (ADV_OBJ/VPLSTnnn.XPL) read into the disc model: its titles, their clips,
// tracks and chapters.
#pragma once

#include <cstdint>
#include <string>

#include "disc/disc_model.h"

namespace trelvix::disc {

// Real playlists are 3-60 KB; a larger file than this is no playlist and is refused unread.
inline constexpr std::int64_t kMaxPlaylistBytes = 4 * 1024 * 1024;

// Reads the playlist at `path`. A clip names its time map as
// "file:///dvddisc/HVDVD_TS/NAME.MAP", a path from the disc folder; the EVO is NAME.EVO beside
// the map. The disc folder is the one above the playlist's ADV_OBJ folder, or the playlist's
// own folder when it lies elsewhere.
//
// The text may be UTF-8 with or without a byte order mark, or UTF-16 (either byte order) with
// one; elements and attributes are matched by their local names, so namespace prefixes do not
// matter. Failures are Error(path, reason): a file that cannot be read, one over
// kMaxPlaylistBytes, text that is not well-formed XML (the reason gives the line), a time that
// is not HH:MM:SS:FF at the title set's rate or a clip without src (the line and the
// attribute).
Playlist readPlaylist(const std::string& path);

// The same with the disc folder given ("" or ending in "/").
Playlist readPlaylist(const std::string& path, const std::string& discFolder);

}  // namespace trelvix::disc
