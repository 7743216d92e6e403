// Demuxed subpicture streams converted into PGS and into PNG + BDN XML: the display sets are
// read back here segment by segment, their pictures decoded from PGS's run-length code, and
// the PNGs read with libpng.
#include "subs/subs_convert.h"

#include <gtest/gtest.h>
#include <png.h>

#include <algorithm>
#include <filesystem>

#include "engine/files.h"
#include "subs/bdn_writer.h"
#include "subs/pgs_writer.h"
#include "support/evo_builder.h"
#include "support/spu_units.h"

using namespace trelvix;
using namespace trelvix::test;

namespace {

class Host : public PassHost {
 public:
  void log(std::string_view line) override { lines.emplace_back(line); }
  void slog(std::string_view, std::uint8_t) override {}
  void setCancelEnabled(bool) override {}
  void processMessages() override {}
  void repaint() override {}
  std::vector<std::string> lines;
};

std::uint32_t be(const Bytes& b, std::size_t at, int n) {
  std::uint32_t v = 0;
  for (int i = 0; i < n; ++i) v = v << 8 | b[at + static_cast<std::size_t>(i)];
  return v;
}

// One display set as a reader sees it.
struct DisplaySet {
  std::uint32_t pts = 0;
  int state = 0;  // 0x80 epoch start, 0 normal
  int objects = 0;
  int x = 0, y = 0, width = 0, height = 0;           // the object's place and size
  std::vector<std::array<std::uint8_t, 5>> palette;  // index, Y, Cr, Cb, alpha
  Bytes pixels;                                      // decoded from the object's code
  std::vector<int> objectFlags;                      // first/last flags of each object segment
};

// PGS's run-length code back into pixels; any code that does not fit fails the test.
Bytes decodePgsPicture(const Bytes& code, int width, int height) {
  Bytes pixels;
  std::size_t at = 0;
  for (int line = 0; line < height; ++line) {
    std::size_t x = 0;
    for (;;) {
      if (at >= code.size()) {
        ADD_FAILURE() << "the code ends in line " << line;
        return pixels;
      }
      std::uint8_t colour = code[at++];
      std::size_t n = 1;
      if (colour == 0) {
        const std::uint8_t flags = code[at++];
        n = flags & 0x3F;
        if (flags & 0x40) n = n << 8 | code[at++];
        if (flags & 0x80) colour = code[at++];
        if (n == 0 && !(flags & 0xC0)) break;  // end of the line
      }
      pixels.insert(pixels.end(), n, colour);
      x += n;
    }
    EXPECT_EQ(x, static_cast<std::size_t>(width)) << "line " << line;
  }
  EXPECT_EQ(at, code.size());
  return pixels;
}

std::vector<DisplaySet> readPgs(const Bytes& sup) {
  std::vector<DisplaySet> sets;
  DisplaySet set;
  Bytes object;
  std::size_t objectLength = 0;
  for (std::size_t at = 0; at < sup.size();) {
    EXPECT_EQ(sup[at], 'P');
    EXPECT_EQ(sup[at + 1], 'G');
    const std::uint32_t pts = be(sup, at + 2, 4);
    const std::uint8_t type = sup[at + 10];
    const std::size_t size = be(sup, at + 11, 2);
    const Bytes s(sup.begin() + static_cast<std::ptrdiff_t>(at + 13),
                  sup.begin() + static_cast<std::ptrdiff_t>(at + 13 + size));
    at += 13 + size;
    switch (type) {
      case 0x16:
        set = DisplaySet{};
        set.pts = pts;
        EXPECT_EQ(be(s, 0, 2), 1920u);
        EXPECT_EQ(be(s, 2, 2), 1080u);
        set.state = s[7];
        set.objects = s[10];
        if (set.objects == 1) {
          set.x = static_cast<int>(be(s, 15, 2));
          set.y = static_cast<int>(be(s, 17, 2));
        }
        break;
      case 0x14:
        for (std::size_t i = 2; i + 5 <= s.size(); i += 5)
          set.palette.push_back({s[i], s[i + 1], s[i + 2], s[i + 3], s[i + 4]});
        break;
      case 0x15:
        set.objectFlags.push_back(s[3]);
        if (s[3] & 0x80) {
          objectLength = be(s, 4, 3);
          set.width = static_cast<int>(be(s, 7, 2));
          set.height = static_cast<int>(be(s, 9, 2));
          object.assign(s.begin() + 11, s.end());
        } else {
          object.insert(object.end(), s.begin() + 4, s.end());
        }
        if (s[3] & 0x40) {
          EXPECT_EQ(objectLength, object.size() + 4);
          set.pixels = decodePgsPicture(object, set.width, set.height);
        }
        break;
      case 0x80:
        EXPECT_EQ(pts, set.pts);
        sets.push_back(set);
        break;
      default:
        break;
    }
  }
  return sets;
}

// A stream of units with their time stamps, as Demux writes them, in a folder of its own.
struct Stream {
  evo::TempDir dir;
  std::string sup;
  Stream(const std::vector<Bytes>& units, const std::vector<std::uint32_t>& pts) {
    Bytes stream, stamps;
    for (const Bytes& u : units) stream.insert(stream.end(), u.begin(), u.end());
    for (const std::uint32_t t : pts) {
      for (int i = 0; i < 4; ++i) stamps.push_back(static_cast<std::uint8_t>(t >> (8 * i)));
    }
    sup = dir.write("F.Subpicture.00.sup", stream);
    dir.write("F.Subpicture.00.pts", stamps);
  }
};

Picture withTimes(Picture p, int start, int stop, bool stops = true) {
  p.startDelay = start;
  p.stopDelay = stop;
  p.stops = stops;
  return p;
}

const Picture kStripes =
    picture(200, 31, [](int x, int y) { return static_cast<std::uint8_t>((x / 7 + y) % 6); });

struct TimingCase {
  const char* name;
  std::vector<Picture> pictures;
  std::vector<std::uint32_t> pts;
  // (PTS, shows) of each display set written
  std::vector<std::pair<std::uint32_t, bool>> sets;
};

void PrintTo(const TimingCase& c, std::ostream* os) {
  *os << c.name;
}

class Timing : public testing::TestWithParam<TimingCase> {};

TEST_P(Timing, EachSubpictureShowsFromItsStartToItsStop) {
  const TimingCase& c = GetParam();
  std::vector<Bytes> units;
  for (const Picture& p : c.pictures) units.push_back(encodeUnit(p));
  Stream s(units, c.pts);
  Host host;
  const SubsResult r = convertSubpictures(host, {s.sup, "", SubtitleForm::Pgs, 0, {}});
  const std::vector<DisplaySet> sets =
      readPgs(evo::readFile(s.dir.file("F.Subpicture.00.pgs.sup")));
  std::vector<std::pair<std::uint32_t, bool>> got;
  for (const DisplaySet& d : sets) got.emplace_back(d.pts, d.objects == 1);
  EXPECT_EQ(got, c.sets);
  EXPECT_EQ(r.converted, static_cast<int>(c.pictures.size()));
}

INSTANTIATE_TEST_SUITE_P(
    Streams, Timing,
    testing::Values(TimingCase{"ShownAndCleared",
                               {withTimes(kStripes, 2, 100), withTimes(kStripes, 0, 50)},
                               {90000, 900000},
                               {{90000 + 2048, true},
                                {90000 + 102400, false},
                                {900000, true},
                                {900000 + 51200, false}}},
                    // Nothing stops the first: the second replaces it. Nothing stops the last: five
                    // seconds.
                    TimingCase{"UntilTheNextOne",
                               {withTimes(kStripes, 0, 0, false), withTimes(kStripes, 0, 0, false)},
                               {90000, 180000},
                               {{90000, true}, {180000, true}, {180000 + 450000, false}}},
                    // A stop after the next start: the next one ends it.
                    TimingCase{"CutByTheNextOne",
                               {withTimes(kStripes, 0, 200), withTimes(kStripes, 0, 10)},
                               {90000, 100000},
                               {{90000, true}, {100000, true}, {100000 + 10240, false}}},
                    // Every packet of a unit carried its time stamp.
                    TimingCase{"RepeatedTimeStamps",
                               {withTimes(kStripes, 0, 10), withTimes(kStripes, 0, 10)},
                               {90000, 90000, 90000, 500000, 500000},
                               {{90000, true}, {100240, false}, {500000, true}, {510240, false}}},
                    // The time stamps wrap past 2^32 between the first unit's start and its
                    // stop: PGS carries the times on, modulo 2^32 as its 32-bit field holds them.
                    TimingCase{"AcrossTheWrap",
                               {withTimes(kStripes, 0, 10), withTimes(kStripes, 0, 10),
                                withTimes(kStripes, 0, 10)},
                               {0xFFFFFFFFu - 4999, 20000, 20000, 60000},
                               {{0xFFFFFFFFu - 4999, true},
                                {5240, false},
                                {20000, true},
                                {30240, false},
                                {60000, true},
                                {70240, false}}}),
    [](const auto& p) { return std::string(p.param.name); });

// Pictures come back whole from PGS's run-length code: runs of 0 and of colours, short and
// long (past 63), single pixels, lines of one colour, and an object larger than one segment.
TEST(PgsObjects, CarryTheSubpicturesPixelsAndColours) {
  const std::vector<Picture> pictures = {
      kStripes,
      picture(700, 5, [](int x, int y) { return static_cast<std::uint8_t>(x < 300 ? 0 : y + 1); }),
      picture(1, 1, [](int, int) { return std::uint8_t{0}; }),
      picture(90, 3, [](int x, int) { return static_cast<std::uint8_t>(x % 3 == 0 ? 0 : x); }),
      // every pixel its own colour: some 300 KiB of code, over several segments
      picture(1800, 170, [](int x, int y) { return static_cast<std::uint8_t>(1 + (x + y) % 255); }),
  };
  for (const Picture& p : pictures) {
    SCOPED_TRACE(std::to_string(p.width) + "x" + std::to_string(p.height));
    Picture placed = p;
    placed.x = 20;
    placed.y = 1080 - p.height;  // the last line on the screen's last
    Stream s({encodeUnit(placed)}, {90000});
    Host host;
    ASSERT_EQ(convertSubpictures(host, {s.sup, "", SubtitleForm::Pgs, 0, {}}).converted, 1);
    const auto sets = readPgs(evo::readFile(s.dir.file("F.Subpicture.00.pgs.sup")));
    ASSERT_EQ(sets.size(), 2u);
    const DisplaySet& d = sets[0];
    EXPECT_EQ(d.state, 0x80);
    EXPECT_EQ(d.x, 20);
    EXPECT_EQ(d.y, placed.y);
    EXPECT_EQ(d.width, p.width);
    EXPECT_EQ(d.height, p.height);
    EXPECT_EQ(d.pixels, p.pixels);
    EXPECT_EQ(d.objectFlags.front() & 0x80, 0x80);
    EXPECT_EQ(d.objectFlags.back() & 0x40, 0x40);
    // The palette: each colour used, once, with the unit's Y/Cr/Cb and its opacity.
    std::vector<std::uint8_t> used(p.pixels.begin(), p.pixels.end());
    std::sort(used.begin(), used.end());
    used.erase(std::unique(used.begin(), used.end()), used.end());
    ASSERT_EQ(d.palette.size(), used.size());
    for (std::size_t i = 0; i < used.size(); ++i) {
      const SpuColour c = spuColour(used[i]);
      EXPECT_EQ(d.palette[i],
                (std::array<std::uint8_t, 5>{used[i], c.y, c.cr, c.cb,
                                             static_cast<std::uint8_t>(255 - c.transparency)}));
    }
  }
}

// Damaged units are skipped with their number and reason; the others are converted.
TEST(Conversion, SkipsWhatDoesNotDecodeAndSaysWhy) {
  Bytes cut = encodeUnit(kStripes);
  put32(cut, 6, 5);  // the first control sequence inside the header
  Picture outside = kStripes;
  outside.x = 1800;  // 200 wide: past the screen's right edge
  Stream s(
      {encodeUnit(kStripes), cut, encodeUnit(outside), encodeUnit(kStripes), encodeUnit(kStripes)},
      {90000, 180000, 270000, 360000});  // the last has no time stamp
  Host host;
  const SubsResult r = convertSubpictures(host, {s.sup, "", SubtitleForm::Pgs, 0, {}});
  EXPECT_EQ(r.converted, 2);
  EXPECT_EQ(r.skipped, 3);
  const std::string out = s.dir.file("F.Subpicture.00.pgs.sup");
  EXPECT_EQ(host.lines, (std::vector<std::string>{
                            "Creating " + out,
                            "Subpicture 2 skipped: its first control sequence lies outside it.",
                            "Subpicture 3 skipped: its area lies outside the 1920x1080 screen.",
                            "Subpicture 5 skipped: it has no time stamp.",
                            "2 subpictures converted.",
                        }));
  EXPECT_EQ(r.files, std::vector<std::string>{out});
  EXPECT_EQ(readPgs(evo::readFile(out)).size(), 4u);
}

// Nothing to convert leaves nothing behind; a stream cut in its last unit says so.
TEST(Conversion, NothingConvertedLeavesNoFile) {
  const Bytes unit = encodeUnit(kStripes);
  Stream s({Bytes(unit.begin(), unit.begin() + 40)}, {90000});
  Host host;
  const SubsResult r = convertSubpictures(host, {s.sup, "", SubtitleForm::Pgs, 0, {}});
  EXPECT_EQ(r.converted, 0);
  EXPECT_TRUE(r.files.empty());
  EXPECT_EQ(host.lines, (std::vector<std::string>{"Subpicture 1 skipped: it is cut short.",
                                                  "0 subpictures converted."}));
  EXPECT_EQ(evo::listing(s.dir.path()),
            (std::set<std::string>{"F.Subpicture.00.pts", "F.Subpicture.00.sup"}));
}

TEST(Conversion, NamesTheFileThatCannotBeRead) {
  evo::TempDir dir;
  const std::string sup = dir.write("A.sup", encodeUnit(kStripes));
  Host host;
  try {
    convertSubpictures(host, {sup, "", SubtitleForm::Pgs, 0, {}});
    FAIL() << "no error";
  } catch (const Error& e) {
    EXPECT_EQ(e.subject(), dir.file("A.pts"));
    EXPECT_EQ(e.reason(), "No such file or directory");
  }
  EXPECT_EQ(evo::listing(dir.path()), std::set<std::string>{"A.sup"});
}

// A failure to write ends the conversion with the file's name and takes back what it made; the
// file that could not be made (here a folder) stays.
TEST(Conversion, FailureRemovesOnlyWhatItMade) {
  Stream s({encodeUnit(kStripes), encodeUnit(kStripes)}, {90000, 180000});
  std::filesystem::create_directory(s.dir.file("F.Subpicture.00.xml"));  // the index's name
  Host host;
  try {
    convertSubpictures(host, {s.sup, "", SubtitleForm::PngBdn, 0, {}});
    FAIL() << "no error";
  } catch (const Error& e) {
    EXPECT_EQ(e.subject(), s.dir.file("F.Subpicture.00.xml"));
    EXPECT_EQ(e.reason(), "Is a directory");
  }
  EXPECT_EQ(evo::listing(s.dir.path()),
            (std::set<std::string>{"F.Subpicture.00.pts", "F.Subpicture.00.sup",
                                   "F.Subpicture.00.xml/"}));
}

// The shift takes the video's start off every time; what would start before it is skipped.
TEST(Conversion, ShiftsTheTimes) {
  Stream s({encodeUnit(withTimes(kStripes, 0, 10)), encodeUnit(withTimes(kStripes, 0, 10))},
           {40000, 190000});
  Host host;
  EXPECT_EQ(convertSubpictures(host, {s.sup, "", SubtitleForm::Pgs, 90000, {}}).converted, 1);
  EXPECT_EQ(host.lines[0], "Subpicture 1 skipped: it starts before the output's time 0.");
  const auto sets = readPgs(evo::readFile(s.dir.file("F.Subpicture.00.pgs.sup")));
  ASSERT_EQ(sets.size(), 2u);
  EXPECT_EQ(sets[0].pts, 100000u);
  EXPECT_EQ(sets[1].pts, 110240u);
}

// Times past a wrap of the 32-bit time stamps go on from the ones before; a shift to a PTS
// (the video's start, as Make MKV gives it) is taken at the wrap nearest the stream's times.
TEST(Conversion, CountsOnPastTheWrap) {
  constexpr std::uint64_t k32 = std::uint64_t{1} << 32, k33 = std::uint64_t{1} << 33;
  struct Case {
    const char* name;
    std::vector<std::uint32_t> pts;  // as Demux writes them: the PTS less bit 32
    std::uint64_t zero;              // the PTS that becomes time 0
    std::vector<std::uint32_t> shown;
    std::vector<std::string> skipped;
  };
  const Case cases[] = {
      {"the stream and the video before the wrap of 2^32",
       {static_cast<std::uint32_t>(k32 - 20000), 5000, 40000},
       k32 - 30000,
       {10000, 35000, 70000},
       {}},
      // The whole PTS wraps at 2^33: the time stamps drop as at 2^32.
      {"the stream before the wrap of 2^33, the video after it",
       {static_cast<std::uint32_t>(k33 - 100 - k32), 9000, 20000},
       3500,
       {5500, 16500},
       {"Subpicture 1 skipped: it starts before the output's time 0."}},
      {"the video before the wrap, the stream after it",
       {1000, 20000},
       k33 - 3600,
       {4600, 23600},
       {}},
      // A step back of less than 2^31 ticks is no wrap.
      {"a unit before the one before",
       {90000, 80000, 100000},
       0,
       {90000, 100000},
       {"Subpicture 2 skipped: it starts before subpicture 1."}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<Bytes> units(c.pts.size(), encodeUnit(withTimes(kStripes, 0, 10)));
    Stream s(units, c.pts);
    Host host;
    const std::int64_t shift = onSubpictureClock(s.sup, c.zero);
    const SubsResult r = convertSubpictures(host, {s.sup, "", SubtitleForm::Pgs, shift, {}});
    EXPECT_EQ(r.converted, static_cast<int>(c.shown.size()));
    std::vector<std::uint32_t> shown;
    for (const DisplaySet& d : readPgs(evo::readFile(s.dir.file("F.Subpicture.00.pgs.sup")))) {
      if (d.objects == 1) shown.push_back(d.pts);
    }
    EXPECT_EQ(shown, c.shown);
    std::vector<std::string> skipped;
    for (const std::string& line : host.lines) {
      if (line.find(" skipped: ") != std::string::npos) skipped.push_back(line);
    }
    EXPECT_EQ(skipped, c.skipped);
  }
}

// The BDN index counts on past the wrap too: its time codes run past 13 hours 15 minutes
// (2^32 ticks) rather than back to the start.
TEST(Conversion, BdnTimesGoOnPastTheWrap) {
  Stream s({encodeUnit(withTimes(kStripes, 0, 10)), encodeUnit(withTimes(kStripes, 0, 10))},
           {0xFFFFFFFFu - 89999, 90000});
  evo::TempDir out;
  Host host;
  const SubsResult r =
      convertSubpictures(host, {s.sup, out.path(), SubtitleForm::PngBdn, 0, {25, 1}});
  ASSERT_EQ(r.converted, 2);
  const Bytes xml = evo::readFile(out.file("F.Subpicture.00.xml"));
  const std::string text(xml.begin(), xml.end());
  // 2^32 ticks are 13:15:21 and 21.5 frames at 25 fps: the first starts a second before, the
  // second a second after.
  EXPECT_NE(text.find("InTC=\"13:15:20:21\""), std::string::npos) << text;
  EXPECT_NE(text.find("InTC=\"13:15:22:21\""), std::string::npos) << text;
}

Bytes readPngRgba(const std::string& path, int& width, int& height) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  EXPECT_TRUE(png_image_begin_read_from_file(&image, path.c_str())) << image.message;
  image.format = PNG_FORMAT_RGBA;
  Bytes rgba(PNG_IMAGE_SIZE(image));
  EXPECT_TRUE(png_image_finish_read(&image, nullptr, rgba.data(), 0, nullptr)) << image.message;
  width = static_cast<int>(image.width);
  height = static_cast<int>(image.height);
  return rgba;
}

// One palette entry of a unit, and what each output makes of it.
struct ColourCase {
  const char* name;
  std::uint8_t index;
  std::uint8_t y, cr, cb, transparency;
  std::array<std::uint8_t, 4> pds;  // Y, Cr, Cb, alpha
  std::array<std::uint8_t, 4> png;  // R, G, B, alpha
};

// The palette is BT.709: PGS carries its values as they stand, and the PNGs are the colours
// those values are in BT.709 (limited range), the colours a player shows of the PGS stream.
TEST(Colours, PgsKeepsThePaletteAndPngsShowItAsBt709) {
  const ColourCase cases[] = {
      {"blue", 1, 41, 110, 240, 0, {41, 110, 240, 255}, {0, 15, 255, 255}},
      {"red", 2, 81, 240, 90, 0, {81, 240, 90, 255}, {255, 24, 0, 255}},
      {"green", 3, 145, 34, 54, 0, {145, 34, 54, 255}, {0, 216, 0, 255}},
      {"grey", 4, 126, 128, 128, 100, {126, 128, 128, 155}, {128, 128, 128, 155}},
      {"transparent", 5, 235, 128, 128, 255, {235, 128, 128, 0}, {255, 255, 255, 0}},
  };
  const Picture stripes =
      picture(10, 2, [](int x, int) { return static_cast<std::uint8_t>(1 + x / 2); });
  // The unit's palette and transparency are the first two commands of its first sequence.
  Bytes unit = encodeUnit(stripes);
  const std::size_t palette = be(unit, 6, 4) + 7;
  const std::size_t transparency = palette + 768 + 1;
  ASSERT_EQ(unit[palette - 1], 0x83);
  ASSERT_EQ(unit[transparency - 1], 0x84);
  for (const ColourCase& c : cases) {
    unit[palette + 3 * c.index] = c.y;
    unit[palette + 3 * c.index + 1] = c.cr;
    unit[palette + 3 * c.index + 2] = c.cb;
    unit[transparency + c.index] = c.transparency;
  }
  Stream s({unit}, {90000});
  Host host;
  ASSERT_EQ(convertSubpictures(host, {s.sup, "", SubtitleForm::Pgs, 0, {}}).converted, 1);
  ASSERT_EQ(convertSubpictures(host, {s.sup, "", SubtitleForm::PngBdn, 0, {}}).converted, 1);
  const auto sets = readPgs(evo::readFile(s.dir.file("F.Subpicture.00.pgs.sup")));
  ASSERT_FALSE(sets.empty());
  const std::vector<std::array<std::uint8_t, 5>>& pds = sets[0].palette;
  ASSERT_EQ(pds.size(), std::size(cases));
  int width = 0, height = 0;
  const Bytes rgba = readPngRgba(s.dir.file("F.Subpicture.00_0001.png"), width, height);
  ASSERT_EQ(rgba.size(), 4u * 10 * 2);
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const ColourCase& c = cases[i];
    SCOPED_TRACE(c.name);
    EXPECT_EQ(pds[i],
              (std::array<std::uint8_t, 5>{c.index, c.pds[0], c.pds[1], c.pds[2], c.pds[3]}));
    const std::size_t x = 2 * i + 1;  // the second pixel of the entry's stripe, on line 1
    EXPECT_EQ((std::array<std::uint8_t, 4>{rgba[4 * (10 + x)], rgba[4 * (10 + x) + 1],
                                           rgba[4 * (10 + x) + 2], rgba[4 * (10 + x) + 3]}),
              c.png);
  }
}

