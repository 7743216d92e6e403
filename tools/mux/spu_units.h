// HD DVD subpicture units made from known pictures: the run-length coder, the unit layout and the
// JSON description that evo-mux's `pictures` kind reads.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "mux/access_units.h"

namespace evomux {

enum class SpuCommand : std::uint8_t {
  Start = 0x01,
  Stop = 0x02,
  Palette = 0x83,
  Transparency = 0x84,
  Area = 0x85,
  Picture = 0x86,
};

// A display control sequence: its delay from the unit's PTS (units of 1024 ticks of 90 kHz) and
// its commands in order (the end-of-sequence byte follows them).
struct SpuSequence {
  int delay = 0;
  std::vector<SpuCommand> commands;
};

struct SpuPicture {
  int x = 0, y = 0;  // the area's top left corner on the screen
  int width = 0, height = 0;
  std::vector<std::uint8_t> pixels;  // palette indexes, row by row, width * height
  std::array<std::array<std::uint8_t, 3>, 256> palette{};  // Y, Cr, Cb
  std::array<std::uint8_t, 256> transparency{};            // 0 opaque .. 255 fully transparent
  std::optional<double> time;                              // seconds; none: the stream's pace
  std::vector<SpuSequence> sequences;
};

// The sequences a unit gets when it names none: at `start` one that sets palette, transparency,
// area and picture and starts the display; at `stop`, when given, one that stops it.
std::vector<SpuSequence> defaultSequences(int start, std::optional<int> stop);

// One line of pixels as runs, each line ending on a byte boundary: single pixels, 2-9 pixels,
// 10-136 pixels, and a run to the end of the line; 2-bit colours below 4, else 8-bit.
void encodeSpuLine(const std::uint8_t* row, int width, Bytes& out);

// The whole unit: 10-byte header (zero, size, offset of the first sequence), the top field's
// lines (0, 2, 4, ...), the bottom field's (1, 3, ...), then the sequences, chained by their
// offsets, the last pointing to itself. Throws std::runtime_error on a picture that does not fit
// (an area past 4095, pixels that do not match the size, a delay past 65535, no sequence).
Bytes encodeSpuUnit(const SpuPicture& picture);

// Reads the JSON description: {"units": [...]} or the list alone. Each unit has "x", "y",
// "width", "height", "rows" (one hex string per line, two digits per pixel), "palette" and
// "transparency" (256 entries, or an object of index -> value: [Y, Cr, Cb] and 0-255; unlisted
// entries are black, Y 16 Cr 128 Cb 128, and opaque), optional "time" (seconds), and either
// "sequences" ([{"delay": N, "commands": ["palette", "transparency", "area", "picture",
// "start", "stop"]}, ...]) or "start" and "stop" delays for the default sequences. Throws
// std::runtime_error naming the unit and the field that is wrong.
std::vector<SpuPicture> parseSpuPictures(const std::string& json);

// The units of `pictures` one after the other in `data`, each at its time or, without one,
// `every` ticks after the one before (the first at 0). Times never go back.
UnitList packSpuPictures(const std::vector<SpuPicture>& pictures, std::int64_t every, Bytes& data);

}  // namespace evomux
