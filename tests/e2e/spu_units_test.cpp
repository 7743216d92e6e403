// evo-mux's subpicture unit coder: lines against bytes worked out by hand, whole units against
// trelvix's decoder, and the JSON description's mistakes.
#include "mux/spu_units.h"

#include <gtest/gtest.h>

#include "subs/spu_decoder.h"

namespace {

using evomux::Bytes;
using evomux::SpuCommand;
using evomux::SpuPicture;

// A row holds one palette index per pixel, and `bytes` is the whole coded line with its padding to
// a byte boundary.
struct LineCase {
  const char* what;
  std::vector<std::uint8_t> row;
  Bytes bytes;
};

// Bits: run flag, colour-width flag, colour (2 or 8 bits), then for a run "long" and 3 or 7
// bits; every line ends on a byte boundary.
TEST(SpuLines, AreCodedAsWorkedOutByHand) {
  // A 3-bit count holds the length less 2, so nine pixels give 111. A long 7-bit count holds the
  // length less 9, so ten give 0000001 and 136 give 1111111. A longer run has no count of its own:
  // at 137 the count is 0, which means up to the end of the line.
  const LineCase cases[] = {
      {"one pixel, 2-bit colour", {3}, {0x30}},                         // 0 0 11
      {"one pixel, 8-bit colour", {5}, {0x41, 0x40}},                   // 0 1 00000101
      {"two pixels", {1, 1}, {0x90}},                                   // 1 0 01 0 000
      {"nine pixels", std::vector<std::uint8_t>(9, 1), {0x97}},         // 1 0 01 0 111
      {"ten pixels", std::vector<std::uint8_t>(10, 2), {0xA8, 0x10}},   // 1 0 10 1 0000001
      {"136 pixels", std::vector<std::uint8_t>(136, 0), {0x8F, 0xF0}},  // 1 0 00 1 1111111
      {"137 pixels to the end", std::vector<std::uint8_t>(137, 0), {0x88, 0x00}},  // 1 0 00 1 0
      {"8-bit run of two", {200, 200}, {0xF2, 0x00}},  // 1 1 11001000 0 000
      {"a pixel after 136",
       [] {
         // The line is 137 wide here too, but its run stops one pixel short of the end, so it has
         // to be counted and not coded as running to the end.
         std::vector<std::uint8_t> r(136, 3);
         r.push_back(1);
         return r;
       }(),
       {0xBF, 0xF1}},  // 1 0 11 1 1111111, 0 0 01
  };
  for (const LineCase& c : cases) {
    SCOPED_TRACE(c.what);
    Bytes out;
    evomux::encodeSpuLine(c.row.data(), static_cast<int>(c.row.size()), out);
    EXPECT_EQ(out, c.bytes);
  }
}

// `at` is a plain function pointer, so only lambdas without captures can be passed.
SpuPicture picture(int x, int y, int width, int height, int (*at)(int, int)) {
  SpuPicture p;
  p.x = x;
  p.y = y;
  p.width = width;
  p.height = height;
  // Pixels go in row by row, so (x, y) lies at y * width + x.
  for (int j = 0; j < height; ++j)
    for (int i = 0; i < width; ++i) p.pixels.push_back(static_cast<std::uint8_t>(at(i, j)));
  // All 256 entries are filled, used by a pixel or not, in the order Y, Cr, Cb; Y stays within
  // 16-235.
  for (std::size_t i = 0; i < 256; ++i) {
    p.palette[i] = {static_cast<std::uint8_t>(16 + i % 220), static_cast<std::uint8_t>(255 - i),
                    static_cast<std::uint8_t>(i)};
    // The cast keeps the low 8 bits, so 37 * 7 = 259 becomes 3. As 7 is odd, no two entries share
    // a value, and a shifted table shows.
    p.transparency[i] = static_cast<std::uint8_t>(i * 7);
  }
  // Delays count 1024 ticks each, hence the 3 * 1024 and 200 * 1024 expected of pictures that keep
  // these sequences.
  p.sequences = evomux::defaultSequences(3, 200);
  return p;
}

struct UnitCase {
  const char* what;
  SpuPicture picture;
  std::uint64_t start, stop;  // delays in ticks
};

// Whole units read back through trelvix's decoder: pixels, area, palette, transparency, times.
TEST(SpuUnits, DecodeIntoTheirPictures) {
  SpuPicture ownSequences = picture(5, 6, 3, 2, [](int x, int y) { return x + 4 * y; });
  // Setup is spread over two sequences before the start, and the stop has the largest delay that
  // 16 bits hold.
  ownSequences.sequences = {{0, {SpuCommand::Area, SpuCommand::Picture}},
                            {4, {SpuCommand::Palette, SpuCommand::Transparency}},
                            {7, {SpuCommand::Start}},
                            {65535, {SpuCommand::Stop}}};
  const UnitCase cases[] = {
      {"every run length, 2- and 8-bit",
       picture(100, 800, 700, 9, [](int x, int y) { return (x / (1 + y * 17)) % (y < 4 ? 4 : 9); }),
       3 * 1024, 200 * 1024},
      {"one pixel: no bottom field", picture(0, 0, 1, 1, [](int, int) { return 255; }), 3 * 1024,
       200 * 1024},
      {"odd height", picture(17, 3, 13, 9, [](int x, int y) { return (x * y) % 6; }), 3 * 1024,
       200 * 1024},
      {"at the far corner", picture(4090, 4093, 6, 3, [](int x, int) { return x; }), 3 * 1024,
       200 * 1024},
      {"its own four sequences", ownSequences, 7 * 1024, 65535ull * 1024},
  };
  for (const UnitCase& c : cases) {
    SCOPED_TRACE(c.what);
    const SpuPicture& p = c.picture;
    const Bytes unit = evomux::encodeSpuUnit(p);
    std::string why;
    // The unit's time is 1000 and not 0, so a decoder that left it out of start and stop would
    // fail: a delay of 3 gives 1000 + 3072 = 4072.
    const auto got = trelvix::decodeSubpictureUnit(unit, 1000, why);
    ASSERT_TRUE(got) << why;
    EXPECT_EQ(got->start, 1000 + c.start);
    EXPECT_EQ(got->stop, 1000 + c.stop);
    EXPECT_EQ(std::vector<int>({got->x, got->y, got->width, got->height}),
              std::vector<int>({p.x, p.y, p.width, p.height}));
    EXPECT_EQ(got->pixels, p.pixels);
    for (std::size_t i = 0; i < 256; ++i) {
      // ASSERT ends the whole test at the first wrong entry, so one bad table does not give
      // hundreds of failures.
      ASSERT_EQ(got->palette[i].y, p.palette[i][0]) << i;
      ASSERT_EQ(got->palette[i].cr, p.palette[i][1]) << i;
      ASSERT_EQ(got->palette[i].cb, p.palette[i][2]) << i;
      ASSERT_EQ(got->transparency[i], p.transparency[i]) << i;
    }
  }
}

// A stream paces units without a time by `every`, takes the others' own, and never goes back.
TEST(SpuUnits, TakeTheirTimesOrTheStreamsPace) {
  const auto text = R"({"units": [
      {"x": 0, "y": 0, "width": 2, "height": 1, "rows": ["0001"], "stop": 9},
      {"x": 0, "y": 0, "width": 2, "height": 1, "rows": ["0001"]},
      {"x": 0, "y": 0, "width": 2, "height": 1, "rows": ["0001"], "time": 2.5},
      {"x": 0, "y": 0, "width": 2, "height": 1, "rows": ["0001"]}]})";
  Bytes data;
  const evomux::UnitList list = evomux::packSpuPictures(evomux::parseSpuPictures(text), 900, data);
  ASSERT_EQ(list.units.size(), 4u);
  std::vector<std::int64_t> times;
  std::size_t end = 0;
  for (const auto& u : list.units) {
    times.push_back(u.pts);
    // Units lie back to back in `data`, each starting where the one before ends.
    EXPECT_EQ(u.offset, end);
    end += u.size;
  }
  EXPECT_EQ(end, data.size());
  // The second unit follows by the pace of 900, whatever the first one's stop of 9 (9216 ticks).
  // The third's 2.5 s is 225000 ticks at 90 kHz, and the pace goes on from there. The duration
  // adds one more step after the last unit.
  EXPECT_EQ(times, (std::vector<std::int64_t>{0, 900, 225000, 225900}));
  EXPECT_EQ(list.duration, 226800);
  // Starts at 1 so that the 0 below must have been written by the call.
  std::size_t rest = 1;
  EXPECT_EQ(trelvix::subpictureUnits(data, rest).size(), 4u);
  EXPECT_EQ(rest, 0u);
}

