// HD DVD subpicture units decoded into bitmaps: units built here from known pictures come back
// as the same pixels, palette, area and times; damaged units give a reason and nothing else.
#include "subs/spu_decoder.h"

#include <gtest/gtest.h>

#include <functional>

using namespace trelvix;

namespace {

using Bytes = std::vector<std::uint8_t>;

struct Picture {
  int x = 0, y = 0, width = 0, height = 0;
  std::vector<std::uint8_t> pixels;   // width * height palette indexes
  int startDelay = 0, stopDelay = 0;  // in units of 1024 ticks
};

class BitWriter {
 public:
  void put(std::uint32_t value, int count) {
    for (int i = count - 1; i >= 0; --i) {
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

void put32(Bytes& b, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i)
    b[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(v >> (24 - 8 * i));
}

// A unit as discs carry it: header, top field, bottom field, a sequence that sets palette,
// transparency, area and picture and starts the display, and one that stops it.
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
  for (int i = 0; i < 256; ++i) {
    seq.push_back(static_cast<std::uint8_t>(16 + i % 200));
    seq.push_back(static_cast<std::uint8_t>(128 - i % 50));
    seq.push_back(static_cast<std::uint8_t>(128 + i % 60));
  }
  seq.push_back(0x84);
  for (int i = 0; i < 256; ++i) seq.push_back(i == 0 ? 255 : static_cast<std::uint8_t>(i % 7));
  const int x2 = p.x + p.width - 1, y2 = p.y + p.height - 1;
  seq.insert(seq.end(), {0x85, static_cast<std::uint8_t>(p.x >> 4),
                         static_cast<std::uint8_t>((p.x & 15) << 4 | x2 >> 8),
                         static_cast<std::uint8_t>(x2), static_cast<std::uint8_t>(p.y >> 4),
                         static_cast<std::uint8_t>((p.y & 15) << 4 | y2 >> 8),
                         static_cast<std::uint8_t>(y2), 0x86, 0, 0, 0, 0, 0, 0, 0, 0, 0x01, 0xFF});
  put32(seq, seq.size() - 10, topAt);
  put32(seq, seq.size() - 6, bottomAt);
  const auto second = static_cast<std::uint32_t>(first + seq.size());
  put32(seq, 2, second);
  unit.insert(unit.end(), seq.begin(), seq.end());
  unit.insert(unit.end(), {static_cast<std::uint8_t>(p.stopDelay >> 8),
                           static_cast<std::uint8_t>(p.stopDelay), 0, 0, 0, 0, 0x02, 0xFF});
  put32(unit, second + 2, second);
  put32(unit, 2, static_cast<std::uint32_t>(unit.size()));
  put32(unit, 6, first);
  return unit;
}

Picture picture(int width, int height, const std::function<std::uint8_t(int, int)>& at) {
  Picture p{100, 900, width, height, {}, 2, 180};
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) p.pixels.push_back(at(x, y));
  return p;
}

struct RoundTrip {
  const char* name;
  Picture picture;
};

class Units : public testing::TestWithParam<RoundTrip> {};

TEST_P(Units, DecodeIntoThePictureTheyWereMadeFrom) {
  const Picture& p = GetParam().picture;
  const Bytes unit = encodeUnit(p);
  std::string why;
  const auto got = decodeSubpictureUnit(unit, 900000, why);
  ASSERT_TRUE(got) << why;
  EXPECT_EQ(got->x, p.x);
  EXPECT_EQ(got->y, p.y);
  EXPECT_EQ(got->width, p.width);
  EXPECT_EQ(got->height, p.height);
  EXPECT_EQ(got->pixels, p.pixels);
  EXPECT_EQ(got->start, 900000u + 2 * 1024);
  EXPECT_EQ(got->stop, 900000u + 180 * 1024);
  EXPECT_EQ(got->palette[7].y, 23);
  EXPECT_EQ(got->palette[7].cr, 121);
  EXPECT_EQ(got->palette[7].cb, 135);
  EXPECT_EQ(got->transparency[0], 255);
  EXPECT_EQ(got->transparency[9], 2);
}

INSTANTIATE_TEST_SUITE_P(
    Pictures, Units,
    testing::Values(
        RoundTrip{
            "TwoBitColoursInEveryRunLength",
            picture(150, 7,
                    [](int x, int y) { return static_cast<std::uint8_t>((x / (1 + y * 3)) % 4); })},
        RoundTrip{
            "EightBitColours",
            picture(40, 6, [](int x, int y) { return static_cast<std::uint8_t>(x * 6 + y); })},
        RoundTrip{"LinesOfOneColourToTheirEnd",
                  picture(700, 5, [](int, int y) { return static_cast<std::uint8_t>(y * 50); })},
        RoundTrip{"OnePixel", picture(1, 1, [](int, int) { return std::uint8_t{3}; })},
        RoundTrip{
            "OddHeight",
            picture(13, 9, [](int x, int y) { return static_cast<std::uint8_t>((x + y) % 5); })}),
    [](const auto& p) { return std::string(p.param.name); });

// Damage anywhere gives a reason, never a read outside the unit (the sanitizers watch).
TEST(DamagedUnits, AreRefusedWithAReason) {
  const Picture p = picture(20, 4, [](int x, int) { return static_cast<std::uint8_t>(x % 3); });
  const Bytes good = encodeUnit(p);
  const std::size_t first = (std::size_t{good[6]} << 24) | (std::size_t{good[7]} << 16) |
                            (std::size_t{good[8]} << 8) | good[9];
  struct Case {
    const char* what;
    std::function<Bytes()> unit;
    const char* reason;
  };
  const auto changed = [&](const std::function<void(Bytes&)>& change) {
    return [&good, change] {
      Bytes b = good;
      change(b);
      return b;
    };
  };
  const Case cases[] = {
      {"shorter than its header", [&] { return Bytes(good.begin(), good.begin() + 6); }, "header"},
      {"cut", [&] { return Bytes(good.begin(), good.end() - 20); }, "size"},
      {"first sequence past the end", changed([](Bytes& b) { put32(b, 6, 0x7FFFFFFF); }),
       "outside"},
      {"palette cut short",
       [&] {
         Bytes b(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(first + 6 + 300));
         put32(b, 2, static_cast<std::uint32_t>(b.size()));
         return b;
       },
       "cut short"},
      {"a sequence that points back", changed([&](Bytes& b) { put32(b, first + 2, 3); }),
       "points outside"},
      {"an unknown command", changed([&](Bytes& b) { b[first + 6] = 0x42; }), "unknown command"},
      {"a run past the end of a line", changed([](Bytes& b) {
         // run, 2-bit colour 0, long, 7 bits 20: 29 pixels in a line of 20
         b[10] = 0x89;
         b[11] = 0x40;
       }),
       "past the end of line 0"},
      // the top field's offset (after the sequence's delay and link, the palette, the
      // transparency, the area and the picture command) into the header
      {"picture data outside",
       changed([&](Bytes& b) { put32(b, first + 6 + 769 + 257 + 7 + 1, 2); }), "outside"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Bytes unit = c.unit();
    std::string why;
    EXPECT_FALSE(decodeSubpictureUnit(unit, 0, why));
    EXPECT_NE(why.find(c.reason), std::string::npos) << why;
  }
}

// Every cut of a good unit is refused or decoded, without a read outside it.
TEST(DamagedUnits, EveryCutIsSafe) {
  const Bytes good = encodeUnit(
      picture(30, 5, [](int x, int y) { return static_cast<std::uint8_t>((x * y) % 9); }));
  for (std::size_t n = 0; n < good.size(); ++n) {
    const Bytes cut(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(n));
    std::string why;
    EXPECT_FALSE(decodeSubpictureUnit(cut, 0, why)) << n;
  }
}

// A stream is its units one after the other; a unit that does not fit ends the list.
TEST(SubpictureStream, SplitsIntoUnitsBySize) {
  const Bytes a = encodeUnit(picture(4, 2, [](int, int) { return std::uint8_t{1}; }));
  const Bytes b =
      encodeUnit(picture(9, 3, [](int x, int) { return static_cast<std::uint8_t>(x); }));
  Bytes stream = a;
  stream.insert(stream.end(), b.begin(), b.end());
  stream.insert(stream.end(), {0, 0, 0, 0, 0x40, 0, 0, 0, 0, 10, 1, 2});  // says 16 KiB
  std::size_t rest = 0;
  const auto units = subpictureUnits(stream, rest);
  ASSERT_EQ(units.size(), 2u);
  EXPECT_EQ(units[0].size(), a.size());
  EXPECT_EQ(units[1].size(), b.size());
  EXPECT_EQ(rest, 12u);
}

}  // namespace
