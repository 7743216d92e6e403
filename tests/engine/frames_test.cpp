// Counting coded pictures: the start code of each coding, runs that cut a start code, and
// which slots a pass counts.
#include "engine/frames.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "engine/demux.h"
#include "support/chosen_streams.h"
#include "support/evo_builder.h"
#include "support/test_host.h"

using namespace trelvix;
using evo::Bytes;
using evo::concat;
using evo::payloadBytes;
using evo::pes;

namespace {

struct RunCase {
  const char* name;
  Bytes run;
  std::uint8_t last;
  std::int32_t count;
};

void PrintTo(const RunCase& c, std::ostream* os) {
  *os << c.name;
}

class StartCodesInARun : public testing::TestWithParam<RunCase> {};

TEST_P(StartCodesInARun, Counted) {
  const RunCase& c = GetParam();
  EXPECT_EQ(countStartCodes(c.run.data(), c.run.size(), c.last), c.count);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, StartCodesInARun,
    testing::Values(
        RunCase{"Mpeg2Picture", {0x00, 0x00, 0x01, 0x00, 0x12}, kMpeg2Picture, 1},
        RunCase{"TwoPictures", {0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x01, 0x00}, kMpeg2Picture, 2},
        RunCase{"LeadingZeroStuffing", {0x00, 0x00, 0x00, 0x00, 0x01, 0x00}, kMpeg2Picture, 1},
        RunCase{"RunBeginsWith01_00", {0x01, 0x00, 0x55}, kMpeg2Picture, 1},
        RunCase{"RunBeginsWith00_01_00", {0x00, 0x01, 0x00}, kMpeg2Picture, 1},
        RunCase{"LastByteInTheNextRun", {0x33, 0x00, 0x00, 0x01}, kMpeg2Picture, 0},
        RunCase{"NonZeroBeforeThe01", {0x00, 0xFF, 0x01, 0x00}, kMpeg2Picture, 0},
        RunCase{"NonZeroTwoBeforeThe01", {0xFF, 0x00, 0x01, 0x00}, kMpeg2Picture, 0},
        RunCase{"SequenceHeaderIsNoPicture", {0x00, 0x00, 0x01, 0xB3}, kMpeg2Picture, 0},
        RunCase{"H264AccessUnitDelimiter",
                {0x00, 0x00, 0x01, 0x09, 0x10, 0x00, 0x00, 0x01, 0x09},
                kH264AccessUnit,
                2},
        RunCase{"H264SliceIsNoAccessUnit", {0x00, 0x00, 0x01, 0x65}, kH264AccessUnit, 0},
        RunCase{"Vc1FrameStartCode", {0x00, 0x00, 0x01, 0x0D}, kVc1Frame, 1},
        RunCase{"Vc1EntryPointIsNoFrame", {0x00, 0x00, 0x01, 0x0E}, kVc1Frame, 0},
        RunCase{"Empty", {}, kMpeg2Picture, 0}),
    [](const auto& p) { return std::string(p.param.name); });

// Counting must agree with reading the run through a four-byte window that starts at zero,
// whichever instructions do it; the runs are long enough for several vector rounds and a tail.
// Dense runs have a code or part of one every few bytes; in sparse ones the parts are rare, as
// in coded video, so that whole rounds find none and a code may sit anywhere in a round.
TEST(StartCodesInARun, AgreesWithAFourByteWindowOnRandomRuns) {
  std::mt19937 random(7);
  const std::uint8_t alphabet[] = {0x00, 0x00, 0x00, 0x01, 0x09, 0x0D, 0xFF};
  for (int trial = 0; trial < 8000; ++trial) {
    const bool sparse = trial % 2 == 1;
    Bytes run(random() % (sparse ? 400 : 160));
    for (auto& b : run) {
      b = !sparse || random() % 40 == 0 ? alphabet[random() % sizeof alphabet]
                                        : static_cast<std::uint8_t>(0x10 + random() % 0xE0);
    }
    if (sparse && run.size() >= 4) {
      // One whole code of each kind at a random place.
      for (const std::uint8_t last : {kMpeg2Picture, kH264AccessUnit, kVc1Frame}) {
        const std::size_t at = random() % (run.size() - 3);
        const std::uint8_t code[] = {0x00, 0x00, 0x01, last};
        std::copy(std::begin(code), std::end(code), run.begin() + static_cast<std::ptrdiff_t>(at));
      }
    }
    for (const std::uint8_t last : {kMpeg2Picture, kH264AccessUnit, kVc1Frame}) {
      std::uint32_t window = 0;
      std::int32_t expected = 0;
      for (const std::uint8_t b : run) {
        window = (window << 8) | b;
        if (window == (0x00000100u | last)) ++expected;
      }
      ASSERT_EQ(countStartCodes(run.data(), run.size(), last), expected) << "trial " << trial;
      for (const CountKernel kernel : {CountKernel::Bytes, CountKernel::Sse2, CountKernel::Avx2}) {
        if (!countKernelAvailable(kernel)) continue;
        ASSERT_EQ(countStartCodesWith(kernel, run.data(), run.size(), last), expected)
            << "trial " << trial << ", kernel " << static_cast<int>(kernel);
      }
    }
  }
}

// Whether a header holds a start code prefix, against a plain search, on runs of every length
// up to several words with the prefix at every place.
TEST(StartCodePrefix, FoundWhereverItStands) {
  std::mt19937 random(5);
  const std::uint8_t alphabet[] = {0x00, 0x00, 0x01, 0x80, 0xFF, 0x02, 0x10};
  for (int trial = 0; trial < 20000; ++trial) {
    Bytes run(random() % 70);
    for (auto& b : run) b = alphabet[random() % sizeof alphabet];
    const Bytes prefix = {0x00, 0x00, 0x01};
    const bool expected =
        std::search(run.begin(), run.end(), prefix.begin(), prefix.end()) != run.end();
    ASSERT_EQ(holdsStartCodePrefix(run.data(), run.size()), expected) << "trial " << trial;
  }
}

// A video payload with `n` start codes 00 00 01 `code`, each followed by picture bytes.
Bytes pictures(int n, std::uint8_t code) {
  Bytes out;
  for (int i = 0; i < n; ++i) {
    out.insert(out.end(), {0x00, 0x00, 0x01, code});
    const Bytes body = payloadBytes(60, static_cast<std::uint8_t>(i));
    out.insert(out.end(), body.begin(), body.end());
  }
  return out;
}

struct Counted {
  std::unique_ptr<ProgramState> st = std::make_unique<ProgramState>();
  evo::ChosenStreams chosen;
  evo::TestHost win;
  evo::TempDir dir;
  StreamOutputs outputs;

