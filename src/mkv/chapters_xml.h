// The playlist title's chapters as a Matroska chapters XML file, as mkvmerge --chapters reads
// it.
#pragma once

#include <string>

#include "xpl/playlist.h"

namespace trelvix {

// One edition with one chapter atom per chapter: start "HH:MM:SS.nnnnnnnnn" and the chapter's
// name (in the language "und"). The title must have at least one chapter.
std::string matroskaChaptersXml(const PlaylistTitle& title);

}  // namespace trelvix
