// evo-mux itself: the pack layout of what it writes, read back with a small walker of our own,
// repeated content for large files, and its command line.
#include <gtest/gtest.h>

#include <map>

#include "e2e/e2e_support.h"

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

// Usage errors exit with 2, failures with 1, each with a message on standard error.
TEST(EvoMux, RefusesBadArguments) {
  TempDir dir;
  const std::string out = dir.file("X.EVO");
  const std::string missing = dir.file("missing.m2v");
  writeFile(dir.file("garbage.ac3"), Bytes(100, 0x55));
  const std::vector<std::pair<std::vector<std::string>, int>> cases = {
      {{"-o", out}, 2},                                               // no streams
      {{"--video", "mpeg2:" + missing}, 2},                           // no output
      {{"-o", out, "--video", "theora:" + missing}, 2},               // unknown kind
      {{"-o", out, "--audio", "mpeg2:" + missing}, 2},                // video kind as audio
      {{"-o", out, "--audio", "ac3,speed=2:" + missing}, 2},          // unknown key
      {{"-o", out, "--audio", "ac3,id=0x1FF:" + missing}, 2},         // id out of range
      {{"-o", out, "--video", "mpeg2:" + missing}, 1},                // cannot read
      {{"-o", out, "--audio", "ac3:" + dir.file("garbage.ac3")}, 1},  // not AC-3
  };
  for (const auto& [args, status] : cases) {
    const ProgramRun r = evoMux(args);
    EXPECT_EQ(r.status, status) << testing::PrintToString(args) << r.err;
    EXPECT_NE(r.err.find("evo-mux: "), std::string::npos) << r.err;
  }
}

}  // namespace
}  // namespace evo
