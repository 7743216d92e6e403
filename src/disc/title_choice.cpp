/*
 * Settles which playlist, title and first EVO a request means. titleStartEvo takes its playlist
 * from the given file or else from readDisc, and chosenTitle picks the title and guarantees it a
 * clip, so the first one is taken unchecked. Without a playlist discPlaylist leaves playsEvo
 * false, whereas titleStartEvo throws.
 */
#include "disc/title_choice.h"

#include "disc/disc_reader.h"
#include "disc/playlist_reader.h"
#include "engine/files.h"
#include "engine/paths.h"

namespace trelvix::disc {

DiscPlaylist discPlaylist(const std::string& evo) {
  const Disc d = readDisc(evo);
  DiscPlaylist p{d.playlists, d.playlistPath, d.playlistPath};
  if (p.path.compare(0, d.folder.size(), d.folder) == 0) p.shown = p.path.substr(d.folder.size());
  const std::string name = fileNameOf(evo);
  if (d.playlist) {
    for (const Title& t : d.playlist->titles) {
      // Only file names are compared, not folders; one match in any title settles the flag.
      for (const Clip& clip : t.clips) p.playsEvo = p.playsEvo || fileNameOf(clip.evoPath) == name;
    }
  }
  return p;
}

const Title& chosenTitle(const Playlist& playlist, std::optional<int> number,
                         const std::string& where) {
  const Title* chosen = nullptr;
  if (number) {
    // A title without a number never matches; of two with the same number the last wins.
    for (const Title& t : playlist.titles)
      if (t.number == *number) chosen = &t;
    if (chosen == nullptr) throw Error(where, "no title " + std::to_string(*number));
  } else {
    chosen = featureTitle(playlist);
    if (chosen == nullptr) throw Error(where, "no title plays an EVO from its start");
  }
  if (chosen->clips.empty()) {
    throw Error(where, "title " + std::to_string(chosen->number.value_or(0)) + " plays no clip");
  }
  return *chosen;
}

std::string titleStartEvo(const std::string& target, const std::string& xpl,
                          std::optional<int> number) {
  // The temporary playlist lives to the end of this statement, so the path is copied out in time.
  if (!xpl.empty()) return chosenTitle(readPlaylist(xpl), number, xpl).clips.front().evoPath;
  Disc d = readDisc(target);
  if (!d.playlist) throw Error(target, "no playlist of a disc maps a clip");
  return chosenTitle(*d.playlist, number, d.playlistPath).clips.front().evoPath;
}

}  // namespace trelvix::disc
