// Each stream's start as a scan records it (the earliest PTS of its first second, PTS-and-DTS
// headers and the 33rd bit included) and its delay against the video's.
#include "timing/stream_times.h"

#include <gtest/gtest.h>

#include "engine/demux.h"
#include "support/evo_builder.h"
#include "support/test_window.h"

using namespace trelvix;
using evo::Bytes;
using evo::payloadBytes;
using evo::pes;
using evo::PesOptions;
using evo::privateStream1;

namespace {

// What a scan of `packets` (one pack each) records, as timings.
std::vector<StreamTiming> scanned(const std::vector<Bytes>& packets) {
  evo::TempDir dir;
  evo::Builder b;
  for (const Bytes& p : packets) b.pack(p);
  auto st = std::make_unique<ProgramState>();
  Controls ctl;
  evo::TestWindow win(ctl);
  st->InFile = std::make_unique<InputFile>(dir.write("FEATURE_1.EVO", b.bytes()));
  demux(*st, win, ctl, kScan);
  return streamTimings(*st);
}

Bytes video(std::uint8_t id, std::optional<std::uint64_t> pts,
            std::optional<std::uint64_t> dts = std::nullopt) {
  return pes(id, payloadBytes(60, 1), {.pts = pts, .dts = dts});
}
Bytes sub(std::uint8_t id, std::optional<std::uint64_t> pts) {
  return privateStream1(id, payloadBytes(40, 2), {.pts = pts});
}

struct Expected {
  std::uint8_t code;
  int box;
  std::optional<std::uint64_t> firstPts;
  std::optional<std::int64_t> delayMs;
};

struct Case {
  const char* name;
  std::vector<Bytes> packets;
  std::vector<Expected> streams;  // in order of first appearance
};

void PrintTo(const Case& c, std::ostream* os) {
  *os << c.name;
}

class Recorded : public testing::TestWithParam<Case> {};

TEST_P(Recorded, StartsAndDelays) {
  const Case& c = GetParam();
  const std::vector<StreamTiming> got = scanned(c.packets);
  ASSERT_EQ(got.size(), c.streams.size());
  for (std::size_t i = 0; i < got.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(got[i].code, c.streams[i].code);
    EXPECT_EQ(got[i].box, c.streams[i].box);
    EXPECT_EQ(got[i].firstPts, c.streams[i].firstPts);
    EXPECT_EQ(got[i].delayMs, c.streams[i].delayMs);
  }
}

constexpr std::uint64_t kSecond = 90000;
constexpr std::uint64_t kWrap = std::uint64_t{1} << 33;  // where the PTS wrap to 0

INSTANTIATE_TEST_SUITE_P(
    Scan, Recorded,
    testing::Values(
        // Audio 24 ms before the video, the video's PTS in a PTS-and-DTS header.
        Case{"AudioBeforeVideo",
             {video(0xE0, 90000 + 2160, 90000),
              privateStream1(0xC0, payloadBytes(80, 3), {.pts = 90000})},
             {{0xE0, videoBox(0), 92160, 0}, {0xC0, audioBox(0), 90000, -24}}},
        // B-pictures: a later packet of the first second has the smaller PTS.
        Case{"ReorderedPicturesGiveTheSmallestPts",
             {video(0xE2, 100000 + 3 * 3600, 100000), video(0xE2, 100000 + 3600),
              video(0xE2, 100000 + 7200), sub(0x21, 100000 + 9000)},
             {{0xE2, videoBox(0), 103600, 0}, {0x21, subBox(1), 109000, 60}}},
        // Once a packet lies a second past the start, later smaller stamps no longer count.
        Case{"OnlyTheFirstSecondCounts",
             {video(0xE0, 5 * kSecond), video(0xE0, 6 * kSecond), video(0xE0, 4 * kSecond)},
             {{0xE0, videoBox(0), 5 * kSecond, 0}}},
        Case{"TheThirtyThirdBitCounts",
             {video(0xE1, 0x100000000ULL + 900), sub(0x20, 0x100000000ULL + 900 + 450)},
             {{0xE1, videoBox(1), 0x100000000ULL + 900, 0},
              {0x20, subBox(0), 0x100000000ULL + 900 + 450, 5}}},
        // Without video slot 0, the delays are against slot 1; VC-1 is named by its extension.
        Case{"Vc1InSlotOne",
             {pes(0xFD, payloadBytes(60, 1), {.pts = 180000, .streamIdExtension = 0x56}),
              privateStream1(0x88, payloadBytes(80, 3), {.pts = 180000 + 45})},
             {{0x56, videoBox(1), 180000, 0}, {0x88, audioBox(0), 180045, 1}}},
        // A stream without time stamps has no start, and no delay; nor has anything without a
        // video time stamp.
        Case{"NoTimeStamps",
             {sub(0x22, std::nullopt), privateStream1(0xA1, payloadBytes(80, 3), {.pts = 900})},
             {{0x22, subBox(2), std::nullopt, std::nullopt},
              {0xA1, audioBox(1), 900, std::nullopt}}},
        // The clock wraps at 2^33 in the first second: audio 100 ticks before the wrap, video
        // 3500 after it, and a later audio packet past the wrap too. The earliest PTS is the
        // one before the wrap, and the delay is 40 ms before the video.
        Case{"AudioJustBeforeTheWrap",
             {privateStream1(0x80, payloadBytes(80, 3), {.pts = kWrap - 100}), video(0xE0, 3500),
              privateStream1(0x80, payloadBytes(80, 3), {.pts = 2780})},
             {{0x80, audioBox(0), kWrap - 100, -40}, {0xE0, videoBox(0), 3500, 0}}},
        // The first packet comes after the wrap, reordered pictures before it: the earliest is
        // the start, and none of them ends the first second.
        Case{"AnEarlierPictureBeforeTheWrap",
             {video(0xE2, 1800), video(0xE2, kWrap - 1800), video(0xE2, kWrap - 5400),
              sub(0x20, 88200)},
             {{0xE2, videoBox(0), kWrap - 5400, 0}, {0x20, subBox(0), 88200, 1040}}},
        // Subpicture slots 16-31 have no box.
        Case{"HighSubpictureSlot",
             {video(0xE0, 9000), sub(0x3F, 9000 - 90)},
             {{0xE0, videoBox(0), 9000, 0}, {0x3F, -1, 8910, -1}}}),
    [](const auto& p) { return std::string(p.param.name); });

// Half a millisecond rounds away from zero, both ways.
TEST(Delay, RoundsToTheNearestMillisecond) {
  struct Row {
    std::int64_t ticks;
    std::int64_t ms;
  };
  for (const Row& r : {Row{44, 0}, Row{45, 1}, Row{-44, 0}, Row{-45, -1}, Row{-2160, -24},
                       Row{135, 2}, Row{static_cast<std::int64_t>(kSecond) * 3600, 3600000}}) {
    SCOPED_TRACE(r.ticks);
    ProgramState st;
    const std::uint64_t video = 10 * kSecond * 3600;
    st.streamStarts = {
        {0xE0, StreamKind::Video, 0, video, false},
        {0x80, StreamKind::Audio, 0,
         static_cast<std::uint64_t>(static_cast<std::int64_t>(video) + r.ticks), false}};
    EXPECT_EQ(streamTimings(st)[1].delayMs, r.ms);
  }
}

// Delays go the short way round the 33-bit clock, from either side of the wrap; a stream far
// from the video stays on its side of it.
TEST(Delay, GoesTheShortWayRoundTheClock) {
  struct Row {
    std::uint64_t video, stream;
    std::int64_t ms;
  };
  for (const Row& r : {Row{3500, kWrap - 100, -40}, Row{kWrap - 100, 3500, 40},
                       Row{kWrap - kSecond, kSecond, 2000}, Row{kSecond, kWrap - kSecond, -2000},
                       Row{0x100000000ULL - 45, 0x100000000ULL + 45, 1},
                       Row{10 * kSecond, 10 * kSecond + kSecond * 3600 * 13, 46800000}}) {
    SCOPED_TRACE(std::to_string(r.video) + " " + std::to_string(r.stream));
    ProgramState st;
    st.streamStarts = {{0xE0, StreamKind::Video, 0, r.video, false},
                       {0x80, StreamKind::Audio, 0, r.stream, false}};
    EXPECT_EQ(streamTimings(st)[1].delayMs, r.ms);
  }
}

}  // namespace
