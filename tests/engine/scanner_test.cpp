// The engine pass over small EVO fixtures: stream identification, what each stream's output
// receives, state carried across the 32768-byte blocks, progress, fast check and abort.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <random>
#include <tuple>

#include "engine/demux.h"
#include "engine/progress.h"
#include "engine/scrambled_packs.h"
#include "support/chosen_streams.h"
#include "support/evo_builder.h"
#include "support/test_host.h"

using namespace trelvix;
using evo::Bytes;
using evo::concat;
using evo::payloadBytes;
using evo::pes;
using evo::privateStream1;

namespace {

// One engine pass over a fixture, in its own folder.
class Engine {
 public:
  Engine() : st(std::make_unique<ProgramState>()) {}

  // Opens no outputs, so a scan is judged by the lines in win, the slot tables in st and the
  // progress records.
  void scan(const Bytes& file) { run(file, kScan); }

  // Demux mode with an output for every video, audio and subpicture slot, all ticked.
  void demuxAll(const Bytes& file) {
    chooseAll();
    for (std::size_t s = 0; s < 2; ++s) outputs.video[s] = out("video" + std::to_string(s));
    for (std::size_t s = 0; s < 16; ++s) {
      outputs.audio[s] = out("audio" + std::to_string(s));
      outputs.sub[s] = out("sub" + std::to_string(s));
      outputs.subStamps[s] = out("pts" + std::to_string(s));
    }
    try {
      run(file, kDemux);
    } catch (...) {
      closeAll();
      throw;
    }
    closeAll();
  }

  // Every stream chosen, as after a Read EVO that found every stream.
  void chooseAll() { chosen.chooseAll(); }

  void runPath(const std::string& path, int mode) {
    st->InFile = std::make_unique<InputFile>(path);
    demux(*st, win, chosen, mode, &outputs, reading);
    st->InFile.reset();
  }

  // Takes the names demuxAll gives, such as "video0", "audio3", "sub2" or "pts0". The output must
  // be closed before this is called.
  Bytes output(const std::string& name) const { return evo::readFile(dir.file(name)); }

  evo::TempDir dir;
  std::unique_ptr<ProgramState> st;
  StreamOutputs outputs;  // a Demux's
  evo::ChosenStreams chosen;
  evo::TestHost win;
  // Handed to demux by runPath. The HeaderReading tests switch it to ByteWise before the pass; the
  // other users of runPath keep Whole.
  HeaderReading reading = HeaderReading::Whole;

 private:
  // The fixed file name matters to other tests: the comparisons of whole folders skip it as the
  // input.
  void run(const Bytes& file, int mode) { runPath(dir.write("FEATURE_1.EVO", file), mode); }

  std::unique_ptr<OutputFile> out(const std::string& name) {
    return std::make_unique<OutputFile>(dir.file(name));
  }

  void closeAll() {
    outputs.each([](OutputFile& o) { o.close(); });
  }
};

// Wraps a single packet in a pack of its own, for cases that need nothing else in the file.
Bytes one(const Bytes& packet) {
  return evo::Builder().pack(packet).bytes();
}

// Lowest byte first, the form of one .pts entry: 0x123 becomes 23 01 00 00.
Bytes le32(std::uint32_t v) {
  return {static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v >> 8),
          static_cast<std::uint8_t>(v >> 16), static_cast<std::uint8_t>(v >> 24)};
}

}  // namespace

// ---- Identification: the slot a stream lands in and the line a scan logs for it ----

struct Identified {
  const char* name;
  Bytes packet;
  // The complete log of the scan, since the test compares the whole list of lines with this one
  // entry.
  const char* line;
  // Picks the table to check; any letter other than 'v' or 'a' selects the subpicture table.
  char table;  // 'v', 'a' or 's'
  int slot;
  // The value the table must hold, which can differ from the byte in the packet: extension 0xD5 is
  // stored as 0x55.
  int code;
};

void PrintTo(const Identified& c, std::ostream* os) {
  *os << c.name;
}

class Identification : public testing::TestWithParam<Identified> {};

TEST_P(Identification, RegistersTheStreamInItsSlotAndLogsItOnce) {
  const Identified& c = GetParam();
  Engine e;
  // The same packet goes in twice, so a scanner that logged each packet instead of each new stream
  // would give two lines and fail.
  e.scan(evo::Builder().pack(c.packet).pack(c.packet).bytes());
  EXPECT_EQ(e.win.lines, std::vector<std::string>{c.line});
  // The tables are copied into vectors to give the branches of the conditional one type whatever
  // the lengths of the tables. Binding the temporary to a const reference keeps it alive to the
  // end of the test.
  const auto& table =
      c.table == 'v'   ? std::vector<int>(e.st->VideoIds.begin(), e.st->VideoIds.end())
      : c.table == 'a' ? std::vector<int>(e.st->AudioIds.begin(), e.st->AudioIds.end())
                       : std::vector<int>(e.st->SubIds.begin(), e.st->SubIds.end());
  // Checks the other slots too: they must still hold -1, so a stream registered in a second place
  // fails as well.
  for (int s = 0; s < static_cast<int>(table.size()); ++s) {
    EXPECT_EQ(table[static_cast<std::size_t>(s)], s == c.slot ? c.code : -1) << "slot " << s;
  }
}

// The slot is the distance of the code from the start of its range: 0x89 is DTS HD slot 1 because
// that range starts at 0x88, 0xC9 is DD+ slot 9, and 0x6C is extended subpicture slot 12 counted
// from 0x60. Dolby Digital and DTS HD share the audio slots, and both subpicture kinds share
// theirs.
INSTANTIATE_TEST_SUITE_P(
    EveryStreamKind, Identification,
    testing::Values(
        Identified{"Mpeg2Slot0", pes(0xE0, payloadBytes(50, 1)), "MPEG-2 video stream 0 found!",
                   'v', 0, 0xE0},
        Identified{"Mpeg2Slot1", pes(0xE1, payloadBytes(50, 1)), "MPEG-2 video stream 1 found!",
                   'v', 1, 0xE1},
        Identified{"H264Slot0", pes(0xE2, payloadBytes(50, 1)), "H.264 video stream 0 found!", 'v',
                   0, 0xE2},
        Identified{"H264Slot1", pes(0xE3, payloadBytes(50, 1)), "H.264 video stream 1 found!", 'v',
                   1, 0xE3},
        Identified{"Vc1Slot0",
                   pes(0xFD, payloadBytes(50, 1), {.pstd = true, .streamIdExtension = 0x55}),
                   "VC-1 video stream 0 found!", 'v', 0, 0x55},
        Identified{"Vc1Slot1",
                   pes(0xFD, payloadBytes(50, 1), {.pts = 9, .streamIdExtension = 0x56}),
                   "VC-1 video stream 1 found!", 'v', 1, 0x56},
        Identified{"Vc1HighBitIgnored", pes(0xFD, payloadBytes(50, 1), {.streamIdExtension = 0xD5}),
                   "VC-1 video stream 0 found!", 'v', 0, 0x55},
        // The start code registers E0 first; the extension then finds slot 0 taken.
        Identified{"ExtensionUnderE0", pes(0xE0, payloadBytes(50, 1), {.streamIdExtension = 0x55}),
                   "MPEG-2 video stream 0 found!", 'v', 0, 0xE0},
        Identified{"DolbyDigital", privateStream1(0x82, payloadBytes(50, 1)),
                   "DD audio stream 2 found!", 'a', 2, 0x82},
        Identified{"DtsHd", privateStream1(0x89, payloadBytes(50, 1)),
                   "DTS HD audio stream 1 found!", 'a', 1, 0x89},
        Identified{"DolbyDigitalPlus", privateStream1(0xC9, payloadBytes(50, 1)),
                   "DD+ audio stream 9 found!", 'a', 9, 0xC9},
        Identified{"DolbyDigitalPlusHighSlot", privateStream1(0xCA, payloadBytes(50, 1)),
                   "DD+ audio stream 10 found!", 'a', 10, 0xCA},
        Identified{"Lpcm", privateStream1(0xA3, payloadBytes(50, 1)), "LPCM audio stream 3 found!",
                   'a', 3, 0xA3},
        Identified{"Mlp", privateStream1(0xB1, payloadBytes(50, 1)), "MLP audio stream 1 found!",
                   'a', 1, 0xB1},
        Identified{"Subpicture", privateStream1(0x25, payloadBytes(50, 1)),
                   "Subpicture stream 5 found!", 's', 5, 0x25},
        Identified{"ExtendedSubpicture", privateStream1(0x6C, payloadBytes(50, 1)),
                   "Extended subpicture stream 12 found!", 's', 12, 0x6C},
        Identified{"SubpictureSlot31", privateStream1(0x3F, payloadBytes(50, 1)),
                   "Subpicture stream 31 found!", 's', 31, 0x3F},
        Identified{"ExtendedSubpictureSlot31", privateStream1(0x7F, payloadBytes(50, 1)),
                   "Extended subpicture stream 31 found!", 's', 31, 0x7F},
        Identified{"PrivateStream1WithPtsAndPstd",
                   privateStream1(0xC0, payloadBytes(50, 1), {.pts = 77, .pstd = true}),
                   "DD+ audio stream 0 found!", 'a', 0, 0xC0}),
    [](const auto& p) { return std::string(p.param.name); });