  void pass(const Bytes& file, int mode) {
    st->InFile = std::make_unique<InputFile>(dir.write("FEATURE_1.EVO", file));
    demux(*st, win, chosen, mode, &outputs);
    st->InFile.reset();
  }
};

struct PassCase {
  const char* name;
  Bytes file;
  std::array<std::int32_t, 2> counts;
};

void PrintTo(const PassCase& c, std::ostream* os) {
  *os << c.name;
}

class FramesInAScan : public testing::TestWithParam<PassCase> {};

TEST_P(FramesInAScan, CountsOnePerPictureStartCode) {
  Counted c;
  c.pass(GetParam().file, kScan);
  EXPECT_EQ(c.st->FrameCounts, GetParam().counts);
}

INSTANTIATE_TEST_SUITE_P(
    Codings, FramesInAScan,
    testing::Values(
        PassCase{"Mpeg2FramePictures",
                 evo::Builder()
                     .pack(pes(0xE0, pictures(10, 0x00)))
                     .pack(pes(0xE0, pictures(5, 0x00)))
                     .bytes(),
                 {15, 0}},
        // Field pictures: two picture start codes per frame.
        PassCase{"Mpeg2FieldPictures",
                 evo::Builder()
                     .pack(pes(0xE0, pictures(20, 0x00)))
                     .pack(pes(0xE0, pictures(10, 0x00)))
                     .bytes(),
                 {30, 0}},
        PassCase{
            "H264WithAccessUnitDelimiters",
            evo::Builder().pack(pes(0xE3, concat({pictures(4, 0x09), pictures(4, 0x65)}))).bytes(),
            {0, 4}},
        PassCase{
            "H264WithoutAccessUnitDelimiters",
            evo::Builder().pack(pes(0xE2, concat({pictures(3, 0x67), pictures(4, 0x65)}))).bytes(),
            {0, 0}},
        PassCase{
            "Vc1FrameStartCodes",
            evo::Builder()
                .pack(pes(0xFD, concat({pictures(1, 0x0F), pictures(1, 0x0E), pictures(3, 0x0D)}),
                          {.pstd = true, .streamIdExtension = 0x55}))
                .bytes(),
            {3, 0}},
        PassCase{"BothSlots",
                 evo::Builder()
                     .pack(pes(0xE0, pictures(2, 0x00)))
                     .pack(pes(0xE1, pictures(7, 0x00)))
                     .bytes(),
                 {2, 7}},
        // A start code cut between two packets: counted when the second run begins with
        // "01 00", missed when only its last byte falls into the next run.
        PassCase{"CutBefore01IsCounted",
                 evo::Builder()
                     .pack(pes(0xE0, {0x11, 0x00, 0x00}))
                     .pack(pes(0xE0, {0x01, 0x00, 0x22}))
                     .bytes(),
                 {1, 0}},
        PassCase{"CutBeforeTheLastByteIsMissed",
                 evo::Builder()
                     .pack(pes(0xE0, {0x11, 0x00, 0x00, 0x01}))
                     .pack(pes(0xE0, {0x00, 0x22}))
                     .bytes(),
                 {0, 0}},
        // Audio and subpicture payloads are never counted.
        PassCase{"OnlyVideoIsCounted",
                 evo::Builder()
                     .pack(evo::privateStream1(0xC0, pictures(3, 0x00)))
                     .pack(evo::privateStream1(0x20, pictures(3, 0x00)))
                     .bytes(),
                 {0, 0}}),
    [](const auto& p) { return std::string(p.param.name); });

TEST(FramesInAScan, CountFramesUntickedCountsNothing) {
  Counted c;
  c.chosen.set(Option::CountFrames, false);
  c.pass(evo::Builder().pack(pes(0xE0, pictures(4, 0x00))).bytes(), kScan);
  EXPECT_EQ(c.st->FrameCounts, (std::array<std::int32_t, 2>{0, 0}));
}

TEST(FramesInAScan, RunCutAtTheBlockBoundaryStartsAFreshWindow) {
  // One packet whose payload is cut by the block boundary right after "00 00 01 00 00 00":
  // the next run begins "01 00" and counts once more.
  Counted c;
  Bytes file(kBlockSize - 9 - 6, 0xFF);
  const Bytes packet = pes(0xE0, {0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x01, 0x00, 0x44});
  file.insert(file.end(), packet.begin(), packet.end());
  c.pass(file, kScan);
  EXPECT_EQ(c.st->FrameCounts[0], 2);
}

TEST(FramesInDemux, OnlyTickedVideoSlotsAreCounted) {
  Counted c;
  c.chosen.choose(StreamKind::Video, 1);
  c.outputs.video[1] = std::make_unique<OutputFile>(c.dir.file("v1"));
  c.pass(
      evo::Builder().pack(pes(0xE0, pictures(3, 0x00))).pack(pes(0xE1, pictures(5, 0x00))).bytes(),
      kDemux);
  c.outputs.video[1]->close();
  EXPECT_EQ(c.st->FrameCounts, (std::array<std::int32_t, 2>{0, 5}));
}

TEST(FramesInDemux, CountsAddUpOverPasses) {
  Counted c;
  c.chosen.choose(StreamKind::Video, 0);
  const Bytes file = evo::Builder().pack(pes(0xE0, pictures(3, 0x00))).bytes();
  c.pass(file, kDemux);
  c.pass(file, kDemux);
  EXPECT_EQ(c.st->FrameCounts[0], 6);
}

}  // namespace
