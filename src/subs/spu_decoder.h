// HD DVD subpicture units: a run-length coded, interlaced picture with a palette of 256
// Y/Cr/Cb colours, one transparency per colour, its area on the screen and its display
// control sequences (when it starts and stops showing).
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace trelvix {

struct YCrCb {
  std::uint8_t y = 16, cr = 128, cb = 128;
};

// A palette colour as R'G'B', each from 0 to 1: BT.709, limited range, kept inside the cube as
// a screen shows it.
struct Rgb {
  double r, g, b;
};
Rgb rgbOf(const YCrCb& c);

// One decoded unit.
struct Subpicture {
  std::uint64_t start = 0;            // 90 kHz, the unit's PTS plus the start's delay
  std::optional<std::uint64_t> stop;  // none when no sequence stops the display
  int x = 0, y = 0;                   // the area's top left corner
  int width = 0, height = 0;
  std::vector<std::uint8_t> pixels;  // palette indexes, row by row, width * height
  std::array<YCrCb, 256> palette{};
  std::array<std::uint8_t, 256> transparency{};  // 0 opaque .. 255 fully transparent
};

// Decodes the unit `unit` (its first byte is the unit's first byte) whose PTS is `pts`. Every
// size and offset is checked against the unit: a unit that does not decode gives none, with
// the reason in `why` (never a read outside `unit`).
std::optional<Subpicture> decodeSubpictureUnit(std::span<const std::uint8_t> unit,
                                               std::uint64_t pts, std::string& why);

// The units of a demuxed subpicture stream, one after the other, each as long as its header
// says. A unit whose size does not fit ends the list; `rest` then holds the bytes left over.
std::vector<std::span<const std::uint8_t>> subpictureUnits(std::span<const std::uint8_t> stream,
                                                           std::size_t& rest);

}  // namespace trelvix
