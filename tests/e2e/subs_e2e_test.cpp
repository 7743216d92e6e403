// Known pictures through the whole chain: evo-mux codes them as HD DVD subpicture units beside a
// video stream, trelvix-cli demuxes the EVO and converts the subpicture stream into Blu-ray PGS
// or PNG + BDN XML. Independent readers judge the result: ffprobe's packet times, ffmpeg's PGS
// decoder drawing onto a blank 1920x1080 picture, mkvmerge taking the stream into Matroska,
// ffmpeg's PNG decoder; ffmpeg's own decoder of the HD DVD units reads the EVO itself.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <memory>
#include <nlohmann/json.hpp>
#include <regex>

#include "e2e/e2e_support.h"

namespace evo {
namespace {

using Json = nlohmann::json;

constexpr int kWidth = 1920, kHeight = 1080;
constexpr std::int64_t kFrame = 9000;          // ticks of a frame of the drawn video, 10 fps
constexpr std::int64_t kContentStart = 45000;  // evo-mux's time stamps begin at 0.5 s

// Limited range Y, Cr, Cb as R, G, B, by the matrix of the red and blue weights kr and kb.
std::array<int, 3> rgbBy(const std::array<int, 3>& c, double kr, double kb) {
  const double y = 255.0 / 219.0 * (c[0] - 16), cr = 255.0 / 224.0 * (c[1] - 128.0),
               cb = 255.0 / 224.0 * (c[2] - 128.0);
  const double r = y + 2 * (1 - kr) * cr, b = y + 2 * (1 - kb) * cb;
  const double g = (y - kr * r - kb * b) / (1 - kr - kb);
  const auto clamp = [](double v) {
    return static_cast<int>(std::lround(std::clamp(v, 0.0, 255.0)));
  };
  return {clamp(r), clamp(g), clamp(b)};
}
// How a reader takes a palette colour: as BT.709, as trelvix's outputs carry the HD DVD
// palette, or as BT.601, as ffmpeg's DVD subtitle decoder reads the units in the EVO.
using Reading = std::array<int, 3> (*)(const std::array<int, 3>&);
std::array<int, 3> bt709(const std::array<int, 3>& c) {
  return rgbBy(c, 0.2126, 0.0722);
}
std::array<int, 3> bt601(const std::array<int, 3>& c) {
  return rgbBy(c, 0.299, 0.114);
}

// R, G, B as BT.601 limited range Y, Cr, Cb.
std::array<int, 3> yCrCbOf(int r, int g, int b) {
  const double y = 0.299 * r + 0.587 * g + 0.114 * b;
  return {static_cast<int>(std::lround(16 + y * 219 / 255)),
          static_cast<int>(std::lround(128 + (r - y) / 1.402 * 224 / 255)),
          static_cast<int>(std::lround(128 + (b - y) / 1.772 * 224 / 255))};
}

// Six pictures 0.4 s apart, each shown for about 0.23 s.
std::vector<Bitmap> sourceBitmaps() {
  std::vector<Bitmap> b;
  // 2-bit colours: fully transparent, opaque white and blue, a half transparent red; odd height
  b.push_back({.x = 100,
               .y = 900,
               .width = 150,
               .height = 7,
               .pixels = pixelsOf(150, 7, [](int x, int y) { return (x / (1 + y * 3)) % 4; }),
               .palette = {{0, {16, 128, 128}},
                           {1, {235, 128, 128}},
                           {2, yCrCbOf(20, 40, 230)},
                           {3, yCrCbOf(220, 30, 30)}},
               .transparency = {{0, 255}, {3, 128}},
               .start = 0,
               .stop = 20});
  // 8-bit colours, a pixel of its own each: larger than a pack
  std::uint32_t seed = 11;
  Bitmap noise{.x = 300,
               .y = 600,
               .width = 301,
               .height = 41,
               .pixels = pixelsOf(301, 41,
                                  [&seed](int, int) {
                                    seed = seed * 1103515245u + 12345u;
                                    return 4 + (seed >> 16) % 251;
                                  }),
               .time = 0.4,
               .stop = 20};
  for (int i = 4; i < 255; ++i) noise.palette[i] = yCrCbOf(i, (i * 7) % 256, 255 - i);
  for (int i = 240; i < 254; ++i) noise.transparency[i] = 40 + (i - 240) * 10;
  noise.transparency[254] = 255;
  b.push_back(noise);
  // its own sequences: set up at 0, start at 5, stop at 25; near the far corner
  b.push_back(
      {.x = 1800,
       .y = 1000,
       .width = 13,
       .height = 9,
       .pixels = pixelsOf(13, 9, [](int x, int y) { return x < 4 ? 1 : 100 + (x + y) % 3; }),
       .palette = {{1, yCrCbOf(255, 255, 0)},
                   {100, yCrCbOf(0, 200, 0)},
                   {101, yCrCbOf(128, 128, 128)},
                   {102, yCrCbOf(10, 250, 250)}},
       .transparency = {{102, 200}},
       .time = 0.8,
       .start = 5,
       .stop = 25,
       .sequences = R"([{"delay": 0, "commands": ["palette", "transparency", "area",
                                                           "picture"]},
                               {"delay": 5, "commands": ["start"]},
                               {"delay": 25, "commands": ["stop"]}])"});
  // lines of one colour past 136 pixels to their end, 2- and 8-bit
  b.push_back({.x = 610,
               .y = 40,
               .width = 700,
               .height = 5,
               .pixels = pixelsOf(700, 5, [](int x, int y) { return x < 150 ? y % 4 : 4 + y; }),
               .palette = {{0, yCrCbOf(200, 200, 200)},
                           {1, yCrCbOf(255, 0, 0)},
                           {2, yCrCbOf(0, 255, 0)},
                           {3, yCrCbOf(0, 0, 255)},
                           {4, yCrCbOf(90, 20, 160)},
                           {5, yCrCbOf(250, 250, 20)},
                           {6, yCrCbOf(20, 250, 250)},
                           {7, yCrCbOf(250, 20, 250)},
                           {8, yCrCbOf(60, 60, 60)}},
               .time = 1.2,
               .stop = 20});
  // one line at the top left corner
  b.push_back({.width = 200,
               .height = 1,
               .pixels = pixelsOf(200, 1, [](int x, int) { return x < 60 ? 30 : 2; }),
               .palette = {{30, yCrCbOf(255, 128, 0)}, {2, yCrCbOf(0, 128, 255)}},
               .time = 1.6,
               .start = 2,
               .stop = 22});
  // noise of 8-bit colours that PGS carries over several object segments
  Bitmap large = noise;
  large.x = 360;
  large.y = 100;
  large.width = 1200;
  large.height = 160;
  large.pixels = pixelsOf(1200, 160, [&seed](int, int) {
    seed = seed * 1103515245u + 12345u;
    return 4 + (seed >> 16) % 251;
  });
  large.time = 2.0;
  b.push_back(large);
  return b;
}

