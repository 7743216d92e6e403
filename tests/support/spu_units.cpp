#include "support/spu_units.h"

#include <optional>

#include "mux/spu_units.h"

namespace trelvix::test {

SpuColour spuColour(int i) {
  return {static_cast<std::uint8_t>(16 + i % 200), static_cast<std::uint8_t>(128 - i % 50),
          static_cast<std::uint8_t>(128 + i % 60), static_cast<std::uint8_t>(i == 0 ? 255 : i % 7)};
}

void put32(Bytes& b, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i)
    b[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(v >> (24 - 8 * i));
}

Bytes encodeUnit(const Picture& p) {
  evomux::SpuPicture unit;
  unit.x = p.x;
  unit.y = p.y;
  unit.width = p.width;
  unit.height = p.height;
  unit.pixels = p.pixels;
  for (std::size_t i = 0; i < 256; ++i) {
    const SpuColour c = spuColour(static_cast<int>(i));
    unit.palette[i] = {c.y, c.cr, c.cb};
    unit.transparency[i] = c.transparency;
  }
  unit.sequences = evomux::defaultSequences(
      p.startDelay, p.stops ? std::optional<int>(p.stopDelay) : std::nullopt);
  return evomux::encodeSpuUnit(unit);
}

Picture picture(int width, int height, const std::function<std::uint8_t(int, int)>& at) {
  Picture p{100, 900, width, height, {}, 2, 180, true};
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) p.pixels.push_back(at(x, y));
  return p;
}

}  // namespace trelvix::test
