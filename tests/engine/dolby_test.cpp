// The Dolby Digital / Dolby Digital Plus header report: hand-made frame headers for every
// branch, as logged and as found, and frames from a real encoder carried through a pass.
#include "engine/dolby.h"

#include <gtest/gtest.h>

#include "engine/demux.h"
#include "support/chosen_streams.h"
#include "support/evo_builder.h"
#include "support/test_host.h"

namespace trelvix {

// Failures show the header by its fields.
void PrintTo(const DolbySearch& f, std::ostream* os) {
  *os << "{NoSyncs " << f.noSyncs;
  // A search that found no header prints only its count, so one given up at a wrong distance shows
  // as {NoSyncs 1} and an empty one as {NoSyncs 0}.
  if (f.header) {
    const DolbyHeader& h = *f.header;
    *os << ", " << (h.plus ? "E-AC-3" : "AC-3") << " FrameSize " << h.frameSize << " Blocks "
        << h.blocks << " BitRate " << h.bitRate << " SampleRate " << h.sampleRate << " Acmod "
        << h.acmod << " Bsid " << h.bsid << " Bsmod " << h.bsmod << " Lfeon " << h.lfeon;
  }
  *os << "}";
}

}  // namespace trelvix

using namespace trelvix;
using evo::Bytes;
using evo::concat;

