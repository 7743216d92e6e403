// trelvix-cli checked against independent readers of the same EVOs: ffprobe and ffmpeg's MPEG
// program stream demuxer, and mkvmerge's. Their own limits, as they show on these files:
// - ffmpeg lists a private stream 1 sub-stream by its id (0xc0) and VC-1 by stream id and
//   extension together (0xfd55); it knows subpicture ids 0x20-0x3F only, so an extended
//   subpicture stream (0x60-0x7F) is invisible to it. It also lists the navigation packets
//   (private stream 2) as a data stream of its own, "dvd_nav_packet", which is no stream of the
//   feature and is left out (ffprobeStreams).
// - mkvmerge reports a track's stream id (189 for private stream 1, 253 for extended stream ids)
//   and sub-stream id (the private stream 1 id, or the VC-1 extension); its program stream reader
//   has no subpicture support, so no subpicture stream shows.
// - ffmpeg gives every 0xB0-0xBF sub-stream the TrueHD codec, MLP as well; mkvmerge tells the
//   two apart.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <nlohmann/json.hpp>

#include "e2e/e2e_support.h"

namespace evo {
namespace {

using Json = nlohmann::json;
namespace fs = std::filesystem;

#define SKIP_WITHOUT(tool)                                                    \
  if (!installed(tool))                                                       \
  GTEST_SKIP() << tool " not installed (apt-get install "                     \
               << (std::string(tool) == "mkvmerge" ? "mkvtoolnix" : "ffmpeg") \
               << "): it is the independent peer of this test"

// mkvmerge's tracks as stream code -> codec: the stream id for MPEG video, else the sub-stream id.
struct MkvInfo {
  std::map<int, std::string> tracks;
  Json errors;
  Json warnings;
  int status = -1;
};

MkvInfo mkvmergeTracks(const std::string& evo) {
  const ProgramRun r = runProgram({"mkvmerge", "-J", evo});
  MkvInfo info;
  info.status = r.status;
  const Json j = Json::parse(r.out);
  info.errors = j.value("errors", Json::array());
  info.warnings = j.value("warnings", Json::array());
  for (const auto& t : j.value("tracks", Json::array())) {
    const Json& p = t.at("properties");
    const int id = p.value("stream_id", 0);
    const int code = (id == 189 || id == 253) ? p.value("sub_stream_id", -1) : id;
    info.tracks[code] = t.at("codec").get<std::string>();
  }
  return info;
}

// The captions of the boxes that Read EVO enables.
std::set<std::string> scanCaptions(const std::string& evo, const std::string& cwd) {
  const ProgramRun r = trelvix({"scan", "--json", evo}, cwd);
  EXPECT_EQ(r.status, 0) << r.err;
  std::set<std::string> out;
  const Json j = Json::parse(r.out);
  for (const auto& box : j.at("boxes")) {
    if (box.at("enabled").get<bool>()) out.insert(box.at("caption").get<std::string>());
  }
  return out;
}

void expectFfprobeSees(const std::map<std::string, std::string>& seen,
                       const std::vector<const Track*>& tracks) {
  std::size_t visible = 0;
  for (const Track* t : tracks) {
    if (t->ffprobeId.empty()) continue;
    ++visible;
    const auto found = seen.find(t->ffprobeId);
    if (found == seen.end()) {
      ADD_FAILURE() << "ffprobe does not list " << t->ffprobeId << " (" << t->caption << ")";
    } else {
      EXPECT_TRUE(t->ffprobeCodecs.count(found->second))
          << t->caption << ": ffprobe says " << found->second;
    }
  }
  EXPECT_EQ(seen.size(), visible);
}

void expectMkvmergeSees(const MkvInfo& info, const std::vector<const Track*>& tracks) {
  EXPECT_EQ(info.status, 0);
  EXPECT_TRUE(info.errors.empty()) << info.errors;
  EXPECT_TRUE(info.warnings.empty()) << info.warnings;
  std::map<int, std::string> want;
  for (const Track* t : tracks) {
    if (!t->mkvCodec.empty()) want[t->code] = t->mkvCodec;
  }
  EXPECT_EQ(info.tracks, want);
}

std::vector<const Track*> tracksOf(const Recipe& recipe) {
  std::vector<const Track*> out;
  for (const Track& t : recipe.tracks) out.push_back(&t);
  return out;
}

// ---------------------------------------------------------------------------------------------
// Stream kinds and count

class Peers : public testing::TestWithParam<const Recipe*> {
 protected:
  void SetUp() override {
    SKIP_WITHOUT("ffmpeg");
    SKIP_WITHOUT("ffprobe");
    SKIP_WITHOUT("mkvmerge");
  }
};

// Read EVO, ffprobe and mkvmerge find the same streams of the same kinds, where they can see
// them at all (see the top of this file).
TEST_P(Peers, ScanAgreesWithFfprobeAndMkvmerge) {
  const Recipe& recipe = *GetParam();
  TempDir dir;
  muxEvo(recipe, dir.file("FEATURE.EVO"));
  std::set<std::string> want;
  for (const Track& t : recipe.tracks) want.insert(t.caption);
  EXPECT_EQ(scanCaptions("FEATURE.EVO", dir.path()), want);
  expectFfprobeSees(ffprobeStreams(dir.file("FEATURE.EVO"), nullptr), tracksOf(recipe));
  expectMkvmergeSees(mkvmergeTracks(dir.file("FEATURE.EVO")), tracksOf(recipe));
}

INSTANTIATE_TEST_SUITE_P(E2e, Peers, testing::ValuesIn(allRecipes()),
                         [](const auto& p) { return p.param->name; });

// ---------------------------------------------------------------------------------------------
// ffmpeg's stream copy against our demux

struct CopyCase {
  const Recipe* recipe;
  std::uint8_t code;
};

void PrintTo(const CopyCase& c, std::ostream* os) {
  *os << c.recipe->name << ", " << c.recipe->track(c.code).caption;
}

// Every stream that ffmpeg copies out unchanged. Not here:
// - LPCM: ffmpeg keeps the three LPCM header bytes (sample format) of every packet in the
//   stream, since its pcm_dvd decoder reads them there, so its copy is longer than ours by three
//   bytes a packet; for 16 bits its decoded samples equal ours (LpcmSamples below). For 24 bits
//   its decoder expects DVD's sample order (the high 16 bits of two samples, then their low
//   bytes), while the raw s24be given to the muxer is in plain order, so even the decoded
//   samples differ.
// - Extended subpicture: not seen by ffmpeg at all.
std::vector<CopyCase> copyCases() {
  std::vector<CopyCase> out;
  for (const Recipe* r : allRecipes()) {
    for (const Track& t : r->tracks) {
      if (!t.copyFormat.empty()) out.push_back({r, t.code});
    }
  }
  return out;
}

class FfmpegCopy : public testing::TestWithParam<CopyCase> {
 protected:
  void SetUp() override { SKIP_WITHOUT("ffmpeg"); }
};

TEST_P(FfmpegCopy, EqualsOurDemux) {
  const Recipe& recipe = *GetParam().recipe;
  const Track& track = recipe.track(GetParam().code);
  TempDir dir;
  muxEvo(recipe, dir.file("FEATURE.EVO"));
  ASSERT_EQ(trelvix({"demux", "FEATURE.EVO"}, dir.path()).status, 0);
  // -copyinkf: ffmpeg's VC-1 parser does not take the synthetic frames for key frames
  const ProgramRun r = runProgram({"ffmpeg", "-hide_banner", "-loglevel", "error", "-nostdin", "-y",
                                   "-i", "FEATURE.EVO", "-map", "0:i:" + track.ffprobeId, "-c",
                                   "copy", "-copyinkf", "-f", track.copyFormat, "copy.out"},
                                  dir.path());
  ASSERT_EQ(r.status, 0) << r.err;
  const Bytes ours = readFile(dir.file(track.outputName("FEATURE")));
  ASSERT_FALSE(ours.empty());
  EXPECT_TRUE(readFile(dir.file("copy.out")) == ours) << track.caption;
}

INSTANTIATE_TEST_SUITE_P(E2e, FfmpegCopy, testing::ValuesIn(copyCases()),
                         [](const testing::TestParamInfo<CopyCase>& p) {
                           std::string name = p.param.recipe->name + "_" +
                                              p.param.recipe->track(p.param.code).caption;
                           std::replace_if(
                               name.begin(), name.end(),
                               [](char c) { return !std::isalnum(static_cast<unsigned char>(c)); },
                               '_');
                           return name;
                         });

// 16-bit LPCM: ffmpeg's decoded samples are the bytes of our demux.
TEST(LpcmSamples, FfmpegDecodesTheSamplesOfOurDemux) {
  SKIP_WITHOUT("ffmpeg");
  const Track& track = avcRecipe().track(0xA3);
  TempDir dir;
  muxEvo(avcRecipe(), dir.file("FEATURE.EVO"));
  ASSERT_EQ(trelvix({"demux", "FEATURE.EVO"}, dir.path()).status, 0);
  const ProgramRun r =
      runProgram({"ffmpeg", "-hide_banner", "-loglevel", "error", "-nostdin", "-y", "-i",
                  "FEATURE.EVO", "-map", "0:i:" + track.ffprobeId, "-f", "s16be", "pcm.out"},
                 dir.path());
  ASSERT_EQ(r.status, 0) << r.err;
  const Bytes ours = readFile(dir.file(track.outputName("FEATURE")));
  ASSERT_FALSE(ours.empty());
  EXPECT_TRUE(readFile(dir.file("pcm.out")) == ours);
}

// ---------------------------------------------------------------------------------------------
// Rebuild

class Rebuilt : public testing::Test {
 protected:
  void SetUp() override {
    SKIP_WITHOUT("ffmpeg");
    SKIP_WITHOUT("ffprobe");
    SKIP_WITHOUT("mkvmerge");
  }
};

// Keeps MPEG-2 video 0, DD+ 0 (AC-3) and DD+ 2 (E-AC-3 640k) and subpicture 0; the Dolby
// Digital stream 0x84, unticked, is left out like the others. DD+ 0xC2 is the second audio
// stream kept and so becomes 0xC1.
TEST_F(Rebuilt, FileWithStreamsLeftOutShowsExactlyTheKeptOnes) {
  const Recipe& recipe = mpeg2Recipe();
  TempDir dir;
  muxEvo(recipe, dir.file("FEATURE.EVO"));
  const ProgramRun r =
      trelvix({"rebuild", "--streams", "v0,a00,a02,s00", "FEATURE.EVO"}, dir.path());
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string rebuilt = dir.file("FEATURE.rebuilt.EVO");
  ASSERT_TRUE(fs::exists(rebuilt)) << r.out;

  Track c2 = recipe.track(0xC2);
  c2.code = 0xC1;
  c2.ffprobeId = "0xc1";
  c2.caption = "DD+.stream.01";
  const std::vector<const Track*> kept = {&recipe.track(0xE0), &recipe.track(0xC0), &c2,
                                          &recipe.track(0x20)};
  std::string errors;
  expectFfprobeSees(ffprobeStreams(rebuilt, &errors), kept);
  EXPECT_EQ(errors, "");
  const ProgramRun identify = runProgram({"mkvmerge", "-i", rebuilt});
  EXPECT_EQ(identify.status, 0) << identify.out << identify.err;
  expectMkvmergeSees(mkvmergeTracks(rebuilt), kept);

  // and the kept streams come out of the rebuilt file whole
  fs::create_directories(dir.file("out"));
  ASSERT_EQ(trelvix({"demux", "-o", "out", "FEATURE.rebuilt.EVO"}, dir.path()).status, 0);
  for (const Track* t : kept) {
    SCOPED_TRACE(t->caption);
    EXPECT_TRUE(readFile(dir.file(t->outputName("out/FEATURE.rebuilt"))) ==
                readFile(clipPath(t->clip)));
  }
}

// A two-part feature rebuilt into one file holds both parts of every kept stream.
TEST_F(Rebuilt, TwoPartFeatureBecomesOneFile) {
  const Recipe& recipe = mpeg2Recipe();
  TempDir dir;
  std::vector<std::string> args = {"--disc", dir.file("DISC"), "--split", "0.3"};
  const std::vector<std::string> streams = streamArgs(recipe);
  args.insert(args.end(), streams.begin(), streams.end());
  ASSERT_EQ(evoMux(args).status, 0);
  const ProgramRun r =
      trelvix({"rebuild", "--streams", "v0,a01,s01", "DISC/HVDVD_TS/FEATURE_1.EVO"}, dir.path());
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("Continue on FEATURE_2.EVO"), std::string::npos) << r.out;
  ASSERT_TRUE(fs::exists(dir.file("FEATURE_1_2.rebuilt.EVO"))) << r.out;