// The order of the lines comes from the packets, not from the codes or slots.
TEST(Identification, LogsNewStreamsInOrderOfFirstAppearance) {
  Engine e;
  evo::Builder b;
  b.pack(pes(0xE0, payloadBytes(100, 1)));
  // 0xC1 comes before 0xC0 on purpose: output sorted by slot would swap their two lines.
  b.pack(privateStream1(0xC1, payloadBytes(100, 2)));
  b.pack(privateStream1(0xC0, payloadBytes(100, 3)));
  b.pack(pes(0xE0, payloadBytes(100, 4)));
  b.pack(privateStream1(0x20, payloadBytes(100, 5)));
  b.pack(privateStream1(0xC1, payloadBytes(100, 6)));
  e.scan(b.bytes());
  // Six packets give four lines, as the second 0xE0 and the second 0xC1 are already registered.
  EXPECT_EQ(e.win.lines,
            (std::vector<std::string>{"MPEG-2 video stream 0 found!", "DD+ audio stream 1 found!",
                                      "DD+ audio stream 0 found!", "Subpicture stream 0 found!"}));
}

// Two codes can map to one slot: 0x8A lies 2 above 0x88 just as 0x82 lies 2 above 0x80. The later
// one neither replaces the table entry nor gets a line.
TEST(Identification, SharedSlotKeepsTheFirstCode) {
  Engine e;
  evo::Builder b;
  b.pack(privateStream1(0x82, payloadBytes(100, 1)));  // Dolby Digital, slot 2
  b.pack(privateStream1(0x8A, payloadBytes(100, 2)));  // DTS-HD, slot 2 too
  b.pack(privateStream1(0x21, payloadBytes(100, 3)));  // subpicture slot 1
  b.pack(privateStream1(0x61, payloadBytes(100, 4)));  // extended subpicture slot 1
  e.scan(b.bytes());
  EXPECT_EQ(e.win.lines,
            (std::vector<std::string>{"DD audio stream 2 found!", "Subpicture stream 1 found!"}));
  // The table holds the code itself, so it shows which of the two streams claimed the slot.
  EXPECT_EQ(e.st->AudioIds[2], 0x82);
  EXPECT_EQ(e.st->SubIds[1], 0x21);
}

// Discovery lines belong to the scan; a Demux fills the same slot tables silently. The packs carry
// no system header, so the line about bounds cannot appear either.
TEST(Identification, DemuxModeLogsNoDiscoveries) {
  Engine e;
  e.demuxAll(evo::Builder()
                 .pack(pes(0xE0, payloadBytes(100, 1)))
                 .pack(privateStream1(0xC0, payloadBytes(100, 2)))
                 .bytes());
  EXPECT_TRUE(e.win.lines.empty());
  EXPECT_EQ(e.st->VideoIds[0], 0xE0);
  EXPECT_EQ(e.st->AudioIds[0], 0xC0);
}

TEST(Identification, EveryPassStartsWithEmptySlotTables) {
  Engine e;
  // Stale values other than -1, so that a pass which failed to clear the tables would leave them
  // visible.
  e.st->VideoIds.fill(0);
  e.st->SubIds.fill(1);  // the playlist's mark
  // The file holds one audio stream, so nothing in it can account for a change in the video or
  // subpicture tables: the -1 found there comes from the reset at the start of the pass.
  e.scan(one(privateStream1(0xC3, payloadBytes(100, 1))));
  EXPECT_EQ(e.st->VideoIds[0], -1);
  EXPECT_EQ(e.st->SubIds[31], -1);
  EXPECT_EQ(e.st->AudioIds[3], 0xC3);
}

// ---- What each output receives ----

struct Routed {
  const char* name;
  Bytes file;
  // One of the names demuxAll opens. The other outputs are not looked at, so a case proves what
  // arrives here, not that a dropped payload went nowhere else.
  const char* output;
  Bytes expected;
};

void PrintTo(const Routed& c, std::ostream* os) {
  *os << c.name;
}

class Routing : public testing::TestWithParam<Routed> {};

// Headers must be removed exactly: one header byte left in, or one payload byte taken away,
// changes the comparison.
TEST_P(Routing, OutputHoldsThePayloadsWithoutTheirHeaders) {
  const Routed& c = GetParam();
  Engine e;
  e.demuxAll(c.file);
  EXPECT_EQ(e.output(c.output), c.expected);
}

// The three payloads differ in length and in the second argument they are made with, so a lost,
// swapped or doubled one shows in the joined output.
const Bytes P1 = payloadBytes(300, 11);
const Bytes P2 = payloadBytes(1500, 12);
const Bytes P3 = payloadBytes(40, 13);

