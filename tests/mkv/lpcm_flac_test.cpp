// LPCM into FLAC: the sample format from the packet headers, the sample groups, the FLAC file
// read back with libFLAC's decoder, and Make MKV giving mkvmerge the FLAC file as the track.
#include "mkv/lpcm_flac.h"

#include <FLAC/stream_decoder.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <csignal>
#include <filesystem>
#include <nlohmann/json.hpp>

#include "commands/panel.h"
#include "engine/files.h"
#include "mkv/mkv_command.h"
#include "support/cli_runner.h"
#include "support/command_rig.h"
#include "support/evo_builder.h"
#include "support/file_size_limit.h"
#include "support/test_host.h"

namespace evo {
namespace {

using namespace trelvix;
namespace fs = std::filesystem;
using Samples = std::vector<std::int32_t>;

// ---------------------------------------------------------------------------------------------
// The sample format and the sample groups

TEST(LpcmFormatByte, GivesSizeRateAndChannels) {
  struct Case {
    std::uint8_t byte;
    std::optional<LpcmFormat> want;
    const char* text;
  };
  const Case cases[] = {
      {0x01, LpcmFormat{48000, 2, 16}, "48 kHz, 2 channels, 16 bits"},
      {0x85, LpcmFormat{48000, 6, 24}, "48 kHz, 6 channels, 24 bits"},
      {0x97, LpcmFormat{96000, 8, 24}, "96 kHz, 8 channels, 24 bits"},
      {0x60, LpcmFormat{44100, 1, 20}, "44.1 kHz, 1 channel, 20 bits"},
      {0x74, LpcmFormat{32000, 5, 20}, "32 kHz, 5 channels, 20 bits"},
      {0x08, LpcmFormat{48000, 1, 16}, "48 kHz, 1 channel, 16 bits"},  // bit 3 is no count
      {0xC1, std::nullopt, ""},                                        // no sample size
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.byte);
    EXPECT_EQ(lpcmFormat(c.byte), c.want);
    if (c.want) {
      EXPECT_EQ(lpcmFormatText(*c.want), c.text);
    }
  }
}

// Groups as ffmpeg's pcm_dvd decoder reads them from an EVO: 20- and 24-bit samples in fours
// (two for one channel), whatever the channel count, the high 16 bits first, then the low
// bits of each in the same order.
TEST(LpcmGroups, UnpackIntoSignedSamples) {
  struct Case {
    const char* name;
    LpcmFormat format;
    Bytes bytes;  // whole groups
    Samples want;
  };
  const Case cases[] = {
      {"16 bits", {48000, 2, 16}, {0x12, 0x34, 0xFF, 0xFE, 0x80, 0x00}, {0x1234, -2, -32768}},
      {"24 bits, stereo",
       {48000, 2, 24},
       {0x01, 0x02, 0x03, 0x04, 0x80, 0x00, 0xFF, 0xFF, 0x05, 0x06, 0x07, 0x08},
       {0x010205, 0x030406, -0x800000 + 7, -248}},
      // a group of four goes on across the frames of three channels
      {"24 bits, three channels",
       {48000, 3, 24},
       {0x01, 0x02, 0x03, 0x04, 0x80, 0x00, 0xFF, 0xFF, 0x05, 0x06, 0x07, 0x08},
       {0x010205, 0x030406, -0x800000 + 7, -248}},
      {"24 bits, mono", {48000, 1, 24}, {0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC}, {0x12349A, 0x5678BC}},
      {"20 bits, six channels",
       {48000, 6, 20},
       {0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0xFF, 0xFF, 0x9A, 0xBC},
       {0x01029, 0x0304A, 0x0506B, -4}},
      {"20 bits, mono", {48000, 1, 20}, {0x12, 0x34, 0x56, 0x78, 0x9A}, {0x12349, 0x5678A}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::size_t groups = c.bytes.size() / lpcmGroupBytes(c.format);
    ASSERT_EQ(groups * lpcmGroupBytes(c.format), c.bytes.size());
    Samples got(groups * lpcmGroupSamples(c.format));
    unpackLpcm(c.format, c.bytes.data(), groups, got.data());
    EXPECT_EQ(got, c.want);
  }
}

// ---------------------------------------------------------------------------------------------
// The header in the EVO

// An LPCM packet of sub-stream `code` whose sample format byte is `format`.
Bytes lpcmPacket(std::uint8_t code, std::uint8_t format, const Bytes& samples,
                 const PesOptions& options = {}) {
  return pes(0xBD, concat({{code, 0x01, 0x00, 0x01, 0x00, format, 0x80}, samples}), options);
}

TEST(FirstLpcmHeader, IsThatOfTheStreamsFirstPacket) {
  Builder b;
  b.firstPack(2, 1, pes(0xE0, payloadBytes(300, 1), {.pts = 90000}));
  b.pack(lpcmPacket(0xA1, 0x85, payloadBytes(120, 2), {.pts = 90000, .stuffing = 3}));
  b.raw(payloadBytes(100, 3));  // no pack: passed over up to the next pack header
  b.pack(concat({privateStream1(0x20, payloadBytes(40, 4)), lpcmPacket(0xA0, 0x01, {1, 2})}));
  b.pack(lpcmPacket(0xA0, 0x97, payloadBytes(120, 5)));
  TempDir dir;
  const std::string evo = dir.write("FEATURE.EVO", b.bytes());

  using Header = std::array<std::uint8_t, 3>;
  EXPECT_EQ(firstLpcmHeader(evo, 0xA0), (Header{0x00, 0x01, 0x80}));
  EXPECT_EQ(firstLpcmHeader(evo, 0xA1), (Header{0x00, 0x85, 0x80}));
  EXPECT_EQ(firstLpcmHeader(evo, 0xA2), std::nullopt);
  // Within the first two packs: the A1 packet, not yet the A0 one.
  EXPECT_TRUE(firstLpcmHeader(evo, 0xA1, 2 * kPackSize));
  EXPECT_EQ(firstLpcmHeader(evo, 0xA0, 2 * kPackSize), std::nullopt);
  try {
    firstLpcmHeader(dir.file("none.EVO"), 0xA0);
    FAIL() << "no failure";
  } catch (const Error& e) {
    EXPECT_EQ(e.subject(), dir.file("none.EVO"));
  }
}

// ---------------------------------------------------------------------------------------------
// FLAC

struct Decoded {
  unsigned rate = 0, channels = 0, bits = 0;
  std::uint64_t total = 0;  // the stream information's sample count
  Samples samples;          // interleaved
  bool md5Matches = false;
};

// The FLAC file as libFLAC's decoder reads it, the MD5 signature checked.
Decoded decodeFlac(const std::string& path) {
  Decoded d;
  FLAC__StreamDecoder* decoder = FLAC__stream_decoder_new();
  FLAC__stream_decoder_set_md5_checking(decoder, true);
  const auto write = [](const FLAC__StreamDecoder*, const FLAC__Frame* frame,
                        const FLAC__int32* const buffer[],
                        void* client) -> FLAC__StreamDecoderWriteStatus {
    auto& out = *static_cast<Decoded*>(client);
    for (unsigned i = 0; i < frame->header.blocksize; ++i) {
      for (unsigned c = 0; c < frame->header.channels; ++c) out.samples.push_back(buffer[c][i]);
    }
    return FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;
  };
  const auto metadata = [](const FLAC__StreamDecoder*, const FLAC__StreamMetadata* m,
                           void* client) {
    auto& out = *static_cast<Decoded*>(client);
    if (m->type != FLAC__METADATA_TYPE_STREAMINFO) return;
    out.rate = m->data.stream_info.sample_rate;
    out.channels = m->data.stream_info.channels;
    out.bits = m->data.stream_info.bits_per_sample;
    out.total = m->data.stream_info.total_samples;
  };
  const auto error = [](const FLAC__StreamDecoder*, FLAC__StreamDecoderErrorStatus, void*) {
    ADD_FAILURE() << "FLAC decoding error";
  };
  EXPECT_EQ(FLAC__stream_decoder_init_file(decoder, path.c_str(), write, metadata, error, &d),
            FLAC__STREAM_DECODER_INIT_STATUS_OK);
  EXPECT_TRUE(FLAC__stream_decoder_process_until_end_of_stream(decoder));
  d.md5Matches = FLAC__stream_decoder_finish(decoder);
  FLAC__stream_decoder_delete(decoder);
  return d;
}

// The samples of the whole groups of `bytes`, whole frames of every channel.
Samples samplesOf(const LpcmFormat& f, const Bytes& bytes) {
  const std::size_t groups = bytes.size() / lpcmGroupBytes(f);
  Samples s(groups * lpcmGroupSamples(f));
  unpackLpcm(f, bytes.data(), groups, s.data());
  s.resize(s.size() / static_cast<std::size_t>(f.channels) * static_cast<std::size_t>(f.channels));
  return s;
}

// The bytes of a stream of n bytes that is not made of whole frames.
Bytes streamBytes(std::size_t n) {
  Bytes b = payloadBytes(n, 7);
  for (std::size_t i = 0; i < b.size(); i += 7) b[i] = static_cast<std::uint8_t>(0xFF - b[i]);
  return b;
}

TEST(LpcmToFlac, KeepsEverySampleAndTheFormat) {
  struct Case {
    LpcmFormat format;
    std::size_t bytes;
    std::int64_t leftOver;
  };
  // Over a megabyte, so that the stream is read in more than one piece; some end in a part of
  // a frame, which no channel can have alone.
  const Case cases[] = {
      {{48000, 2, 16}, 1200004, 0},
      {{96000, 6, 24}, 18 * 66667 + 17, 17},
      {{44100, 3, 20}, 1200000 + 9, 9},  // 7.5 bytes a frame, in groups of 10
      {{48000, 1, 24}, 30, 0},
      {{48000, 3, 24}, 24, 6},  // two groups: two frames and two samples of the third
      {{48000, 5, 16}, 6, 6},   // no whole frame
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(lpcmFormatText(c.format));
    TempDir dir;
    const Bytes lpcm = streamBytes(c.bytes);
    const std::string in = dir.write("a00.mpa", lpcm);
    TestHost host;
    const CancelRequest abort;
    const FlacConversion done = convertLpcmToFlac(in, c.format, dir.file("a00.flac"), host, abort);
    const Samples want = samplesOf(c.format, lpcm);
    EXPECT_EQ(done.frames, static_cast<std::int64_t>(want.size()) / c.format.channels);
    EXPECT_EQ(done.leftOver, c.leftOver);
    EXPECT_FALSE(done.cancelled);
    const Decoded d = decodeFlac(dir.file("a00.flac"));
    EXPECT_EQ(d.rate, static_cast<unsigned>(c.format.sampleRate));
    EXPECT_EQ(d.channels, static_cast<unsigned>(c.format.channels));
    EXPECT_EQ(d.bits, static_cast<unsigned>(c.format.bits));
    EXPECT_EQ(d.total, static_cast<std::uint64_t>(done.frames));
    EXPECT_TRUE(d.samples == want);
    EXPECT_TRUE(d.md5Matches);
    EXPECT_EQ(listing(dir.path()), (std::set<std::string>{"a00.flac", "a00.mpa"}));
  }
}

// The parts of a title go into one FLAC file, each after the silence that a gap before it
// takes; a part's last bytes that make no whole sample do not shift the next part's samples.
TEST(LpcmToFlac, JoinsPartsWithTheSilenceOfTheirGaps) {
  const LpcmFormat format{48000, 3, 16};  // frames of 6 bytes
  TempDir dir;
  const Bytes first = streamBytes(1200000 + 4);  // two samples over whole frames
  const Bytes second = streamBytes(90);
  const std::string a = dir.write("a00.mpa", first);
  const std::string b = dir.write("a00.2.mpa", second);
  TestHost host;
  const CancelRequest abort;
  const FlacConversion done =
      convertLpcmToFlac({{a, 0}, {b, 480}}, format, dir.file("a00.flac"), host, abort);
  Samples want = samplesOf(format, Bytes(first.begin(), first.end() - 4));
  want.insert(want.end(), 480 * 3, 0);
  const Samples later = samplesOf(format, second);
  want.insert(want.end(), later.begin(), later.end());
  EXPECT_EQ(done.silence, 480);
  EXPECT_EQ(done.leftOver, 4);
  EXPECT_EQ(done.frames, static_cast<std::int64_t>(want.size()) / 3);
  const Decoded d = decodeFlac(dir.file("a00.flac"));
  EXPECT_TRUE(d.samples == want);
  EXPECT_TRUE(d.md5Matches);
}

// A failure names the file and its reason, a Cancel stops the conversion; either way no FLAC
// file is left, under its name or a staged one.
TEST(LpcmToFlac, LeavesNoFileAfterAFailureOrACancel) {
  const LpcmFormat format{48000, 2, 24};
  TempDir dir;
  const std::string in = dir.write("a00.mpa", streamBytes(12 * 1024 * 1024));
  const std::string flac = dir.file("a00.flac");
  struct Case {
    const char* name;
    std::string input;
    rlim_t sizeLimit;  // 0: none
    const char* subject;
    const char* reason;
  };
  const Case cases[] = {
      {"no input", dir.file("none.mpa"), 0, "none.mpa", "No such file or directory"},
      {"full disk", in, 64 * 1024, "a00.flac", "File too large"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TestHost host;
    const CancelRequest abort;
    try {
      std::optional<FileSizeLimit> limit;
      if (c.sizeLimit != 0) limit.emplace(c.sizeLimit);
      convertLpcmToFlac(c.input, format, flac, host, abort);
      ADD_FAILURE() << "no failure";
    } catch (const Error& e) {
      EXPECT_EQ(e.subject(), dir.file(c.subject));
      EXPECT_EQ(e.reason(), c.reason);
    }
    EXPECT_EQ(listing(dir.path()), std::set<std::string>{"a00.mpa"});
  }

  TestHost host;
  CancelRequest abort;
  host.onMessages = [&abort] { abort.request(); };
  const FlacConversion done = convertLpcmToFlac(in, format, flac, host, abort);
  EXPECT_TRUE(done.cancelled);
  EXPECT_GT(host.messagesProcessed, 0);
  EXPECT_EQ(listing(dir.path()), std::set<std::string>{"a00.mpa"});
}

// ---------------------------------------------------------------------------------------------
// Make MKV, with a stand-in mkvmerge that keeps the FLAC files it is given

struct LpcmMkvRig : CommandRig {
  std::string output = dir.file("film.mkv");
  std::string kept = dir.file("kept");

  LpcmMkvRig() { fs::create_directory(kept); }

  // Copies the option file to options.json and each FLAC file it names into kept/, then makes
  // the output.
  std::string program() const {
    const std::string path = dir.file("fake-mkvmerge");
    const std::string text = "#!/bin/sh\nopts=\"${4#@}\"\ncp \"$opts\" '" +
                             dir.file("options.json") +
                             "'\nfor f in $(grep -o '[^\"]*[.]flac' \"$opts\"); do cp \"$f\" '" +
                             kept + "'; done\ntouch \"$3\"\n";
    writeFile(path, Bytes(text.begin(), text.end()));
    ::chmod(path.c_str(), 0755);
    return path;
  }
  std::vector<std::string> options() const {
    const Bytes b = readFile(dir.file("options.json"));
    return nlohmann::json::parse(b.begin(), b.end()).get<std::vector<std::string>>();
  }
  void make() { bMakeMkvClick(cmd, playlist, output, program()); }
};

// Video, then 24-bit stereo LPCM A0 and 16-bit mono A1, 40 ms before the video, in each part.
Bytes lpcmPart(const Bytes& a0, const Bytes& a1, std::uint8_t a1Format = 0x00) {
  Builder b;
  b.firstPack(2, 1, pes(0xE0, payloadBytes(300, 1), {.pts = 93600}));
  b.pack(lpcmPacket(0xA0, 0x81, a0, {.pts = 93600}));
  b.pack(lpcmPacket(0xA1, a1Format, a1, {.pts = 90000}));
  return b.bytes();
}

TEST(MakeMkvLpcm, GoesInAsFlacWithEverySampleOfBothParts) {
  LpcmMkvRig r;
  const Bytes a0[] = {payloadBytes(1200, 2), payloadBytes(600, 3)};
  const Bytes a1[] = {payloadBytes(800, 4), payloadBytes(400, 5)};
  r.dir.write("FEATURE_2.EVO", lpcmPart(a0[1], a1[1]));
  r.read(r.dir.write("FEATURE_1.EVO", lpcmPart(a0[0], a1[0])));
  r.playlist.title = {true, "", {}, {{audioBox(1), 2, "Mono", "en"}}};
  r.make();

  const Lines converting = {"Converting LPCM.stream.00 into FLAC: 48 kHz, 2 channels, 24 bits",
                            "Converting LPCM.stream.01 into FLAC: 48 kHz, 1 channel, 16 bits"};
  for (const std::string& line : converting) {
    EXPECT_EQ(std::count(r.win.lines.begin(), r.win.lines.end(), line), 1) << line;
  }
  // Each FLAC track with its options before it, as another audio track has them.
  const std::vector<std::string> args = r.options();
  const auto flac = [&](const std::string& name) {
    return std::find_if(args.begin(), args.end(),
                        [&](const std::string& a) { return a.ends_with("/" + name); });
  };
  ASSERT_NE(flac("a00.flac"), args.end());
  ASSERT_NE(flac("a01.flac"), args.end());
  // A1, which the playlist names, starts 40 ms before the video: the video and A0 after it.
  EXPECT_EQ(std::vector<std::string>(flac("a01.flac") - 6, flac("a01.flac")),
            (std::vector<std::string>{"--language", "0:en", "--track-name", "0:Mono",
                                      "--default-track-flag", "0:yes"}));
  EXPECT_EQ(std::vector<std::string>(flac("a00.flac") - 6, flac("a00.flac")),
            (std::vector<std::string>{"--language", "0:und", "--sync", "0:40",
                                      "--default-track-flag", "0:no"}));

  // Both parts in one FLAC file (mkvmerge appends no FLAC track to another).
  for (std::size_t i = 1; i < args.size(); ++i)
    EXPECT_FALSE(args[i - 1] == "+" && args[i].ends_with(".flac"));
  const LpcmFormat f0{48000, 2, 24}, f1{48000, 1, 16};
  const Decoded d0 = decodeFlac(r.kept + "/a00.flac");
  const Decoded d1 = decodeFlac(r.kept + "/a01.flac");
  EXPECT_TRUE(d0.samples == samplesOf(f0, concat({a0[0], a0[1]})));
  EXPECT_TRUE(d1.samples == samplesOf(f1, concat({a1[0], a1[1]})));
  EXPECT_EQ(d0.samples.size(), 1800u / 3);
  EXPECT_TRUE(fs::exists(r.output));
}

// A stream whose header gives no sample size, or whose parts differ, is left out, logged.
TEST(MakeMkvLpcm, AStreamOfNoOneFormatIsLeftOut) {
  struct Case {
    std::uint8_t first, second;  // A1's sample format byte in each part
    const char* line;
  };
  const Case cases[] = {
      {0xC0, 0xC0,
       "Leaving out LPCM.stream.01: its sample size in FEATURE_1.EVO is none of 16, 20 and 24 "
       "bits."},
      {0x00, 0x10,
       "Leaving out LPCM.stream.01: it is 96 kHz, 1 channel, 16 bits in FEATURE_2.EVO, 48 kHz, 1 "
       "channel, 16 bits before."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    LpcmMkvRig r;
    r.dir.write("FEATURE_2.EVO", lpcmPart(payloadBytes(120, 1), payloadBytes(40, 2), c.second));
    r.read(
        r.dir.write("FEATURE_1.EVO", lpcmPart(payloadBytes(120, 3), payloadBytes(40, 4), c.first)));
    r.make();
    EXPECT_EQ(std::count(r.win.lines.begin(), r.win.lines.end(), c.line), 1);
    EXPECT_EQ(listing(r.kept), std::set<std::string>{"a00.flac"});
  }
}

}  // namespace
}  // namespace evo
