// End-to-end test support: trelvix-cli and evo-mux run through the shared runner, test media
// made by ffmpeg at test time (cached in the build folder), and the EVOs that evo-mux builds
// from them.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "support/cli_runner.h"
#include "support/evo_builder.h"

namespace evo {

// ---------------------------------------------------------------------------------------------
// Programs

// trelvix-cli and evo-mux with `args`, in `cwd`.
ProgramRun trelvix(const std::vector<std::string>& args, const std::string& cwd = ".");
ProgramRun evoMux(const std::vector<std::string>& args, const std::string& cwd = ".");

Bytes repeated(const Bytes& bytes, int times);

// ---------------------------------------------------------------------------------------------
// Test media

enum class Clip {
  Mpeg2Frames,  // 25 frame pictures, GOPs of 12 with B-pictures
  Mpeg2Fields,  // 25 frames as 50 field pictures
  H264Aud,      // 25 pictures, access unit delimiters, B-frames
  H264NoAud,    // 25 pictures, no access unit delimiters
  Vc1,          // synthetic: sequence header, entry point, 25 frames
  Ac3_48k,      // 448 kbit/s stereo: 1792-byte frames
  Ac3_44k,      // 44.1 kHz, 192 kbit/s stereo: 834- and 836-byte frames
  Eac3Low,      // 192 kbit/s 5.1: 768-byte frames
  Eac3High,     // 640 kbit/s 5.1: 2560-byte frames
  Dts,          // DTS core, 48 kHz stereo
  TrueHd,       // TrueHD, 48 kHz stereo
  Mlp,          // MLP, 48 kHz stereo
  Lpcm16,       // raw s16be, 48 kHz stereo
  Lpcm24,       // raw s24be, 48 kHz stereo
  Subpicture,   // synthetic DVD-style subpicture units
};

// The file of a clip, made on first use (ffmpeg from its testsrc and sine sources, or
// synthesised) and kept in the build folder for later runs.
std::string clipPath(Clip clip);
// Frames of a video clip as ffprobe decodes them (a pair of fields is one frame).
int decodedFrames(Clip clip);

constexpr int kSubpictureUnits = 4;
constexpr double kSubpictureEvery = 0.25;  // seconds between units

// ---------------------------------------------------------------------------------------------
// Known pictures for evo-mux's `pictures` kind

// One subpicture as the test knows it: its pixels (palette indexes), the colours and
// transparencies of the indexes it lists (the others black, Y 16 Cr 128 Cb 128, and opaque),
// its time and its display's start and stop delays (units of 1024 ticks).
struct Bitmap {
  int x = 0, y = 0, width = 0, height = 0;
  std::vector<std::uint8_t> pixels;
  std::map<int, std::array<int, 3>> palette;  // index -> Y, Cr, Cb
  std::map<int, int> transparency;            // index -> 0 opaque .. 255 fully transparent
  double time = 0;                            // seconds from the stream's start
  int start = 0, stop = 0;
  std::string sequences;  // JSON of its own display control sequences; empty: start and stop

  std::array<int, 3> colour(int index) const;  // Y, Cr, Cb
  int transparent(int index) const;
};

// A picture of `width` x `height` whose pixel (x, y) is at(x, y).
template <typename At>
std::vector<std::uint8_t> pixelsOf(int width, int height, At at) {
  std::vector<std::uint8_t> p;
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) p.push_back(static_cast<std::uint8_t>(at(x, y)));
  return p;
}

// The JSON file that evo-mux's `pictures` kind reads for these bitmaps (sparse palettes).
std::string picturesJson(const std::vector<Bitmap>& bitmaps);

// ---------------------------------------------------------------------------------------------
// EVOs

// One stream of an EVO built by evo-mux, with what each tool is expected to make of it.
struct Track {
  std::string option;  // --video, --audio, --sub
  std::string kind;    // evo-mux KIND[,KEY=VALUE...]
  Clip clip;
  std::uint8_t code;                    // stream code on the disc
  std::string caption;                  // Read EVO's box caption, part of the demux output name
  std::string xplLabel;                 // Read XPL's label for the same box
  std::string ffprobeId;                // ffprobe's stream id; empty: ffmpeg does not list it
  std::set<std::string> ffprobeCodecs;  // codec names that ffprobe may give it
  std::string mkvCodec;                 // mkvmerge's codec; empty: mkvmerge does not list it
  std::string copyFormat;               // ffmpeg muxer for a -c copy demux; empty: none
  bool video() const { return option == "--video"; }
  bool subpicture() const { return option == "--sub"; }
  std::string outputName(const std::string& base) const;  // name of Demux's output
};

struct Recipe {
  std::string name;
  std::vector<Track> tracks;
  const Track& track(std::uint8_t code) const;
};

// MPEG-2 video in frame and field pictures, AC-3 and E-AC-3 under Dolby Digital Plus ids (one of
// each report case), AC-3 under a Dolby Digital id, two subpicture streams.
const Recipe& mpeg2Recipe();
// H.264 with and without access unit delimiters, DTS, TrueHD, MLP, LPCM 16 and 24 bits, a
// subpicture and an extended subpicture stream.
const Recipe& avcRecipe();
// Two VC-1 streams (extensions 55 and 56), E-AC-3 and a subpicture stream.
const Recipe& vc1Recipe();
std::vector<const Recipe*> allRecipes();
// A test over recipes shows the recipe by its name.
void PrintTo(const Recipe* recipe, std::ostream* os);

// evo-mux arguments for the recipe's streams.
std::vector<std::string> streamArgs(const Recipe& recipe);
// Muxes the recipe into `path` (one EVO); fails the test when evo-mux fails.
void muxEvo(const Recipe& recipe, const std::string& path);

// The log lines of a trelvix-cli run's JSON output.
Lines logOf(const std::string& json);

// ffprobe's streams of an EVO as id -> codec name, less the navigation packets (private stream
// 2, which ffmpeg lists as a "dvd_nav_packet" data stream); `errors` gets its error output.
std::map<std::string, std::string> ffprobeStreams(const std::string& evo, std::string* errors);

}  // namespace evo
