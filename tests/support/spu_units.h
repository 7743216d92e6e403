// HD DVD subpicture units for tests, encoded from known pictures: run-length coded fields, a
// palette, transparencies, an area, and the display's start and stop.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "support/evo_builder.h"

namespace evo {

struct Picture {
  int x = 0, y = 0, width = 0, height = 0;
  std::vector<std::uint8_t> pixels;   // width * height palette indexes
  int startDelay = 0, stopDelay = 0;  // in units of 1024 ticks
};

// A unit as discs carry it: header, top field, bottom field, a sequence that sets palette,
// transparency, area and picture and starts the display, and one that stops it. Colour i of
// the palette is Y 16 + i % 200, Cr 128 - i % 50, Cb 128 + i % 60; its transparency is 255
// for colour 0, else i % 7.
Bytes encodeUnit(const Picture& p);

// A picture at (100, 900) with a start delay of 2 and a stop delay of 180, of the colours `at`
// gives.
Picture picture(int width, int height, const std::function<std::uint8_t(int, int)>& at);

// Writes `v` big-endian at `at`.
void put32(Bytes& b, std::size_t at, std::uint32_t v);

}  // namespace evo