namespace {

// An AC-3 frame of `length` bytes: sync word, crc1, fscod/frmsizecod, bsid/bsmod, acmod.
Bytes ac3Frame(int fscod, int frmsizecod, int bsid, int bsmod, int acmod, std::size_t length) {
  // Each value has to fit its bit field, as nothing masks it and a wider one would spill into its
  // neighbour. For kAc3 byte 4 is 0 << 6 | 30 = 0x1E, byte 5 is 8 << 3 | 0 = 0x40 and byte 6 is 7
  // << 5 = 0xE0.
  Bytes f = {0x0B,
             0x77,
             0x12,
             0x34,
             static_cast<std::uint8_t>(fscod << 6 | frmsizecod),
             static_cast<std::uint8_t>(bsid << 3 | bsmod),
             static_cast<std::uint8_t>(acmod << 5)};
  // The filler 0x5A can never form 0B 77, so the only sync word in a frame is the one at its
  // start. The length is independent of frmsizecod, which lets a case put the next sync word where
  // the header does not expect it.
  f.resize(length, 0x5A);
  return f;
}

// An E-AC-3 frame: sync word, strmtyp/substreamid/frmsiz, fscod/numblkscod/acmod/lfeon, bsid.
Bytes eac3Frame(int frmsiz, int fscod, int numblkscod, int acmod, int lfeon, int bsid) {
  // A frmsiz below 2048 leaves strmtyp and substreamid at 0: 1279 is 0x4FF, giving the bytes 0x04
  // and 0xFF. For kEac3 byte 4 is 3 << 4 | 7 << 1 | 1 = 0x3F. The bsid sits in the top five bits
  // of byte 5, the same place as in ac3Frame, so one look there can tell the two bit streams
  // apart.
  Bytes f = {0x0B,
             0x77,
             static_cast<std::uint8_t>(frmsiz >> 8),
             static_cast<std::uint8_t>(frmsiz),
             static_cast<std::uint8_t>(fscod << 6 | numblkscod << 4 | acmod << 1 | lfeon),
             static_cast<std::uint8_t>(bsid << 3),
             0x00};
  // frmsiz counts 16-bit words less one: 99 makes (99 + 1) * 2 = 200 bytes. The frame is therefore
  // as long as its header says, and a second one behind it starts at the expected distance.
  f.resize(static_cast<std::size_t>(frmsiz + 1) * 2, 0x5A);
  return f;
}

// n must not exceed b.size(), as the range is not checked and would run past the end.
Bytes firstBytes(const Bytes& b, std::size_t n) {
  return Bytes(b.begin(), b.begin() + static_cast<std::ptrdiff_t>(n));
}

using Lines = std::vector<std::string>;

struct ReportCase {
  // Becomes part of the gtest test name, so it must be unique within the list and hold only
  // letters, digits and underscores.
  const char* name;
  Bytes run;
  // The number printed after "Stream"; it has no part in how the header is read.
  int slot;
  // Every line expected, in order. An empty list means silence, which is a different result from
  // "no sync".
  Lines lines;
};

// Without this gtest would describe a failing parameter by dumping the bytes of the struct.
void PrintTo(const ReportCase& c, std::ostream* os) {
  *os << c.name;
}

class Report : public testing::TestWithParam<ReportCase> {};

TEST_P(Report, Lines) {
  evo::TestHost win;
  const ReportCase& c = GetParam();
  // The run is passed as pointer and length, so the report can only see the bytes of this one
  // call. EmptyRun passes a length of 0.
  ReportDolbyHeader(c.run.data(), static_cast<std::ptrdiff_t>(c.run.size()), c.slot, win);
  // Compares the whole log, so a surplus line fails the case just as a missing one does.
  EXPECT_EQ(win.lines, c.lines);
}

// The distance to the next sync word is rate x 192 / sample rate: 448000 x 192 / 48000 = 1792, the
// length given here, so two of these in a row make a good pair.
const Bytes kAc3 = ac3Frame(0, 30, 8, 0, 7, 1792);    // 448 kbit/s at 48 kHz
// numblkscod 3 stands for 6 blocks of 256 samples, so the rate is 2560 x 8 x 48000 / 1536 =
// 640000.
const Bytes kEac3 = eac3Frame(1279, 0, 3, 7, 1, 16);  // 2560 bytes, 640 kbit/s

// A report needs two sync words at the distance the first header gives, and its values come from
// the first frame of the pair: Bsid9And10ReadAsAc3 expects 10 and 1, not 9 and 0. Codes without a
// size or rate give no line at all, even though the next sync word is there. In
// TwoWrongDistancesThenGoodPair the sync words lie at 0, 100, 200, 300, 812 and 1324: 0 with 100
// and 200 with 300 fail, then 812 with 1324 is 512 apart, which is 128000 x 192 / 48000.
INSTANTIATE_TEST_SUITE_P(
    Frames, Report,
    testing::Values(
        ReportCase{"Ac3",
                   concat({kAc3, kAc3}),
                   0,
                   {"   Stream 0 is Dolby Digital", "   bitrate = 448000, sampling rate = 48000",
                    "   mode = 3/2, bsid = 8, bsmod =0"}},
        ReportCase{
            "Eac3",
            concat({kEac3, kEac3}),
            1,
            {"   Stream 1 is Dolby Digital Plus",
             "   frame size = 2560, number of blocks per frame = 6",
             "   bitrate = 640000, sampling rate = 48000", "   mode = 3/2, bsid = 16, lfe on =1"}},
        // E-AC-3 reports the rate at 48 kHz whatever the sample rate code says.
        ReportCase{
            "Eac3At32kHzSingleBlock",
            concat({eac3Frame(99, 2, 0, 1, 0, 11), eac3Frame(99, 2, 0, 1, 0, 11)}),
            15,
            {"   Stream 15 is Dolby Digital Plus",
             "   frame size = 200, number of blocks per frame = 1",
             "   bitrate = 300000, sampling rate = 32000", "   mode = 1/0, bsid = 11, lfe on =0"}},
        ReportCase{"Ac3At32kHz",
                   concat({ac3Frame(2, 4, 6, 5, 1, 288), ac3Frame(2, 4, 6, 5, 1, 288)}),
                   3,
                   {"   Stream 3 is Dolby Digital", "   bitrate = 48000, sampling rate = 32000",
                    "   mode = 1/0, bsid = 6, bsmod =5"}},
        // At 44.1 kHz rate x 192 / 44100 = 835 while the frame has 834 bytes.
        ReportCase{"Ac3At44kHzMissesTheNextSync",
                   concat({ac3Frame(1, 20, 8, 0, 2, 834), ac3Frame(1, 20, 8, 0, 2, 836)}),
                   0,
                   {"no sync"}},
        ReportCase{"Bsid9And10ReadAsAc3",
                   concat({ac3Frame(0, 30, 10, 1, 7, 1792), ac3Frame(0, 30, 9, 0, 7, 1792)}),
                   0,
                   {"   Stream 0 is Dolby Digital", "   bitrate = 448000, sampling rate = 48000",
                    "   mode = 3/2, bsid = 10, bsmod =1"}},
        ReportCase{"Bsid17ReadAsAc3",
                   concat({ac3Frame(0, 30, 17, 0, 7, 1792), ac3Frame(0, 30, 17, 0, 7, 1792)}),
                   0,
                   {"   Stream 0 is Dolby Digital", "   bitrate = 448000, sampling rate = 48000",
                    "   mode = 3/2, bsid = 17, bsmod =0"}},
        ReportCase{"Eac3ReducedSampleRatesGiveNothing",
                   concat({eac3Frame(383, 3, 3, 7, 1, 16), eac3Frame(383, 3, 3, 7, 1, 16)}),
                   0,
                   {}},
        ReportCase{"ReservedFrameSizeCodeGivesNothing",
                   concat({ac3Frame(0, 40, 8, 0, 7, 1792), ac3Frame(0, 40, 8, 0, 7, 1792)}),
                   0,
                   {}},
        ReportCase{"ReservedSampleRateGivesNothing",
                   concat({ac3Frame(3, 30, 8, 0, 7, 1792), ac3Frame(3, 30, 8, 0, 7, 1792)}),
                   0,
                   {}},
        ReportCase{"FrameLongerThanTheRun", firstBytes(kEac3, 2000), 0, {}},
        ReportCase{"OneFrameOnly", kAc3, 0, {}}, ReportCase{"NoSyncWord", Bytes(3000, 0x0B), 0, {}},
        // A second sync word at the wrong distance: "no sync"; it starts nothing itself, the
        // third sync word starts a new attempt that the fourth completes.
        ReportCase{
            "WrongDistanceThenGoodPair",
            concat({firstBytes(kAc3, 100), Bytes{0x0B, 0x77, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00},
                    ac3Frame(0, 16, 5, 2, 1, 512), ac3Frame(0, 16, 5, 2, 1, 512)}),
            4,
            {"no sync", "   Stream 4 is Dolby Digital",
             "   bitrate = 128000, sampling rate = 48000", "   mode = 1/0, bsid = 5, bsmod =2"}},
        // Each wrong distance says so: the report of the pair that follows comes after both.
        ReportCase{
            "TwoWrongDistancesThenGoodPair",
            concat({firstBytes(kAc3, 100), firstBytes(kAc3, 100), firstBytes(kAc3, 100),
                    ac3Frame(0, 16, 5, 2, 1, 512), ac3Frame(0, 16, 5, 2, 1, 512),
                    ac3Frame(0, 16, 5, 2, 1, 512)}),
            2,
            {"no sync", "no sync", "   Stream 2 is Dolby Digital",
             "   bitrate = 128000, sampling rate = 48000", "   mode = 1/0, bsid = 5, bsmod =2"}},
        ReportCase{"EverythingAfterTheReportIsIgnored",
                   concat({kAc3, kAc3, Bytes{0x0B, 0x77}, kAc3}),
                   0,
                   {"   Stream 0 is Dolby Digital", "   bitrate = 448000, sampling rate = 48000",
                    "   mode = 3/2, bsid = 8, bsmod =0"}},
        ReportCase{"EmptyRun", {}, 0, {}}),
    [](const auto& p) { return std::string(p.param.name); });

// ---- The header as found, before it is logged ----

struct FindCase {
  const char* name;
  Bytes run;
  // An empty value means no wrong distance and no header; {1, std::nullopt} means one sync word
  // was met at the wrong distance and no pair followed.
  DolbySearch found;
};

void PrintTo(const FindCase& c, std::ostream* os) {
  *os << c.name;
}

class Find : public testing::TestWithParam<FindCase> {};

TEST_P(Find, Header) {
  const FindCase& c = GetParam();
  // Compares the count and all header fields at once, so a field set for the wrong kind of bit
  // stream fails too. A mismatch is printed by the PrintTo for DolbySearch.
  EXPECT_EQ(findDolbyHeader(c.run.data(), static_cast<std::ptrdiff_t>(c.run.size())), c.found);
}

// The fields by name; those the other bit stream reports stay 0.
DolbyHeader ac3Header(std::int32_t bitRate, std::int32_t sampleRate, std::int32_t acmod,
                      std::int32_t bsid, std::int32_t bsmod) {
  // plus, frameSize, blocks and lfeon keep their defaults, so a search that fills them for AC-3
  // does not compare equal.
  DolbyHeader h;
  h.bitRate = bitRate;
  h.sampleRate = sampleRate;
  h.acmod = acmod;
  h.bsid = bsid;
  h.bsmod = bsmod;
  return h;
}

DolbyHeader eac3Header(std::int32_t frameSize, std::int32_t blocks, std::int32_t bitRate,
                       std::int32_t sampleRate, std::int32_t acmod, std::int32_t bsid,
                       std::int32_t lfeon) {
  // bsmod is left at its default here, as the E-AC-3 report has no such value.
  DolbyHeader h;
  h.plus = true;
  h.frameSize = frameSize;
  h.blocks = blocks;
  h.bitRate = bitRate;
  h.sampleRate = sampleRate;
  h.acmod = acmod;
  h.bsid = bsid;
  h.lfeon = lfeon;
  return h;
}

// In the Ac3 case byte 4 is 2 << 6 | 4 = 0x84, whose bits 1 to 3 read 2, while byte 6 is 1 << 5
// and gives the expected 1; reading acmod from the wrong byte shows up as 2. The Eac3 rate is 200
// x 8 x 48000 / 256 = 300000, although the sample rate found is 32000.
INSTANTIATE_TEST_SUITE_P(
    Frames, Find,
    testing::Values(
        // AC-3's acmod is the top of byte 6; at E-AC-3's place in byte 4 this frame has 2/0.
        FindCase{"Ac3",
                 concat({ac3Frame(2, 4, 6, 5, 1, 288), ac3Frame(2, 4, 6, 5, 1, 288)}),
                 {0, ac3Header(48000, 32000, 1, 6, 5)}},
        FindCase{"Eac3",
                 concat({eac3Frame(99, 2, 0, 1, 0, 11), eac3Frame(99, 2, 0, 1, 0, 11)}),
                 {0, eac3Header(200, 1, 300000, 32000, 1, 11, 0)}},
        FindCase{"Eac3WithLfe",
                 concat({kEac3, kEac3}),
                 {0, eac3Header(2560, 6, 640000, 48000, 7, 16, 1)}},
        // The header is the one of the pair, not of a frame whose next sync word was missed.
        FindCase{"WrongDistanceThenGoodPair",
                 concat({firstBytes(kAc3, 100), Bytes{0x0B, 0x77, 0, 0, 0, 0, 0, 0},
                         ac3Frame(0, 16, 5, 2, 1, 512), ac3Frame(0, 16, 5, 2, 1, 512)}),
                 {1, ac3Header(128000, 48000, 1, 5, 2)}},
        FindCase{"WrongDistanceOnly",
                 concat({ac3Frame(1, 20, 8, 0, 2, 834), ac3Frame(1, 20, 8, 0, 2, 836)}),
                 {1, std::nullopt}},
        FindCase{"OneFrameOnly", kAc3, {}}),
    [](const auto& p) { return std::string(p.param.name); });

// ---- Through a pass ----

Bytes dataFile(const std::string& name) {
  return evo::readFile(std::string(TRELVIX_TEST_DATA) + "/" + name);
}

// One demux pass over a file built in memory, with its own state, host and folder. Use a new one
// for each pass, so that neither state nor logged lines carry over into the next.
struct Pass {
  std::unique_ptr<ProgramState> st = std::make_unique<ProgramState>();
  evo::ChosenStreams chosen;
  evo::TestHost win;
  evo::TempDir dir;

