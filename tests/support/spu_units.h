// HD DVD subpicture units made from known pictures, for tests: the run-length coded fields,
// a sequence that sets palette, transparency, area and picture and starts the display, and one
// that stops it.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

namespace trelvix::test {

using Bytes = std::vector<std::uint8_t>;

struct Picture {
  int x = 0, y = 0, width = 0, height = 0;
  std::vector<std::uint8_t> pixels;   // width * height palette indexes
  int startDelay = 0, stopDelay = 0;  // in units of 1024 ticks
  bool stops = true;                  // false: no sequence stops the display
};

// The palette every unit carries: entry i is Y 16 + i % 200, Cr 128 - i % 50, Cb 128 + i % 60,
// transparency 255 (none seen) for entry 0 and i % 7 for the others.
struct SpuColour {
  std::uint8_t y, cr, cb, transparency;
};
SpuColour spuColour(int index);

void put32(Bytes& b, std::size_t at, std::uint32_t v);

// A unit as discs carry it.
Bytes encodeUnit(const Picture& p);

// A picture at (100, 900), shown from delay 2 to delay 180, whose pixel (x, y) is at(x, y).
Picture picture(int width, int height, const std::function<std::uint8_t(int, int)>& at);

}  // namespace trelvix::test
