// The keep-and-renumber map: which stream codes the rebuild leaves out, and the new codes of
// those it carries over, against slot tables and boxes set up by each case.
#include "rebuild/keep_map.h"

#include <gtest/gtest.h>

#include <memory>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "support/rebuild_rig.h"

using namespace trelvix;

namespace {

constexpr int kNone = 0xFF;  // no new code given yet

constexpr StreamKind kVideo = StreamKind::Video;
constexpr StreamKind kAudio = StreamKind::Audio;
constexpr StreamKind kSub = StreamKind::Subpicture;

struct Query {
  StreamKind kind;
  int code;
  bool dropped;
  int newCode;  // the code map's entry for `code` after the query
};

using evo::RebuildRig;
using evo::Slots;

struct MapCase {
  const char* name;
  Slots video, audio, sub;
  std::vector<int> ticked;  // boxes
  std::vector<Query> queries;
  int videoNo, audioNo, subNo;     // the counters at the end
  std::int32_t fill = -1;          // every other slot entry (-1 after a pass)
  std::vector<int> disabled = {};  // boxes that are off; every other box is on
};

void PrintTo(const MapCase& c, std::ostream* os) {
  *os << c.name;
}

// The state and panel of a case, as a scan left them.
evo::ScanLeft scanOf(const MapCase& c) {
  return {c.video, c.audio, c.sub, c.ticked, c.fill, c.disabled};
}

const MapCase kMapCases[] = {
    {"Vc1InSlot0KeepsItsCode",
     {{0, 0x55}},
     {},
     {},
     {videoBox(0)},
     {{kVideo, 0x55, false, 0x55}},
     1,
     0,
     0},
    {"UntickedVideoDroppedAndTheNextTakesItsNumber",
     {{0, 0xE0}, {1, 0xE1}},
     {},
     {},
     {videoBox(1)},
     {{kVideo, 0xE0, true, kNone}, {kVideo, 0xE1, false, 0xE0}, {kVideo, 0xE0, true, kNone}},
     1,
     0,
     0},
    {"SubpicturesAfterAnUntickedOne",
     {},
     {},
     {{0, 0x20}, {2, 0x22}, {5, 0x25}},
     {subBox(2), subBox(5)},
     {{kSub, 0x20, true, kNone}, {kSub, 0x22, false, 0x20}, {kSub, 0x25, false, 0x21}},
     0,
     0,
     2},
    {"NumbersFollowTheOrderOfAppearanceNotTheSlots",
     {},
     {},
     {{2, 0x22}, {5, 0x25}},
     {subBox(2), subBox(5)},
     {{kSub, 0x25, false, 0x20}, {kSub, 0x22, false, 0x21}},
     0,
     0,
     2},
    {"OneAudioCounterForDtsHdAndDolbyDigitalPlus",
     {},
     {{1, 0x89}, {3, 0xC3}},
     {},
     {audioBox(1), audioBox(3)},
     {{kAudio, 0x89, false, 0x88}, {kAudio, 0xC3, false, 0xC1}},
     0,
     2,
     0},
    {"OneVideoCounterForEveryCoding",
     {{0, 0xE2}, {1, 0x56}},
     {},
     {},
     {videoBox(0), videoBox(1)},
     {{kVideo, 0xE2, false, 0xE2}, {kVideo, 0x56, false, 0x56}},
     2,
     0,
     0},
    {"CodesInNoSlotAreKeptAndNumberedWhateverTheBoxes",
     {{0, 0xE0}},
     {{0, 0xC0}},
     {{0, 0x20}},
     {},
     {{kVideo, 0xE3, false, 0xE2},
      {kAudio, 0xC5, false, 0xC0},
      {kAudio, 0x8B, false, 0x89},
      {kSub, 0x2A, false, 0x20},
      {kVideo, 0xE0, true, kNone},
      {kAudio, 0xC0, true, kNone},
      {kSub, 0x20, true, kNone}},
     1,
     2,
     1},
    // Slot tables that hold no stream code (1 is none): every stream is carried over.
    {"WithoutCodesInTheSlotsEveryStreamIsCarriedOver",
     {},
     {},
     {},
     {},
     {{kVideo, 0xE1, false, 0xE0},
      {kAudio, 0xC1, false, 0xC0},
      {kAudio, 0x88, false, 0x89},
      {kSub, 0x21, false, 0x20}},
     1,
     2,
     1,
     1},
    // Before any pass every slot holds 0, which is no code that is ever asked about.
    {"BeforeAnyPassEveryStreamIsCarriedOver",
     {},
     {},
     {},
     {},
     {{kSub, 0x20, false, 0x20}},
     0,
     0,
     1,
     0},
    {"AskingTwiceNumbersOnce",
     {},
     {{3, 0xC3}},
     {},
     {audioBox(3)},
     {{kAudio, 0xC3, false, 0xC0}, {kAudio, 0xC3, false, 0xC0}, {kAudio, 0xC4, false, 0xC1}},
     0,
     2,
     0},
    // Only video slots 0-1 and subpicture slots 0-15 have boxes; a code further up counts as in
    // no slot, even where a box of that index exists (cbVideo2).
    {"CodesAboveTheBoxedSlotsCountAsInNoSlot",
     {{2, 0xE0}},
     {},
     {{16, 0x20}, {17, 0x21}},
     {},
     {{kVideo, 0xE0, false, 0xE0}, {kSub, 0x20, false, 0x20}, {kSub, 0x21, false, 0x21}},
     1,
     0,
     2},
    {"FirstFoundSlotDecides",
     {},
     {{2, 0x8A}, {10, 0x8A}},
     {},
     {audioBox(10)},
     {{kAudio, 0x8A, true, kNone}},
     0,
     0,
     0},
    // The number is ORed into the coding bits. MPEG-2 video 0xE0 as the fifth video stream
    // leaves its range; DTS-HD 0x8F as the ninth audio stream would become 0x88 again, a code
    // of another stream, so it keeps its own.
    {"NumberIsOredNotAdded",
     {},
     {},
     {},
     {},
     {{kAudio, 0xC0, false, 0xC0},
      {kAudio, 0xC1, false, 0xC1},
      {kAudio, 0xC2, false, 0xC2},
      {kAudio, 0xC3, false, 0xC3},
      {kAudio, 0xC4, false, 0xC4},
      {kAudio, 0xC5, false, 0xC5},
      {kAudio, 0xC6, false, 0xC6},
      {kAudio, 0xC7, false, 0xC7},
      {kAudio, 0x8F, false, 0x8F},
      {kVideo, 0x55, false, 0x55},
      {kVideo, 0x56, false, 0x56},
      {kVideo, 0xE2, false, 0xE2},
      {kVideo, 0xE3, false, 0xE3},
      {kVideo, 0xE1, false, 0xE4}},
     5,
     9,
     0},
    // VC-1 extensions add the number to 0x55: after one MPEG-2 stream, 0x55 becomes 0x56.
    {"Vc1NumberIsAdded",
     {},
     {},
     {},
     {},
     {{kVideo, 0xE1, false, 0xE0}, {kVideo, 0x55, false, 0x56}},
     2,
     0,
     0},
    // The other codes keep their coding bits: MPEG audio 0xD0-0xDF keeps 0xD8 of 0xDD, and
    // 0xC0-0xCF keeps 0xC0; subpicture keeps 0x20.
    {"CodingBitsKept",
     {},
     {},
     {},
     {},
     {{kAudio, 0xDD, false, 0xD8},
      {kAudio, 0xCE, false, 0xC1},
      {kAudio, 0x8D, false, 0x8A},
      {kSub, 0x2F, false, 0x20},
      {kSub, 0x2E, false, 0x21}},
     0,
     3,
     2},
    // Every audio sub-stream with a box is dropped when its box is off and numbered from the
    // one audio counter when kept: LPCM, Dolby Digital Plus, MLP and Dolby Digital alike.
    {"EveryAudioKindIsDroppedAndNumbered",
     {},
     {{1, 0xA1}, {2, 0xB2}, {3, 0x83}, {4, 0xA4}, {5, 0xC5}, {6, 0x86}, {7, 0xB7}},
     {},
     {audioBox(1), audioBox(2), audioBox(5), audioBox(6)},
     {{kAudio, 0xA1, false, 0xA0},
      {kAudio, 0x83, true, kNone},
      {kAudio, 0xA4, true, kNone},
      {kAudio, 0xC5, false, 0xC1},
      {kAudio, 0xB7, true, kNone},
      {kAudio, 0xB2, false, 0xB2},
      {kAudio, 0x86, false, 0x83}},
     0,
     4,
     0},
    // A ticked box that is disabled (the last Read XPL did not name its stream) chooses nothing.
    {"ADisabledBoxDropsItsStream",
     {{0, 0xE0}},
     {{0, 0xA0}, {1, 0xC1}},
     {{0, 0x20}},
     {videoBox(0), audioBox(0), audioBox(1), subBox(0)},
     {{kVideo, 0xE0, true, kNone},
      {kAudio, 0xA0, false, 0xA0},
      {kAudio, 0xC1, true, kNone},
      {kSub, 0x20, true, kNone}},
     0,
     1,
     0,
     -1,
     {videoBox(0), audioBox(1), subBox(0)}},
};

class KeepMap : public testing::TestWithParam<MapCase> {};

TEST_P(KeepMap, DecidesAndNumbers) {
  const MapCase& c = GetParam();
  RebuildRig rig;
  rig.slots(scanOf(c));
  for (std::size_t i = 0; i < c.queries.size(); ++i) {
    const Query& q = c.queries[i];
    SCOPED_TRACE("query " + std::to_string(i) + ", code " + std::to_string(q.code));
    EXPECT_EQ(rig.dropped(q.kind, q.code), q.dropped);
    EXPECT_EQ(rig.map.codes[static_cast<std::size_t>(q.code)], q.newCode);
  }
  EXPECT_EQ(rig.map.NextVideoNo, c.videoNo);
  EXPECT_EQ(rig.map.NextAudioNo, c.audioNo);
  EXPECT_EQ(rig.map.NextSubNo, c.subNo);
}

INSTANTIATE_TEST_SUITE_P(Cases, KeepMap, testing::ValuesIn(kMapCases),
                         [](const testing::TestParamInfo<MapCase>& param) {
                           return std::string(param.param.name);
                         });

// The boxes count at the moment of each query: a stream dropped at first and ticked later is
// numbered at its first carried-over packet, after a stream that was carried over meanwhile.
TEST(KeepMapTicks, ReadAtEachQuery) {
  RebuildRig rig;
  rig.slots({{}, {}, {{2, 0x22}, {3, 0x23}}, {subBox(3)}});
  EXPECT_TRUE(SubDropped(rig.map, *rig.st, rig.ctl, 0x22));
  EXPECT_FALSE(SubDropped(rig.map, *rig.st, rig.ctl, 0x23));
  rig.ctl.panel.setTicked(subBox(2), true);
  rig.ctl.panel.setTicked(subBox(3), false);
  EXPECT_FALSE(SubDropped(rig.map, *rig.st, rig.ctl, 0x22));
  EXPECT_TRUE(SubDropped(rig.map, *rig.st, rig.ctl, 0x23));
  EXPECT_EQ(rig.map.codes[0x23], 0x20);  // an entry once set stays
  EXPECT_EQ(rig.map.codes[0x22], 0x21);
  EXPECT_EQ(rig.map.NextSubNo, 2);
}

// A number that does not fit its kind (8 or more for Dolby Digital, DTS-HD, LPCM and MLP, 16
// or more for Dolby Digital Plus) would give the code of another stream or kind: the code
// stays as it is, and the number is used up all the same.
TEST(KeepMapCounters, ANumberThatDoesNotFitKeepsTheCode) {
  struct Case {
    int counter, code, newCode;
  };
  const Case cases[] = {
      {7, 0x80, 0x87},  {8, 0x80, 0x80},  {7, 0x8A, 0x8F},   {8, 0x8A, 0x8A},
      {7, 0xA3, 0xA7},  {8, 0xA3, 0xA3},  {9, 0xB1, 0xB1},   {7, 0xB1, 0xB7},
      {15, 0xC2, 0xCF}, {16, 0xC2, 0xC2}, {200, 0xCF, 0xCF},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.counter) + ", code " + std::to_string(c.code));
    RebuildRig rig;
    rig.slots({});
    rig.map.NextAudioNo = static_cast<std::uint8_t>(c.counter);
    EXPECT_FALSE(AudioDropped(rig.map, *rig.st, rig.ctl, c.code));
    EXPECT_EQ(rig.map.codes[static_cast<std::size_t>(c.code)], c.newCode);
    EXPECT_EQ(rig.map.NextAudioNo, c.counter + 1);
  }
}

