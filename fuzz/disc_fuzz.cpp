// The disc model's playlist reader over an arbitrary text (any encoding, nesting, entities,
// attribute sizes), and what is chosen from what it reads: the feature, the title and later
// parts of each clip's EVO, the chapters of every title's clips written whole.
#include <algorithm>
#include <cstdint>
#include <string>

#include "disc/disc_reader.h"
#include "disc/playlist_reader.h"
#include "engine/files.h"
#include "engine/paths.h"
#include "fuzz_support.h"

namespace {

using trelvix::disc::Clip;
using trelvix::disc::Playlist;
using trelvix::disc::Title;

// Names are compared without their directories, and one matching clip that begins at 0 is enough,
// even if other clips of the same EVO begin later.
bool playsFromStart(const Title& title, const std::string& evoName) {
  return std::any_of(title.clips.begin(), title.clips.end(), [&](const Clip& c) {
    return c.clipBegin == 0 && trelvix::fileNameOf(c.evoPath) == evoName;
  });
}

void checkTitle(const Title& title) {
  for (const Clip& c : title.clips) {
    // A clip of zero length passes: titleEnd may equal titleBegin, but not come before it.
    if (c.titleBegin < 0 || c.titleEnd < c.titleBegin || c.clipBegin < 0) {
      fuzz::fail("a clip that ends before it begins");
    }
  }
  // The pointers lead into title.clips, which stays unchanged here; with every clip chosen, the
  // title's own chapter count is the upper bound.
  std::vector<const Clip*> all;
  for (const Clip& c : title.clips) all.push_back(&c);
  const auto chapters = trelvix::disc::chaptersFor(title, all);
  if (chapters.size() > title.chapters.size()) fuzz::fail("more chapters than the title has");
  for (const auto& chapter : chapters) {
    if (chapter.start < 0 || chapter.name.empty()) fuzz::fail("a chapter before the start");
  }
  for (const Clip& c : title.clips) {
    const std::vector<const Clip*> parts = trelvix::disc::laterParts(title, c.evoPath);
    for (const Clip* part : parts) {
      // Clips lie in one array, so a lower address means an earlier clip. For clips A, B, A,
      // asking at the last A must not give back either A.
      if (part <= &c && trelvix::fileNameOf(part->evoPath) == trelvix::fileNameOf(c.evoPath)) {
        fuzz::fail("an EVO's later part is the EVO itself");
      }
      if (part < title.clips.data() || part >= title.clips.data() + title.clips.size()) {
        fuzz::fail("a later part that is none of the title's clips");
      }
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static fuzz::MemFile file("disc");
  file.fill(data, size);
  Playlist playlist;
  try {
    playlist = trelvix::disc::readPlaylist(file.path());
  } catch (const trelvix::Error& e) {
    // Refusing a text is a normal outcome, provided the error carries the input's path and a
    // reason.
    if (e.subject() != file.path() || e.reason().empty()) fuzz::fail("an error that names no file");
    return 0;
  }

  const bool mapsClips = std::any_of(playlist.titles.begin(), playlist.titles.end(),
                                     [](const Title& t) { return !t.clips.empty(); });
  // Equal values fail both ways: a selector with clips, and a playlist that is no selector yet has
  // no clips in its titles.
  if (playlist.selector == mapsClips) fuzz::fail("a selector that maps clips");
  const Title* feature = trelvix::disc::featureTitle(playlist);
  if (feature != nullptr && std::none_of(feature->clips.begin(), feature->clips.end(),
                                         [](const Clip& c) { return c.clipBegin == 0; })) {
    fuzz::fail("a feature that plays no EVO from its start");
  }
  for (const Title& t : playlist.titles) {
    // Compared by address, as feature points into playlist.titles; when it is null, no title may
    // carry the mark.
    if (t.feature != (&t == feature)) fuzz::fail("the feature marked on another title");
    checkTitle(t);
    for (const Clip& c : t.clips) {
      // Several titles may play the same EVO, so the answer need not be t, but null is right only
      // if no title plays it from its start.
      const Title* played = trelvix::disc::titleForEvo(playlist, c.evoPath);
      const std::string name = trelvix::fileNameOf(c.evoPath);
      if (played != nullptr && !playsFromStart(*played, name)) {
        fuzz::fail("an EVO's title that does not play it from its start");
      }
      if (played == nullptr && playsFromStart(t, name)) fuzz::fail("an EVO's title missed");
    }
  }
  if (playlist.firstPlay) {
    if (playlist.firstPlay->number) fuzz::fail("a numbered first-play title");
    checkTitle(*playlist.firstPlay);
  }
  return 0;
}