// Payloads start after the PES header and, in private stream 1, after a sub-stream header whose
// length depends on the kind: four bytes for 0x80, 0x88 and 0xC0 codes, seven for LPCM, five for
// MLP, one for subpictures. Packets without a slot of their own follow the last one: MPEG audio
// sent before any audio stream is lost, but after 0x84 it goes to audio4. The 0xBF packet claims 8
// bytes, exactly the false E0 header inside it.
INSTANTIATE_TEST_SUITE_P(
    HeaderBytesStripped, Routing,
    testing::Values(
        Routed{"Mpeg2WithPtsAndDts",
               evo::Builder()
                   .pack(pes(0xE0, P1, {.pts = 1000, .dts = 900}))
                   .pack(pes(0xE0, P2, {.pts = 2000, .stuffing = 3}))
                   .bytes(),
               "video0", concat({P1, P2})},
        Routed{"H264Slot1", evo::Builder().pack(pes(0xE3, P1)).pack(pes(0xE3, P3)).bytes(),
               "video1", concat({P1, P3})},
        Routed{"Vc1WithPstdAndExtension",
               evo::Builder()
                   .pack(pes(0xFD, P1, {.pts = 5, .pstd = true, .streamIdExtension = 0x56}))
                   .pack(pes(0xFD, P2, {.streamIdExtension = 0x56}))
                   .bytes(),
               "video1", concat({P1, P2})},
        Routed{"Vc1ExtensionPstdOnly",  // P-STD data and nothing after it: payload follows
               evo::Builder()
                   .pack(pes(0xFD, P3, {.streamIdExtension = 0x55}))
                   .pack(pes(0xFD, P1, {.pstd = true}))
                   .bytes(),
               "video0", concat({P3, P1})},
        Routed{"Vc1ExtensionOtherThan55Or56Dropped",
               evo::Builder()
                   .pack(pes(0xFD, P1, {.streamIdExtension = 0x55}))
                   .pack(pes(0xFD, P2, {.streamIdExtension = 0x57}))
                   .bytes(),
               "video0", P1},
        Routed{"E0WithVc1ExtensionDelivered",
               evo::Builder().pack(pes(0xE0, P1, {.streamIdExtension = 0x55})).bytes(), "video0",
               P1},
        Routed{"E0WithForeignExtensionDropped",
               evo::Builder()
                   .pack(pes(0xE0, P1))
                   .pack(pes(0xE0, P2, {.streamIdExtension = 0x20}))
                   .bytes(),
               "video0", P1},
        Routed{"FdWithoutExtensionFollowsTheLastVideoSlot",
               evo::Builder().pack(pes(0xE1, P1)).pack(pes(0xFD, P3)).bytes(), "video1",
               concat({P1, P3})},
        Routed{"DolbyDigitalFourBytes",
               evo::Builder()
                   .pack(privateStream1(0x80, P1, {.pts = 3}))
                   .pack(privateStream1(0x80, P3))
                   .bytes(),
               "audio0", concat({P1, P3})},
        Routed{"DtsHdFourBytes", one(privateStream1(0x8B, P2)), "audio3", P2},
        Routed{"DolbyDigitalPlusFourBytes",
               evo::Builder()
                   .pack(privateStream1(0xC3, P1))
                   .pack(privateStream1(0xC4, P2))
                   .pack(privateStream1(0xC3, P3))
                   .bytes(),
               "audio3", concat({P1, P3})},
        Routed{"LpcmSevenBytes", one(privateStream1(0xA1, P2)), "audio1", P2},
        Routed{"MlpFiveBytes", one(privateStream1(0xB1, P2)), "audio1", P2},
        Routed{"SubpictureOneByte",
               evo::Builder()
                   .pack(privateStream1(0x22, P1, {.pts = 100}))
                   .pack(privateStream1(0x22, P3))
                   .bytes(),
               "sub2", concat({P1, P3})},
        Routed{"ExtendedSubpictureSharesTheSlot",
               evo::Builder().pack(privateStream1(0x23, P1)).pack(privateStream1(0x63, P3)).bytes(),
               "sub3", concat({P1, P3})},
        Routed{"DtsHdSharingDolbySlot",
               evo::Builder().pack(privateStream1(0x82, P1)).pack(privateStream1(0x8A, P3)).bytes(),
               "audio2", concat({P1, P3})},
        Routed{"UnknownSubStreamAfterDolbyDropped",
               evo::Builder()
                   .pack(privateStream1(0x80, P1))
                   .pack(privateStream1(0x90, P2))
                   .pack(privateStream1(0xFF, P2))
                   .bytes(),
               "audio0", P1},
        Routed{"LpcmUnregisteredSlotsFollowTheCoding",
               evo::Builder().pack(privateStream1(0xA0, P1)).pack(privateStream1(0xA9, P3)).bytes(),
               "audio9", P3},
        Routed{"MlpUnregisteredSlotsFollowTheCoding",
               evo::Builder().pack(privateStream1(0xB0, P1)).pack(privateStream1(0xBA, P3)).bytes(),
               "audio10", P3},
        Routed{"MpegAudioFollowsTheLastAudioSlot",
               evo::Builder()
                   .pack(pes(0xC0, P2))  // before any audio slot: nowhere
                   .pack(privateStream1(0x84, P1))
                   .pack(pes(0xC0, P3))
                   .bytes(),
               "audio4", concat({P1, P3})},
        Routed{"PaddingWithStartCodesInsideIsSkipped",
               evo::Builder()
                   .pack(concat({evo::skipPacket(0xBE, 12), pes(0xE0, P1)}))
                   .raw({0x00, 0x00, 0x01, 0xBF, 0x00, 0x08, 0x00, 0x00, 0x01, 0xE0, 0x00, 0x03,
                         0x81, 0x00})
                   .pack(pes(0xE0, P3))
                   .bytes(),
               "video0", concat({P1, P3})}),
    [](const auto& p) { return std::string(p.param.name); });

TEST(Routing, UntickedSlotsAndHighSubpictureSlotsAreNeverWritten) {
  Engine e;
  e.chooseAll();
  e.chosen.choose(StreamKind::Audio, 1, false);
  e.outputs.audio[1] = std::make_unique<OutputFile>(e.dir.file("audio1"));
  e.outputs.audio[2] = std::make_unique<OutputFile>(e.dir.file("audio2"));
  e.outputs.sub[0] = std::make_unique<OutputFile>(e.dir.file("sub0"));
  e.outputs.subStamps[0] = std::make_unique<OutputFile>(e.dir.file("pts0"));
  e.st->InFile = std::make_unique<InputFile>(
      e.dir.write("A.EVO", evo::Builder()
                               .pack(privateStream1(0x81, P1, {.pts = 7}))
                               .pack(privateStream1(0x82, P2))
                               .pack(privateStream1(0x30, P3, {.pts = 8}))  // slot 16: no output
                               .bytes()));
  demux(*e.st, e.win, e.chosen, kDemux, &e.outputs);
  e.outputs.each([](OutputFile& o) { o.close(); });
  EXPECT_TRUE(e.output("audio1").empty());
  EXPECT_EQ(e.output("audio2"), P2);
  EXPECT_TRUE(e.output("sub0").empty());
  EXPECT_TRUE(e.output("pts0").empty());
  EXPECT_EQ(e.st->SubIds[16], 0x30);
}

// ---- Subpicture time stamps ----

struct Stamped {
  const char* name;
  Bytes file;
  // Empty means that the file exists and holds no entry, since demuxAll opens pts0 in any case.
  Bytes pts;  // the .pts file of subpicture slot 0
};

void PrintTo(const Stamped& c, std::ostream* os) {
  *os << c.name;
}

class SubpictureTimeStamps : public testing::TestWithParam<Stamped> {};

// Entries are four bytes each with nothing between them, so comparing the bytes checks their
// number and order as well as their values.
TEST_P(SubpictureTimeStamps, PtsFileHoldsOneEntryPerStampTaken) {
  Engine e;
  e.demuxAll(GetParam().file);
  EXPECT_EQ(e.output("pts0"), GetParam().pts);
}

// A time stamp has 33 bits and an entry 32, so the top bit is lost: 0x1FEDCBA98 is stored as
// 0xFEDCBA98, in the file 98 BA DC FE. A stamp of zero counts as none.
INSTANTIATE_TEST_SUITE_P(
    Entries, SubpictureTimeStamps,
    testing::Values(
        Stamped{"LittleEndian", one(privateStream1(0x20, P1, {.pts = 0x123})), le32(0x123)},
        Stamped{"Bit32Dropped", one(privateStream1(0x20, P1, {.pts = (1ull << 32) + 5})), le32(5)},
        Stamped{"AllBitsOfThe32", one(privateStream1(0x20, P1, {.pts = 0x1FEDCBA98ull})),
                le32(0xFEDCBA98)},
        Stamped{"ZeroWritesNothing", one(privateStream1(0x20, P1, {.pts = 0})), {}},
        Stamped{"SecondPacketWithoutPts",
                evo::Builder()
                    .pack(privateStream1(0x20, P1, {.pts = 4000}))
                    .pack(privateStream1(0x20, P3))
                    .bytes(),
                le32(4000)},
        Stamped{"OneEntryPerPacketWithPts",
                evo::Builder()
                    .pack(privateStream1(0x20, P1, {.pts = 4000}))
                    .pack(privateStream1(0x20, P3, {.pts = 8000}))
                    .bytes(),
                concat({le32(4000), le32(8000)})},
        Stamped{"VideoPtsIsNeverUsed",
                evo::Builder()
                    .pack(pes(0xE0, P1, {.pts = 5555}))
                    .pack(privateStream1(0x20, P3))
                    .bytes(),
                {}},
        Stamped{"AudioPtsIsNeverUsed",
                evo::Builder()
                    .pack(privateStream1(0xC0, P1, {.pts = 5555}))
                    .pack(privateStream1(0x20, P3))
                    .bytes(),
                {}},
        // A stamp belongs to the packet whose header carries it: what a packet that never
        // uses its stamp leaves behind (MPEG audio, a VC-1 extension of no stream, padding)
        // is gone by the next packet, so the next subpicture packet takes only its own.
        Stamped{"MpegAudioPtsIsNeverUsed",
                evo::Builder()
                    .pack(pes(0xC0, P1, {.pts = 777}))
                    .pack(privateStream1(0x20, P3, {.pts = 999, .dts = 900}))
                    .pack(privateStream1(0x20, P2))
                    .bytes(),
                {}},
        Stamped{"DroppedVc1PtsIsNeverUsed",
                evo::Builder()
                    .pack(pes(0xFD, P1, {.pts = 5555, .streamIdExtension = 0x57}))
                    .pack(privateStream1(0x20, P3))
                    .bytes(),
                {}},
        Stamped{"StampOfASlotNotWrittenIsNotPassedOn",
                evo::Builder()
                    .pack(privateStream1(0x30, P1, {.pts = 777}))  // slot 16: no output
                    .pack(privateStream1(0x20, P3))
                    .bytes(),
                {}}),
    [](const auto& p) { return std::string(p.param.name); });

