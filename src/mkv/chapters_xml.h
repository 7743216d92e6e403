// The playlist title's chapters as a Matroska chapters XML file, as mkvmerge --chapters reads
// it.
#pragma once

#include <cstdint>
#include <string>

#include "xpl/playlist.h"

namespace trelvix {

// One edition with one chapter atom per chapter: start "HH:MM:SS.nnnnnnnnn" and the chapter's
// name (in the language "und"). The title must have at least one chapter. `videoAtNs`: where
// the video starts in the file (later than 0 when every track moved to keep a stream that starts
// before it whole); the chapters move with it.
std::string matroskaChaptersXml(const PlaylistTitle& title, std::uint64_t videoAtNs = 0);

}  // namespace trelvix