// The counters are bytes: after 255 the next number is 0.
TEST(KeepMapCounters, WrapAfter255) {
  RebuildRig rig;
  rig.slots({});
  rig.map.NextAudioNo = 255;
  EXPECT_FALSE(AudioDropped(rig.map, *rig.st, rig.ctl, 0x88));
  EXPECT_EQ(rig.map.NextAudioNo, 0);
  EXPECT_FALSE(AudioDropped(rig.map, *rig.st, rig.ctl, 0x89));
  EXPECT_EQ(rig.map.codes[0x89], 0x88);
}

TEST(KeepMapReset, ClearsEveryEntryAndCounter) {
  RebuildRig rig;
  rig.map.codes.fill(0x12);
  rig.map.NextVideoNo = 3;
  rig.map.NextAudioNo = 4;
  rig.map.NextSubNo = 5;
  resetCodeMap(rig.map);
  for (int code = 0; code < 256; ++code) {
    EXPECT_EQ(rig.map.codes[static_cast<std::size_t>(code)], kNone) << code;
  }
  EXPECT_EQ(rig.map.NextVideoNo + rig.map.NextAudioNo + rig.map.NextSubNo, 0);
}

struct RangeCase {
  int value, low, high;
  bool in;
};

TEST(InRange, BothBoundsInclusiveAndSigned) {
  const RangeCase cases[] = {{0x20, 0x20, 0x2F, true},  {0x2F, 0x20, 0x2F, true},
                             {0x1F, 0x20, 0x2F, false}, {0x30, 0x20, 0x2F, false},
                             {0x55, 0x55, 0x55, true},  {-1, 0, 10, false},
                             {5, 6, 4, false}};
  for (const RangeCase& c : cases) {
    EXPECT_EQ(InRange(c.value, c.low, c.high), c.in) << c.value << " in " << c.low << "-" << c.high;
  }
}

}  // namespace