  std::string errors;
  const auto seen = ffprobeStreams(dir.file("FEATURE_1_2.rebuilt.EVO"), &errors);
  EXPECT_EQ(errors, "");
  // video 0, DD+ 1 renumbered to 0, subpicture 1 renumbered; Dolby Digital 0x84 left out
  EXPECT_EQ(seen, (std::map<std::string, std::string>{
                      {"0x1e0", "mpeg2video"}, {"0xc0", "eac3"}, {"0x20", "dvd_subtitle"}}));
  fs::create_directories(dir.file("out"));
  ASSERT_EQ(trelvix({"demux", "-o", "out", "FEATURE_1_2.rebuilt.EVO"}, dir.path()).status, 0);
  const std::map<std::string, Clip> want = {
      {"out/FEATURE_1_2.rebuilt.MPEG-2.stream.0.mpv", Clip::Mpeg2Frames},
      {"out/FEATURE_1_2.rebuilt.DD+.stream.00.mpa", Clip::Eac3Low},
      {"out/FEATURE_1_2.rebuilt.Subpicture.00.sup", Clip::Subpicture}};
  for (const auto& [name, clip] : want) {
    EXPECT_TRUE(readFile(dir.file(name)) == readFile(clipPath(clip))) << name;
  }
}

}  // namespace
}  // namespace evo