  Lines run(const Bytes& file, int mode = kScan) {
    st->InFile = std::make_unique<InputFile>(dir.write("FEATURE_1.EVO", file));
    demux(*st, win, chosen, mode);
    // Members are destroyed in reverse order, dir before st, so the input is let go here rather
    // than outliving its folder.
    st->InFile.reset();
    Lines report;
    for (const auto& l : win.lines) {
      // The pass also logs the streams it finds; those lines are dropped so that cases list only
      // what the header report wrote.
      if (l.find(" found!") == std::string::npos) report.push_back(l);
    }
    return report;
  }
};

struct EncodedCase {
  const char* name;
  const char* file;
  // Must not exceed the file's size. 1536 is two frames of 768 bytes, the least that can give a
  // report, and still fits into one 2048-byte pack.
  std::size_t bytes;  // how much of the encoder's output goes into the packet
  // The id written into the packet. For the Dolby Digital Plus ids the stream number reported is
  // its distance from 0xC0: 0xC1 is reported as Stream 1.
  std::uint8_t subStream;
  Lines lines;
};

void PrintTo(const EncodedCase& c, std::ostream* os) {
  *os << c.name;
}

class EncoderOutput : public testing::TestWithParam<EncodedCase> {};

TEST_P(EncoderOutput, ReportedOnTheFirstPacket) {
  const EncodedCase& c = GetParam();
  Pass p;
  const Bytes frames = firstBytes(dataFile(c.file), c.bytes);
  // The frames go through packet parsing first, so this covers which ids reach the report and what
  // slot they get, beyond what the Report cases check.
  EXPECT_EQ(p.run(evo::Builder().pack(evo::privateStream1(c.subStream, frames)).bytes()), c.lines);
}

// Ac3At44kHz takes 1670 bytes, frames of 834 and 836, and meets the same 835-byte expectation as
// the hand-made case above. The last four cases carry a good pair of frames, so their silence
// comes from the id alone.
INSTANTIATE_TEST_SUITE_P(
    Ffmpeg, EncoderOutput,
    testing::Values(
        EncodedCase{
            "Eac3At192k",
            "eac3_48k_192k_51.eac3",
            1536,
            0xC1,
            {"   Stream 1 is Dolby Digital Plus",
             "   frame size = 768, number of blocks per frame = 6",
             "   bitrate = 192000, sampling rate = 48000", "   mode = 3/2, bsid = 16, lfe on =1"}},
        // An AC-3 bit stream under a Dolby Digital Plus id is reported as Dolby Digital.
        EncodedCase{"Ac3UnderDolbyDigitalPlusId",
                    "ac3_48k_192k_stereo.ac3",
                    1536,
                    0xC0,
                    {"   Stream 0 is Dolby Digital", "   bitrate = 192000, sampling rate = 48000",
                     "   mode = 2/0, bsid = 8, bsmod =0"}},
        EncodedCase{"Ac3At44kHz", "ac3_44k1_192k_stereo.ac3", 1670, 0xC2, {"no sync"}},
        // 2560-byte frames never fit into one 2048-byte pack.
        EncodedCase{"Eac3FramesLongerThanAPack", "eac3_48k_640k_51.eac3", 2000, 0xC0, {}},
        // Only the Dolby Digital Plus ids reach the report.
        EncodedCase{"DolbyDigitalIdNeverReported", "ac3_48k_192k_stereo.ac3", 1536, 0x80, {}},
        EncodedCase{"DtsIdNeverReported", "ac3_48k_192k_stereo.ac3", 1536, 0x88, {}},
        EncodedCase{"LpcmIdNeverReported", "ac3_48k_192k_stereo.ac3", 1536, 0xA0, {}},
        EncodedCase{"MlpIdNeverReported", "ac3_48k_192k_stereo.ac3", 1536, 0xB0, {}}),
    [](const auto& p) { return std::string(p.param.name); });

// A plain TEST may share the name EncoderOutput with the fixture, as the parameterised cases are
// registered under the Ffmpeg/ prefix.
TEST(EncoderOutput, OncePerSlotAndPassInBothModes) {
  const Bytes frames = firstBytes(dataFile("eac3_48k_192k_51.eac3"), 1536);
  const Bytes file = evo::Builder()
                         .pack(evo::privateStream1(0xC0, frames))
                         .pack(evo::privateStream1(0xC0, frames))
                         .pack(evo::privateStream1(0xC3, frames))
                         .bytes();
  for (const int mode : {kScan, kDemux}) {
    Pass p;
    const Lines lines = p.run(file, mode);
    // An E-AC-3 report has four lines, so two slots make 8 and the second 0xC0 packet adds none.
    // This has to be an ASSERT, as the lines below index into the list.
    ASSERT_EQ(lines.size(), 8u) << "mode " << mode;
    EXPECT_EQ(lines[0], "   Stream 0 is Dolby Digital Plus");
    // Index 4 is the first line of the second report, after the four lines of slot 0.
    EXPECT_EQ(lines[4], "   Stream 3 is Dolby Digital Plus");
  }
}

// Each slot gets one try in a pass, and its first packet spends it even with no payload: the
// second packet holds two whole frames and still gives no line.
TEST(EncoderOutput, EmptyFirstPacketUsesUpTheReport) {
  const Bytes frames = firstBytes(dataFile("eac3_48k_192k_51.eac3"), 1536);
  Pass p;
  EXPECT_EQ(p.run(evo::Builder()
                      .pack(evo::privateStream1(0xC5, {}))
                      .pack(evo::privateStream1(0xC5, frames))
                      .bytes()),
            Lines{});
}

TEST(EncoderOutput, FrameCutByTheBlockBoundaryIsNotReported) {
  // The block boundary falls inside the first frame: the report gets only that first run and
  // sees no second sync word.
  const Bytes frames = firstBytes(dataFile("eac3_48k_192k_51.eac3"), 1536);
  // The packet starts 700 bytes before the block ends. That is less than one 768-byte frame even
  // before the packet's own header is taken off, so the second sync word falls into the next
  // block. The 0xFF filler contains no 00 00 01 start code that could be taken for a packet.
  Bytes file(kBlockSize - 700, 0xFF);
  const Bytes packet = evo::privateStream1(0xC0, frames);
  file.insert(file.end(), packet.begin(), packet.end());
  Pass p;
  EXPECT_EQ(p.run(file), Lines{});
}

}  // namespace
