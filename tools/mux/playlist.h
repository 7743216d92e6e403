// The disc playlist VPLST000.XPL for a muxed feature.
#pragma once

#include <string>
#include <vector>

#include "mux/evo_writer.h"

namespace evomux {

// A playlist with one title that plays `evoNames` (file names in HVDVD_TS) one after the other,
// listing the streams as its tracks: Video track = video slot + 1, Audio and Subtitle
// streamNumber = slot + 1, as a player numbers them. `chapters` are title times (90 kHz).
std::string playlistText(const std::vector<Stream>& streams,
                         const std::vector<std::string>& evoNames, const std::string& title,
                         std::int64_t duration, const std::vector<std::int64_t>& chapters);

// The slot a stream code lands in: video 0-1, audio 0-15, subpicture 0-31.
int slotOf(Kind kind, std::uint8_t code);

}  // namespace evomux