// A mistake in the description names the picture and what is wrong with it.
TEST(SpuUnits, RefuseBadDescriptions) {
  // Left without braces so that a case can add keys. A second "rows" replaces this one, as the
  // parser keeps the last of two equal keys.
  const std::string ok = R"("x": 0, "y": 0, "width": 2, "height": 1, "rows": ["0001"])";
  const std::pair<std::string, const char*> cases[] = {
      {"[", "not JSON"},
      {R"({"pictures": []})", "no list of units"},
      {R"([{"y": 0, "width": 2, "height": 1, "rows": ["0001"]}])", "picture 1: no \"x\""},
      {"[{" + ok + "}, {" + ok + R"(, "rows": ["00", "01"]}])", "picture 2: \"rows\" has 2 lines"},
      {R"([{"x": 4000, "y": 0, "width": 97, "height": 1, "rows": []}])", "\"width\""},
      {"[{" + ok + R"(, "rows": ["0g01"]}])", "non-hex"},
      {"[{" + ok + R"(, "palette": {"256": [1, 2, 3]}}])", "not 0-255: 256"},
      {"[{" + ok + R"(, "palette": {"1": [1, 2]}}])", "[Y, Cr, Cb]"},
      {"[{" + ok + R"(, "palette": [[1, 2, 3]]}])", "lists 1 of 256"},
      {"[{" + ok + R"(, "transparency": {"3": 256}}])", "not 0-255"},
      {"[{" + ok + R"(, "stop": 65536}])", "\"stop\""},
      {"[{" + ok + R"(, "sequences": [{"commands": ["blink"]}]}])", "unknown command \"blink\""},
      {"[{" + ok + R"(, "sequences": [], "stop": 3}])", "together"},
      {"[{" + ok + R"(, "time": -1}])", "\"time\""},
  };
  for (const auto& [json, message] : cases) {
    SCOPED_TRACE(json);
    try {
      // Must throw std::runtime_error, for text that is not JSON as well; another exception type
      // passes the catch and fails the test.
      evomux::parseSpuPictures(json);
      ADD_FAILURE() << "accepted";
    } catch (const std::runtime_error& e) {
      EXPECT_NE(std::string(e.what()).find(message), std::string::npos) << e.what();
    }
  }
}

}  // namespace