std::int64_t unitPts(const Bitmap& b) {
  return kContentStart + std::llround(b.time * 90000);
}
std::int64_t startOf(const Bitmap& b) {
  return unitPts(b) + 1024 * b.start;
}
std::int64_t stopOf(const Bitmap& b) {
  return unitPts(b) + 1024 * b.stop;
}

// What the pixel (x, y) of the picture shows over black: its colour times its opacity.
std::array<double, 3> shownOverBlack(const Bitmap& b, int x, int y, Reading read) {
  const int index = b.pixels[static_cast<std::size_t>(y * b.width + x)];
  const std::array<int, 3> rgb = read(b.colour(index));
  const double alpha = (255 - b.transparent(index)) / 255.0;
  return {rgb[0] * alpha, rgb[1] * alpha, rgb[2] * alpha};
}

// The mismatches of one drawn 1920x1080 rgb24 frame against `b` shown on black (`b` null: a
// blank frame), its colours taken by `read`, within `within` per component; empty when there
// is none.
std::string compareFrame(const std::uint8_t* frame, const Bitmap* b, Reading read, int within) {
  int wrong = 0;
  std::string first;
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) {
      const std::uint8_t* got = frame + static_cast<std::size_t>(y * kWidth + x) * 3;
      std::array<double, 3> want = {0, 0, 0};
      if (b && x >= b->x && x < b->x + b->width && y >= b->y && y < b->y + b->height)
        want = shownOverBlack(*b, x - b->x, y - b->y, read);
      bool bad = false;
      for (int c = 0; c < 3; ++c)
        bad = bad || std::abs(got[c] - want[static_cast<std::size_t>(c)]) > within;
      if (bad && wrong++ == 0) {
        char text[160];
        std::snprintf(text, sizeof text, "(%d, %d) is %d %d %d, not %.1f %.1f %.1f", x, y, got[0],
                      got[1], got[2], want[0], want[1], want[2]);
        first = text;
      }
    }
  }
  return wrong ? std::to_string(wrong) + " pixels wrong, the first " + first : "";
}

