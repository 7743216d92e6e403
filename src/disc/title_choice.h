// The title a user asks to make of a disc, and where its making starts: the disc's playlist
// for an EVO (the one a player starts) and the EVO that a title, or the feature, starts from.
// trelvix-cli mkv and the window's MKV page choose alike.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "disc/disc_model.h"

namespace trelvix::disc {

// The playlists of the disc that the EVO lies in (none outside a disc folder), and the one a
// player starts: the highest-numbered ADV_OBJ/VPLSTnnn.XPL that maps a clip (`path` empty when
// none does), with its name from the disc folder (`shown`, "ADV_OBJ/VPLST000.XPL").
struct DiscPlaylist {
  std::vector<std::string> all;
  std::string path, shown;
  bool playsEvo = false;  // a title of it (not the first-play title) has a clip of the EVO
};
DiscPlaylist discPlaylist(const std::string& evo);

// Title `number` of the playlist, or without a number its feature. Throws Error naming `where`
// (the playlist as the user knows it) when there is no such title, or when it plays no clip.
const Title& chosenTitle(const Playlist& playlist, std::optional<int> number,
                         const std::string& where);

// The EVO that title `number` (none: the feature) starts from: its first clip's. The playlist
// is `xpl` when one is given, else the one a player starts of the disc that `target` (the disc
// folder, or a file or folder inside it) lies in; without one, Error naming `target`.
std::string titleStartEvo(const std::string& target, const std::string& xpl,
                          std::optional<int> number);

}  // namespace trelvix::disc
