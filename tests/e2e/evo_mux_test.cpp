// evo-mux itself: the pack layout of what it writes, read back with a small walker of our own,
// repeated content for large files, and its command line.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <nlohmann/json.hpp>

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

// An audio frame as ffprobe's parser cuts it out of a file: time stamp and length (90 kHz in an
// EVO), size and MD5 of its bytes.
struct Frame {
  long long pts = 0;
  long long duration = 0;
  long long size = 0;
  std::string hash;
  bool operator==(const Frame& o) const {
    return pts == o.pts && duration == o.duration && size == o.size && hash == o.hash;
  }
};

void PrintTo(const Frame& f, std::ostream* os) {
  *os << "{pts " << f.pts << " +" << f.duration << ", " << f.size << " bytes}";
}

// The packets of the file's stream `select` (a:0, v:0) as ffprobe gives them.
std::vector<Frame> ffprobePackets(const std::string& file, const std::string& select = "a:0") {
  const ProgramRun r =
      runProgram({"ffprobe", "-v", "error", "-select_streams", select, "-show_data_hash", "MD5",
                  "-show_entries", "packet=pts,dts,duration,size,data_hash", "-of", "json", file});
  EXPECT_EQ(r.status, 0) << r.err;
  std::vector<Frame> frames;
  if (r.status != 0) return frames;
  const nlohmann::json j = nlohmann::json::parse(r.out);
  for (const auto& p : j.at("packets")) {
    Frame f;
    // video: the decode time, by which the parts are cut
    f.pts = p.value(select[0] == 'v' ? "dts" : "pts", -1LL);
    f.duration = p.value("duration", 0LL);
    f.size = std::stoll(p.value("size", "0"));
    f.hash = p.value("data_hash", "");
    frames.push_back(f);
  }
  return frames;
}

// evo-mux's summary line of a stream with a join= key.
struct JoinLine {
  long long cut = 0;
  std::size_t units1 = 0, units2 = 0;
  long long last1 = 0, end1 = 0, first2 = 0;
};

bool findJoinLine(const std::string& out, int code, JoinLine& j) {
  char head[32];
  std::snprintf(head, sizeof head, "stream 0x%02X join ", code);
  const std::size_t at = out.find(head);
  if (at == std::string::npos) return false;
  long long ms = 0;
  return std::sscanf(out.c_str() + at + std::string(head).size(),
                     "%lld ms at cut PTS %lld: part 1 %zu units, last PTS %lld ending %lld; part 2 "
                     "%zu units, first PTS %lld",
                     &ms, &j.cut, &j.units1, &j.last1, &j.end1, &j.units2, &j.first2) == 7;
}

struct JoinCase {
  std::string kind;  // evo-mux KIND[,KEY=VALUE...] without join=
  Clip clip;
  int code;
  int ms;             // join=
  bool edge = false;  // a frame begins right at the window's end, cut + |join|
};

void PrintTo(const JoinCase& c, std::ostream* os) {
  *os << c.kind << ",join=" << c.ms;
}

class Join : public testing::TestWithParam<JoinCase> {
 protected:
  void SetUp() override {
    if (!installed("ffmpeg") || !installed("ffprobe"))
      GTEST_SKIP() << "ffmpeg not installed (apt-get install ffmpeg): the streams come from it";
  }
};