// The first frame after each picture's start, and the first after its stop, which comes before
// the next picture's start.
struct Check {
  int frame;
  int bitmap;  // the picture it shows; -1: blank
};

std::vector<Check> checks(const std::vector<Bitmap>& bitmaps) {
  std::vector<Check> out;
  for (std::size_t i = 0; i < bitmaps.size(); ++i) {
    const auto shown = startOf(bitmaps[i]) / kFrame + 1, blank = stopOf(bitmaps[i]) / kFrame + 1;
    EXPECT_LT(shown * kFrame, stopOf(bitmaps[i])) << i;
    if (i + 1 < bitmaps.size()) {
      EXPECT_LT(blank * kFrame, startOf(bitmaps[i + 1])) << i;
    }
    out.push_back({static_cast<int>(shown), static_cast<int>(i)});
    out.push_back({static_cast<int>(blank), -1});
  }
  return out;
}

// ffmpeg draws the subtitle stream of `input` (with the input options before it) over a blank
// 1920x1080 video at 10 fps, on the time stamps of the stream itself, and keeps the frames
// of `checks` in order, rgb24.
Bytes drawnFrames(const std::vector<std::string>& input, const std::vector<Check>& frames,
                  const std::string& out) {
  std::string select;
  for (const Check& c : frames)
    select += (select.empty() ? "" : "+") + std::string("eq(n\\,") + std::to_string(c.frame) + ")";
  const double seconds = (frames.back().frame + 2) * static_cast<double>(kFrame) / 90000;
  std::vector<std::string> argv = {"ffmpeg",
                                   "-hide_banner",
                                   "-loglevel",
                                   "error",
                                   "-nostdin",
                                   "-y",
                                   "-copyts",
                                   "-f",
                                   "lavfi",
                                   "-i",
                                   "color=black:s=1920x1080:r=10:d=" + std::to_string(seconds)};
  argv.insert(argv.end(), input.begin(), input.end());
  argv.insert(argv.end(),
              {"-filter_complex", "[0:v][1:s:0]overlay=format=rgb,select='" + select + "'",
               "-fps_mode", "passthrough", "-f", "rawvideo", "-pix_fmt", "rgb24", out});
  const ProgramRun r = runProgram(argv);
  EXPECT_EQ(r.status, 0) << r.err;
  return readFile(out);
}

class SubsRoundTrip : public testing::Test {
 protected:
  // One EVO, demuxed, converted once into PGS and once into PNG + BDN XML, for all the tests.
  static void SetUpTestSuite() {
    dir_ = std::make_unique<TempDir>();
    bitmaps_ = sourceBitmaps();
    const std::string json = picturesJson(bitmaps_);
    writeFile(dir_->file("pictures.json"), Bytes(json.begin(), json.end()));
    const ProgramRun mux =
        evoMux({"-o", dir_->file("SUBS.EVO"), "--video", "mpeg2:" + clipPath(Clip::Mpeg2Frames),
                "--sub", "pictures,id=0x20:" + dir_->file("pictures.json")});
    ASSERT_EQ(mux.status, 0) << mux.err;
    const ProgramRun demux = trelvix({"demux", "SUBS.EVO"}, dir_->path());
    ASSERT_EQ(demux.status, 0) << demux.err;
    pgsRun_ = trelvix({"subs", "SUBS.Subpicture.00.sup"}, dir_->path());
    std::filesystem::create_directories(dir_->file("png"));
    pngRun_ = trelvix({"subs", "--png", "-o", "png", "SUBS.Subpicture.00.sup"}, dir_->path());
  }
  static void TearDownTestSuite() { dir_.reset(); }

