// A disc folder's playlists, the one a player starts, and the titles within a playlist that a
// user means: the feature, the title of an EVO, the EVO's later parts, chapters of what is
// written.
#pragma once

#include <string>
#include <vector>

#include "disc/disc_model.h"

namespace trelvix::disc {

// The disc that `pathInsideDisc` lies in: the disc folder itself (the one holding HVDVD_TS and
// ADV_OBJ) or any file or folder inside it. Lists every ADV_OBJ/VPLSTnnn.XPL (".BAK" copies
// are not playlists) and reads the one a player starts: the highest-numbered that maps a clip
// (a language selector maps none; it stays listed). A path inside no disc folder, or a disc
// without playlists, gives a Disc without a playlist. A path that does not exist, or a
// playlist that cannot be read, fails with Error.
Disc readDisc(const std::string& pathInsideDisc);

// The feature: the longest title (by its duration) that plays an EVO from its start (a clip
// with clipBegin 0), the first of equally long ones; the first-play title is never it. None
// when no title plays an EVO from its start.
const Title* featureTitle(const Playlist& playlist);

// The title that plays the EVO `evoPath` from its start, the longest if several do; EVOs are
// compared by their file names (letter case counts). None when no title does.
const Title* titleForEvo(const Playlist& playlist, const std::string& evoPath);

// The clips that follow the title's first clip of `evoPath` and carry the same content: each
// next clip as long as its EVO (another one) has the same tracks as that clip. A feature split
// at the layer break has one; a short warning of another EVO after it, with other tracks, is
// none.
std::vector<const Clip*> laterParts(const Title& title, const std::string& evoPath);

// How many video angles the clip plays (the distinct angleNumbers of its Video tracks, at least
// 1). An EVO of several angles interleaves them: a demux would mix them.
int anglesOf(const Clip& clip);

// The title's chapters on the timeline of what was written: the EVOs of the `written` clips
// (pointers into title.clips, in playing order), each whole, one after the other. A chapter
// in a written clip lands at its title time less the clip's titleBegin plus its clipBegin,
// plus the length of the EVOs written before (each taken as its clip's clipBegin plus its
// length on the title's timeline). Chapters outside the written clips are left out; one
// without a name is named "Chapter N", N its place in the title's list from 1. (A title's
// clips do not overlap; where a broken playlist's do, the clip that begins last before a
// chapter holds it.)
std::vector<Chapter> chaptersFor(const Title& title, const std::vector<const Clip*>& written);

}  // namespace trelvix::disc
