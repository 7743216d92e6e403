// A demuxed subpicture stream (the .sup payload and the .pts time stamps beside it) converted
// into subtitles the rest of the field reads: a Blu-ray presentation graphics stream (PGS), or
// one PNG per subpicture with a BDN XML index.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/host.h"

namespace trelvix {

enum class SubtitleForm { Pgs, PngBdn };

// A video frame rate, num / den frames per second.
struct FrameRate {
  int num = 24000;
  int den = 1001;
};

struct SubsRequest {
  std::string sup;     // the demuxed stream; its time stamps are beside it as <name>.pts
  std::string outDir;  // empty: beside `sup`
  SubtitleForm form = SubtitleForm::Pgs;
  // Ticks of the 90 kHz clock taken off every time: 0 keeps the disc's times (less bit 32 of
  // the first, as the .pts file keeps them, and counting on past the wraps of the clock). A
  // subpicture that would then start before 0 is skipped.
  std::int64_t shift = 0;
  FrameRate rate;  // the video's: the BDN time codes and the PGS frame-rate code
};

struct SubsResult {
  int converted = 0;
  int skipped = 0;
  std::vector<std::string> files;  // written, in order; none when nothing was converted
};

// The name of the PGS stream for `sup` in `outDir` (empty: beside it): "<name>.pgs.sup",
// <name> being the input's file name less its extension (".sup", or the one Demux was given).
// Another suffix gives the BDN index (".xml"), a PNG ("_0001.png") or the time stamps (".pts").
std::string subtitleFileName(const std::string& sup, const std::string& outDir,
                             const std::string& suffix);

// The PTS `pts` on the clock of the times that a conversion of `sup` reads. The .pts file keeps
// each PTS less bit 32, and the conversion counts on from its first time stamp past every wrap
// of those 32 bits; `pts` less bit 32 is taken at the wrap that lies within 2^31 ticks (6.6
// hours) of that first time stamp (as it stands when the file has none). As a shift it makes
// `pts` the output's time 0, whichever side of a wrap the stream starts on. Throws Error naming
// the .pts file when it cannot be read.
std::int64_t onSubpictureClock(const std::string& sup, std::uint64_t pts);

// Reads both input files whole, decodes every unit, and writes the outputs, logging
// "Creating <file>" for each file, one line for each subpicture skipped (its number from 1 and
// the reason), and "<n> subpictures converted." at the end. When nothing converts, nothing is
// left behind and `converted` is 0. The files are written under names of their own beside
// their names, which they take together at the end. Throws Error naming the file on a failure
// to read or write, or when an output would be one of the two inputs ("is an input of this
// command", before anything is read); the files it made are then removed, a note for each.
SubsResult convertSubpictures(PassHost& host, const SubsRequest& request);

}  // namespace trelvix
