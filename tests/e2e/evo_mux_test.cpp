// evo-mux itself: the pack layout of what it writes, read back with a small walker of our own,
// repeated content for large files, and its command line.
#include <gtest/gtest.h>

#include <cmath>
#include <map>

#include "e2e/e2e_support.h"
#include "subs/spu_decoder.h"

namespace evo {
namespace {

constexpr std::size_t kPack = 2048;

struct StreamStats {
  int packets = 0;
  int withPts = 0;
  int withDts = 0;
  int ptsPacketsNotAtStartCode = 0;  // video: a stamped packet whose payload is no unit start
};

struct Walk {
  int packs = 0;
  int navigationPacks = 0;
  bool firstIsNavigation = false;
  std::map<int, StreamStats> streams;  // by stream code
};

// Reads the EVO pack by pack, checks what every pack must be and counts into `w`.
void walkEvo(const Bytes& evo, Walk& w) {
  EXPECT_EQ(evo.size() % kPack, 0u);
  std::uint64_t lastScr = 0;
  for (std::size_t at = 0; at + kPack <= evo.size(); at += kPack) {
    const std::uint8_t* b = &evo[at];
    SCOPED_TRACE("pack at byte " + std::to_string(at));
    ++w.packs;
    // pack header: start code, '01' and SCR with marker bits, mux rate, no pack stuffing
    ASSERT_TRUE(b[0] == 0 && b[1] == 0 && b[2] == 1 && b[3] == 0xBA);
    ASSERT_EQ(b[4] & 0xC4, 0x44);
    ASSERT_EQ(b[13] & 0x07, 0);
    const std::uint64_t scr =
        (std::uint64_t{b[4] & 0x38u} << 27) | (std::uint64_t{b[4] & 3u} << 28) |
        (std::uint64_t{b[5]} << 20) | (std::uint64_t{b[6] & 0xF8u} << 12) |
        (std::uint64_t{b[6] & 3u} << 13) | (std::uint64_t{b[7]} << 5) | (b[8] >> 3);
    EXPECT_GE(scr, lastScr);
    lastScr = scr;

    std::vector<std::uint8_t> ids;
    std::size_t p = 14;
    while (p < kPack) {
      ASSERT_TRUE(p + 6 <= kPack && b[p] == 0 && b[p + 1] == 0 && b[p + 2] == 1) << "at " << p;
      const std::uint8_t id = b[p + 3];
      const std::size_t next = p + 6 + (static_cast<std::size_t>(b[p + 4]) << 8 | b[p + 5]);
      ASSERT_LE(next, kPack);
      ids.push_back(id);
      const bool pes = (id >= 0xE0 && id <= 0xE3) || id == 0xFD || id == 0xBD;
      if (pes) {
        const std::uint8_t flags = b[p + 7];
        const std::size_t headerData = b[p + 8];
        const std::size_t payload = p + 9 + headerData;
        int code = id;
        if (id == 0xFD) {
          // P-STD buffer data and extension 2; the stream_id_extension is the last header byte
          const std::size_t ext = p + 9 + ((flags & 0xC0) == 0xC0 ? 10 : (flags & 0x80) ? 5 : 0);
          EXPECT_EQ(flags & 0x01, 1);
          EXPECT_EQ(b[ext] & 0x11, 0x11);
          EXPECT_EQ(payload, ext + 5);
          code = b[payload - 1];
        } else if (id == 0xBD) {
          code = b[payload];
        }
        StreamStats& s = w.streams[code];
        ++s.packets;
        if (flags & 0x80) ++s.withPts;
        if ((flags & 0xC0) == 0xC0) ++s.withDts;
        const bool startCode =
            b[payload] == 0 && b[payload + 1] == 0 &&
            (b[payload + 2] == 1 || (b[payload + 2] == 0 && b[payload + 3] == 1));
        if (id != 0xBD && (flags & 0x80) && !startCode) ++s.ptsPacketsNotAtStartCode;
      }
      p = next;
    }
    EXPECT_EQ(p, kPack);
    const bool navigation = ids == std::vector<std::uint8_t>{0xBB, 0xBF, 0xBF};
    if (navigation) ++w.navigationPacks;
    if (at == 0) w.firstIsNavigation = navigation;
    if (!navigation) {
      // one PES packet, then at most a padding packet
      EXPECT_TRUE(ids.size() == 1 || (ids.size() == 2 && ids[1] == 0xBE));
    }
  }
}

class Layout : public testing::TestWithParam<const Recipe*> {
 protected:
  void SetUp() override {
    if (!installed("ffmpeg") || !installed("ffprobe"))
      GTEST_SKIP() << "ffmpeg not installed (apt-get install ffmpeg): the streams come from it";
  }
};

// Every pack is a full 2048-byte pack of one PES packet, or a navigation pack: the first one and
// at least one per half second. The packet in which a unit begins carries its PTS: a video
// stream has as many stamped packets as pictures (or field pairs), each at a start code; the
// reordered ones also carry a DTS. Subpicture units each carry one.
TEST_P(Layout, PacksFollowTheEvoLayout) {
  const Recipe& recipe = *GetParam();
  TempDir dir;
  muxEvo(recipe, dir.file("FEATURE.EVO"));
  Walk w;
  walkEvo(readFile(dir.file("FEATURE.EVO")), w);
  if (HasFatalFailure()) return;
  EXPECT_TRUE(w.firstIsNavigation);
  EXPECT_GE(w.navigationPacks, 2);  // one second of content
  for (const Track& t : recipe.tracks) {
    SCOPED_TRACE(t.caption);
    ASSERT_TRUE(w.streams.count(t.code));
    const StreamStats& s = w.streams.at(t.code);
    if (t.video()) {
      EXPECT_EQ(s.withPts, decodedFrames(t.clip));
      EXPECT_EQ(s.ptsPacketsNotAtStartCode, 0);
      // B-pictures: the reference pictures before them are stamped with PTS and DTS
      const bool reordered =
          t.clip == Clip::Mpeg2Frames || t.clip == Clip::H264Aud || t.clip == Clip::H264NoAud;
      EXPECT_EQ(s.withDts > 0, reordered);
    } else if (t.subpicture()) {
      EXPECT_EQ(s.withPts, kSubpictureUnits);
    } else {
      EXPECT_GT(s.withPts, 0);
      EXPECT_EQ(s.withDts, 0);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(E2e, Layout, testing::ValuesIn(allRecipes()),
                         [](const auto& p) { return p.param->name; });

// --repeat-until makes a file of at least the given size out of whole repetitions of every
// stream, as the benchmark uses it.
TEST(EvoMux, RepeatUntilHoldsWholeRepetitionsOfEveryStream) {
  if (!installed("ffmpeg")) GTEST_SKIP() << "ffmpeg not installed (apt-get install ffmpeg)";
  TempDir dir;
  const ProgramRun mux =
      evoMux({"-o", dir.file("BIG.EVO"), "--repeat-until", "3M", "--video",
              "mpeg2:" + clipPath(Clip::Mpeg2Frames), "--audio", "eac3:" + clipPath(Clip::Eac3High),
              "--sub", "spu:" + clipPath(Clip::Subpicture)});
  ASSERT_EQ(mux.status, 0) << mux.err;
  ASSERT_EQ(trelvix({"demux", "BIG.EVO"}, dir.path()).status, 0);
  const Bytes video = readFile(clipPath(Clip::Mpeg2Frames));
  const Bytes demuxed = readFile(dir.file("BIG.MPEG-2.stream.0.mpv"));
  ASSERT_FALSE(video.empty());
  const auto times = static_cast<int>(demuxed.size() / video.size());
  EXPECT_GT(readFile(dir.file("BIG.EVO")).size(), 3u << 20);
  EXPECT_GT(times, 1);
  EXPECT_TRUE(demuxed == repeated(video, times));
  EXPECT_TRUE(readFile(dir.file("BIG.DD+.stream.00.mpa")) ==
              repeated(readFile(clipPath(Clip::Eac3High)), times));
  EXPECT_TRUE(readFile(dir.file("BIG.Subpicture.00.sup")) ==
              repeated(readFile(clipPath(Clip::Subpicture)), times));
}

// Known pictures through evo-mux's `pictures` kind and trelvix-cli's demux: every unit decodes
// into its picture (pixels, area, the whole palette and transparency table) at its time; a
// unit larger than a pack spans several packets, only the first stamped. The demuxed units fed
// back through the `spu` kind come out byte for byte.
TEST(EvoMux, PicturesBecomeHdDvdUnitsThatDecodeBack) {
  if (!installed("ffmpeg")) GTEST_SKIP() << "ffmpeg not installed (apt-get install ffmpeg)";
  std::uint32_t seed = 7;
  const auto noise = [&seed](int, int) {
    seed = seed * 1103515245u + 12345u;
    return 4 + (seed >> 16) % 250;
  };
  const std::vector<Bitmap> bitmaps = {
      // 2-bit colours in runs of every length, one line to its end past 136 pixels
      {.x = 40,
       .y = 900,
       .width = 150,
       .height = 7,
       .pixels = pixelsOf(150, 7, [](int x, int y) { return y == 6 ? 2 : (x / (1 + y * 5)) % 4; }),
       .palette =
           {{0, {16, 128, 128}}, {1, {235, 128, 128}}, {2, {81, 90, 240}}, {3, {145, 54, 34}}},
       .transparency = {{0, 255}, {3, 128}},
       .start = 2,
       .stop = 180},
      // 8-bit colours, noise: larger than a pack
      {.x = 300,
       .y = 700,
       .width = 301,
       .height = 41,
       .pixels = pixelsOf(301, 41, noise),
       .palette = {{4, {50, 100, 200}}, {200, {200, 60, 70}}, {253, {120, 130, 140}}},
       .transparency = {{4, 30}, {5, 255}, {253, 0}},
       .time = 0.25,
       .stop = 100},
      // its own sequences: set up at 0, start at 10, stop at 50
      {.width = 1,
       .height = 1,
       .pixels = {9},
       .palette = {{9, {100, 110, 120}}},
       .time = 1.0,
       .start = 10,
       .stop = 50,
       .sequences = R"([{"delay": 0, "commands": ["palette", "transparency", "area", "picture"]},
                        {"delay": 10, "commands": ["start"]}, {"delay": 50, "commands": ["stop"]}])"},
  };
  TempDir dir;
  writeFile(dir.file("pictures.json"), [&] {
    const std::string text = picturesJson(bitmaps);
    return Bytes(text.begin(), text.end());
  }());
  const ProgramRun mux =
      evoMux({"-o", dir.file("SUBS.EVO"), "--video", "mpeg2:" + clipPath(Clip::Mpeg2Frames),
              "--sub", "pictures,id=0x21,offset=0.1:" + dir.file("pictures.json")});
  ASSERT_EQ(mux.status, 0) << mux.err;
  Walk w;
  walkEvo(readFile(dir.file("SUBS.EVO")), w);
  EXPECT_EQ(w.streams[0x21].withPts, 3);
  EXPECT_GE(w.streams[0x21].packets, 3 + 5);

  ASSERT_EQ(trelvix({"demux", "SUBS.EVO"}, dir.path()).status, 0);
  const Bytes sup = readFile(dir.file("SUBS.Subpicture.01.sup"));
  const Bytes pts = readFile(dir.file("SUBS.Subpicture.01.pts"));
  std::size_t rest = 1;
  const auto units = trelvix::subpictureUnits(sup, rest);
  ASSERT_EQ(units.size(), bitmaps.size());
  ASSERT_EQ(pts.size(), 4 * bitmaps.size());
  EXPECT_EQ(rest, 0u);
  EXPECT_GT(units[1].size(), kPack);
  for (std::size_t i = 0; i < units.size(); ++i) {
    SCOPED_TRACE("unit " + std::to_string(i));
    const Bitmap& b = bitmaps[i];
    const std::uint64_t stamp = std::uint64_t{pts[4 * i]} | std::uint64_t{pts[4 * i + 1]} << 8 |
                                std::uint64_t{pts[4 * i + 2]} << 16 |
                                std::uint64_t{pts[4 * i + 3]} << 24;
    // content starts at 0.5 s; the stream is 0.1 s later
    EXPECT_EQ(stamp, static_cast<std::uint64_t>(std::llround((0.6 + b.time) * 90000)));
    std::string why;
    const auto got = trelvix::decodeSubpictureUnit(units[i], stamp, why);
    ASSERT_TRUE(got) << why;
    EXPECT_EQ(got->start, stamp + 1024u * static_cast<std::uint64_t>(b.start));
    EXPECT_EQ(got->stop, stamp + 1024u * static_cast<std::uint64_t>(b.stop));
    EXPECT_EQ(std::vector<int>({got->x, got->y, got->width, got->height}),
              std::vector<int>({b.x, b.y, b.width, b.height}));
    EXPECT_TRUE(got->pixels == b.pixels);
    for (int c = 0; c < 256; ++c) {
      const auto& e = got->palette[static_cast<std::size_t>(c)];
      const std::array<int, 3> colour = {e.y, e.cr, e.cb};
      ASSERT_EQ(colour, b.colour(c)) << "colour " << c;
      ASSERT_EQ(got->transparency[static_cast<std::size_t>(c)], b.transparent(c)) << "colour " << c;
    }
  }

  // the demuxed HD DVD units as an `spu` stream
  const ProgramRun again =
      evoMux({"-o", dir.file("AGAIN.EVO"), "--video", "mpeg2:" + clipPath(Clip::Mpeg2Frames),
              "--sub", "spu,id=0x21:" + dir.file("SUBS.Subpicture.01.sup")});
  ASSERT_EQ(again.status, 0) << again.err;
  ASSERT_EQ(trelvix({"demux", "AGAIN.EVO"}, dir.path()).status, 0);
  EXPECT_TRUE(readFile(dir.file("AGAIN.Subpicture.01.sup")) == sup);
  EXPECT_EQ(readFile(dir.file("AGAIN.Subpicture.01.pts")).size(), pts.size());
}

// Usage errors exit with 2, failures with 1, each with a message on standard error.
TEST(EvoMux, RefusesBadArguments) {
  TempDir dir;
  const std::string out = dir.file("X.EVO");
  const std::string missing = dir.file("missing.m2v");
  writeFile(dir.file("garbage.ac3"), Bytes(100, 0x55));
  const auto text = [](const std::string& t) { return Bytes(t.begin(), t.end()); };
  writeFile(dir.file("short.json"),
            text(R"([{"x": 0, "y": 0, "width": 3, "height": 1, "rows": ["0102"]}])"));
  writeFile(dir.file("back.json"),
            text(R"([{"x": 0, "y": 0, "width": 1, "height": 1, "rows": ["01"], "time": 2},
                     {"x": 0, "y": 0, "width": 1, "height": 1, "rows": ["01"], "time": 1}])"));
  const std::vector<std::pair<std::vector<std::string>, int>> cases = {
      {{"-o", out}, 2},                                                  // no streams
      {{"--video", "mpeg2:" + missing}, 2},                              // no output
      {{"-o", out, "--video", "theora:" + missing}, 2},                  // unknown kind
      {{"-o", out, "--audio", "mpeg2:" + missing}, 2},                   // video kind as audio
      {{"-o", out, "--audio", "ac3,speed=2:" + missing}, 2},             // unknown key
      {{"-o", out, "--audio", "ac3,id=0x1FF:" + missing}, 2},            // id out of range
      {{"-o", out, "--video", "mpeg2:" + missing}, 1},                   // cannot read
      {{"-o", out, "--audio", "ac3:" + dir.file("garbage.ac3")}, 1},     // not AC-3
      {{"-o", out, "--sub", "pictures:" + dir.file("garbage.ac3")}, 1},  // not JSON
      {{"-o", out, "--sub", "pictures:" + dir.file("short.json")}, 1},   // a row too short
      {{"-o", out, "--sub", "pictures:" + dir.file("back.json")}, 1},    // time goes back
  };
  for (const auto& [args, status] : cases) {
    const ProgramRun r = evoMux(args);
    EXPECT_EQ(r.status, status) << testing::PrintToString(args) << r.err;
    EXPECT_NE(r.err.find("evo-mux: "), std::string::npos) << r.err;
  }
}

}  // namespace
}  // namespace evo
