// trelvix-cli mkv over a two-part disc with LPCM streams of 16, 20 and 24 bits, 2 and 6
// channels: ffmpeg decodes the same samples from the Matroska file's FLAC tracks as from the
// EVOs, and mkvmerge reads them as FLAC. And a file system short of room for the run.
#include <gtest/gtest.h>

#include <filesystem>
#include <nlohmann/json.hpp>
#include <regex>

#include "e2e/e2e_support.h"

namespace evo {
namespace {

using Json = nlohmann::json;
namespace fs = std::filesystem;

// The samples of one stream as ffmpeg decodes them, as 32-bit little-endian values.
Bytes decoded(const std::string& file, const std::string& map, const std::string& cwd) {
  const ProgramRun r = runProgram({"ffmpeg", "-hide_banner", "-loglevel", "error", "-nostdin", "-i",
                                   file, "-map", map, "-f", "s32le", "-"},
                                  cwd);
  EXPECT_EQ(r.status, 0) << r.err;
  return Bytes(r.out.begin(), r.out.end());
}

// Sets the sample size of every packet of LPCM sub-stream `code` to 20 bits: the same bytes,
// then read in groups of 20-bit samples.
void makeTwentyBits(const std::string& evo, std::uint8_t code) {
  Bytes b = readFile(evo);
  for (std::size_t pack = 0; pack + kPackSize <= b.size(); pack += kPackSize) {
    std::size_t p = pack + 14 + (b[pack + 13] & 7);
    while (p + 9 <= pack + kPackSize && b[p] == 0 && b[p + 1] == 0 && b[p + 2] == 1) {
      const std::size_t sub = p + 9 + b[p + 8];
      if (b[p + 3] == 0xBD && b[sub] == code)
        b[sub + 5] = static_cast<std::uint8_t>((b[sub + 5] & 0x3F) | 0x40);
      p += 6 + static_cast<std::size_t>(b[p + 4] << 8 | b[p + 5]);
    }
  }
  writeFile(evo, b);
}

struct LpcmStream {
  std::uint8_t code;
  std::string evoMux;  // evo-mux's format keys
  int rate, channels, bits;
};

TEST(LpcmAsFlac, FfmpegDecodesTheEvosSamplesFromTheMatroskaFile) {
  for (const char* tool : {"ffmpeg", "ffprobe", "mkvmerge"}) {
    if (!installed(tool))
      GTEST_SKIP() << tool << " not installed (apt-get install ffmpeg mkvtoolnix)";
  }
  TempDir dir;
  // Six channels, each its own tone.
  const std::string six = dir.file("six.wav");
  const ProgramRun tones = runProgram(
      {"ffmpeg", "-hide_banner", "-loglevel", "error", "-nostdin", "-f", "lavfi", "-i",
       "aevalsrc=0.5*sin(300*2*PI*t)|0.4*sin(500*2*PI*t)|0.3*sin(700*2*PI*t)|0.6*sin(90*2*PI*t)|"
       "0.3*sin(1100*2*PI*t)|0.4*sin(1300*2*PI*t):s=48000:d=1",
       "-c:a", "pcm_s24le", six});
  ASSERT_EQ(tones.status, 0) << tones.err;
  for (const char* format : {"s16be", "s24be"}) {
    const ProgramRun r =
        runProgram({"ffmpeg", "-hide_banner", "-loglevel", "error", "-nostdin", "-i", six, "-f",
                    format, dir.file(std::string("six.") + format)});
    ASSERT_EQ(r.status, 0) << r.err;
  }
  // 0xA1 starts 0.2 s before the video; 0xA4 is written as 24 bits and then made 20 bits.
  const std::vector<LpcmStream> streams = {
      {0xA0, "bits=16,channels=2:" + clipPath(Clip::Lpcm16), 48000, 2, 16},
      {0xA1, "bits=24,channels=2,rate=96000,offset=-0.2:" + clipPath(Clip::Lpcm24), 96000, 2, 24},
      {0xA2, "bits=16,channels=6:" + dir.file("six.s16be"), 48000, 6, 16},
      {0xA3, "bits=24,channels=6:" + dir.file("six.s24be"), 48000, 6, 24},
      {0xA4, "bits=24,channels=6:" + dir.file("six.s24be"), 48000, 6, 20},
  };
  std::vector<std::string> args = {"--disc",  dir.file("DISC"),
                                   "--parts", "2",
                                   "--video", "mpeg2:" + clipPath(Clip::Mpeg2Frames)};
  for (const LpcmStream& s : streams) {
    char id[16];
    std::snprintf(id, sizeof id, "0x%02X", s.code);
    args.insert(args.end(), {"--audio", "lpcm,id=" + std::string(id) + "," + s.evoMux});
  }
  const ProgramRun mux = evoMux(args);
  ASSERT_EQ(mux.status, 0) << mux.err;
  const std::string parts[] = {"DISC/HVDVD_TS/FEATURE_1.EVO", "DISC/HVDVD_TS/FEATURE_2.EVO"};
  for (const std::string& part : parts) makeTwentyBits(dir.file(part), 0xA4);

  const ProgramRun r = trelvix({"mkv", "--json", "-o", "film.mkv", parts[0]}, dir.path());
  ASSERT_EQ(r.status, 0) << r.err;
  const Json report = Json::parse(r.out);
  const Lines log = logOf(r.out);
  EXPECT_NE(std::find_if(log.begin(), log.end(),
                         [](const std::string& line) {
                           return line.ends_with(" into FLAC: 48 kHz, 6 channels, 20 bits");
                         }),
            log.end())
      << r.out;
  for (const auto& entry : fs::directory_iterator(dir.path())) {
    EXPECT_FALSE(entry.path().filename().string().starts_with(".trelvix-")) << entry.path();
  }

  const ProgramRun identify = runProgram({"mkvmerge", "-J", dir.file("film.mkv")});
  ASSERT_EQ(identify.status, 0) << identify.out;
  const Json tracks = Json::parse(identify.out).at("tracks");
  ASSERT_EQ(tracks.size(), 1 + streams.size()) << identify.out;
  const ProgramRun scan = trelvix({"scan", "--json", parts[0]}, dir.path());
  ASSERT_EQ(scan.status, 0) << scan.err;
  const Json scanned = Json::parse(scan.out).at("streams");
  const ProgramRun probe = runProgram({"ffprobe", "-v", "error", "-show_entries",
                                       "stream=start_time", "-of", "json", dir.file("film.mkv")});
  ASSERT_EQ(probe.status, 0) << probe.err;
  const Json starts = Json::parse(probe.out).at("streams");
  const auto start = [&](std::size_t i) {
    return std::stod(starts.at(i).at("start_time").get<std::string>());
  };

  for (std::size_t i = 0; i < streams.size(); ++i) {
    const LpcmStream& s = streams[i];
    SCOPED_TRACE(std::to_string(s.bits) + " bits, " + std::to_string(s.channels) + " channels");
    const Json& p = tracks.at(i + 1).at("properties");
    EXPECT_EQ(tracks.at(i + 1).at("codec"), "FLAC");
    EXPECT_EQ(p.at("audio_channels"), s.channels);
    EXPECT_EQ(p.at("audio_bits_per_sample"), s.bits);
    EXPECT_EQ(p.at("audio_sampling_frequency"), s.rate);

    // The samples of each part that holds the stream (one that ends early is in the first only).
    char id[16];
    std::snprintf(id, sizeof id, "0x%02x", s.code);
    // The 20-bit stream is 24-bit samples read as 20-bit ones: more samples than its time
    // stamps make room for, so that the join leaves out the first part's last ones.
    std::int64_t dropped = 0;
    for (const Json& join : report.at("joins")) {
      if (join.at("box") == "cbAudio0" + std::to_string(s.code - 0xA0)) {
        dropped = join.value("dropped_samples", 0);
      }
    }
    EXPECT_EQ(dropped > 0, s.bits == 20);
    Bytes evo;
    for (const std::string& part : parts) {
      if (ffprobeStreams(dir.file(part), nullptr).count(id) == 0) continue;
      Bytes own = decoded(part, std::string("0:i:") + id, dir.path());
      if (evo.empty()) own.resize(own.size() - static_cast<std::size_t>(dropped * s.channels * 4));
      evo.insert(evo.end(), own.begin(), own.end());
    }
    const Bytes mkv = decoded("film.mkv", "0:a:" + std::to_string(i), dir.path());
    EXPECT_FALSE(mkv.empty());
    EXPECT_EQ(mkv.size(), evo.size());
    EXPECT_TRUE(mkv == evo);

    // Each track starts against the video as the stream does in the EVO.
    double delay = 0;
    for (const Json& found : scanned) {
      if (found.at("code") == s.code) delay = found.at("delay_ms").get<double>();
    }
    EXPECT_NEAR((start(i + 1) - start(0)) * 1000, delay, 2);
  }
  EXPECT_NEAR((start(2) - start(0)) * 1000, -200, 2);
}

// On a file system of 2 MB (a tmpfs in a mount namespace of the test's own, where it can make
// one) the run fails before its Demux, naming the folder with what it needs and what is free,
// and leaves nothing there.
TEST(MkvRoom, AFileSystemShortOfRoomFailsTheRunAtOnce) {
  if (!installed("mkvmerge") || !installed("unshare")) {
    GTEST_SKIP() << "mkvmerge or unshare not installed (apt-get install mkvtoolnix util-linux)";
  }
  TempDir dir;
  const std::string room = dir.file("room");
  fs::create_directory(room);
  const ProgramRun mounted =
      runProgram({"unshare", "-rm", "sh", "-c", "mount -t tmpfs -o size=2m none \"$0\"", room});
  if (mounted.status != 0) GTEST_SKIP() << "no tmpfs of the test's own here: " << mounted.err;
  const ProgramRun mux =
      evoMux({"-o", dir.file("FEATURE.EVO"), "--repeat-until", "6M", "--video",
              "mpeg2:" + clipPath(Clip::Mpeg2Frames), "--audio", "lpcm:" + clipPath(Clip::Lpcm16)});
  ASSERT_EQ(mux.status, 0) << mux.err;

  const ProgramRun r = runProgram({"unshare", "-rm", "sh", "-c",
                                   "mount -t tmpfs -o size=2m none \"$1\" || exit 99\n"
                                   "\"$0\" mkv -o \"$1/film.mkv\" \"$2\" >/dev/null\n"
                                   "status=$?\nls -A \"$1\"\nexit $status",
                                   TRELVIX_CLI, room, dir.file("FEATURE.EVO")});
  ASSERT_NE(r.status, 99) << r.err;
  EXPECT_EQ(r.status, 1) << r.err;
  EXPECT_EQ(r.out, "") << "left in the folder";
  std::smatch m;
  const std::regex line("trelvix-cli: " + room +
                        ": needs ([0-9]+) MB for the streams and the Matroska file, 2 MB free\n");
  ASSERT_TRUE(std::regex_search(r.err, m, line)) << r.err;
  // About twice the EVO: its streams, and the file that holds them.
  EXPECT_GE(std::stoi(m[1]), 11);
  EXPECT_LE(std::stoi(m[1]), 12);
}

}  // namespace
}  // namespace evo
