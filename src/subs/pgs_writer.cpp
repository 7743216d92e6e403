#include "subs/pgs_writer.h"

#include <algorithm>
#include <array>

namespace trelvix {

namespace {

enum Segment : std::uint8_t {
  Palette = 0x14,
  Object = 0x15,
  Composition = 0x16,
  Window = 0x17,
  End = 0x80
};

// The size field of a segment has 16 bits, so a longer payload has to be split.
constexpr std::size_t kMaxSegment = 0xFFFF;

// High byte first. Bits above the low 16 are dropped without notice, so the value must already
// fit.
void put16(std::vector<std::uint8_t>& out, std::uint32_t v) {
  out.push_back(static_cast<std::uint8_t>(v >> 8));
  out.push_back(static_cast<std::uint8_t>(v));
}

void put32(std::vector<std::uint8_t>& out, std::uint32_t v) {
  put16(out, v >> 16);
  put16(out, v & 0xFFFF);
}

// A segment's header. The decoding time is the presentation time: a display set is decoded
// when it is shown, which every reader takes.
std::size_t beginSegment(std::vector<std::uint8_t>& out, Segment type, std::uint32_t pts) {
  out.push_back('P');
  out.push_back('G');
  put32(out, pts);
  put32(out, pts);
  out.push_back(type);
  // Room for the size, which is not known yet. The offset returned is that of the first payload
  // byte, and it stays valid when the vector reallocates.
  put16(out, 0);
  return out.size();
}

// `begin` is what beginSegment returned, and only this segment's payload may have been appended
// since. The size goes into the two bytes just before it.
void endSegment(std::vector<std::uint8_t>& out, std::size_t begin) {
  const std::size_t size = out.size() - begin;
  out[begin - 2] = static_cast<std::uint8_t>(size >> 8);
  out[begin - 1] = static_cast<std::uint8_t>(size);
}

}  // namespace

std::uint8_t pgsFrameRateCode(int num, int den) {
  struct Rate {
    int num, den;
    std::uint8_t code;
  };
  static constexpr std::array<Rate, 5> kRates = {
      {{24, 1, 0x20}, {25, 1, 0x30}, {30000, 1001, 0x40}, {50, 1, 0x60}, {60000, 1001, 0x70}}};
  for (const Rate& r : kRates) {
    if (static_cast<std::int64_t>(num) * r.den == static_cast<std::int64_t>(den) * r.num)
      return r.code;
  }
  return 0x10;
}

PgsColour pgsColour(const YCrCb& c, std::uint8_t transparency) {
  // The HD DVD palette is read as BT.709, as the format's video is, and PGS at 1080 lines is
  // BT.709 too: the values go over unchanged.
  return {c.y, c.cr, c.cb, static_cast<std::uint8_t>(255 - transparency)};
}

// Five pixels of colour 7 become 00 85 07, five of colour 0 become 00 05, and 300 (0x12C) of
// colour 7 become 00 C1 2C 07. Runs stop at 0x3FFF because the count has 14 bits: six beside the
// two flags and eight in the next byte.
std::vector<std::uint8_t> pgsRunLength(const Subpicture& p) {
  std::vector<std::uint8_t> out;
  out.reserve(static_cast<std::size_t>(p.width) * static_cast<std::size_t>(p.height) / 4 + 64);
  for (int line = 0; line < p.height; ++line) {
    const std::uint8_t* row =
        p.pixels.data() + static_cast<std::size_t>(line) * static_cast<std::size_t>(p.width);
    for (int x = 0; x < p.width;) {
      const std::uint8_t colour = row[x];
      int n = 1;
      while (x + n < p.width && n < 0x3FFF && row[x + n] == colour) ++n;
      x += n;
      // Colour 0 can't be written as itself, since a zero byte opens a run code. For other colours
      // one or two plain bytes are shorter than the three-byte code.
      if (colour != 0 && n <= 2) {
        out.insert(out.end(), static_cast<std::size_t>(n), colour);  // a pixel is its colour
        continue;
      }
      out.push_back(0);
      const auto count = static_cast<std::uint32_t>(n);
      const std::uint8_t colourFlag = colour != 0 ? 0x80 : 0x00;
      if (n < 64) {
        out.push_back(static_cast<std::uint8_t>(colourFlag | count));
      } else {
        out.push_back(static_cast<std::uint8_t>(colourFlag | 0x40 | count >> 8));
        out.push_back(static_cast<std::uint8_t>(count));
      }
      if (colour != 0) out.push_back(colour);
    }
    // No run looks like this pair, because a run's second byte holds a count of at least 1 or the
    // 0x40 flag.
    out.push_back(0);  // end of the line
    out.push_back(0);
  }
  return out;
}

void PgsWriter::show(const Subpicture& p, std::uint32_t pts, std::vector<std::uint8_t>& out) {
  x_ = p.x;
  y_ = p.y;
  width_ = p.width;
  height_ = p.height;

  composition(out, pts, true);
  window(out, pts);

  // The palette: the colours the picture uses.
  std::array<bool, 256> used{};
  for (const std::uint8_t index : p.pixels) used[index] = true;
  std::size_t s = beginSegment(out, Palette, pts);
  out.push_back(0);  // palette 0
  out.push_back(0);  // version 0
  for (std::size_t i = 0; i < used.size(); ++i) {
    if (!used[i]) continue;
    const PgsColour c = pgsColour(p.palette[i], p.transparency[i]);
    out.insert(out.end(), {static_cast<std::uint8_t>(i), c.y, c.cr, c.cb, c.alpha});
  }
  endSegment(out, s);

  // The object, over as many segments as its size needs. Its length counts the width and
  // height too.
  const std::vector<std::uint8_t> rle = pgsRunLength(p);
  const std::size_t length = rle.size() + 4;
  std::size_t at = 0;
  bool first = true;
  do {
    s = beginSegment(out, Object, pts);
    put16(out, 0);     // object 0
    out.push_back(0);  // version 0
    const std::size_t room = kMaxSegment - (first ? 11 : 4);
    const std::size_t take = std::min(room, rle.size() - at);
    const bool last = at + take == rle.size();
    out.push_back(static_cast<std::uint8_t>((first ? 0x80 : 0) | (last ? 0x40 : 0)));
    if (first) {
      out.push_back(static_cast<std::uint8_t>(length >> 16));
      put16(out, static_cast<std::uint32_t>(length & 0xFFFF));
      put16(out, static_cast<std::uint32_t>(p.width));
      put16(out, static_cast<std::uint32_t>(p.height));
    }
    out.insert(out.end(), rle.begin() + static_cast<std::ptrdiff_t>(at),
               rle.begin() + static_cast<std::ptrdiff_t>(at + take));
    endSegment(out, s);
    at += take;
    first = false;
  } while (at < rle.size());

  endSegment(out, beginSegment(out, End, pts));
}

void PgsWriter::clear(std::uint32_t pts, std::vector<std::uint8_t>& out) {
  composition(out, pts, false);
  window(out, pts);
  endSegment(out, beginSegment(out, End, pts));
}

void PgsWriter::composition(std::vector<std::uint8_t>& out, std::uint32_t pts, bool shows) {
  const std::size_t s = beginSegment(out, Composition, pts);
  put16(out, kPgsWidth);
  put16(out, kPgsHeight);
  out.push_back(rate_);
  put16(out, composition_++);
  out.push_back(shows ? 0x80 : 0x00);  // an epoch start, or the normal case
  out.push_back(0x00);                 // not a palette update
  out.push_back(0);                    // palette 0
  if (shows) {
    out.push_back(1);  // one object: object 0 in window 0, not cropped
    put16(out, 0);
    out.push_back(0);
    out.push_back(0);
    put16(out, static_cast<std::uint32_t>(x_));
    put16(out, static_cast<std::uint32_t>(y_));
  } else {
    out.push_back(0);  // no object: the screen is empty
  }
  endSegment(out, s);
}

void PgsWriter::window(std::vector<std::uint8_t>& out, std::uint32_t pts) const {
  const std::size_t s = beginSegment(out, Window, pts);
  out.push_back(1);
  out.push_back(0);
  put16(out, static_cast<std::uint32_t>(x_));
  put16(out, static_cast<std::uint32_t>(y_));
  put16(out, static_cast<std::uint32_t>(width_));
  put16(out, static_cast<std::uint32_t>(height_));
  endSegment(out, s);
}

}  // namespace trelvix