  void SetUp() override {
    ASSERT_EQ(pgsRun_.status, 0) << pgsRun_.out << pgsRun_.err;
    ASSERT_EQ(pngRun_.status, 0) << pngRun_.out << pngRun_.err;
  }

  static std::string pgs() { return dir_->file("SUBS.Subpicture.00.pgs.sup"); }

  static inline std::unique_ptr<TempDir> dir_;
  static inline std::vector<Bitmap> bitmaps_;
  static inline ProgramRun pgsRun_, pngRun_;
};

// The log names each file it creates, then the count.
TEST_F(SubsRoundTrip, LogsEachFileAndTheCount) {
  const std::string n = std::to_string(bitmaps_.size());
  EXPECT_EQ(linesOf(pgsRun_.out),
            (Lines{"Creating SUBS.Subpicture.00.pgs.sup", n + " subpictures converted."}));
  Lines want;
  for (std::size_t i = 1; i <= bitmaps_.size(); ++i) {
    char name[64];
    std::snprintf(name, sizeof name, "Creating png/SUBS.Subpicture.00_%04zu.png", i);
    want.push_back(name);
  }
  want.push_back("Creating png/SUBS.Subpicture.00.xml");
  want.push_back(n + " subpictures converted.");
  EXPECT_EQ(linesOf(pngRun_.out), want);
}

// ffprobe reads one display set at each picture's start and one at its stop, at the unit's PTS
// plus the sequence's delay.
TEST_F(SubsRoundTrip, DisplaySetsComeAtEachStartAndStop) {
  const ProgramRun r = runProgram({"ffprobe", "-v", "error", "-show_packets", "-show_entries",
                                   "packet=pts", "-of", "json", pgs()});
  ASSERT_EQ(r.status, 0) << r.err;
  std::vector<std::int64_t> sets;
  const Json probed = Json::parse(r.out);
  for (const Json& p : probed.at("packets")) {
    const auto pts = p.at("pts").get<std::int64_t>();
    if (sets.empty() || sets.back() != pts) sets.push_back(pts);
  }
  std::vector<std::int64_t> want;
  for (const Bitmap& b : bitmaps_) want.insert(want.end(), {startOf(b), stopOf(b)});
  ASSERT_EQ(sets.size(), want.size()) << testing::PrintToString(sets);
  for (std::size_t i = 0; i < sets.size(); ++i) EXPECT_LE(std::abs(sets[i] - want[i]), 1) << i;
}

// ffmpeg draws the subtitle stream of `input` (with the input options before it) and each
// checked frame shows its picture, its colours taken by `read` within `within`, or is blank.
// `oneLine`: whether pictures of a single line are judged.
void expectDrawn(const std::vector<Bitmap>& bitmaps, const std::vector<std::string>& input,
                 const std::string& out, bool oneLine, Reading read, int within) {
  const std::vector<Check> frames = checks(bitmaps);
  const Bytes drawn = drawnFrames(input, frames, out);
  const std::size_t size = std::size_t{kWidth} * kHeight * 3;
  ASSERT_EQ(drawn.size(), size * frames.size());
  for (std::size_t i = 0; i < frames.size(); ++i) {
    SCOPED_TRACE("frame " + std::to_string(frames[i].frame) + ", picture " +
                 std::to_string(frames[i].bitmap));
    const Bitmap* b =
        frames[i].bitmap < 0 ? nullptr : &bitmaps[static_cast<std::size_t>(frames[i].bitmap)];
    if (b && b->height == 1 && !oneLine) continue;
    EXPECT_EQ(compareFrame(drawn.data() + i * size, b, read, within), "");
  }
}

// ffmpeg's PGS decoder draws each picture with its palette's colours read as BT.709 (its
// opacity over black) at its place while it is shown, and nothing after its stop.
TEST_F(SubsRoundTrip, FfmpegDrawsThePgsStreamAsThePictures) {
  expectDrawn(bitmaps_, {"-i", pgs()}, dir_->file("pgs.rgb"), true, bt709, 2);
}

