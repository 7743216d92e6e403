// Subtitles as pictures: one PNG per subpicture (RGBA) and the BDN XML index (version 0.93)
// that subtitle editors and OCR tools import.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "subs/spu_decoder.h"

namespace trelvix {

// A palette colour (BT.709 Y/Cr/Cb, limited range) as RGBA; alpha is 255 - transparency.
std::array<std::uint8_t, 4> rgbaColour(const YCrCb& c, std::uint8_t transparency);

// The subpicture's area as a PNG file's bytes, 8-bit RGBA. Throws Error naming `name` when the
// PNG cannot be made.
std::vector<std::uint8_t> pngOf(const Subpicture& p, const std::string& name);

// A 90 kHz time as a non-drop time code HH:MM:SS:FF at num / den frames per second (the frames
// counted at the rate's whole number, 24 for 23.976).
std::string bdnTimeCode(std::int64_t ticks, int num, int den);

struct BdnEvent {
  std::int64_t in = 0, out = 0;  // 90 kHz
  int x = 0, y = 0, width = 0, height = 0;
  std::string png;  // the file's name, without a folder
};

// The BDN XML index of `events`, with `title` as its name.
std::string bdnXml(const std::string& title, int num, int den, const std::vector<BdnEvent>& events);

}  // namespace trelvix