// ---- State carried across the 32768-byte blocks ----

// A packet placed so that the block boundary falls on each of its first bytes in turn: the
// header, the time stamps, the extension, the sub-stream header and the payload are all cut
// once. The output must not change.
TEST(BlockBoundary, PacketCutAtAnyByteGivesTheSameOutput) {
  const Bytes payload = payloadBytes(600, 21);
  const Bytes packets[] = {
      pes(0xFD, payload, {.pts = 0x1ABCDEF12ull, .pstd = true, .streamIdExtension = 0x55}),
      privateStream1(0xA2, payload, {.pts = 42, .dts = 40}),
      privateStream1(0x24, payload, {.pts = 0x12345}),
  };
  // Runs parallel to packets: entry p is where the payload of packet p must arrive. The codes
  // decide it: extension 0x55 is video slot 0, 0xA2 audio slot 2, 0x24 subpicture slot 4.
  const char* outputs[] = {"video0", "audio2", "sub4"};
  for (std::size_t p = 0; p < 3; ++p) {
    // Forty positions reach past the longest of the three headers. The LPCM one takes 9 fixed
    // bytes, 10 for PTS and DTS and 7 of sub-stream header, 26 in all, so the last cuts fall
    // within the payload.
    for (std::size_t cut = 1; cut <= 40; ++cut) {
      Engine e;
      // The filler stops cut bytes short of the block end, so exactly the first cut bytes of the
      // packet lie in the first block. The filler also runs straight into the start code, which
      // must be found after any number of zeros.
      Bytes file(kBlockSize - cut, 0x00);  // zeros between packets are ignored
      file.insert(file.end(), packets[p].begin(), packets[p].end());
      e.demuxAll(file);
      EXPECT_EQ(e.output(outputs[p]), payload) << outputs[p] << " cut " << cut;
      // Only the third packet is a subpicture, so only it leaves a time stamp. The five PTS bytes
      // are themselves split at some of the cuts.
      if (p == 2) {
        EXPECT_EQ(e.output("pts4"), le32(0x12345)) << "cut " << cut;
      }
    }
  }
}

TEST(BlockBoundary, StartCodeCutAcrossBlocksIsFound) {
  for (std::size_t cut = 1; cut <= 3; ++cut) {
    Engine e;
    // 0xFF rather than zeros, so that the only zeros before the 01 are those of the start code
    // itself. With a cut of 1 the first block ends in a single 00, and the match must go on in the
    // next block.
    Bytes file(kBlockSize - cut, 0xFF);
    const Bytes packet = privateStream1(0xC5, P3);
    file.insert(file.end(), packet.begin(), packet.end());
    e.scan(file);
    EXPECT_EQ(e.win.lines, std::vector<std::string>{"DD+ audio stream 5 found!"}) << cut;
  }
}

// ---- Headers read whole or byte by byte ----

// A file of every kind of packet the scanner reads (every header form: time stamps or not, PTS
// and DTS, stuffing, the PES extension of VC-1, each sub-stream header), some packs holding
// two packets, over three blocks. With `scrambling`, every packet of every third pack has that
// PES_scrambling_control, so that each header form is scrambled somewhere.
Bytes everyKindOfPacket(std::uint8_t scrambling = 0) {
  evo::Builder b;
  b.firstPack(2, 1, pes(0xE0, payloadBytes(300, 1), {.pts = 90000}));
  for (int k = 0; k < 48; ++k) {
    const auto seed = static_cast<std::uint8_t>(k);
    const Bytes video = concat({{0x00, 0x00, 0x01, 0x00, 0x12}, payloadBytes(700, seed)});
    const std::uint64_t pts = 90000 + 3003u * static_cast<unsigned>(k);
    const std::uint8_t s = k % 3 == 2 ? scrambling : 0;
    switch (k % 8) {
      case 0:
        b.pack(
            concat({pes(0xE0, video, {.pts = pts, .dts = pts - 1000, .scrambling = s}),
                    privateStream1(0x81, payloadBytes(400, seed), {.pts = pts, .scrambling = s})}));
        break;
      case 1:
        b.pack(
            concat({pes(0xE1, video, {.stuffing = 3, .scrambling = s}),
                    privateStream1(0xA3, payloadBytes(300, seed), {.pts = pts, .scrambling = s})}));
        break;
      case 2:
        b.pack(
            concat({pes(0xFD, video,
                        {.pts = pts, .pstd = true, .streamIdExtension = 0x55, .scrambling = s}),
                    privateStream1(0x22, payloadBytes(200, seed), {.pts = pts, .scrambling = s})}));
        break;
      case 3:
        b.pack(
            concat({pes(0xE2, video, {.pts = pts, .stuffing = 1, .scrambling = s}),
                    privateStream1(0xB1, payloadBytes(300, seed), {.pts = pts, .scrambling = s})}));
        break;
      case 4:
        b.pack(concat({pes(0xC0, payloadBytes(300, seed), {.pts = pts, .scrambling = s}),
                       privateStream1(0xC4, payloadBytes(300, seed),
                                      {.pts = pts, .dts = pts, .scrambling = s}),
                       privateStream1(0x8A, payloadBytes(300, seed), {.scrambling = s})}));
        break;
      case 5:
        b.pack(concat({privateStream1(0x65, payloadBytes(500, seed),
                                      {.pts = pts, .dts = pts, .scrambling = s}),
                       pes(0xFD, video, {.streamIdExtension = 0x56, .scrambling = s})}));
        break;
      case 6:
        b.pack(
            concat({evo::skipPacket(0xBF, 100), pes(0xE3, video, {.pts = pts, .scrambling = s})}));
        break;
      default:
        b.pack(privateStream1(0x88, payloadBytes(1800, seed), {.pts = pts, .scrambling = s}));
    }
  }
  return b.bytes();
}

// Reading a header whole is only a quicker way to the same result: on damaged copies of that
// file (bytes of headers changed to codes, flags, lengths and start codes), a scan and a Demux
// of every stream give the same lines, slots, frame counts, stream starts and output bytes
// either way.
// Copies of `base` with 1 to 12 bytes changed to codes, flags, lengths and start codes, mostly
// near the start of a pack, where the headers are, sometimes anywhere.
std::vector<Bytes> damagedCopies(const Bytes& base, int count, unsigned seed) {
  // The generator's sequence is fixed by the C++ standard and the choices use plain remainders, so
  // a seed gives the same copies on every run and a trial number in a failure message can be
  // reproduced.
  std::mt19937 random(seed);
  // Entries that occur more than once are drawn more often, which favours 00 and 01, the bytes of
  // start codes.
  const std::uint8_t values[] = {0x00, 0x01, 0x00, 0x01, 0xFF, 0x80, 0xC0, 0x81,
                                 0x41, 0x01, 0x05, 0x0A, 0x03, 0xBD, 0xE0, 0xFD,
                                 0xBE, 0xBA, 0x20, 0xA0, 0xB0, 0x88, 0xC2, 0x07};
  std::vector<Bytes> copies;
  for (int trial = 0; trial < count; ++trial) {
    Bytes file = base;
    const int changes = 1 + static_cast<int>(random() % 12);
    for (int c = 0; c < changes; ++c) {
      // Drawn even when the position below is then chosen from the whole file, in which case it
      // goes unused.
      const std::size_t pack = random() % (file.size() / evo::kPackSize);
      // One change in four lands anywhere in the file; the others land in the first 48 bytes of a
      // pack, where the pack header and the header of its first packet lie.
      const std::size_t at =
          random() % 4 == 0 ? random() % file.size() : pack * evo::kPackSize + random() % 48;
      // About one change in five writes a complete start code, which single bytes would rarely
      // form. The bounds test keeps its four bytes inside the file; too close to the end, one byte
      // is changed instead.
      if (random() % 5 == 0 && at + 4 <= file.size()) {
        const std::uint8_t code[] = {0x00, 0x00, 0x01, values[random() % sizeof values]};
        std::copy(std::begin(code), std::end(code), file.begin() + static_cast<std::ptrdiff_t>(at));
      } else {
        // The value drawn may equal the one already there, and changes may overlap, so a copy can
        // differ from the base in fewer places than were drawn.
        file[at] = values[random() % sizeof values];
      }
    }
    copies.push_back(std::move(file));
  }
  return copies;
}