// ffmpeg's DVD subtitle decoder, which takes a unit that begins with two zero bytes as an HD DVD
// unit, reads evo-mux's units straight from the EVO: the same pictures at the same times, the
// palette read as BT.601 as on a DVD. It leaves out a picture of a single line (trelvix's
// decoder reads it), so that one is not judged.
TEST_F(SubsRoundTrip, FfmpegReadsTheUnitsInTheEvoAsThePictures) {
  expectDrawn(bitmaps_, {"-canvas_size", "1920x1080", "-i", dir_->file("SUBS.EVO")},
              dir_->file("evo.rgb"), false, bt601, 3);
}

// mkvmerge takes the stream as an HDMV PGS track, one block per display set, at its time.
TEST_F(SubsRoundTrip, MkvmergeTakesThePgsStream) {
  const ProgramRun identify = runProgram({"mkvmerge", "-J", pgs()});
  ASSERT_EQ(identify.status, 0) << identify.out;
  const Json tracks = Json::parse(identify.out).at("tracks");
  ASSERT_EQ(tracks.size(), 1u) << identify.out;
  EXPECT_EQ(tracks[0].at("codec"), "HDMV PGS");

  const std::string mkv = dir_->file("subs.mkv");
  const ProgramRun merge = runProgram({"mkvmerge", "-q", "-o", mkv, pgs()});
  ASSERT_EQ(merge.status, 0) << merge.out;
  const ProgramRun r = runProgram({"ffprobe", "-v", "error", "-show_packets", "-show_entries",
                                   "packet=pts", "-of", "json", mkv});
  ASSERT_EQ(r.status, 0) << r.err;
  const Json packets = Json::parse(r.out).at("packets");
  ASSERT_EQ(packets.size(), 2 * bitmaps_.size()) << r.out;
  for (std::size_t i = 0; i < packets.size(); ++i) {
    const Bitmap& b = bitmaps_[i / 2];
    const double ms = static_cast<double>(i % 2 ? stopOf(b) : startOf(b)) / 90;
    EXPECT_LE(std::abs(packets[i].at("pts").get<double>() - ms), 1.0) << i;
  }
}

