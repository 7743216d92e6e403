// Each stream's start and delay as trelvix-cli reports them, against ffprobe's reading of the
// same EVO: encoder output whose audio and subpictures start before, with and after the video.
#include <gtest/gtest.h>

#include <cmath>
#include <nlohmann/json.hpp>

#include "e2e/e2e_support.h"

namespace evo {
namespace {

using Json = nlohmann::json;

struct Shape {
  const char* name;
  std::string video;  // evo-mux --video argument without the file
  Clip clip;
  int code;
  std::string ffprobeId;
};

void PrintTo(const Shape& c, std::ostream* os) {
  *os << c.name;
}

class StartTimes : public testing::TestWithParam<Shape> {};

// ffprobe's start_pts (90 kHz) of each stream, by its id ("0x1e0", "0xc0", ...).
std::map<std::string, std::int64_t> ffprobeStarts(const std::string& evo) {
  const ProgramRun r = runProgram(
      {"ffprobe", "-v", "error", "-show_entries", "stream=id,start_pts", "-of", "json", evo});
  EXPECT_EQ(r.status, 0) << r.err;
  std::map<std::string, std::int64_t> out;
  const Json probed = Json::parse(r.out);
  for (const auto& s : probed.at("streams")) {
    if (s.contains("start_pts") && s.at("start_pts").is_number())
      out[s.at("id").get<std::string>()] = s.at("start_pts").get<std::int64_t>();
  }
  return out;
}

std::string hexId(int code) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%x", code);
  return text;
}

// Audio 0.2 s before the video, with it and 0.3 s after it, a subpicture stream 0.1 s after it:
// each stream's first_pts is ffprobe's start, and its delay ffprobe's difference to the video's
// start, within a millisecond.
TEST_P(StartTimes, AreThoseFfprobeReads) {
  if (!installed("ffmpeg") || !installed("ffprobe")) GTEST_SKIP() << "ffmpeg not installed";
  const Shape& shape = GetParam();
  TempDir dir;
  const std::string evo = dir.file("FEATURE_1.EVO");
  const ProgramRun mux = evoMux({"-o", evo, "--video", shape.video + ":" + clipPath(shape.clip),
                                 "--audio", "ac3,id=0x80,offset=-0.2:" + clipPath(Clip::Ac3_48k),
                                 "--audio", "eac3,id=0xC1:" + clipPath(Clip::Eac3Low), "--audio",
                                 "ac3,id=0x82,offset=0.3:" + clipPath(Clip::Ac3_48k), "--sub",
                                 "spu,id=0x20,offset=0.1:" + clipPath(Clip::Subpicture)});
  ASSERT_EQ(mux.status, 0) << mux.err;

  const ProgramRun scan = trelvix({"scan", "--json", evo});
  ASSERT_EQ(scan.status, 0) << scan.err;
  const Json streams = Json::parse(scan.out).at("streams");
  const std::map<std::string, std::int64_t> peer = ffprobeStarts(evo);
  ASSERT_TRUE(peer.count(shape.ffprobeId)) << "ffprobe found no video start";
  const std::int64_t videoStart = peer.at(shape.ffprobeId);

  std::set<int> seen;
  for (const Json& s : streams) {
    const int code = s.at("code").get<int>();
    seen.insert(code);
    const std::string id =
        s.at("box").get<std::string>().rfind("cbVideo", 0) == 0 ? shape.ffprobeId : hexId(code);
    SCOPED_TRACE(id);
    ASSERT_TRUE(peer.count(id)) << scan.out;
    EXPECT_EQ(s.at("first_pts").get<std::int64_t>(), peer.at(id));
    const double peerDelay = static_cast<double>(peer.at(id) - videoStart) / 90.0;
    EXPECT_LE(std::abs(static_cast<double>(s.at("delay_ms").get<std::int64_t>()) - peerDelay), 1.0);
  }
  EXPECT_EQ(seen, (std::set<int>{shape.code, 0x80, 0xC1, 0x82, 0x20}));
  // Two of them as the offsets say, from the encoder's own timing.
  for (const Json& s : streams) {
    const int code = s.at("code").get<int>();
    const double want = code == 0x82 ? 300.0 : code == 0x80 ? -200.0 : 0.0;
    if (want != 0.0) {
      EXPECT_NEAR(s.at("delay_ms").get<double>(), want, 50.0);
    }
  }
}

// The clock wraps at 2^33 between the starts: audio 100 ticks before the wrap, the video 3500
// ticks after it, a subpicture stream 20 ms after the audio. Each first_pts is the 33-bit PTS
// that ffprobe reads (it may count one before the wrap as negative), and the delays are the
// short way round the clock: the audio 40 ms before the video.
TEST_P(StartTimes, AcrossTheWrapAreThoseFfprobeReads) {
  if (!installed("ffmpeg") || !installed("ffprobe")) GTEST_SKIP() << "ffmpeg not installed";
  const Shape& shape = GetParam();
  TempDir dir;
  const std::string evo = dir.file("FEATURE_1.EVO");
  const ProgramRun mux =
      evoMux({"-o", evo, "--start-pts", "3500", "--video", shape.video + ":" + clipPath(shape.clip),
              "--audio", "ac3,id=0x80,offset=-0.04:" + clipPath(Clip::Ac3_48k), "--sub",
              "spu,id=0x20,offset=-0.02:" + clipPath(Clip::Subpicture)});
  ASSERT_EQ(mux.status, 0) << mux.err;

  const ProgramRun scan = trelvix({"scan", "--json", evo});
  ASSERT_EQ(scan.status, 0) << scan.err;
  const Json report = Json::parse(scan.out);
  const std::map<std::string, std::int64_t> peer = ffprobeStarts(evo);
  ASSERT_TRUE(peer.count(shape.ffprobeId)) << "ffprobe found no video start";
  const std::int64_t videoStart = peer.at(shape.ffprobeId);
  constexpr std::int64_t kWrap = std::int64_t{1} << 33;
  std::map<int, std::int64_t> delays;
  for (const Json& s : report.at("streams")) {
    const int code = s.at("code").get<int>();
    const std::string id =
        s.at("box").get<std::string>().rfind("cbVideo", 0) == 0 ? shape.ffprobeId : hexId(code);
    SCOPED_TRACE(id);
    ASSERT_TRUE(peer.count(id)) << scan.out;
    const auto first = s.at("first_pts").get<std::int64_t>();
    EXPECT_GE(first, 0);
    EXPECT_LT(first, kWrap);
    EXPECT_EQ(((first - peer.at(id)) % kWrap + kWrap) % kWrap, 0) << peer.at(id);
    delays[code] = s.at("delay_ms").get<std::int64_t>();
    EXPECT_LE(std::abs(static_cast<double>(delays[code]) -
                       static_cast<double>(peer.at(id) - videoStart) / 90.0),
              1.0);
  }
  ASSERT_EQ(delays.size(), 3u) << scan.out;
  EXPECT_NEAR(static_cast<double>(delays.at(0x80)), -40.0, 1.0);
  EXPECT_NEAR(static_cast<double>(delays.at(0x20)), -20.0, 1.0);
}

INSTANTIATE_TEST_SUITE_P(
    Video, StartTimes,
    testing::Values(Shape{"Mpeg2", "mpeg2,id=0xE0", Clip::Mpeg2Frames, 0xE0, "0x1e0"},
                    Shape{"H264", "h264,id=0xE2", Clip::H264Aud, 0xE2, "0x1e2"},
                    Shape{"Vc1", "vc1,id=0x55", Clip::Vc1, 0x55, "0xfd55"}),
    [](const auto& p) { return std::string(p.param.name); });

}  // namespace
}  // namespace evo