// The assertions end only this function, not its caller. A test that loops has to ask
// HasFatalFailure if it is to stop at the first difference.
void expectSameStarts(const std::vector<StreamStart>& a, const std::vector<StreamStart>& b,
                      const std::string& where) {
  // Has to come before the loop, which indexes b by the size of a.
  ASSERT_EQ(a.size(), b.size()) << where;
  for (std::size_t k = 0; k < a.size(); ++k) {
    // The order of the streams counts too, since entries are compared by position.
    ASSERT_EQ(std::tie(a[k].code, a[k].kind, a[k].slot, a[k].firstPts, a[k].open),
              std::tie(b[k].code, b[k].kind, b[k].slot, b[k].firstPts, b[k].open))
        << where << ", stream " << k;
  }
}

// What a scan found scrambled, as a tuple to compare.
auto scrambledOf(const ProgramState& st) {
  using Found = ProgramState::ScrambledFile;
  return st.scrambledPacks
             ? std::make_tuple(true, st.scrambledPacks->scrambled, st.scrambledPacks->packets,
                               st.scrambledPacks->reach)
             : std::make_tuple(false, std::uint64_t{0}, std::uint64_t{0}, Found::Reach::WholeFile);
}

// A scan and a Demux of every stream give the same lines, slots, frame counts, stream starts,
// scrambled packets and output bytes whether the headers are read whole or byte by byte; a
// Demux that stops at a scrambled packet stops at the same one with the same message.
void expectWholeAndByteWiseAgree(const Bytes& file, const std::string& where) {
  for (const int mode : {kScan, kDemux}) {
    Engine whole, byteWise;
    byteWise.reading = HeaderReading::ByteWise;
    std::string failures[2];
    for (int k = 0; k < 2; ++k) {
      Engine& e = k == 0 ? whole : byteWise;
      try {
        if (mode == kScan) {
          e.scan(file);
        } else {
          e.demuxAll(file);
        }
      } catch (const Error& err) {
        failures[k] = err.reason();
      }
    }
    const std::string at = where + ", mode " + std::to_string(mode);
    ASSERT_EQ(failures[0], failures[1]) << at;
    ASSERT_EQ(scrambledOf(*whole.st), scrambledOf(*byteWise.st)) << at;
    ASSERT_EQ(whole.win.lines, byteWise.win.lines) << at;
    ASSERT_EQ(whole.st->VideoIds, byteWise.st->VideoIds) << at;
    ASSERT_EQ(whole.st->AudioIds, byteWise.st->AudioIds) << at;
    ASSERT_EQ(whole.st->SubIds, byteWise.st->SubIds) << at;
    ASSERT_EQ(whole.st->FrameCounts, byteWise.st->FrameCounts) << at;
    expectSameStarts(whole.st->streamStarts, byteWise.st->streamStarts, at);
    if (mode == kDemux) {
      for (const std::string& name : evo::listing(whole.dir.path())) {
        if (name == "FEATURE_1.EVO") continue;
        ASSERT_EQ(whole.output(name), byteWise.output(name)) << at << ", " << name;
      }
    }
  }
}

TEST(HeaderReading, WholeAndByteWiseAgreeOnDamagedFiles) {
  const Bytes base = everyKindOfPacket();
  ASSERT_GT(base.size(), 2 * kBlockSize);
  std::vector<Bytes> copies = damagedCopies(base, 150, 11);
  // A rip left partly scrambled, as it is and damaged.
  const Bytes scrambled = everyKindOfPacket(1);
  copies.push_back(scrambled);
  for (Bytes& copy : damagedCopies(scrambled, 40, 13)) copies.push_back(std::move(copy));
  for (int trial = 0; trial < static_cast<int>(copies.size()); ++trial) {
    expectWholeAndByteWiseAgree(copies[static_cast<std::size_t>(trial)],
                                "trial " + std::to_string(trial));
    if (testing::Test::HasFatalFailure()) return;
  }
}

// The PES extension (its flag byte, the P-STD buffer, extension 2 with the stream_id_extension)
// is read whole when its fields lie within the header data, and byte by byte when the header
// data claims fewer bytes than they take: for every length it may claim, both ways agree.
TEST(HeaderReading, WholeAndByteWiseAgreeOnEveryHeaderDataLength) {
  // A packet with correct lengths; the test makes the wrong claims from it by changing one byte.
  struct Case {
    const char* name;
    Bytes packet;
  };
  const Bytes video = concat({{0x00, 0x00, 0x01, 0x0D, 0x12}, payloadBytes(600, 3)});
  const Case cases[] = {
      {"VC-1, PTS, P-STD and extension 2",
       pes(0xFD, video, {.pts = 93003, .pstd = true, .streamIdExtension = 0x55})},
      {"VC-1, PTS and DTS, extension 2",
       pes(0xFD, video, {.pts = 93003, .dts = 92003, .streamIdExtension = 0x56})},
      {"VC-1, extension 2 without time stamps", pes(0xFD, video, {.streamIdExtension = 0x55})},
      {"MPEG-2 video, PTS and P-STD", pes(0xE0, video, {.pts = 93003, .pstd = true})},
      {"private stream 1, P-STD and extension 2 without time stamps",
       privateStream1(0x81, payloadBytes(500, 4), {.pstd = true, .streamIdExtension = 0x55})},
      {"private stream 1, PTS and extension 2",
       privateStream1(0x22, payloadBytes(500, 5), {.pts = 93003, .streamIdExtension = 0x55})},
  };
  constexpr std::size_t kHeaderDataLength = 8;  // the byte after the two flag bytes
  for (const Case& c : cases) {
    // The length the builder wrote, used as the middle of the range of claims.
    const std::size_t real = c.packet[kHeaderDataLength];
    // With a real length of 10, the claims run from 0 to 13. Small ones end the header data in the
    // middle of a field; those above the real length reach into the bytes that follow, up to three
    // of them.
    for (std::size_t claimed = 0; claimed <= real + 3; ++claimed) {
      Bytes packet = c.packet;
      // Only the claim changes. The bytes and the packet length stay as they were, so the line
      // between header and payload moves while the packet keeps its size.
      packet[kHeaderDataLength] = static_cast<std::uint8_t>(claimed);
      evo::Builder b;
      // Registers video slot 0 before the packet under test arrives, so bytes that fall back on
      // the last video slot have somewhere to go.
      b.firstPack(1, 1, pes(0xE0, payloadBytes(300, 1), {.pts = 90000}));
      // A good packet follows in the same pack, so a reader that ends at the wrong place would
      // show up in audio slot 0 as well.
      b.pack(concat({packet, privateStream1(0x80, payloadBytes(300, 2), {.pts = 93003})}));
      // One more pack with stamps and an extension, to show whether state left by the odd header
      // reaches later packets.
      b.pack(concat({pes(0xFD, video, {.pts = 96006, .streamIdExtension = 0x55}),
                     pes(0xE0, video, {.pts = 96006})}));
      expectWholeAndByteWiseAgree(b.bytes(), std::string(c.name) + ", " + std::to_string(claimed) +
                                                 " bytes of header data claimed");
      if (testing::Test::HasFatalFailure()) return;
    }
  }
}

// ---- A stream writer that goes along with a scan ----

// The outputs of every slot that a Demux writes, named as Engine names them.
void openEveryOutput(StreamOutputs& outputs, const evo::TempDir& dir) {
  const auto open = [&](const std::string& name) {
    return std::make_unique<OutputFile>(dir.file(name));
  };
  for (std::size_t s = 0; s < 2; ++s) outputs.video[s] = open("video" + std::to_string(s));
  for (std::size_t s = 0; s < 16; ++s) {
    outputs.audio[s] = open("audio" + std::to_string(s));
    outputs.sub[s] = open("sub" + std::to_string(s));
    outputs.subStamps[s] = open("pts" + std::to_string(s));
  }
}

