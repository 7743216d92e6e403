// The playlist title's chapters as a Matroska chapters XML file, as mkvmerge --chapters reads
// it.
#pragma once

#include <string>
#include <string_view>

#include "engine/state.h"

namespace trelvix {

// One edition with one chapter atom per chapter: start "HH:MM:SS.nnnnnnnnn" and the chapter's
// name (in the language "und"). The title must have at least one chapter.
std::string matroskaChaptersXml(const PlaylistTitle& title);

// Text for XML content and attribute values: & < > " ' as entities, control characters other
// than tab, line feed and carriage return dropped.
std::string xmlEscaped(std::string_view text);

}  // namespace trelvix
