// HD DVD subpicture units decoded into bitmaps: units built here from known pictures come back
// as the same pixels, palette, area and times; damaged units give a reason and nothing else.
#include "subs/spu_decoder.h"

#include <gtest/gtest.h>

#include <functional>

#include "support/spu_units.h"

using namespace trelvix;
using namespace trelvix::test;

namespace {

struct RoundTrip {
  const char* name;
  Picture picture;
};

void PrintTo(const RoundTrip& c, std::ostream* os) {
  *os << c.name;
}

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