// On damaged copies of the file of every kind of packet, a scan that takes a stream writer
// along writes what a Demux after the scan writes, and leaves the scan's lines, slots, frame
// counts and stream starts as a scan alone does; with every stream chosen, and with some.
TEST(WriterAlongAScan, WritesWhatADemuxAfterTheScanWritesOnDamagedFiles) {
  // Some over several of the scan's reads, whose buffer the outputs write from.
  std::vector<Bytes> copies = damagedCopies(everyKindOfPacket(), 60, 23);
  Bytes longer;
  for (int k = 0; k < 8; ++k) longer = concat({longer, everyKindOfPacket()});
  ASSERT_GT(longer.size(), kScanRead + kBlockSize);
  for (Bytes& copy : damagedCopies(longer, 8, 29)) copies.push_back(std::move(copy));
  // Every stream, and all but every third in the order of the window's stream panel (video
  // slots 0-7, audio 0-15, subpicture 0-15).
  const std::function<bool(StreamKind, int)> choices[] = {
      [](StreamKind, int) { return true; },
      [](StreamKind kind, int slot) {
        const int inPanel = slot + (kind == StreamKind::Audio        ? 8
                                    : kind == StreamKind::Subpicture ? 24
                                                                     : 0);
        return inPanel % 3 != 1;
      }};
  for (std::size_t trial = 0; trial < copies.size(); ++trial) {
    for (std::size_t c = 0; c < std::size(choices); ++c) {
      const std::string where = "trial " + std::to_string(trial) + ", choice " + std::to_string(c);
      // The scan, then a Demux of the chosen streams.
      Engine after;
      const std::string path = after.dir.write("FEATURE_1.EVO", copies[trial]);
      after.runPath(path, kScan);
      const std::vector<std::string> scanLines = after.win.lines;
      const auto videoIds = after.st->VideoIds;
      const auto audioIds = after.st->AudioIds;
      const auto subIds = after.st->SubIds;
      const auto frameCounts = after.st->FrameCounts;
      const std::vector<StreamStart> starts = after.st->streamStarts;
      after.chosen.chooseIf(choices[c]);
      openEveryOutput(after.outputs, after.dir);
      // A copy whose damage made a packet scrambled: the Demux refuses it there, where a writer
      // along the scan goes on, and there is nothing to compare.
      if (after.st->scrambledPacks) {
        EXPECT_THROW(after.runPath(path, kDemux), Error) << where;
        continue;
      }
      after.runPath(path, kDemux);
      after.outputs.each([](OutputFile& o) { o.close(); });

      // The scan with the writer along.
      Engine with;
      const std::string withPath = with.dir.write("FEATURE_1.EVO", copies[trial]);
      evo::ChosenStreams writerChosen;
      writerChosen.chooseIf(choices[c]);
      openEveryOutput(with.outputs, with.dir);
      StreamWriter writer(with.outputs, writerChosen);
      ScanListener* const also[] = {&writer};
      with.st->InFile = std::make_unique<InputFile>(withPath);
      demux(*with.st, with.win, with.chosen, kScan, nullptr, HeaderReading::Whole, also);
      with.st->InFile.reset();
      with.outputs.each([](OutputFile& o) { o.close(); });

      ASSERT_FALSE(writer.missedAny()) << where;
      ASSERT_EQ(with.win.lines, scanLines) << where;
      ASSERT_EQ(with.st->VideoIds, videoIds) << where;
      ASSERT_EQ(with.st->AudioIds, audioIds) << where;
      ASSERT_EQ(with.st->SubIds, subIds) << where;
      ASSERT_EQ(with.st->FrameCounts, frameCounts) << where;
      expectSameStarts(with.st->streamStarts, starts, where);
      for (const std::string& name : evo::listing(after.dir.path())) {
        if (name == "FEATURE_1.EVO") continue;
        ASSERT_EQ(with.output(name), after.output(name)) << where << ", " << name;
      }
    }
  }
}

// ---- Malformed packets: the scanner goes on to the next start code ----

TEST(Malformed, HeaderLongerThanThePacketNeverStopsTheScan) {
  // PES_packet_length 3 but PES_header_data_length 200, then a good packet.
  const Bytes broken = {0x00, 0x00, 0x01, 0xE0, 0x00, 0x03, 0x81, 0x80, 0xC8, 0x21, 0x00, 0x01};
  Engine e;
  e.demuxAll(
      evo::Builder().pack(concat({broken, Bytes(300, 0x00), privateStream1(0xC1, P1)})).bytes());
  // The claimed header ends at byte 209 (9 + 200) of the broken packet, and the good packet starts
  // at byte 312 after 12 bytes and 300 zeros. It must be found although the packet before it
  // contradicts itself.
  EXPECT_EQ(e.output("audio1"), P1);
}

TEST(Malformed, EmptyPayloadThenNextPacket) {
  // A header that fills the packet exactly: no payload bytes at all.
  Engine e;
  // The three packets touch, so a scanner that took even one payload byte after the empty packet
  // would damage the start code of the next.
  e.demuxAll(evo::Builder()
                 .pack(concat({pes(0xE0, {}, {.pts = 1}), privateStream1(0xC1, P1), pes(0xE0, P3)}))
                 .bytes());
  EXPECT_EQ(e.output("audio1"), P1);
  // The empty packet adds nothing: video0 holds only the payload of the third packet.
  EXPECT_EQ(e.output("video0"), P3);
}

TEST(Malformed, TruncatedFileEndsThePass) {
  const Bytes packet = pes(0xE0, P2);
  // The cuts fall inside the header, three bytes into the payload, and well within it.
  for (std::size_t keep : {std::size_t{5}, std::size_t{12}, std::size_t{700}}) {
    Engine e;
    e.demuxAll(Bytes(packet.begin(), packet.begin() + static_cast<std::ptrdiff_t>(keep)));
    // A PES header without stamps is 9 bytes long, so keeping 12 delivers 3 bytes and keeping 700
    // delivers 691. Whatever arrived before the end of the file is written.
    const std::size_t delivered = keep > 9 ? keep - 9 : 0;
    EXPECT_EQ(e.output("video0"),
              Bytes(P2.begin(), P2.begin() + static_cast<std::ptrdiff_t>(delivered)));
  }
}

// ---- The system header line ----

struct SystemHeaderCase {
  const char* name;
  Bytes file;
  std::vector<std::string> lines;
};

void PrintTo(const SystemHeaderCase& c, std::ostream* os) {
  *os << c.name;
}

// Expects exactly one pack and adds 15, which makes the 16 packs of 2048 bytes that fill one
// 32768-byte block.
Bytes fullBlock(const Bytes& firstPack) {
  evo::Builder b;
  b.raw(firstPack);
  // The filler packets are skipped by the scan, so they add no lines of their own.
  for (int i = 1; i < 16; ++i) b.pack(evo::skipPacket(0xBF, 2034));
  return b.bytes();
}

class SystemHeader : public testing::TestWithParam<SystemHeaderCase> {};

// The whole list of lines is compared, so an unexpected discovery line fails a case too.
TEST_P(SystemHeader, FirstFullBlockReportsTheBounds) {
  Engine e;
  e.scan(GetParam().file);
  EXPECT_EQ(e.win.lines, GetParam().lines);
}

// firstPack takes audio before video, the reverse of the order in the text. The plural begins at
// two, so zero reads "0 audio stream". 63 and 31 are the most that the 6-bit audio and 5-bit video
// fields can hold. A single pack is less than a block and gives no line.
INSTANTIATE_TEST_SUITE_P(
    Bounds, SystemHeader,
    testing::Values(SystemHeaderCase{"OneVideoThreeAudio",
                                     fullBlock(evo::Builder().firstPack(3, 1, {}).bytes()),
                                     {"It contains 1 video stream and 3 audio streams."}},
                    SystemHeaderCase{"Singular",
                                     fullBlock(evo::Builder().firstPack(1, 1, {}).bytes()),
                                     {"It contains 1 video stream and 1 audio stream."}},
                    SystemHeaderCase{"TwoVideoNoAudio",
                                     fullBlock(evo::Builder().firstPack(0, 2, {}).bytes()),
                                     {"It contains 2 video streams and 0 audio stream."}},
                    SystemHeaderCase{"LargestBounds",
                                     fullBlock(evo::Builder().firstPack(63, 31, {}).bytes()),
                                     {"It contains 31 video streams and 63 audio streams."}},
                    SystemHeaderCase{"NoSystemHeader",
                                     fullBlock(evo::Builder().pack(pes(0xE0, P1)).bytes()),
                                     {"MPEG-2 video stream 0 found!"}},
                    SystemHeaderCase{
                        "FileShorterThanABlock", evo::Builder().firstPack(3, 1, {}).bytes(), {}}),
    [](const auto& p) { return std::string(p.param.name); });

