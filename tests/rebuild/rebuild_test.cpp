// The rebuild pass and the Rebuild command, over EVO files built in a temporary folder.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "commands/commands.h"
#include "rebuild/keep_map.h"
#include "rebuild/rebuild_command.h"
#include "rebuild/rebuild_pass.h"
#include "support/cli_runner.h"
#include "support/command_rig.h"
#include "support/error_of.h"
#include "support/evo_builder.h"
#include "support/rebuild_rig.h"
#include "xpl/read_xpl.h"

using namespace trelvix;
using evo::Bytes;
namespace fs = std::filesystem;

namespace {

constexpr std::size_t kPack = evo::kPackSize;
constexpr std::int64_t kFourMiB = 4194304;

// In a pack whose PES header has no header data, a private stream 1 packet's sub-stream id is
// byte 23; with only a stream_id_extension (3 bytes of header data) the extension is byte 25.
constexpr std::size_t kSubId = 23;
constexpr std::size_t kExtension = 25;
constexpr std::size_t kStreamIdByte = 17;

Bytes packOf(const Bytes& packets) {
  evo::Builder b;
  b.pack(packets);
  return b.bytes();
}
Bytes video(std::uint8_t id, std::uint8_t seed = 1) {
  return packOf(evo::pes(id, evo::payloadBytes(300, seed)));
}
Bytes vc1(std::uint8_t extension) {
  return packOf(
      evo::pes(0xFD, evo::payloadBytes(300, extension), {.streamIdExtension = extension}));
}
Bytes ps1(std::uint8_t subId, std::uint8_t seed = 2) {
  return packOf(evo::privateStream1(subId, evo::payloadBytes(200, seed)));
}
Bytes withByte(Bytes b, std::size_t at, std::uint8_t value) {
  b[at] = value;
  return b;
}
Bytes head(const Bytes& b, std::size_t n) {
  return Bytes(b.begin(), b.begin() + static_cast<std::ptrdiff_t>(n));
}
// A first pack whose system header has audio_bound 5 and video_bound 3, and the flag bits
// fixed_flag 1, CSPS_flag 0, audio lock 1, video lock 0, marker 1.
Bytes systemHeaderPack() {
  evo::Builder b;
  b.firstPack(5, 3, evo::pes(0xE0, evo::payloadBytes(100, 9)));
  Bytes p = b.bytes();
  p[23] = (5 << 2) | 0x02;
  p[24] = 0xA0 | 3;
  return p;
}

// ---------------------------------------------------------------------------------------------
// The pass, pack by pack

using evo::RebuildRig;
using evo::Slots;

struct Edit {
  std::size_t at;
  std::uint8_t value;
};
// An expected output block: input block `block`, its first `length` bytes (0: all), edited.
struct Out {
  int block;
  std::vector<Edit> edits = {};
};

struct PassCase {
  const char* name;
  std::vector<Bytes> blocks;  // the input, block after block
  Slots video, audio, sub;
  std::vector<int> ticked;
  std::vector<Out> out;
  std::int32_t fill = -1;  // every other slot entry
};

void PrintTo(const PassCase& c, std::ostream* os) {
  *os << c.name;
}

// The slot tables and boxes of `c`, as a scan left them.
evo::ScanLeft scanOf(const PassCase& c) {
  return {c.video, c.audio, c.sub, c.ticked, c.fill};
}

Bytes concatAll(const std::vector<Bytes>& blocks) {
  Bytes all;
  for (const Bytes& b : blocks) all.insert(all.end(), b.begin(), b.end());
  return all;
}

const PassCase kPassCases[] = {
    {"UntickedVideoLeftOutAndTheOtherRenumbered",
     {video(0xE0), video(0xE1), video(0xE0), video(0xE1)},
     {{0, 0xE0}, {1, 0xE1}},
     {},
     {},
     {videoBox(1)},
     {{1, {{kStreamIdByte, 0xE0}}}, {3, {{kStreamIdByte, 0xE0}}}}},
    {"Vc1KeepsItsExtension", {vc1(0x55)}, {{0, 0x55}}, {}, {}, {videoBox(0)}, {{0}}},
    {"Vc1SecondStreamBecomesTheFirst",
     {vc1(0x55), vc1(0x56)},
     {{0, 0x55}, {1, 0x56}},
     {},
     {},
     {videoBox(1)},
     {{1, {{kExtension, 0x55}}}}},
    {"SubpicturesRenumberedFromZero",
     {ps1(0x20), ps1(0x22), ps1(0x25), ps1(0x22)},
     {},
     {},
     {{0, 0x20}, {2, 0x22}, {5, 0x25}},
     {subBox(2), subBox(5)},
     {{1, {{kSubId, 0x20}}}, {2, {{kSubId, 0x21}}}, {3, {{kSubId, 0x20}}}}},
    {"DtsHdThenDolbyDigitalPlusShareTheAudioNumbers",
     {ps1(0xC0), ps1(0x89), ps1(0xC3)},
     {},
     {{0, 0xC0}, {1, 0x89}, {3, 0xC3}},
     {},
     {audioBox(1), audioBox(3)},
     {{1, {{kSubId, 0x88}}}, {2, {{kSubId, 0xC1}}}}},
    // Every audio sub-stream with a box is tested: Dolby Digital 0x80, MLP 0xB2 and Dolby
    // Digital Plus 0xC9 unticked are left out; LPCM 0xA1 and Dolby Digital Plus 0xC5, both
    // in audio slots of their own numbers, become 0xA0 and 0xC1 and so stay apart. Extended
    // subpicture 0x63 is never asked about.
    {"EveryAudioSubStreamWithABoxIsTested",
     {ps1(0x80), ps1(0xA1), ps1(0xB2), ps1(0xC9), ps1(0x63), ps1(0xC5)},
     {},
     {{0, 0x80}, {1, 0xA1}, {2, 0xB2}, {5, 0xC5}, {9, 0xC9}},
     {{3, 0x63}},
     {audioBox(1), audioBox(5)},
     {{1, {{kSubId, 0xA0}}}, {4}, {5, {{kSubId, 0xC1}}}}},
    // Packs that begin with padding, private stream 2, a program stream map, an extension
    // other than VC-1's or an unknown stream id: copied unchanged even with every box unticked,
    // and so are tested streams that are in no slot.
    {"UntestedPacksAndCodesInNoSlotCopied",
     {packOf(evo::skipPacket(0xBE, 2034)), packOf(evo::skipPacket(0xBF, 2034)),
      packOf(evo::skipPacket(0xBC, 2034)), vc1(0x57), video(0xFA), ps1(0x30), ps1(0x21),
      video(0xE1)},
     {{0, 0xE0}},
     {},
     {{0, 0x20}, {16, 0x30}},
     {},
     {{0}, {1}, {2}, {3}, {4}, {5}, {6, {{kSubId, 0x20}}}, {7, {{kStreamIdByte, 0xE0}}}}},
    // Slot tables that hold no stream code (1 is none): every stream is carried over.
    {"SlotsWithoutCodesCarryEveryStreamOver",
     {video(0xE1), ps1(0xC2), ps1(0x23)},
     {},
     {},
     {},
     {},
     {{0, {{kStreamIdByte, 0xE0}}}, {1, {{kSubId, 0xC0}}}, {2, {{kSubId, 0x20}}}},
     1},
    {"FirstPacketDecidesForTheWholePack",
     {packOf(evo::concat(
          {evo::pes(0xE0, evo::payloadBytes(200, 3)), evo::pes(0xE1, evo::payloadBytes(200, 4))})),
      packOf(evo::concat(
          {evo::pes(0xE1, evo::payloadBytes(200, 5)), evo::pes(0xE0, evo::payloadBytes(200, 6))}))},
     {{0, 0xE0}, {1, 0xE1}},
     {},
     {},
     {videoBox(1)},
     {{1, {{kStreamIdByte, 0xE0}}}}},
    // MPEG audio stream ids 0xC0-0xDF are numbered with the audio, in their stream id byte.
    // The code map is one table: the sub-stream 0xC1 then finds the stream id 0xC1's entry.
    {"MpegAudioStreamIdsAndTheSharedCodeMap",
     {video(0xD5), video(0xC1), ps1(0xC1), video(0xC3)},
     {},
     {{3, 0xC3}},
     {},
     {},
     {{0, {{kStreamIdByte, 0xD0}}}, {1, {{kStreamIdByte, 0xC1}}}, {2, {{kSubId, 0xC1}}}}},
    {"BlocksWithoutAPackStartCodeLeftOut",
     {evo::payloadBytes(kPack, 7), withByte(video(0xE0), 3, 0xBB), video(0xE0),
      withByte(video(0xE0), 2, 0x02)},
     {},
     {},
     {},
     {},
     {{2}}},
    {"SystemHeaderPackCarriesTheTickedCounts",
     {systemHeaderPack()},
     {{0, 0xE0}},
     {{0, 0xC0}},
     {},
     // Only cbVideo0-1 count as video boxes; an audio box counts whether or not its stream
     // is in the file. The first packet is the system header, so cbVideo0 unticked does not
     // drop the pack.
     {videoBox(1), videoBox(2), audioBox(4), audioBox(15)},
     {{0, {{23, (2 << 2) | 0x02}, {24, 0xA0 | 1}}}}},
    {"SystemHeaderWithNothingTicked",
     {systemHeaderPack()},
     {},
     {},
     {},
     {},
     {{0, {{23, 0x02}, {24, 0xA0}}}}},
};

class PassTable : public testing::TestWithParam<PassCase> {};

TEST_P(PassTable, CopiesKeptPacksWithNewCodes) {
  const PassCase& c = GetParam();
  RebuildRig rig;
  rig.slots(scanOf(c));
  const Bytes out = rig.run("FEATURE_1.EVO", concatAll(c.blocks));

  std::vector<Bytes> expected;
  for (const Out& o : c.out) {
    Bytes b = c.blocks[static_cast<std::size_t>(o.block)];
    for (const Edit& e : o.edits) b[e.at] = e.value;
    expected.push_back(b);
  }
  const Bytes want = concatAll(expected);
  ASSERT_EQ(out.size(), want.size());
  for (std::size_t k = 0; k * kPack < want.size(); ++k) {
    const auto from = static_cast<std::ptrdiff_t>(k * kPack);
    const auto to = static_cast<std::ptrdiff_t>(std::min(want.size(), (k + 1) * kPack));
    EXPECT_TRUE(std::equal(out.begin() + from, out.begin() + to, want.begin() + from))
        << "output pack " << k << " is not input block " << c.out[k].block << " as expected";
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, PassTable, testing::ValuesIn(kPassCases),
                         [](const testing::TestParamInfo<PassCase>& param) {
                           return std::string(param.param.name);
                         });

// The last block of a file whose length is not a multiple of 2048 is judged like any other
// and written with its real length. Its fields count only where they lie within the bytes
// read: a stream id past them leaves the block as it is, and so does a header length that
// points past them.
struct TailCase {
  const char* name;
  Bytes tail;
  std::optional<Bytes> written;  // none: left out
};

TEST(RebuildPassTail, ShortLastBlock) {
  const Bytes sub20 = ps1(0x20);  // in subpicture slot 0, unticked
  const Bytes longHeader = withByte(sub20, 22, 200);
  const TailCase cases[] = {
      {"renumbered", head(video(0xE1), 1000), withByte(head(video(0xE1), 1000), 17, 0xE0)},
      {"dropped", head(sub20, 1000), std::nullopt},
      {"too short for a pack start code", head(video(0xE1), 3), std::nullopt},
      {"pack header only", head(video(0xE1), 14), head(video(0xE1), 14)},
      {"stream id, no header length", head(video(0xE1), 20),
       withByte(head(video(0xE1), 20), 17, 0xE0)},
      {"sub-stream id not read", head(sub20, 23), head(sub20, 23)},
      {"header length past the end", head(longHeader, 100), head(longHeader, 100)},
      {"system header cut before the video bound", head(systemHeaderPack(), 24),
       head(systemHeaderPack(), 24)},
  };
  // Left over in the read buffer past the bytes read, from the earlier reads of the pass: an
  // unticked stream's code, as a stream id and as a sub-stream id. The file's first 4 MiB,
  // which fill every read buffer before the last block comes, are that byte alone (no pack).
  for (const std::uint8_t stale : {std::uint8_t{0xE0}, std::uint8_t{0x20}}) {
    const Bytes filler(static_cast<std::size_t>(kFourMiB), stale);
    for (const TailCase& c : cases) {
      SCOPED_TRACE(std::string(c.name) + ", stale byte " + std::to_string(stale));
      RebuildRig rig;
      rig.slots({{{0, 0xE0}, {1, 0xE1}}, {}, {{0, 0x20}}, {videoBox(1)}});
      const Bytes first = video(0xE1, 8);
      const Bytes out = rig.run("FEATURE_1.EVO", evo::concat({filler, first, c.tail}));
      EXPECT_EQ(out, evo::concat({withByte(first, 17, 0xE0), c.written.value_or(Bytes{})}));
    }
  }
}

TEST(RebuildPassTail, HeaderLengthPastTheBytesReadLeavesTheCodeAlone) {
  // H = 255 would put the sub-stream id at byte 278: within a full pack, so it is looked at.
  const Bytes full = withByte(ps1(0x20), 22, 255);
  Bytes withCode = full;
  withCode[278] = 0x25;  // a subpicture stream in no slot
  RebuildRig rig;
  rig.slots({{}, {}, {{0, 0x20}}});
  EXPECT_EQ(rig.run("FEATURE_1.EVO", withCode), withByte(withCode, 278, 0x20));
}

TEST(RebuildPass, EmptyInputGivesEmptyOutputAndNoProgress) {
  RebuildRig rig;
  rig.slots({});
  EXPECT_TRUE(rig.run("FEATURE_1.EVO", {}).empty());
  EXPECT_TRUE(rig.win.status.empty());
  EXPECT_EQ(rig.win.messagesProcessed, 0);
  EXPECT_FALSE(rig.win.button(Button::Cancel));
  EXPECT_TRUE(rig.st->WritePass);
}

// ---------------------------------------------------------------------------------------------
// Progress, Cancel and ticks during the pass

// `count` packs of video 0xE0.
Bytes videoOnly(std::size_t count) {
  evo::Builder b;
  for (std::size_t k = 0; k < count; ++k) {
    b.pack(evo::pes(0xE0, evo::payloadBytes(300, static_cast<std::uint8_t>(k))));
  }
  return b.bytes();
}

// `count` packs, video 0xE0 and DD+ 0xC1 by turns.
Bytes alternating(std::size_t count) {
  evo::Builder b;
  for (std::size_t k = 0; k < count; ++k) {
    const auto seed = static_cast<std::uint8_t>(k);
    if (k % 2 == 0) {
      b.pack(evo::pes(0xE0, evo::payloadBytes(300, seed)));
    } else {
      b.pack(evo::privateStream1(0xC1, evo::payloadBytes(200, seed)));
    }
  }
  return b.bytes();
}

TEST(RebuildPassProgress, FirstLineShowsWholeMebibytes) {
  RebuildRig rig;
  rig.slots({});
  const std::string path = rig.dir.write("FEATURE_1.EVO", {});
  ASSERT_EQ(::truncate(path.c_str(), 1073741823), 0);  // sparse: all zeros, no pack
  std::vector<std::string> seen;
  rig.win.onMessages = [&] {
    seen.push_back(rig.win.status.back().second);
    rig.st->AbortRequest.request();
  };
  rig.st->InFile = std::make_unique<InputFile>(path);
  OutputFile out(rig.dir.file("out.EVO"));
  Rebuild(*rig.st, rig.map, out, rig.win, rig.ctl);

  ASSERT_EQ(rig.win.status.size(), 1u);
  EXPECT_EQ(rig.win.status[0].first, 1);
  const std::string prefix = "Rebuilding FEATURE_1.EVO 4/1023 Mbytes, Remaining time: ";
  const std::string& line = rig.win.status[0].second;
  EXPECT_EQ(line.substr(0, prefix.size()), prefix);
  const std::string time = line.substr(std::min(line.size(), prefix.size()));
  EXPECT_TRUE(time.size() >= 7 && time[time.size() - 3] == ':' && time[time.size() - 6] == ':')
      << "no H:MM:SS at the end: " << line;
  EXPECT_EQ(seen, std::vector<std::string>{line}) << "events handled before the status was set";
  // Reading stopped soon after the Cancel: at most the buffers read ahead were filled.
  EXPECT_LE(rig.st->InFile->position(),
            kFourMiB + static_cast<std::int64_t>((kExtraReadBuffers + 1) * kReadAhead));
}

// Events are handled at the 4 MiB point, after the read of the pack that ends there and
// before it is judged: a Cancel ends the pass after that pack; a box ticked there counts from
// that pack on, and its stream is numbered at its first carried-over pack.
TEST(RebuildPassEvents, CancelAndTicksTakeEffectAfterTheProgressPoint) {
  const std::size_t packs = kFourMiB / kPack + 6;
  const Bytes input = alternating(packs);
  struct Case {
    const char* name;
    std::function<void(RebuildRig&)> atProgress;
    std::size_t videoPacks, audioPacks;
  };
  const Case cases[] = {
      {"Cancel", [](RebuildRig& r) { r.st->AbortRequest.request(); }, 1024, 0},
      {"tick", [](RebuildRig& r) { r.ctl.panel.setTicked(audioBox(1), true); }, 1027, 4},
      {"nothing", [](RebuildRig&) {}, 1027, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RebuildRig rig;
    rig.slots({{{0, 0xE0}}, {{1, 0xC1}}, {}, {videoBox(0)}});
    rig.win.onMessages = [&] { c.atProgress(rig); };
    const Bytes out = rig.run("FEATURE_1.EVO", input);
    EXPECT_EQ(rig.win.messagesProcessed, 1);
    ASSERT_EQ(out.size(), (c.videoPacks + c.audioPacks) * kPack);
    std::size_t videos = 0, audios = 0;
    for (std::size_t at = 0; at < out.size(); at += kPack) {
      if (out[at + 17] == 0xE0) ++videos;
      if (out[at + 17] == 0xBD && out[at + kSubId] == 0xC0) ++audios;  // DD+ 0xC1 -> 0xC0
    }
    EXPECT_EQ(videos, c.videoPacks);
    EXPECT_EQ(audios, c.audioPacks);
    // The video packs before the progress point are all there, in order.
    EXPECT_TRUE(std::equal(out.begin(), out.begin() + kPack, input.begin()));
  }
}

// ---------------------------------------------------------------------------------------------
// The Rebuild command

using Status = std::vector<std::pair<int, std::string>>;

using Rig = evo::CommandRig;
using evo::errorOf;
using evo::listing;
using evo::openFds;

// The first part of a feature: a system header, subpicture 0x22, video 0xE0 and 0xE1,
// DTS-HD 0x89 and DD+ 0xC3.
Bytes firstPart() {
  evo::Builder b;
  b.firstPack(2, 2, evo::privateStream1(0x22, evo::payloadBytes(100, 1)));
  b.pack(evo::pes(0xE0, evo::payloadBytes(300, 2)));
  b.pack(evo::privateStream1(0x89, evo::payloadBytes(200, 3)));
  b.pack(evo::pes(0xE1, evo::payloadBytes(300, 4)));
  b.pack(evo::privateStream1(0xC3, evo::payloadBytes(200, 5)));
  return b.bytes();
}

Bytes block(const Bytes& file, std::size_t k) {
  return Bytes(file.begin() + static_cast<std::ptrdiff_t>(k * kPack),
               file.begin() + static_cast<std::ptrdiff_t>((k + 1) * kPack));
}

TEST(RebuildCommand, WritesTheKeptPacksAndReports) {
  Rig r;
  const Bytes input = firstPart();
  r.read(r.dir.write("FEATURE_1.EVO", input));
  r.cmd.tick(videoBox(0), false);
  r.win.pages.clear();

  bRebuildClick(r.cmd);

  const std::string name = r.output("FEATURE_1.rebuilt.EVO");
  EXPECT_EQ(r.win.lines,
            (std::vector<std::string>{"Opening file FEATURE_1.EVO", "File size: 0 Mbytes.",
                                      "Creating " + name, "Done."}));
  EXPECT_EQ(r.win.status, (Status{{0, "Opening"}, {0, "Writing EVO..."}, {0, "Ready"}, {1, ""}}));
  EXPECT_EQ(r.win.pages, std::vector<Page>{Page::Status});
  EXPECT_TRUE(r.win.button(Button::Rebuild));
  EXPECT_FALSE(r.win.button(Button::Cancel));
  EXPECT_EQ(r.cmd.createdFiles(), std::vector<std::string>{name});
  EXPECT_EQ(listing(r.out), std::set<std::string>{"FEATURE_1.rebuilt.EVO"});
  EXPECT_FALSE(r.st->InFile);

  // The subpicture packet after the system header keeps its 0x22: only a pack's first
  // packet is looked at.
  Bytes header = block(input, 0);
  header[23] = static_cast<std::uint8_t>((header[23] & 0x03) | (2 << 2));  // a01, a03
  header[24] = static_cast<std::uint8_t>((header[24] & 0xE0) | 1);         // v1
  const Bytes want =
      evo::concat({header, withByte(block(input, 2), kSubId, 0x88),
                   withByte(block(input, 3), 17, 0xE0), withByte(block(input, 4), kSubId, 0xC1)});
  EXPECT_EQ(evo::readFile(name), want);
}

// Two parts: the second is appended; a stream kept in both keeps its new code, and one that
// appears only in the second part is numbered after those of the first.
TEST(RebuildCommand, SecondPartContinuesTheNumbering) {
  Rig r;
  const Bytes part1 = firstPart();
  r.read(r.dir.write("FEATURE_1.EVO", part1));
  r.cmd.tick(videoBox(0), false);
  evo::Builder b2;
  b2.pack(evo::privateStream1(0xC3, evo::payloadBytes(200, 6)));
  b2.pack(evo::privateStream1(0xC6, evo::payloadBytes(200, 7)));  // only in this part
  b2.pack(evo::pes(0xE0, evo::payloadBytes(300, 8)));             // dropped here too
  b2.pack(evo::privateStream1(0x8D, evo::payloadBytes(200, 9)));  // in no slot
  const Bytes part2 = b2.bytes();
  r.dir.write("FEATURE_2.EVO", part2);

  bRebuildClick(r.cmd);

  const std::string name = r.output("FEATURE_1_2.rebuilt.EVO");
  EXPECT_EQ(r.win.lines,
            (std::vector<std::string>{"Opening file FEATURE_1.EVO", "File size: 0 Mbytes.",
                                      "Creating " + name, "Continue on FEATURE_2.EVO", "Done."}));
  const Bytes out = evo::readFile(name);
  ASSERT_EQ(out.size(), 7 * kPack);
  const Bytes second(out.begin() + 4 * kPack, out.end());
  const Bytes want =
      evo::concat({withByte(block(part2, 0), kSubId, 0xC1), withByte(block(part2, 1), kSubId, 0xC2),
                   withByte(block(part2, 3), kSubId, 0x8B)});
  EXPECT_EQ(second, want);
}

// Running again replaces the output, and the code map starts afresh: with other boxes the
// same streams get other codes.
TEST(RebuildCommand, RunningAgainStartsAfresh) {
  Rig r;
  const Bytes input = firstPart();
  r.read(r.dir.write("FEATURE_1.EVO", input));
  bRebuildClick(r.cmd);
  const std::string name = r.output("FEATURE_1.rebuilt.EVO");
  ASSERT_EQ(evo::readFile(name).size(), 5 * kPack);
  r.cmd.tick(audioBox(1), false);
  bRebuildClick(r.cmd);
  const Bytes out = evo::readFile(name);
  ASSERT_EQ(out.size(), 4 * kPack);
  EXPECT_EQ(out[3 * kPack + kSubId], 0xC0);  // DD+ 0xC3 is now the first audio stream
  EXPECT_EQ(r.cmd.createdFiles(), (std::vector<std::string>{name, name}));
}

// With no box ticked (or only boxes of streams that the file does not have, which Read EVO
// disabled) the rebuilt EVO would hold navigation packs only: Rebuild refuses before it opens
// anything, as Demux's button is off then, and can run again once a stream is ticked.
TEST(RebuildCommand, NothingTickedIsRefused) {
  Rig r;
  const std::string evo = r.dir.write("FEATURE_1.EVO", firstPart());
  r.read(evo);
  for (int box = 0; box < kBoxCount; ++box) r.cmd.tick(box, false);
  r.cmd.tick(audioBox(9), true);  // a slot the scan found empty: its box is off
  ASSERT_FALSE(r.ctl.panel.box(audioBox(9)).enabled);

  const std::optional<Error> e = errorOf([&] { bRebuildClick(r.cmd); });
  ASSERT_TRUE(e.has_value());
  EXPECT_EQ(e->subject(), evo);
  EXPECT_EQ(e->reason(), "no stream is ticked");
  EXPECT_TRUE(r.win.lines.empty());
  EXPECT_TRUE(r.win.status.empty());
  EXPECT_TRUE(listing(r.out).empty());
  EXPECT_TRUE(r.cmd.createdFiles().empty());
  EXPECT_FALSE(r.cmd.running());
  EXPECT_TRUE(r.win.button(Button::Rebuild));

  r.cmd.tick(videoBox(0), true);
  bRebuildClick(r.cmd);
  EXPECT_EQ(r.win.lines.back(), "Done.");
  EXPECT_TRUE(fs::exists(r.output("FEATURE_1.rebuilt.EVO")));
}

// LPCM 0xA1, MLP 0xB2, Dolby Digital Plus 0xC5 and Dolby Digital 0x83, with MLP unticked:
// the kept streams are numbered 0, 1, 2 in order of appearance across their kinds, so each
// lands in an audio slot of its own, and a demux of the rebuilt EVO gives each one in a file of
// its own, equal to its source bytes.
TEST(RebuildCommand, ARebuiltEvoDemuxesIntoOneFilePerKeptStream) {
  Rig r;
  const std::vector<std::uint8_t> ids = {0xA1, 0xB2, 0xC5, 0x83};
  std::vector<Bytes> sources(ids.size());
  evo::Builder b;
  b.firstPack(4, 0, {});
  for (std::uint8_t round = 0; round < 2; ++round) {
    for (std::size_t k = 0; k < ids.size(); ++k) {
      const Bytes part = evo::payloadBytes(300, static_cast<std::uint8_t>(10 * k + round));
      sources[k].insert(sources[k].end(), part.begin(), part.end());
      b.pack(evo::privateStream1(ids[k], part, {.pts = 9000u * (round + 1)}));
    }
  }
  r.read(r.dir.write("FEATURE_1.EVO", b.bytes()));
  r.cmd.tick(audioBox(2), false);  // MLP
  bRebuildClick(r.cmd);

  r.read(r.output("FEATURE_1.rebuilt.EVO"));
  EXPECT_EQ(r.st->AudioIds[0], 0xA0);
  EXPECT_EQ(r.st->AudioIds[1], 0xC1);
  EXPECT_EQ(r.st->AudioIds[2], 0x82);
  for (std::size_t s = 3; s < 16; ++s) EXPECT_EQ(r.st->AudioIds[s], -1) << s;
  bDemuxClick(r.cmd);
  const std::string base = r.output("FEATURE_1.rebuilt.");
  EXPECT_EQ(r.cmd.createdFiles().size(), 4u);  // the rebuilt EVO and three audio files
  EXPECT_EQ(evo::readFile(base + "LPCM.stream.00.mpa"), sources[0]);
  EXPECT_EQ(evo::readFile(base + "DD+.stream.01.mpa"), sources[2]);
  EXPECT_EQ(evo::readFile(base + "DD.stream.02.mpa"), sources[3]);
}

// A Cancel in the first part ends the run after that part, with "Done." and the "_2" name
// planned at the start.
TEST(RebuildCommand, CancelSkipsTheSecondPart) {
  Rig r;
  const Bytes part1 = videoOnly(kFourMiB / kPack + 4);
  r.read(r.dir.write("FEATURE_1.EVO", part1));
  r.dir.write("FEATURE_2.EVO", firstPart());
  r.win.onMessages = [&] { r.st->AbortRequest.request(); };
  bRebuildClick(r.cmd);
  const Bytes out = evo::readFile(r.output("FEATURE_1_2.rebuilt.EVO"));
  EXPECT_EQ(out, Bytes(part1.begin(), part1.begin() + kFourMiB));
  EXPECT_EQ(std::count(r.win.lines.begin(), r.win.lines.end(), "Continue on FEATURE_2.EVO"), 0);
  EXPECT_EQ(r.win.lines.back(), "Done.");
  EXPECT_FALSE(r.st->InFile);
}

// While the pass runs no other command may start: events handled during it ask in vain.
TEST(RebuildCommand, NoOtherCommandWhileItRuns) {
  Rig r;
  r.read(r.dir.write("FEATURE_1.EVO", videoOnly(kFourMiB / kPack + 2)));
  int calls = 0;
  r.win.onMessages = [&] {
    ++calls;
    EXPECT_TRUE(r.cmd.running());
    const std::size_t lines = r.win.lines.size();
    bCheckClick(r.cmd);
    bDemuxClick(r.cmd);
    bReadXPLClick(r.cmd, r.playlist);
    bRebuildClick(r.cmd);
    EXPECT_EQ(r.win.lines.size(), lines);
  };
  bRebuildClick(r.cmd);
  EXPECT_EQ(calls, 1);
  EXPECT_FALSE(r.cmd.running());
  EXPECT_EQ(r.cmd.createdFiles().size(), 1u);
  EXPECT_EQ(r.win.lines.back(), "Done.");
}

// Every failure: the error names the file, input and output are closed, no "Done." and the
// status keeps its last state word; Rebuild can be run again.
TEST(RebuildCommand, FailuresCloseEverythingAndReportTheFile) {
  struct Case {
    const char* name;
    std::function<std::string(Rig&)> setUp;  // returns the file the error must name
    std::string lastState;
    std::set<std::string> outputs;  // left in the output folder
  };
  const Case cases[] = {
      {"missing input",
       [](Rig& r) {
         r.cmd.chooseEVO(r.dir.file("GONE_1.EVO"));
         return r.dir.file("GONE_1.EVO");
       },
       "Opening",
       {}},
      {"output folder missing",
       [](Rig& r) {
         r.ctl.options.workdir = r.dir.file("nowhere");
         return r.dir.file("nowhere") + "/";
       },
       "Opening",
       {}},
      {"output cannot be written",
       [](Rig& r) {
         fs::create_symlink("/dev/full", r.output("FEATURE_1.rebuilt.EVO"));
         return r.output("FEATURE_1.rebuilt.EVO");
       },
       "Writing EVO...",
       {"FEATURE_1.rebuilt.EVO"}},
      // A run of kept packs longer than the output's buffer is written at once, in the pass.
      {"output full during the pass",
       [](Rig& r) {
         r.dir.write("FEATURE_1.EVO", evo::concat({firstPart(), Bytes(64 * evo::kPackSize, 0)}));
         fs::create_symlink("/dev/full", r.output("FEATURE_1.rebuilt.EVO"));
         return r.output("FEATURE_1.rebuilt.EVO");
       },
       "Writing EVO...",
       {"FEATURE_1.rebuilt.EVO"}},
      // The output is buffered: the full device shows at the end of the first part, and the
      // run does not go on with the second.
      {"output full at the end of the first part",
       [](Rig& r) {
         r.dir.write("FEATURE_2.EVO", firstPart());
         fs::create_symlink("/dev/full", r.output("FEATURE_1_2.rebuilt.EVO"));
         return r.output("FEATURE_1_2.rebuilt.EVO");
       },
       "Writing EVO...",
       {"FEATURE_1_2.rebuilt.EVO"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Rig r;
    r.read(r.dir.write("FEATURE_1.EVO", firstPart()));
    const std::string subject = c.setUp(r);
    const int fds = openFds();
    std::optional<Error> error;
    try {
      bRebuildClick(r.cmd);
    } catch (const Error& e) {
      error = e;
    }
    ASSERT_TRUE(error.has_value());
    EXPECT_EQ(error->subject(), subject);
    EXPECT_EQ(std::count(r.win.lines.begin(), r.win.lines.end(), "Done."), 0);
    EXPECT_EQ(std::count(r.win.lines.begin(), r.win.lines.end(), "Continue on FEATURE_2.EVO"), 0);
    ASSERT_FALSE(r.win.status.empty());
    EXPECT_EQ(r.win.status.back(), (std::pair<int, std::string>{0, c.lastState}));
    EXPECT_FALSE(r.st->InFile);
    EXPECT_EQ(openFds(), fds);
    EXPECT_EQ(listing(r.out), c.outputs);
    EXPECT_TRUE(r.win.button(Button::Rebuild));
    EXPECT_FALSE(r.win.button(Button::Cancel));
    EXPECT_FALSE(r.cmd.running());
  }
}

// ---------------------------------------------------------------------------------------------
// ffprobe as an independent reader of the rebuilt file

// Cuts an elementary stream into the payloads of packs.
void packInto(evo::Builder& b, const Bytes& es, std::size_t room,
              const std::function<Bytes(const Bytes&, bool)>& packet) {
  for (std::size_t at = 0; at < es.size(); at += room) {
    const std::size_t n = std::min(room, es.size() - at);
    const auto from = es.begin() + static_cast<std::ptrdiff_t>(at);
    b.pack(packet(Bytes(from, from + static_cast<std::ptrdiff_t>(n)), at == 0));
  }
}

TEST(RebuildCommandPeer, FfprobeReadsTheRebuiltFile) {
  if (!evo::installed("ffprobe") || !evo::installed("ffmpeg")) {
    GTEST_SKIP() << "ffmpeg/ffprobe not installed; the peer check does not run";
  }
  Rig r;
  const evo::ProgramRun made = evo::runProgram(
      {"ffmpeg", "-v", "error", "-f", "lavfi", "-i", "testsrc=size=64x48:rate=25", "-frames:v", "3",
       "-c:v", "mpeg2video", "-f", "mpeg2video", r.dir.file("v.m2v")});
  ASSERT_EQ(made.status, 0) << made.err;
  const Bytes m2v = evo::readFile(r.dir.file("v.m2v"));
  const Bytes ac3 = evo::readFile(std::string(TRELVIX_TEST_DATA) + "/ac3_48k_192k_stereo.ac3");

  // MPEG-2 video twice, as 0xE0 and 0xE1, and AC-3 as Dolby Digital sub-stream 0x82.
  evo::Builder b;
  b.firstPack(1, 2, {});
  const auto videoPacket = [](std::uint8_t id) {
    return [id](const Bytes& part, bool first) {
      return first ? evo::pes(id, part, {.pts = 90000, .dts = 86400}) : evo::pes(id, part);
    };
  };
  packInto(b, m2v, evo::fullPayload(10, 0), videoPacket(0xE0));
  packInto(b, m2v, evo::fullPayload(10, 0), videoPacket(0xE1));
  packInto(b, ac3, evo::fullPayload(5, 4), [](const Bytes& part, bool first) {
    return first ? evo::privateStream1(0x82, part, {.pts = 90000})
                 : evo::privateStream1(0x82, part);
  });
  r.read(r.dir.write("FEATURE_1.EVO", b.bytes()));
  ASSERT_EQ(r.st->VideoIds[0], 0xE0);
  ASSERT_EQ(r.st->VideoIds[1], 0xE1);
  ASSERT_EQ(r.st->AudioIds[2], 0x82);
  r.cmd.tick(videoBox(0), false);  // 0xE0 left out, 0xE1 becomes 0xE0; 0x82 becomes 0x80
  bRebuildClick(r.cmd);

  // Lines such as streams.stream.0.codec_name="mpeg2video" and streams.stream.0.id="0x1e0".
  const evo::ProgramRun probe =
      evo::runProgram({"ffprobe", "-v", "error", "-show_entries", "stream=id,codec_name", "-of",
                       "flat", r.output("FEATURE_1.rebuilt.EVO")});
  EXPECT_EQ(probe.status, 0);
  EXPECT_EQ(probe.err, "");
  const std::string prefix = "streams.stream.";
  std::map<std::string, std::string> codec, id;  // by ffprobe's stream index
  for (const std::string& line : evo::linesOf(probe.out)) {
    if (line.rfind(prefix, 0) != 0) continue;
    const std::size_t dot = line.find('.', prefix.size());
    const std::size_t eq = line.find("=\"", dot);
    if (dot == std::string::npos || eq == std::string::npos) continue;
    const std::string index = line.substr(prefix.size(), dot - prefix.size());
    const std::string value = line.substr(eq + 2, line.size() - eq - 3);  // without quotes
    (line.compare(dot + 1, eq - dot - 1, "codec_name") == 0 ? codec : id)[index] = value;
  }
  std::set<std::string> streams;
  for (const auto& [index, name] : codec) streams.insert(name + " " + id[index]);
  // ffprobe names a program stream's streams by stream id (0x1e0) or, for private stream 1,
  // by sub-stream id (0x80).
  EXPECT_EQ(streams, (std::set<std::string>{"ac3 0x80", "mpeg2video 0x1e0"})) << probe.out;
}

}  // namespace