// Each PNG is its picture: the colour of every visible pixel (the palette read as BT.709,
// within 2), and the opacity of every pixel. The BDN XML lists each one with its place, size
// and times.
TEST_F(SubsRoundTrip, PngsAreThePicturesAndTheIndexListsThem) {
  const Bytes xmlBytes = readFile(dir_->file("png/SUBS.Subpicture.00.xml"));
  const std::string xml(xmlBytes.begin(), xmlBytes.end());
  const std::regex event(R"(<Event\b([^>]*)>\s*<Graphic\b([^>]*)>([^<]+)</Graphic>)");
  const auto attribute = [](const std::string& tag, const std::string& name) {
    std::smatch m;
    const std::regex re("\\b" + name + "=\"([^\"]*)\"");
    return std::regex_search(tag, m, re) ? m[1].str() : std::string("(none)");
  };
  // a non-drop time code at 23.976 as frames, counted at 24 a second
  const auto frames = [](const std::string& tc) {
    int h = 0, m = 0, s = 0, f = 0;
    return std::sscanf(tc.c_str(), "%d:%d:%d:%d", &h, &m, &s, &f) == 4
               ? ((h * 60 + m) * 60 + s) * 24 + f
               : -1000;
  };
  std::size_t n = 0;
  for (auto it = std::sregex_iterator(xml.begin(), xml.end(), event); it != std::sregex_iterator();
       ++it, ++n) {
    ASSERT_LT(n, bitmaps_.size()) << xml;
    SCOPED_TRACE("picture " + std::to_string(n));
    const Bitmap& b = bitmaps_[n];
    const std::string graphic = (*it)[2];
    EXPECT_EQ(attribute(graphic, "X"), std::to_string(b.x));
    EXPECT_EQ(attribute(graphic, "Y"), std::to_string(b.y));
    EXPECT_EQ(attribute(graphic, "Width"), std::to_string(b.width));
    EXPECT_EQ(attribute(graphic, "Height"), std::to_string(b.height));
    const auto at23976 = [](std::int64_t ticks) {
      return static_cast<double>(ticks) / 90000 * 24000 / 1001;
    };
    EXPECT_LE(std::abs(frames(attribute((*it)[1], "InTC")) - at23976(startOf(b))), 1.0);
    EXPECT_LE(std::abs(frames(attribute((*it)[1], "OutTC")) - at23976(stopOf(b))), 1.0);

    const std::string png = dir_->file("png/" + (*it)[3].str());
    const std::string raw = png + ".rgba";
    const ProgramRun decode =
        runProgram({"ffmpeg", "-hide_banner", "-loglevel", "error", "-nostdin", "-y", "-i", png,
                    "-f", "rawvideo", "-pix_fmt", "rgba", raw});
    ASSERT_EQ(decode.status, 0) << decode.err;
    const Bytes rgba = readFile(raw);
    ASSERT_EQ(rgba.size(), std::size_t{4} * static_cast<std::size_t>(b.width * b.height));
    int wrong = 0;
    std::string first;
    for (int y = 0; y < b.height; ++y) {
      for (int x = 0; x < b.width; ++x) {
        const int index = b.pixels[static_cast<std::size_t>(y * b.width + x)];
        const std::array<int, 3> rgb = bt709(b.colour(index));
        const int alpha = 255 - b.transparent(index);
        const std::uint8_t* got = &rgba[static_cast<std::size_t>(y * b.width + x) * 4];
        const auto near = [&](int c) {
          return std::abs(got[c] - rgb[static_cast<std::size_t>(c)]) <= 2;
        };
        const bool bad = got[3] != alpha || (alpha > 0 && !(near(0) && near(1) && near(2)));
        if (bad && wrong++ == 0) {
          char text[160];
          std::snprintf(text, sizeof text, "(%d, %d) is %d %d %d %d, not %d %d %d %d", x, y, got[0],
                        got[1], got[2], got[3], rgb[0], rgb[1], rgb[2], alpha);
          first = text;
        }
      }
    }
    EXPECT_EQ(wrong, 0) << "the first " << first;
  }
  EXPECT_EQ(n, bitmaps_.size()) << xml;
}

// The same pictures in a stream whose time stamps wrap between the second and the third: past
// 2^32, where the .pts file's 32-bit time stamps wrap, or past 2^33, where the whole PTS does.
// Every picture is converted, in order, on times that go on from the ones before the wrap.
class SubsAcrossTheWrap : public testing::TestWithParam<std::uint64_t> {
 protected:
  // The PTS of the first picture: its content time 0.5 s before the wrap.
  std::uint64_t start() const { return GetParam() - 45000; }
  // Where a time of the content lies on the converted stream's clock: the first time stamp less
  // bit 32, counted on.
  std::int64_t converted(std::int64_t contentTicks) const {
    return static_cast<std::int64_t>(start() & 0xFFFFFFFFu) + contentTicks - kContentStart;
  }

  void SetUp() override {
    if (!installed("ffmpeg") || !installed("ffprobe")) GTEST_SKIP() << "ffmpeg not installed";
    bitmaps_ = sourceBitmaps();
    const std::string json = picturesJson(bitmaps_);
    writeFile(dir_.file("pictures.json"), Bytes(json.begin(), json.end()));
    const ProgramRun mux =
        evoMux({"-o", dir_.file("WRAP.EVO"), "--start-pts", std::to_string(start()), "--video",
                "mpeg2:" + clipPath(Clip::Mpeg2Frames), "--sub",
                "pictures,id=0x20:" + dir_.file("pictures.json")});
    ASSERT_EQ(mux.status, 0) << mux.err;
    const ProgramRun demux = trelvix({"demux", "WRAP.EVO"}, dir_.path());
    ASSERT_EQ(demux.status, 0) << demux.err;
  }

  TempDir dir_;
  std::vector<Bitmap> bitmaps_;
};

