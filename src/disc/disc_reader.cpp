#include "disc/disc_reader.h"

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <set>
#include <tuple>

#include "disc/folders.h"
#include "disc/playlist_reader.h"
#include "engine/files.h"
#include "engine/paths.h"

namespace trelvix::disc {
namespace {

namespace fs = std::filesystem;

// The playlist number of a name "VPLSTnnn.XPL" (any letter case); -1 for another name, a
// backup "VPLSTnnn.BAK" among them.
int playlistNumber(const std::string& name) {
  const std::string upper = upperCased(name);
  if (upper.size() != 12 || !upper.starts_with("VPLST") || !upper.ends_with(".XPL")) return -1;
  int number = 0;
  for (std::size_t i = 5; i < 8; ++i) {
    if (upper[i] < '0' || upper[i] > '9') return -1;
    number = number * 10 + (upper[i] - '0');
  }
  return number;
}

// The disc folder that `folder` ("/.../", absolute) or one above it is: the first that holds
// an ADV_OBJ or an HVDVD_TS folder; empty when none does.
std::string discFolderAbove(std::string folder, FolderNames& names) {
  for (;;) {
    for (const char* inner : {"ADV_OBJ", "HVDVD_TS"}) {
      if (folderExists(names.find(folder, inner))) return folder;
    }
    if (folder == "/") return {};
    folder = folderOf(folder.substr(0, folder.size() - 1));
  }
}

bool playsFromStart(const Title& title, const std::string& evoName) {
  return std::any_of(title.clips.begin(), title.clips.end(), [&](const Clip& c) {
    return c.clipBegin == 0 && (evoName.empty() || fileNameOf(c.evoPath) == evoName);
  });
}

// The longest of the titles that play `evoName` (any EVO when empty) from its start.
const Title* longestFromStart(const Playlist& playlist, const std::string& evoName) {
  const Title* longest = nullptr;
  for (const Title& t : playlist.titles) {
    if (playsFromStart(t, evoName) && (longest == nullptr || t.duration > longest->duration)) {
      longest = &t;
    }
  }
  return longest;
}

// What a clip plays, independent of the order its tracks are listed in: each track's kind,
// numbers and stream code (-1 for none).
std::vector<std::tuple<TrackKind, int, int, int>> contentOf(const Clip& clip) {
  std::vector<std::tuple<TrackKind, int, int, int>> content;
  for (const Track& t : clip.tracks) {
    content.emplace_back(t.kind, t.number, t.streamNumber, t.stream ? t.stream->code : -1);
  }
  std::sort(content.begin(), content.end());
  return content;
}

}  // namespace

Disc readDisc(const std::string& pathInsideDisc) {
  std::error_code ec;
  const fs::file_status status = fs::status(pathInsideDisc, ec);
  if (ec || !fs::exists(status)) throwSystemError(pathInsideDisc, ENOENT);
  std::string start = fs::absolute(pathInsideDisc).lexically_normal().string();
  if (!start.ends_with('/')) start += '/';
  if (!fs::is_directory(status)) start = folderOf(start.substr(0, start.size() - 1));

  Disc disc;
  FolderNames names;
  disc.folder = discFolderAbove(start, names);
  if (disc.folder.empty()) return disc;
  const std::string objects = names.find(disc.folder, "ADV_OBJ");
  if (!folderExists(objects)) return disc;

  std::vector<std::pair<int, std::string>> found;
  for (const std::string& name : names.entries(objects + "/")) {
    const int number = playlistNumber(name);
    if (number >= 0 && fileExists(objects + "/" + name)) found.emplace_back(number, name);
  }
  std::sort(found.begin(), found.end());
  for (const auto& [number, name] : found) disc.playlists.push_back(objects + "/" + name);
  // A player starts the highest-numbered; a selector among them only loads another.
  for (auto it = disc.playlists.rbegin(); it != disc.playlists.rend(); ++it) {
    Playlist playlist = readPlaylist(*it, disc.folder);
    if (playlist.selector) continue;
    disc.playlistPath = *it;
    disc.playlist = std::move(playlist);
    break;
  }
  return disc;
}

const Title* featureTitle(const Playlist& playlist) {
  return longestFromStart(playlist, {});
}

const Title* titleForEvo(const Playlist& playlist, const std::string& evoPath) {
  const std::string name = fileNameOf(evoPath);
  return name.empty() ? nullptr : longestFromStart(playlist, name);
}

std::vector<const Clip*> laterParts(const Title& title, const std::string& evoPath) {
  const std::string name = fileNameOf(evoPath);
  const auto first = std::find_if(title.clips.begin(), title.clips.end(),
                                  [&](const Clip& c) { return fileNameOf(c.evoPath) == name; });
  std::vector<const Clip*> parts;
  if (first == title.clips.end()) return parts;
  std::set<std::string> taken = {name};
  const auto content = contentOf(*first);
  for (auto it = first + 1; it != title.clips.end(); ++it) {
    if (!taken.insert(fileNameOf(it->evoPath)).second || contentOf(*it) != content) break;
    parts.push_back(&*it);
  }
  return parts;
}

std::vector<Chapter> chaptersFor(const Title& title, const std::vector<const Clip*>& written) {
  // Each written clip's stretch of the title's timeline, where its EVO starts on the written
  // timeline, and where the clip starts in its EVO; by where the stretch begins.
  struct Stretch {
    Ticks begin, end, evoStart, clipBegin;
  };
  std::vector<Stretch> stretches;
  Ticks next = 0;
  for (const Clip* c : written) {
    stretches.push_back({c->titleBegin, c->titleEnd, next, c->clipBegin});
    next += c->clipBegin + (c->titleEnd - c->titleBegin);
  }
  std::stable_sort(stretches.begin(), stretches.end(), [](const Stretch& a, const Stretch& b) {
    return std::pair(a.begin, a.end) < std::pair(b.begin, b.end);
  });
  std::vector<Chapter> chapters;
  for (std::size_t i = 0; i < title.chapters.size(); ++i) {
    const Chapter& chapter = title.chapters[i];
    auto holder = std::upper_bound(stretches.begin(), stretches.end(), chapter.start,
                                   [](Ticks t, const Stretch& s) { return t < s.begin; });
    if (holder == stretches.begin() || chapter.start >= (--holder)->end) continue;
    chapters.push_back({holder->evoStart + holder->clipBegin + (chapter.start - holder->begin),
                        chapter.name.empty() ? "Chapter " + std::to_string(i + 1) : chapter.name});
  }
  return chapters;
}

int anglesOf(const Clip& clip) {
  std::vector<int> angles;
  for (const Track& t : clip.tracks) {
    if (t.kind == TrackKind::Video && t.angle > 0 &&
        std::find(angles.begin(), angles.end(), t.angle) == angles.end()) {
      angles.push_back(t.angle);
    }
  }
  return std::max<int>(1, static_cast<int>(angles.size()));
}

}  // namespace trelvix::disc
