// The disc playlist VPLST000.XPL for a muxed feature, plain or in the shape of a retail disc's.
#pragma once

#include <cstdint>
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

// An EVO that a playlist clip maps: its base name (NAME.EVO, NAME.MAP) and the length of its
// video's presentation (90 kHz).
struct DiscClip {
  std::string base;
  std::int64_t length = 0;
};

// A playlist as retail discs write them.
struct RealDisc {
  std::string title;
  std::vector<DiscClip> feature;  // the parts of the feature, played one after the other
  DiscClip logo;                  // the first play title's EVO (video and audio track 1)
  DiscClip tail;                  // a short clip after the feature, video only; empty base: none
  int previews = 0;               // titles before the feature that play part 1 from inside it
  int timeBase = 60;              // the title set's timeBase: 60fps or 50fps
  bool chapterNames = true;       // chapters with a displayName, or with an id only
  bool wrongVideoCodec = false;   // the video attribute items name another codec than the EVO's
};

// The playlist of `disc`, with the streams as the feature's tracks: a first play title, the
// preview titles, then the feature, whose title number follows them. A time HH:MM:SS:FF counts
// 1.001/60 s at 60fps (1501.5 ticks), 1/50 s at 50fps; each clip's length in counts is its EVO's
// video length rounded to whole counts, and the clips of a title abut.
std::string realPlaylistText(const std::vector<Stream>& streams, const RealDisc& disc);

// A playlist that maps no clip: a language selector, whose application (not written) would load
// the feature's playlist by menu language.
std::string selectorPlaylistText(const std::string& title, int timeBase);

// A playlist's file content from its UTF-8 text: UTF-8 with or without a byte order mark, or
// UTF-16 (little or big endian) with one, whose XML declaration then names UTF-16; with `crlf`
// every line ends in CR LF.
enum class TextEncoding { Utf8, Utf8Bom, Utf16Le, Utf16Be };
std::string encodedText(const std::string& utf8, TextEncoding encoding, bool crlf);

}  // namespace evomux