// PNGs in another folder: each the subpicture's area in RGBA, indexed by the BDN XML.
TEST(Conversion, WritesPngsAndTheirBdnIndex) {
  const Picture a = withTimes(kStripes, 0, 45);
  Picture b = withTimes(
      picture(33, 7, [](int x, int y) { return static_cast<std::uint8_t>(x * 7 + y); }), 0, 90);
  b.x = 1000;
  b.y = 50;
  Stream s({encodeUnit(a), encodeUnit(b)}, {90090, 90090 * 3});
  evo::TempDir out;
  Host host;
  const SubsResult r =
      convertSubpictures(host, {s.sup, out.path(), SubtitleForm::PngBdn, 0, {24000, 1001}});
  EXPECT_EQ(r.converted, 2);
  EXPECT_EQ(r.files, (std::vector<std::string>{out.file("F.Subpicture.00_0001.png"),
                                               out.file("F.Subpicture.00_0002.png"),
                                               out.file("F.Subpicture.00.xml")}));
  for (std::size_t i = 0; i < 2; ++i) {
    const Picture& p = i == 0 ? a : b;
    int width = 0, height = 0;
    const Bytes rgba = readPngRgba(r.files[i], width, height);
    ASSERT_EQ(width, p.width);
    ASSERT_EQ(height, p.height);
    for (std::size_t k = 0; k < p.pixels.size(); ++k) {
      const SpuColour c = spuColour(p.pixels[k]);
      const auto want = rgbaColour({c.y, c.cr, c.cb}, c.transparency);
      ASSERT_TRUE(
          std::equal(want.begin(), want.end(), rgba.begin() + static_cast<std::ptrdiff_t>(4 * k)))
          << "pixel " << k;
    }
  }
  const Bytes xml = evo::readFile(r.files[2]);
  const std::string text(xml.begin(), xml.end());
  // 90090 ticks are 24 frames at 23.976; the first stops 45 * 1024 ticks later (12.3 frames).
  EXPECT_NE(text.find("<Events Type=\"Graphic\" FirstEventInTC=\"00:00:01:00\" "
                      "LastEventOutTC=\"00:00:04:01\" NumberofEvents=\"2\"/>"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("<Event Forced=\"False\" InTC=\"00:00:01:00\" OutTC=\"00:00:01:12\">\n"
                      "      <Graphic Width=\"200\" Height=\"31\" X=\"100\" Y=\"900\">"
                      "F.Subpicture.00_0001.png</Graphic>"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("<Graphic Width=\"33\" Height=\"7\" X=\"1000\" Y=\"50\">"
                      "F.Subpicture.00_0002.png</Graphic>"),
            std::string::npos);
  EXPECT_NE(text.find("FrameRate=\"23.976\""), std::string::npos);
}

TEST(BdnTimeCodes, CountFramesAtTheRatesWholeNumber) {
  struct Case {
    std::int64_t ticks;
    int num, den;
    const char* want;
  };
  const Case cases[] = {
      {0, 24000, 1001, "00:00:00:00"},
      {90090, 24000, 1001, "00:00:01:00"},
      {90090 * 3600 + 3754, 24000, 1001, "01:00:00:01"},
      {90000 * 61 + 3600 * 3, 25, 1, "00:01:01:03"},
      {3003 * 29, 30000, 1001, "00:00:00:29"},
      {1800, 25, 1, "00:00:00:01"},  // half a frame rounds up
      {1799, 25, 1, "00:00:00:00"},
  };
  for (const Case& c : cases) EXPECT_EQ(bdnTimeCode(c.ticks, c.num, c.den), c.want) << c.ticks;
}

TEST(SubtitleFileNames, FollowTheStreamsName) {
  struct Case {
    const char* sup;
    const char* outDir;
    const char* suffix;
    const char* want;
  };
  const Case cases[] = {
      {"F.Subpicture.00.sup", "", ".pgs.sup", "F.Subpicture.00.pgs.sup"},
      {"/d/F.Subpicture.00.sup", "", ".xml", "/d/F.Subpicture.00.xml"},
      {"/d/F.sup", "out", ".pgs.sup", "out/F.pgs.sup"},
      {"/d/F.sup", "/o/", "_0001.png", "/o/F_0001.png"},
      {"rel/F.spu", "", ".pts", "rel/F.pts"},
      {"F", "", ".pgs.sup", "F.pgs.sup"},
      {"a.b/F", "", ".xml", "a.b/F.xml"},
      {"/d/.sup", "", ".pgs.sup", "/d/.sup.pgs.sup"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(subtitleFileName(c.sup, c.outDir, c.suffix), c.want) << c.sup;
}

}  // namespace
