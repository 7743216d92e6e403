// Where the frames of a title's later parts go at each join, and what the log says of it.
#include "mkv/joins.h"

#include <gtest/gtest.h>

#include <vector>

#include "mkv/mkvmerge_args.h"

namespace trelvix {
namespace {

constexpr Nanos kMs = kNanosPerMs;
constexpr Nanos kAc3Frame = 32 * kMs;  // 1536 samples at 48 kHz

// A piece of `frames` AC-3 frames of 1792 bytes, to begin at `startMs` of the file.
Piece ac3Piece(int part, Nanos start, int frames) {
  Piece p;
  p.part = part;
  p.start = start;
  p.length = frames * kAc3Frame;
  p.bytes = static_cast<std::uint64_t>(frames) * 1792;
  for (int f = 0; f < frames; ++f)
    p.tail.emplace_back(static_cast<std::uint64_t>(f) * 1792, kAc3Frame);
  return p;
}

struct JoinCase {
  const char* name;
  std::int64_t firstSyncMs;
  std::vector<Piece> pieces;
  // the join before the second piece
  Nanos gap;
  int dropped;
  std::uint64_t keptBytes;
  std::int64_t syncMs;
  const char* line;
};

TEST(Joins, PutEachLaterPieceWhereItsTimeStampsSay) {
  // The first part's audio: 100 frames from the video's start (3.2 s), its video 3.2 s long.
  const Nanos join = 3200 * kMs;
  Piece unmeasured = ac3Piece(0, 0, 100);
  unmeasured.length.reset();
  Piece lpcm;
  lpcm.part = 0;
  lpcm.length = 3210 * kMs;  // 154080 samples at 48 kHz: 10 ms past the video
  lpcm.samples = Piece::Samples{4, 1, 48000};
  lpcm.bytes = 154080 * 4;
  Piece lpcmNext = lpcm;
  lpcmNext.part = 1;
  lpcmNext.start = join;
  const JoinCase cases[] = {
      {"abutting",
       0,
       {ac3Piece(0, 0, 100), ac3Piece(1, join, 50)},
       0,
       0,
       100 * 1792,
       0,
       "DD audio stream 0: no gap at 0:00:03.2"},
      {"a gap of two frames stays a gap",
       0,
       {ac3Piece(0, 0, 98), ac3Piece(1, join, 50)},
       64 * kMs,
       0,
       98 * 1792,
       64,
       "DD audio stream 0: gap of 64 ms at 0:00:03.2, kept"},
      {"an overlap leaves out the earlier part's last frames",
       0,
       {ac3Piece(0, 0, 102), ac3Piece(1, join, 50)},
       -64 * kMs,
       2,
       100 * 1792,
       0,
       "DD audio stream 0: overlap of 64 ms at 0:00:03.2, 2 frames of FEATURE_1.EVO left out"},
      {"an overlap of part of a frame takes the whole frame, and keeps the rest as a gap",
       0,
       {ac3Piece(0, 0, 100), ac3Piece(1, join - 10 * kMs, 50)},
       -10 * kMs,
       1,
       99 * 1792,
       22,
       "DD audio stream 0: overlap of 10 ms at 0:00:03.2, 1 frame of FEATURE_1.EVO left out"},
      {"the first part's sync moves its end",
       20,
       {ac3Piece(0, 20 * kMs, 100), ac3Piece(1, join + 20 * kMs, 50)},
       0,
       0,
       100 * 1792,
       0,
       "DD audio stream 0: no gap at 0:00:03.2"},
      {"under a millisecond is no gap",
       0,
       {ac3Piece(0, 0, 100), ac3Piece(1, join + kMs * 2 / 5, 50)},
       kMs * 2 / 5,
       0,
       100 * 1792,
       0,
       "DD audio stream 0: no gap at 0:00:03.2"},
      {"an earlier piece of unknown length moves nothing",
       0,
       {unmeasured, ac3Piece(1, join, 50)},
       0,
       0,
       100 * 1792,
       0,
       "DD audio stream 0: not measured at 0:00:03.2, joined as it stands"},
      {"LPCM leaves out samples",
       0,
       {lpcm, lpcmNext},
       -10 * kMs,
       480,
       153600 * 4,
       0,
       "DD audio stream 0: overlap of 10 ms at 0:00:03.2, 480 samples of FEATURE_1.EVO left out"},
  };
  for (const JoinCase& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<Join> joins = placePieces(c.firstSyncMs, c.pieces);
    ASSERT_EQ(joins.size(), 1u);
    const Join& j = joins[0];
    EXPECT_EQ(j.gap, c.gap);
    EXPECT_EQ(j.droppedFrames, c.dropped);
    EXPECT_EQ(j.keptBytes, c.keptBytes);
    EXPECT_EQ(j.syncMs, c.syncMs);
    EXPECT_EQ(joinLine("DD audio stream 0", j, "FEATURE_1.EVO"), c.line);
  }
}

// The end of each piece as mkvmerge places it carries on into the next join: the syncs do
// not add up errors, and a gap after an overlap is measured from the frames that stayed.
TEST(Joins, EachJoinIsMeasuredFromWhereTheJoinBeforeLeftTheTrack) {
  // part 2 starts 10 ms late, part 3 overlaps what part 2 ends with by 30 ms
  const std::vector<Piece> pieces = {ac3Piece(0, 0, 100), ac3Piece(1, 3200 * kMs + 10 * kMs, 100),
                                     ac3Piece(2, 6400 * kMs - 30 * kMs + 10 * kMs, 10)};
  const std::vector<Join> joins = placePieces(0, pieces);
  ASSERT_EQ(joins.size(), 2u);
  EXPECT_EQ(joins[0].syncMs, 10);
  EXPECT_EQ(joins[1].gap, -30 * kMs);  // 6380 against 6410
  EXPECT_EQ(joins[1].droppedFrames, 1);
  EXPECT_EQ(joins[1].syncMs, 2);  // 6380 - (6410 - 32)
}

TEST(Joins, FileTimesAreToTheTenth) {
  EXPECT_EQ(fileTimeText(0), "0:00:00.0");
  EXPECT_EQ(fileTimeText(4682500 * kMs), "1:18:02.5");
  EXPECT_EQ(fileTimeText(59999 * kMs), "0:01:00.0");
}

TEST(MkvmergeArgs, AppendEachLaterPartWithItsSync) {
  MuxPlan plan{"o.mkv", "", "", {}};
  plan.tracks.push_back({"v.mpv", TrackKind::Video, "", "und", 0, true, {}, {{"v.2.mpv", 0}}});
  plan.tracks.push_back(
      {"a.ac3", TrackKind::Audio, "", "en", 0, true, {}, {{"a.2.ac3", 21}, {"a.3.ac3", 0}}});
  // the files in order: 0 v.mpv, 1 v.2.mpv, 2 a.ac3, 3 a.2.ac3, 4 a.3.ac3
  const std::vector<std::string> want = {"--gui-mode",
                                         "-o",
                                         "o.mkv",
                                         "--append-to",
                                         "1:0:0:0,3:0:2:0,4:0:3:0",
                                         "--language",
                                         "0:und",
                                         "--default-track-flag",
                                         "0:yes",
                                         "v.mpv",
                                         "+",
                                         "v.2.mpv",
                                         "--language",
                                         "0:en",
                                         "--default-track-flag",
                                         "0:yes",
                                         "a.ac3",
                                         "--sync",
                                         "0:21",
                                         "+",
                                         "a.2.ac3",
                                         "+",
                                         "a.3.ac3"};
  EXPECT_EQ(mkvmergeArgs(plan), want);
}

}  // namespace
}  // namespace trelvix
