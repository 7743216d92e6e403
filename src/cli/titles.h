// trelvix-cli titles: the titles of a disc's playlist, laid out for a person or as JSON.
#pragma once

#include <iosfwd>
#include <string>

#include "disc/disc_model.h"

namespace trelvix {

// The playlist of `xpl` when one is given, else the disc's (the highest-numbered playlist of
// the disc that `target` lies in that maps a clip). Throws Error naming the target when there
// is none.
disc::Playlist titlesPlaylist(const std::string& target, const std::string& xpl);

// The playlist's path from its disc folder ("ADV_OBJ/VPLST001.XPL"), or as it was given.
std::string shownPlaylistPath(const disc::Playlist& playlist);

// Each title with its clips, tracks and chapters, the feature marked; `shownPath` names the
// playlist.
void printTitles(std::ostream& out, const disc::Playlist& playlist, const std::string& shownPath);
void printTitlesJson(std::ostream& out, const disc::Playlist& playlist,
                     const std::string& shownPath);

}  // namespace trelvix