// A disc whose audio stops before (join > 0) or runs past (join < 0) the video's end at the join:
// part 1 holds the source's frames before the cut plus, for an overlap, those in
// [cut, cut + |join|); part 2 those from the cut on less, for a gap, those in [cut, cut + join),
// every frame at the PTS and with the bytes that a one-part mux gives it. Part 2's first PTS less
// part 1's end is then exactly the frames left out, or less those carried twice, and the summary
// line says the same as ffprobe.
TEST_P(Join, AudioMeetsTheCutWithItsGapOrOverlap) {
  const JoinCase& c = GetParam();
  TempDir dir;
  const std::string video = "mpeg2:" + clipPath(Clip::Mpeg2Frames);
  const std::string audio = c.kind + ":" + clipPath(c.clip);
  const ProgramRun whole =
      evoMux({"-o", dir.file("WHOLE.EVO"), "--video", video, "--audio", audio});
  ASSERT_EQ(whole.status, 0) << whole.err;
  const ProgramRun mux =
      evoMux({"--disc", dir.file("disc"), "--split", "0.3", "--video", video, "--audio",
              c.kind + ",join=" + std::to_string(c.ms) + ":" + clipPath(c.clip)});
  ASSERT_EQ(mux.status, 0) << mux.err;
  EXPECT_EQ(whole.out.find(" join "), std::string::npos) << whole.out;
  JoinLine line;
  ASSERT_TRUE(findJoinLine(mux.out, c.code, line)) << mux.out;

  const std::vector<Frame> source = ffprobePackets(dir.file("WHOLE.EVO"));
  const std::vector<Frame> one = ffprobePackets(dir.file("disc/HVDVD_TS/FEATURE_1.EVO"));
  const std::vector<Frame> two = ffprobePackets(dir.file("disc/HVDVD_TS/FEATURE_2.EVO"));
  const std::vector<Frame> video2 = ffprobePackets(dir.file("disc/HVDVD_TS/FEATURE_2.EVO"), "v:0");
  ASSERT_FALSE(one.empty());
  ASSERT_FALSE(two.empty());
  ASSERT_FALSE(video2.empty());

  // the one-part mux carries the source file's frames as they are
  const std::vector<Frame> file = ffprobePackets(clipPath(c.clip));
  ASSERT_EQ(source.size(), file.size());
  for (std::size_t i = 0; i < file.size(); ++i) {
    EXPECT_EQ(source[i].size, file[i].size) << "frame " << i;
    EXPECT_EQ(source[i].hash, file[i].hash) << "frame " << i;
  }

  // part 2 begins with its video's first decode time
  const long long cut = video2[0].pts;
  EXPECT_EQ(line.cut, cut);
  const long long gap = c.ms > 0 ? c.ms * 90LL : 0;
  const long long overlap = c.ms < 0 ? -c.ms * 90LL : 0;
  std::vector<Frame> want1, want2, kept;
  long long window = 0;  // ticks of the frames in [cut, cut + |join|)
  for (const Frame& f : source) {
    if (f.pts < cut + overlap) want1.push_back(f);
    if (f.pts >= cut + gap) want2.push_back(f);
    if (f.pts < cut || f.pts >= cut + gap) kept.push_back(f);
    if (f.pts >= cut && f.pts < cut + gap + overlap) window += f.duration;
  }
  // at this cut every window holds a frame, or the case would show nothing
  if (c.ms != 0) {
    ASSERT_GT(window, 0) << "no frame at the cut " << cut;
  }
  if (c.edge) {
    ASSERT_TRUE(std::any_of(source.begin(), source.end(),
                            [&](const Frame& f) { return f.pts == cut + gap + overlap; }))
        << "no frame at the window's end, cut " << cut;
  }
  EXPECT_EQ(one, want1);
  EXPECT_EQ(two, want2);

  EXPECT_EQ(line.units1, one.size());
  EXPECT_EQ(line.units2, two.size());
  EXPECT_EQ(line.last1, one.back().pts);
  EXPECT_EQ(line.end1, one.back().pts + one.back().duration);
  EXPECT_EQ(line.first2, two.front().pts);
  EXPECT_EQ(line.first2 - line.end1, c.ms >= 0 ? window : -window);

  // part 1, then part 2 less the frames that both carry: the source less the gap
  std::vector<Frame> joined = one;
  for (const Frame& f : two) {
    if (f.pts >= line.end1) joined.push_back(f);
  }
  EXPECT_EQ(joined, kept);
}

// The windows are taken on the PTS that evo-mux gives the frames, offset= included: at this clip's
// cut (its third GOP) AC-3, 16 ms early, has a frame just after the cut and one right at the end
// of the 40 ms overlap, which stays in part 2 alone; DTS, 4 ms late, one right at the end of the
// 60 ms gap, which part 2 keeps.
INSTANTIATE_TEST_SUITE_P(E2e, Join,
                         testing::ValuesIn(std::vector<JoinCase>{
                             {"ac3,offset=-0.016", Clip::Ac3_48k, 0x80, -40, true},
                             {"ac3,offset=-0.016", Clip::Ac3_48k, 0x80, -10},
                             {"ac3,offset=-0.016", Clip::Ac3_48k, 0x80, 0},
                             {"ac3,offset=-0.016", Clip::Ac3_48k, 0x80, 15},
                             {"ac3,offset=-0.016", Clip::Ac3_48k, 0x80, 60},
                             {"dts,offset=0.004", Clip::Dts, 0x88, -40},
                             {"dts,offset=0.004", Clip::Dts, 0x88, -10},
                             {"dts,offset=0.004", Clip::Dts, 0x88, 0},
                             {"dts,offset=0.004", Clip::Dts, 0x88, 15},
                             {"dts,offset=0.004", Clip::Dts, 0x88, 60, true},
                         }),
                         [](const auto& p) {
                           const JoinCase& c = p.param;
                           const std::string how = c.ms < 0   ? "Overlap"
                                                   : c.ms > 0 ? "Gap"
                                                              : "Flush";
                           return c.kind.substr(0, c.kind.find(',')) + how +
                                  std::to_string(std::abs(c.ms)) + "ms";
                         });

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
      {{"-o", out, "--video", "mpeg2,join=40:" + missing}, 2},           // join of video
      {{"-o", out, "--audio", "ac3,join=0.5:" + missing}, 2},            // join in milliseconds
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
