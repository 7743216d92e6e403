/*
 * Turns a known picture into one subpicture unit that tests can decode and compare. encodeUnit
 * packs the even lines into one bit stream and the odd lines into another, puts both behind a
 * 10-byte header, then appends the control sequences. An offset is known only once the parts
 * before it are in place, so put32 fills it in afterwards over zero bytes. The palette comes from
 * spuColour, so a test can work out the colours to expect.
 */
#include "support/spu_units.h"

#include <algorithm>

namespace trelvix::test {

namespace {

class BitWriter {
 public:
  void put(std::uint32_t value, int count) {
    for (int i = count - 1; i >= 0; --i) {
      // The high bit goes first, and a new byte starts only when a bit needs it, so toByte() at 13
      // bits just moves on to 16 and leaves three zero bits.
      if (bit_ % 8 == 0) bytes.push_back(0);
      if ((value >> i) & 1u) bytes.back() |= static_cast<std::uint8_t>(0x80 >> (bit_ % 8));
      ++bit_;
    }
  }
  void toByte() { bit_ = (bit_ + 7) / 8 * 8; }
  Bytes bytes;

 private:
  std::size_t bit_ = 0;
};

// One line's runs: one pixel, 2-9 pixels in 3 bits, 10-136 in 7 bits, and "to the end of the
// line" where a long run ends the line.
void encodeLine(BitWriter& w, const std::uint8_t* row, int width) {
  for (int x = 0; x < width;) {
    const std::uint8_t colour = row[x];
    int n = 1;
    while (x + n < width && row[x + n] == colour) ++n;
    // A 7-bit count of 0 means "to the end", so 200 equal pixels that end the line take one code,
    // but in mid-line two, of 136 and 64.
    const bool toEnd = x + n == width && n > 136;
    if (!toEnd) n = std::min(n, 136);
    const bool wide = colour > 3;
    w.put(n > 1 ? 1 : 0, 1);
    w.put(wide ? 1 : 0, 1);
    w.put(colour, wide ? 8 : 2);
    if (toEnd) {
      w.put(1, 1);
      w.put(0, 7);
    } else if (n >= 10) {
      w.put(1, 1);
      w.put(static_cast<std::uint32_t>(n - 9), 7);
    } else if (n >= 2) {
      w.put(0, 1);
      w.put(static_cast<std::uint32_t>(n - 2), 3);
    }
    x += n;
  }
  w.toByte();
}

}  // namespace

SpuColour spuColour(int i) {
  return {static_cast<std::uint8_t>(16 + i % 200), static_cast<std::uint8_t>(128 - i % 50),
          static_cast<std::uint8_t>(128 + i % 60), static_cast<std::uint8_t>(i == 0 ? 255 : i % 7)};
}

// Writes the high byte first, over four bytes that must already exist.
void put32(Bytes& b, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i)
    b[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(v >> (24 - 8 * i));
}

Bytes encodeUnit(const Picture& p) {
  Bytes unit(10, 0);
  BitWriter top, bottom;
  for (int line = 0; line < p.height; ++line)
    encodeLine(line % 2 ? bottom : top, p.pixels.data() + line * p.width, p.width);
  const auto topAt = static_cast<std::uint32_t>(unit.size());
  unit.insert(unit.end(), top.bytes.begin(), top.bytes.end());
  const auto bottomAt = static_cast<std::uint32_t>(unit.size());
  unit.insert(unit.end(), bottom.bytes.begin(), bottom.bytes.end());
  const auto first = static_cast<std::uint32_t>(unit.size());

  Bytes seq = {static_cast<std::uint8_t>(p.startDelay >> 8),
               static_cast<std::uint8_t>(p.startDelay),
               0,
               0,
               0,
               0,
               0x83};
  for (int i = 0; i < 256; ++i)
    seq.insert(seq.end(), {spuColour(i).y, spuColour(i).cr, spuColour(i).cb});
  seq.push_back(0x84);
  for (int i = 0; i < 256; ++i) seq.push_back(spuColour(i).transparency);
  const int x2 = p.x + p.width - 1, y2 = p.y + p.height - 1;
  // Start and end share three bytes, 12 bits each: x 100 to 299 gives 06 41 2B.
  seq.insert(seq.end(), {0x85, static_cast<std::uint8_t>(p.x >> 4),
                         static_cast<std::uint8_t>((p.x & 15) << 4 | x2 >> 8),
                         static_cast<std::uint8_t>(x2), static_cast<std::uint8_t>(p.y >> 4),
                         static_cast<std::uint8_t>((p.y & 15) << 4 | y2 >> 8),
                         static_cast<std::uint8_t>(y2), 0x86, 0, 0, 0, 0, 0, 0, 0, 0, 0x01, 0xFF});
  // The last ten bytes are the two field offsets, then 0x01 and 0xFF.
  put32(seq, seq.size() - 10, topAt);
  put32(seq, seq.size() - 6, bottomAt);
  const auto second = static_cast<std::uint32_t>(first + seq.size());
  // The last sequence links to itself, so without a stop the first one does.
  put32(seq, 2, p.stops ? second : first);
  unit.insert(unit.end(), seq.begin(), seq.end());
  if (p.stops)
    unit.insert(unit.end(), {static_cast<std::uint8_t>(p.stopDelay >> 8),
                             static_cast<std::uint8_t>(p.stopDelay), 0, 0, 0, 0, 0x02, 0xFF});
  if (p.stops) put32(unit, second + 2, second);
  put32(unit, 2, static_cast<std::uint32_t>(unit.size()));
  put32(unit, 6, first);
  return unit;
}

Picture picture(int width, int height, const std::function<std::uint8_t(int, int)>& at) {
  Picture p{100, 900, width, height, {}, 2, 180, true};
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) p.pixels.push_back(at(x, y));
  return p;
}

}  // namespace trelvix::test