TEST(SystemHeader, DemuxModeWritesTheLineToo) {
  Engine e;
  // The first pack also holds a video packet, whose discovery line a Demux leaves out, so the line
  // about the bounds stands alone.
  e.demuxAll(fullBlock(evo::Builder().firstPack(2, 1, pes(0xE0, P1)).bytes()));
  EXPECT_EQ(e.win.lines,
            std::vector<std::string>{"It contains 1 video stream and 2 audio streams."});
}

// ---- Progress, fast check, abort and read failures ----

namespace {

// A sparse file of `size` bytes with packets written at the given offsets.
std::string sparseFile(const evo::TempDir& dir, std::int64_t size,
                       const std::vector<std::pair<std::int64_t, Bytes>>& packets) {
  const std::string path = dir.file("FEATURE_1.EVO");
  const int fd = ::open(path.c_str(), O_CREAT | O_TRUNC | O_WRONLY, 0644);
  EXPECT_GE(fd, 0);
  // Sets the length without writing data. The holes read as zeros, which the scanner passes over,
  // so a file of 310000000 bytes needs hardly any disk space.
  EXPECT_EQ(::ftruncate(fd, size), 0);
  for (const auto& [offset, bytes] : packets) {
    // pwrite takes the offset with each call, so the packets may be listed in any order.
    EXPECT_EQ(::pwrite(fd, bytes.data(), bytes.size(), offset), static_cast<ssize_t>(bytes.size()));
  }
  ::close(fd);
  return path;
}

}  // namespace

TEST(FastCheck, ScanStopsAfterTheBlockThatPassesTheLimit) {
  // The block that crosses byte 300000000 ends at 300023808 and is examined whole.
  Engine e;
  const std::string path =
      sparseFile(e.dir, 310000000,
                 {{299990000, privateStream1(0xC0, P3)},
                  {300023808 - 30, privateStream1(0xC1, P3)},  // straddles into the next block
                  {300023808 + 100, privateStream1(0xC2, P3)}});
  e.st->FrameCounts = {5, 6};
  e.runPath(path, kScan);
  EXPECT_EQ(e.st->AudioIds[0], 0xC0);
  EXPECT_EQ(e.st->AudioIds[1], 0xC1);
  EXPECT_EQ(e.st->AudioIds[2], -1);
  EXPECT_TRUE(e.st->AbortRequest.requested());
  EXPECT_EQ(e.st->FrameCounts, (std::array<std::int32_t, 2>{0, 0}));

  // 71 progress points (every 4 MiB up to 300023808) and 4 repaints (every 64 MiB).
  EXPECT_EQ(e.win.messagesProcessed, 71);
  EXPECT_EQ(e.win.repaints, 4);
  // The progress is against what the scan reads, the limit's 286 Mbytes, not the file's 295.
  ASSERT_EQ(e.win.status.size(), 71u);
  EXPECT_EQ(e.win.status.front().first, 1);
  EXPECT_EQ(
      e.win.status.front().second.rfind("Reading FEATURE_1.EVO 4/286 Mbytes, Remaining time: ", 0),
      0u)
      << e.win.status.front().second;
  EXPECT_EQ(
      e.win.status.back().second.rfind("Reading FEATURE_1.EVO 284/286 Mbytes, Remaining time: ", 0),
      0u)
      << e.win.status.back().second;
  EXPECT_TRUE(e.win.lines.size() == 2);
}

TEST(FastCheck, FullScanAndDemuxReadToTheEnd) {
  for (const bool demuxing : {false, true}) {
    Engine e;
    if (demuxing) e.chosen.choose(StreamKind::Audio, 2);
    e.chosen.set(Option::FastCheck, !demuxing);  // demux ignores the option
    if (!demuxing) e.chosen.set(Option::FastCheck, false);
    const std::string path =
        sparseFile(e.dir, 310000000, {{300023808 + 100, privateStream1(0xC2, P3)}});
    if (demuxing) e.outputs.audio[2] = std::make_unique<OutputFile>(e.dir.file("audio2"));
    e.runPath(path, demuxing ? kDemux : kScan);
    EXPECT_EQ(e.st->AudioIds[2], 0xC2);
    EXPECT_FALSE(e.st->AbortRequest.requested());
    if (demuxing) {
      e.outputs.audio[2]->close();
      EXPECT_EQ(e.output("audio2"), P3);
      EXPECT_EQ(e.win.status.front().second.rfind("Demuxing FEATURE_1.EVO 4/295 Mbytes", 0), 0u);
    } else {
      EXPECT_EQ(e.win.status.front().second.rfind("Reading FEATURE_1.EVO 4/295 Mbytes", 0), 0u);
    }
  }
}

TEST(Abort, CancelStopsAtTheEndOfTheBlockAndClearsFrameCounts) {
  Engine e;
  const std::string path = sparseFile(
      e.dir, 3 * kProgressStep,
      {{kProgressStep - 100, privateStream1(0xC0, P3)},  // in the block where Cancel acts
       {kProgressStep + 100, privateStream1(0xC1, P3)}});
  e.win.onMessages = [&] { e.st->AbortRequest.request(); };
  e.st->FrameCounts = {3, 4};
  e.runPath(path, kScan);
  EXPECT_EQ(e.win.messagesProcessed, 1);
  EXPECT_EQ(e.st->AudioIds[0], 0xC0);
  EXPECT_EQ(e.st->AudioIds[1], -1);
  EXPECT_EQ(e.st->FrameCounts, (std::array<std::int32_t, 2>{0, 0}));
  EXPECT_FALSE(e.win.cancelEnabled);
}

TEST(Abort, UntickingDuringDemuxStopsFurtherWrites) {
  Engine e;
  e.chosen.choose(StreamKind::Audio, 0);
  const std::string path = sparseFile(
      e.dir, 2 * kProgressStep,
      {{100, privateStream1(0xC0, P1)}, {kProgressStep + 100, privateStream1(0xC0, P3)}});
  e.outputs.audio[0] = std::make_unique<OutputFile>(e.dir.file("audio0"));
  e.win.onMessages = [&] { e.chosen.choose(StreamKind::Audio, 0, false); };
  e.runPath(path, kDemux);
  e.outputs.audio[0]->close();
  EXPECT_EQ(e.output("audio0"), P1);
}

// Cancel goes off with the pass, also when a read ends it.
TEST(ReadFailure, ReadErrorNamesTheFileAndTurnsCancelOff) {
  Engine e;
  const std::string path = e.dir.write("FEATURE_1.EVO", Bytes(3 * kBlockSize, 0xFF));
  e.st->InFile = std::make_unique<InputFile>(path);
  evo::failReadsOf(path);
  try {
    demux(*e.st, e.win, e.chosen, kScan);
    FAIL() << "no error";
  } catch (const Error& err) {
    EXPECT_EQ(err.subject(), path);
    EXPECT_EQ(err.reason(), "Is a directory");
  }
  EXPECT_FALSE(e.win.cancelEnabled);
}

// A folder is no EVO: the open fails, naming it, before anything is read.
TEST(ReadFailure, AFolderFailsAtTheOpen) {
  evo::TempDir dir;
  const std::string folder = dir.file("FOLDER.EVO");
  ASSERT_EQ(::mkdir(folder.c_str(), 0755), 0);
  try {
    // The constructor itself has to throw; if it returns, the next line fails the test.
    InputFile in(folder);
    FAIL() << "opened";
  } catch (const Error& err) {
    // The error carries the full path and, separately, the system's reason, the same pair a failed
    // read gives.
    EXPECT_EQ(err.subject(), folder);
    EXPECT_EQ(err.reason(), "Is a directory");
  }
}

// ---- Scrambled packets: counted by a scan, refused by a Demux ----