// ffprobe reads the PGS field as a 32-bit clock that wraps: a display set at each start and
// stop, the times after the wrap going on from those before it.
TEST_P(SubsAcrossTheWrap, PgsHoldsEveryPictureInOrder) {
  const ProgramRun r = trelvix({"subs", "WRAP.Subpicture.00.sup"}, dir_.path());
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(linesOf(r.out), (Lines{"Creating WRAP.Subpicture.00.pgs.sup",
                                   std::to_string(bitmaps_.size()) + " subpictures converted."}));
  const ProgramRun probe =
      runProgram({"ffprobe", "-v", "error", "-show_packets", "-show_entries", "packet=pts", "-of",
                  "json", dir_.file("WRAP.Subpicture.00.pgs.sup")});
  ASSERT_EQ(probe.status, 0) << probe.err;
  std::vector<std::int64_t> sets;
  const Json probed = Json::parse(probe.out);
  for (const Json& p : probed.at("packets")) {
    const auto pts = p.at("pts").get<std::int64_t>();
    if (sets.empty() || sets.back() != pts) sets.push_back(pts);
  }
  std::vector<std::int64_t> want;
  for (const Bitmap& b : bitmaps_)
    want.insert(want.end(), {converted(startOf(b)), converted(stopOf(b))});
  ASSERT_EQ(sets.size(), want.size()) << testing::PrintToString(sets);
  // ffmpeg may count the times before the wrap as negative: the same modulo 2^32.
  EXPECT_EQ((sets[0] - want[0]) % (std::int64_t{1} << 32), 0) << sets[0];
  for (std::size_t i = 0; i < sets.size(); ++i)
    EXPECT_LE(std::abs((sets[i] - sets[0]) - (want[i] - want[0])), 1) << i;
}

// The BDN index lists every picture with its times, which go on past the wrap.
TEST_P(SubsAcrossTheWrap, BdnIndexListsEveryPictureInOrder) {
  const ProgramRun r = trelvix({"subs", "--png", "WRAP.Subpicture.00.sup"}, dir_.path());
  ASSERT_EQ(r.status, 0) << r.err;
  const Lines log = linesOf(r.out);
  ASSERT_FALSE(log.empty());
  EXPECT_EQ(log.back(), std::to_string(bitmaps_.size()) + " subpictures converted.");
  const Bytes xmlBytes = readFile(dir_.file("WRAP.Subpicture.00.xml"));
  const std::string xml(xmlBytes.begin(), xmlBytes.end());
  // the frames of a non-drop time code at 23.976, counted at 24 a second
  const std::regex event(
      R"re(InTC="(\d+):(\d\d):(\d\d):(\d\d)" OutTC="(\d+):(\d\d):(\d\d):(\d\d)")re");
  const auto frames = [](const std::smatch& m, std::size_t at) {
    const auto n = [&](std::size_t i) { return std::stoll(m[at + i].str()); };
    return ((n(0) * 60 + n(1)) * 60 + n(2)) * 24 + n(3);
  };
  const auto at23976 = [](std::int64_t ticks) {
    return static_cast<double>(ticks) / 90000 * 24000 / 1001;
  };
  std::size_t n = 0;
  for (auto it = std::sregex_iterator(xml.begin(), xml.end(), event); it != std::sregex_iterator();
       ++it, ++n) {
    ASSERT_LT(n, bitmaps_.size()) << xml;
    SCOPED_TRACE("picture " + std::to_string(n));
    EXPECT_LE(
        std::abs(static_cast<double>(frames(*it, 1)) - at23976(converted(startOf(bitmaps_[n])))),
        1.0);
    EXPECT_LE(
        std::abs(static_cast<double>(frames(*it, 5)) - at23976(converted(stopOf(bitmaps_[n])))),
        1.0);
  }
  EXPECT_EQ(n, bitmaps_.size()) << xml;
}

INSTANTIATE_TEST_SUITE_P(Wraps, SubsAcrossTheWrap,
                         testing::Values(std::uint64_t{1} << 32, std::uint64_t{1} << 33),
                         [](const auto& p) {
                           return p.param == std::uint64_t{1} << 32 ? std::string("At2To32")
                                                                    : std::string("At2To33");
                         });

}  // namespace
}  // namespace evo