namespace {

using Reach = ProgramState::ScrambledFile::Reach;

constexpr std::uint8_t kTitleKey = 1;  // PES_scrambling_control of a title-key-encrypted packet

// A navigation pack: the system header, then two private stream 2 packets whose bytes (0x5A)
// have the scrambling bits set where a PES packet has its first flag byte. Padding (0xFF) fills
// every pack of the builder in the same way. Neither is ever counted.
evo::Builder withNavigationPack() {
  evo::Builder b;
  b.firstPack(2, 1, concat({evo::skipPacket(0xBF, 300), evo::skipPacket(0xBF, 600)}));
  return b;
}

struct ScrambledCase {
  const char* name;
  Bytes file;
  std::uint64_t scrambled;  // what a scan counts
  std::uint64_t packets;
  std::string demuxReason;     // empty: the Demux reads to the end
  Bytes video0, audio0, sub0;  // what the Demux leaves in the outputs
};

std::vector<ScrambledCase> scrambledCases() {
  const evo::PesOptions key = {.scrambling = kTitleKey};
  const Bytes mpa = concat({{0xFF, 0xFB, 0x90, 0x64}, payloadBytes(60, 14)});
  Bytes cut(kBlockSize - 7, 0x00);  // the first flag byte is the block's last byte
  return {
      {"a clear file",
       withNavigationPack()
           .pack(pes(0xE0, P1, {.pts = 90000}))
           .pack(privateStream1(0xC0, P3, {.pts = 90000}))
           .pack(privateStream1(0x20, P3, {.pts = 90000}))
           .bytes(),
       0, 3, "", P1, P3, P3},
      {"every kind of packet encrypted",
       withNavigationPack()
           .pack(pes(0xE0, P1, {.pts = 90000, .scrambling = kTitleKey}))
           .pack(privateStream1(0xC0, P3, key))
           .pack(privateStream1(0x20, P3, {.pts = 90000, .scrambling = kTitleKey}))
           .pack(pes(0xFD, P1, {.streamIdExtension = 0x55, .scrambling = kTitleKey}))
           .pack(pes(0xC0, mpa, key))
           .pack(privateStream1(0xA0, P3, key))
           .bytes(),
       6,
       6,
       "the first video, audio or subpicture pack is scrambled: " +
           std::string("the EVO is encrypted; decrypt the disc first"),
       {},
       {},
       {}},
      {"decrypted up to the third packet",
       withNavigationPack()
           .pack(pes(0xE0, P1))
           .pack(privateStream1(0xC0, P3))
           .pack(pes(0xE0, P2, key))
           .pack(privateStream1(0x20, P3, key))
           .pack(privateStream1(0xC0, P1))
           .bytes(),
       2,
       5,
       "a scrambled pack follows 2 clear ones: the rip is only partly decrypted; decrypt the disc "
       "first",
       P1,
       P3,
       {}},
      {"every scrambling control but 00",
       withNavigationPack()
           .pack(privateStream1(0x20, P1))
           .pack(privateStream1(0x20, P2, {.scrambling = 2}))
           .pack(privateStream1(0x20, P3, {.scrambling = 3}))
           .bytes(),
       2,
       3,
       "a scrambled pack follows 1 clear one: the rip is only partly decrypted; decrypt the disc "
       "first",
       {},
       {},
       P1},
      {"a scrambled header cut by the block boundary",
       concat({cut, pes(0xE0, P1, key), evo::Builder().pack(pes(0xE0, P3)).bytes()}),
       1,
       2,
       "the first video, audio or subpicture pack is scrambled: the EVO is encrypted; decrypt the "
       "disc first",
       {},
       {},
       {}},
  };
}

}  // namespace

// A scan counts the scrambled packets to the end and records them with the file; a Demux stops
// at the first, before any of its payload reaches an output, naming the file. The headers read
// whole or byte by byte count the same.
TEST(ScrambledPackets, ScanCountsThemAndDemuxStopsAtTheFirst) {
  for (const ScrambledCase& c : scrambledCases()) {
    for (const HeaderReading reading : {HeaderReading::Whole, HeaderReading::ByteWise}) {
      SCOPED_TRACE(std::string(c.name) +
                   (reading == HeaderReading::Whole ? ", whole" : ", byte-wise"));
      Engine e;
      e.reading = reading;
      // The finding of a scan before, of another file, goes.
      e.st->scrambledPacks = ProgramState::ScrambledFile{{}, 9, 9, Reach::WholeFile};
      e.scan(c.file);
      if (c.scrambled == 0) {
        EXPECT_FALSE(e.st->scrambledPacks.has_value());
      } else {
        ASSERT_TRUE(e.st->scrambledPacks.has_value());
        EXPECT_EQ(e.st->scrambledPacks->scrambled, c.scrambled);
        EXPECT_EQ(e.st->scrambledPacks->packets, c.packets);
        EXPECT_EQ(e.st->scrambledPacks->reach, Reach::WholeFile);
        EXPECT_EQ(e.st->scrambledPacks->file, InputFile(e.dir.file("FEATURE_1.EVO")).identity());
      }

      Engine d;
      d.reading = reading;
      std::string reason;
      try {
        d.demuxAll(c.file);
      } catch (const Error& err) {
        EXPECT_EQ(err.subject(), d.dir.file("FEATURE_1.EVO"));
        reason = err.reason();
      }
      EXPECT_EQ(reason, c.demuxReason);
      EXPECT_EQ(d.output("video0"), c.video0);
      EXPECT_EQ(d.output("audio0"), c.audio0);
      EXPECT_EQ(d.output("sub0"), c.sub0);
    }
  }
}

// A scan that stops early counts the part it read and says how it stopped: at the fast-check
// limit, or at a Cancel. A full scan counts the whole file.
TEST(ScrambledPackets, AStoppedScanCountsThePartRead) {
  struct Case {
    const char* name;
    bool fastCheck;
    bool cancel;
    std::uint64_t scrambled, packets;
    Reach reach;
  } const cases[] = {
      {"fast check", true, false, 1, 2, Reach::FastCheckLimit},
      {"full", false, false, 2, 3, Reach::WholeFile},
      {"cancelled", false, true, 1, 1, Reach::Cancelled},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Engine e;
    e.chosen.set(Option::FastCheck, c.fastCheck);
    const std::string path =
        sparseFile(e.dir, 310000000,
                   {{100, privateStream1(0xC0, P3, {.scrambling = kTitleKey})},
                    {kProgressStep + 100, privateStream1(0xC0, P3)},
                    {300023808 + 100, privateStream1(0xC0, P3, {.scrambling = kTitleKey})}});
    if (c.cancel) e.win.onMessages = [&] { e.st->AbortRequest.request(); };
    e.runPath(path, kScan);
    ASSERT_TRUE(e.st->scrambledPacks.has_value());
    EXPECT_EQ(e.st->scrambledPacks->scrambled, c.scrambled);
    EXPECT_EQ(e.st->scrambledPacks->packets, c.packets);
    EXPECT_EQ(e.st->scrambledPacks->reach, c.reach);
  }
}

// What Read EVO, Demux and Rebuild say of a file that a scan found scrambled.
TEST(ScrambledPackets, TheReasonSaysHowMuchIsScrambledAndWhatToDo) {
  struct Case {
    std::uint64_t scrambled, packets;
    Reach reach;
    const char* reason;
  } const cases[] = {
      {4000, 4000, Reach::WholeFile,
       "4000 of 4000 packs are scrambled: the EVO is encrypted; decrypt the disc first"},
      {1, 1, Reach::WholeFile,
       "1 of 1 packs is scrambled: the EVO is encrypted; decrypt the disc first"},
      {12, 4000, Reach::WholeFile,
       "12 of 4000 packs are still scrambled: the rip is only partly decrypted; decrypt the disc "
       "first"},
      {150000, 150000, Reach::FastCheckLimit,
       "150000 of the 150000 packs read are scrambled (the fast check read only the first "
       "300,000,000 bytes): the EVO is encrypted; decrypt the disc first"},
      {3, 150000, Reach::FastCheckLimit,
       "3 of the 150000 packs read are still scrambled (the fast check read only the first "
       "300,000,000 bytes): the rip is only partly decrypted; decrypt the disc first"},
      {20, 20, Reach::Cancelled,
       "20 of the 20 packs read are scrambled (the scan was cancelled): the EVO is encrypted; "
       "decrypt the disc first"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(scrambledReason({{}, c.scrambled, c.packets, c.reach}), c.reason);
  }
}
