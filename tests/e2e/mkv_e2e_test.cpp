// trelvix-cli mkv over a two-part disc that evo-mux builds from encoder output, read back by
// mkvmerge, mkvextract and ffprobe: the tracks, their bytes, their starts and the length.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>

#include "e2e/e2e_support.h"
#include "support/spu_units.h"

namespace evo {
namespace {

using Json = nlohmann::ordered_json;  // the report's keys in their order
namespace fs = std::filesystem;
using trelvix::test::encodeUnit;
using trelvix::test::picture;

// The intermediate folders that mkv makes beside its output, left in `folder`.
std::vector<std::string> leftovers(const std::string& folder) {
  std::vector<std::string> out;
  for (const auto& entry : fs::directory_iterator(folder)) {
    const std::string name = entry.path().filename().string();
    if (name.rfind(".trelvix-", 0) == 0 || name.ends_with(".part")) out.push_back(name);
  }
  return out;
}

double number(const Json& j, const char* key) {
  return std::stod(j.at(key).get<std::string>());
}

// MPEG-2 video, AC-3 that starts 0.2 s before it, E-AC-3, a subpicture stream; in two parts
// with a playlist.
class MkvDisc : public testing::Test {
 protected:
  void SetUp() override {
    if (!installed("ffmpeg") || !installed("ffprobe") || !installed("mkvmerge") ||
        !installed("mkvextract")) {
      GTEST_SKIP() << "ffmpeg or mkvtoolnix not installed (apt-get install ffmpeg mkvtoolnix)";
    }
    const ProgramRun r =
        evoMux({"--disc", dir_.file("DISC"), "--title", "Trelvix test", "--video",
                "mpeg2,id=0xE0:" + clipPath(Clip::Mpeg2Frames), "--audio",
                "ac3,id=0x80,offset=-0.2,lang=English:" + clipPath(Clip::Ac3_48k), "--audio",
                "eac3,id=0xC1,lang=French:" + clipPath(Clip::Eac3Low), "--sub",
                "spu,id=0x20,every=0.25,lang=English:" + clipPath(Clip::Subpicture)});
    ASSERT_EQ(r.status, 0) << r.err;
  }
  const std::string evo_ = "DISC/HVDVD_TS/FEATURE_1.EVO";
  TempDir dir_;
};

TEST_F(MkvDisc, HoldsEveryTickedStreamWholeAndInSync) {
  const ProgramRun r = trelvix({"mkv", "--json", evo_}, dir_.path());
  ASSERT_EQ(r.status, 0) << r.err;
  const Json report = Json::parse(r.out);
  const Lines log = logOf(r.out);
  ASSERT_FALSE(log.empty());
  EXPECT_EQ(log.back(), "Done.");
  EXPECT_EQ(std::count(log.begin(), log.end(), "Muxing FEATURE_1.mkv"), 1) << r.out;
  EXPECT_TRUE(std::find(log.begin(), log.end(), "Continue on FEATURE_2.EVO") != log.end());
  EXPECT_EQ(report.at("outputs"), Json::array({"FEATURE_1.mkv"}));
  EXPECT_EQ(report.items().begin().key(), "log");
  EXPECT_EQ(std::prev(report.end()).key(), "streams");
  EXPECT_FALSE(report.contains("tree"));
  EXPECT_TRUE(leftovers(dir_.path()).empty());
  const std::string mkv = dir_.file("FEATURE_1.mkv");

  // mkvmerge's reading: one track per ticked stream but the subpicture one, in box order, the
  // first audio track the default one.
  const ProgramRun identify = runProgram({"mkvmerge", "-J", mkv});
  ASSERT_EQ(identify.status, 0) << identify.out;
  const Json j = Json::parse(identify.out);
  struct Want {
    std::string codec;
    bool isDefault;
    std::string name;  // the playlist's description
  };
  const std::vector<Want> want = {
      {"MPEG-1/2", true, ""}, {"AC-3", true, "English"}, {"E-AC-3", false, "French"}};
  ASSERT_EQ(j.at("tracks").size(), want.size()) << identify.out;
  for (std::size_t i = 0; i < want.size(); ++i) {
    SCOPED_TRACE(want[i].codec);
    const Json& t = j.at("tracks").at(i);
    EXPECT_EQ(t.at("codec"), want[i].codec);
    EXPECT_EQ(t.at("properties").at("default_track"), want[i].isDefault);
    EXPECT_EQ(t.at("properties").value("track_name", ""), want[i].name);
    EXPECT_EQ(t.at("properties").at("language"), "und");  // the playlist gives no langcodes
  }
  // The playlist title's name, and its chapters: one at the start of each part.
  EXPECT_EQ(j.at("container").at("properties").value("title", ""), "Trelvix test");
  ASSERT_EQ(j.at("chapters").size(), 1u) << identify.out;
  EXPECT_EQ(j.at("chapters").at(0).at("num_entries"), 2);

  // Each track's bytes are its source clip's: both parts, and no audio frame lost to the early
  // start.
  const ProgramRun extract =
      runProgram({"mkvextract", mkv, "tracks", "0:v.mpv", "1:a.ac3", "2:e.eac3"}, dir_.path());
  ASSERT_EQ(extract.status, 0) << extract.out;
  EXPECT_TRUE(readFile(dir_.file("v.mpv")) == readFile(clipPath(Clip::Mpeg2Frames)));
  EXPECT_TRUE(readFile(dir_.file("a.ac3")) == readFile(clipPath(Clip::Ac3_48k)));
  EXPECT_TRUE(readFile(dir_.file("e.eac3")) == readFile(clipPath(Clip::Eac3Low)));

  // Each audio track starts against the video as it does in the EVO, within an AC-3 frame.
  const ProgramRun scan = trelvix({"scan", "--json", evo_}, dir_.path());
  ASSERT_EQ(scan.status, 0) << scan.err;
  std::map<std::string, double> evoDelay;
  const Json scanned = Json::parse(scan.out);
  for (const Json& s : scanned.at("streams")) {
    evoDelay[s.at("box").get<std::string>()] = s.at("delay_ms").get<double>();
  }
  const ProgramRun probe =
      runProgram({"ffprobe", "-v", "error", "-show_entries",
                  "stream=index,start_time:format=duration", "-of", "json", mkv});
  ASSERT_EQ(probe.status, 0) << probe.err;
  const Json p = Json::parse(probe.out);
  const Json& streams = p.at("streams");
  ASSERT_EQ(streams.size(), 3u);
  const double video = number(streams.at(0), "start_time");
  EXPECT_NEAR((number(streams.at(1), "start_time") - video) * 1000, evoDelay.at("cbAudio00"), 32);
  EXPECT_NEAR((number(streams.at(2), "start_time") - video) * 1000, evoDelay.at("cbAudio01"), 32);
  EXPECT_NEAR(evoDelay.at("cbAudio00"), -200, 32);

  // The length of both parts: the video's frames from its start, or the longer audio's end.
  const double frame = 1.0 / 25;
  const double end = std::max(video + decodedFrames(Clip::Mpeg2Frames) * frame,
                              number(streams.at(1), "start_time") + 1.0);
  EXPECT_NEAR(number(p.at("format"), "duration"), end, frame);
}

// --streams unticks the rest; -o names the file; the first audio track left is the default.
TEST_F(MkvDisc, HoldsOnlyTheStreamsKept) {
  const ProgramRun r = trelvix({"mkv", "--streams", "a01,v0", "-o", "kept.mkv", evo_}, dir_.path());
  ASSERT_EQ(r.status, 0) << r.err;
  const ProgramRun identify = runProgram({"mkvmerge", "-J", dir_.file("kept.mkv")});
  ASSERT_EQ(identify.status, 0) << identify.out;
  const Json tracks = Json::parse(identify.out).at("tracks");
  ASSERT_EQ(tracks.size(), 2u) << identify.out;
  EXPECT_EQ(tracks.at(0).at("codec"), "MPEG-1/2");
  EXPECT_EQ(tracks.at(1).at("codec"), "E-AC-3");
  EXPECT_EQ(tracks.at(1).at("properties").at("default_track"), true);
}

// The disc's playlist is read when the EVO lies in its HVDVD_TS folder, or when --xpl names it.
TEST_F(MkvDisc, ReadsThePlaylistOfTheDiscOrTheOneGiven) {
  fs::create_directory(dir_.file("copy"));
  fs::copy_file(dir_.file(evo_), dir_.file("copy/FEATURE_1.EVO"));
  const struct {
    std::vector<std::string> args;
    bool readsXpl;
  } cases[] = {
      {{"mkv", "-o", "a.mkv", evo_}, true},
      {{"mkv", "-o", "b.mkv", "copy/FEATURE_1.EVO"}, false},
      {{"mkv", "-o", "c.mkv", "--xpl", "DISC/ADV_OBJ/VPLST000.XPL", "copy/FEATURE_1.EVO"}, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args.back());
    const ProgramRun r = trelvix(c.args, dir_.path());
    ASSERT_EQ(r.status, 0) << r.err;
    const Lines log = linesOf(r.out);
    EXPECT_EQ(std::find(log.begin(), log.end(), "Open VPLST000.XPL") != log.end(), c.readsXpl)
        << r.out;
  }
}

TEST_F(MkvDisc, WithoutMkvmergeSaysHowToInstallItAndLeavesNothing) {
  const ProgramRun r = runProgram(
      {"env", "PATH=" + dir_.file("DISC"), TRELVIX_CLI, "mkv", "-o", "out.mkv", evo_}, dir_.path());
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("apt install mkvtoolnix"), std::string::npos) << r.err;
  EXPECT_EQ(r.out.find("Creating "), std::string::npos) << "demuxed first:\n" << r.out;
  EXPECT_TRUE(leftovers(dir_.path()).empty());
  EXPECT_FALSE(fs::exists(dir_.file("out.mkv")));
}

// An output that cannot be created (a folder of that name is in the way) fails the run before
// anything is demuxed, and leaves neither a file nor the temporary folder.
TEST_F(MkvDisc, AnOutputThatCannotBeMadeFailsTheRunFirst) {
  fs::create_directory(dir_.file("taken.mkv"));
  const ProgramRun r = trelvix({"mkv", "-o", "taken.mkv", evo_}, dir_.path());
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "trelvix-cli: taken.mkv: Is a directory\n");
  // It fails before any stream is demuxed.
  const Lines out = linesOf(r.out);
  EXPECT_EQ(std::find(out.begin(), out.end(), "Muxing taken.mkv"), out.end()) << r.out;
  EXPECT_TRUE(fs::is_directory(dir_.file("taken.mkv")));
  EXPECT_TRUE(fs::is_empty(dir_.file("taken.mkv")));
  EXPECT_TRUE(leftovers(dir_.path()).empty());
}

}  // namespace
}  // namespace evo

namespace evo {
namespace {

// A playlist title that begins with "@" is the file's title, never an option file that
// mkvmerge would read its options from.
TEST(MkvTitle, AnAtSignIsText) {
  if (!installed("ffmpeg") || !installed("mkvmerge")) GTEST_SKIP() << "ffmpeg or mkvtoolnix";
  TempDir dir;
  const std::string title = "@" + dir.file("options") + " \"x\"";
  writeFile(dir.file("options"), Bytes{'-', '-', 'b', 'a', 'd', '\n'});
  const ProgramRun mux =
      evoMux({"--disc", dir.file("DISC"), "--parts", "1", "--title", title, "--video",
              "mpeg2,id=0xE0:" + clipPath(Clip::Mpeg2Frames), "--audio",
              "ac3,id=0x80,lang=@English:" + clipPath(Clip::Ac3_48k)});
  ASSERT_EQ(mux.status, 0) << mux.err;
  const ProgramRun r =
      trelvix({"mkv", "-o", "@film.mkv", "DISC/HVDVD_TS/FEATURE_1.EVO"}, dir.path());
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  const ProgramRun identify = runProgram({"mkvmerge", "-J", dir.file("@film.mkv")});
  ASSERT_EQ(identify.status, 0) << identify.out;
  const Json j = Json::parse(identify.out);
  EXPECT_EQ(j.at("container").at("properties").value("title", ""), title);
  EXPECT_EQ(j.at("tracks").at(1).at("properties").value("track_name", ""), "@English");
}

// A subpicture stream of HD DVD units becomes a PGS track with the playlist's name, each
// subpicture at its PTS less the video's first plus the video's start in the file.
TEST(MkvSubtitles, APgsTrackWithThePlaylistsNameInSyncWithTheVideo) {
  if (!installed("ffmpeg") || !installed("ffprobe") || !installed("mkvmerge")) {
    GTEST_SKIP() << "ffmpeg or mkvtoolnix not installed";
  }
  TempDir dir;
  Bytes units;
  for (int k = 0; k < 4; ++k) {
    const Bytes unit = encodeUnit(
        picture(20 + 4 * k, 4, [k](int x, int) { return static_cast<std::uint8_t>((x + k) % 3); }));
    units.insert(units.end(), unit.begin(), unit.end());
  }
  writeFile(dir.file("units.sup"), units);
  const ProgramRun mux =
      evoMux({"--disc", dir.file("DISC"), "--parts", "1", "--title", "Subs", "--video",
              "mpeg2,id=0xE0:" + clipPath(Clip::Mpeg2Frames), "--audio",
              "ac3,id=0x80,offset=-0.2:" + clipPath(Clip::Ac3_48k), "--sub",
              "spu,id=0x20,every=0.25,lang=English:" + dir.file("units.sup")});
  ASSERT_EQ(mux.status, 0) << mux.err;
  const std::string evo = dir.file("DISC/HVDVD_TS/FEATURE_1.EVO");

  const ProgramRun r = trelvix({"mkv", "--json", "-o", "subs.mkv", evo}, dir.path());
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  const Lines log = logOf(r.out);
  EXPECT_NE(std::find(log.begin(), log.end(), "4 subpictures converted."), log.end()) << r.out;
  const std::string mkv = dir.file("subs.mkv");

  const ProgramRun identify = runProgram({"mkvmerge", "-J", mkv});
  ASSERT_EQ(identify.status, 0) << identify.out;
  const Json tracks = Json::parse(identify.out).at("tracks");
  ASSERT_EQ(tracks.size(), 3u) << identify.out;
  const Json& subtitle = tracks.at(2);
  EXPECT_EQ(subtitle.at("type"), "subtitles");
  EXPECT_EQ(subtitle.at("codec"), "HDMV PGS");
  EXPECT_EQ(subtitle.at("properties").value("track_name", ""), "English");
  EXPECT_EQ(subtitle.at("properties").at("language"), "und");  // the playlist gives no langcodes
  EXPECT_EQ(subtitle.at("properties").at("default_track"), false);

  // The disc's PTS of the video and of the first unit (which shows 2 * 1024 ticks after it).
  const ProgramRun scan = trelvix({"scan", "--json", evo}, dir.path());
  ASSERT_EQ(scan.status, 0) << scan.err;
  std::map<std::string, double> firstPts;
  const Json scanned = Json::parse(scan.out);
  for (const Json& s : scanned.at("streams")) {
    firstPts[s.at("box").get<std::string>()] = s.at("first_pts").get<double>();
  }
  const ProgramRun probe = runProgram(
      {"ffprobe", "-v", "error", "-show_entries",
       "stream=index,codec_name,start_time:packet=stream_index,pts_time", "-of", "json", mkv});
  ASSERT_EQ(probe.status, 0) << probe.err;
  const Json p = Json::parse(probe.out);
  ASSERT_EQ(p.at("streams").size(), 3u);
  EXPECT_EQ(p.at("streams").at(2).at("codec_name"), "hdmv_pgs_subtitle");
  const double videoStart = number(p.at("streams").at(0), "start_time");
  EXPECT_NEAR(videoStart, 0.2, 0.032);  // the audio starts before it
  std::optional<double> first;
  for (const Json& packet : p.at("packets")) {
    if (packet.at("stream_index") == 2 && !first) first = number(packet, "pts_time");
  }
  ASSERT_TRUE(first.has_value()) << probe.out;
  const double want =
      (firstPts.at("cbSub00") + 2 * 1024 - firstPts.at("cbVideo0")) / 90000 + videoStart;
  EXPECT_NEAR(*first, want, 0.001);
}

// SIGINT or SIGTERM while mkvmerge runs stops it as Cancel does: exit status 1, and neither
// the temporary folder nor a partial file stays. The stand-in mkvmerge sends the signal to
// trelvix-cli itself, then goes on writing progress until it is stopped.
TEST(MkvInterrupt, LeavesNothingBehind) {
  for (const char* signal : {"INT", "TERM"}) {
    SCOPED_TRACE(signal);
    TempDir dir;
    Builder b;
    b.firstPack(1, 1, pes(0xE0, payloadBytes(300, 1), {.pts = 90000}));
    b.pack(privateStream1(0x80, payloadBytes(200, 2), {.pts = 90000}));
    const std::string evo = dir.write("FEATURE_1.EVO", b.bytes());
    fs::create_directory(dir.file("bin"));
    const std::string stub = "#!/bin/sh\necho partial > \"$3\"\nkill -" + std::string(signal) +
                             " $PPID\nwhile :; do echo '#GUI#progress 1%'; sleep 0.05; done\n";
    writeFile(dir.file("bin/mkvmerge"), Bytes(stub.begin(), stub.end()));
    fs::permissions(dir.file("bin/mkvmerge"), fs::perms::owner_all);
    const ProgramRun r = runProgram({"env", "PATH=" + dir.file("bin") + ":/usr/bin:/bin",
                                     TRELVIX_CLI, "mkv", "-o", "film.mkv", evo},
                                    dir.path());
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_NE(r.err.find("cancelled"), std::string::npos) << r.err;
    EXPECT_FALSE(fs::exists(dir.file("film.mkv")));
    EXPECT_TRUE(leftovers(dir.path()).empty());
  }
}

}  // namespace
}  // namespace evo

namespace evo {
namespace {

// A disc whose time stamps wrap: the video starts at `startPts`, audio and subpictures the
// offsets before it (negative) or after it.
struct WrapCase {
  const char* name;
  std::uint64_t startPts;
  double audioOffset, subOffset;  // seconds
  int parts = 1;                  // two: the feature's second part begins after 0.4 s
};

void PrintTo(const WrapCase& c, std::ostream* os) {
  *os << c.name;
}

class MkvAcrossTheWrap : public testing::TestWithParam<WrapCase> {};

// Eight subpictures a quarter of a second apart, the wrap after the second (past 2^32, where
// the .pts time stamps wrap, or past 2^33, where the whole PTS does), or the video just past
// the wrap of 2^33 and audio and subpictures starting just before it: every subpicture is a
// block of the PGS track at its time against the video, and the audio keeps its true delay.
// So too where the wrap falls in a feature's first part and the subpictures go on into its
// second.
TEST_P(MkvAcrossTheWrap, EverySubpictureInSyncWithTheVideo) {
  if (!installed("ffmpeg") || !installed("ffprobe") || !installed("mkvmerge")) {
    GTEST_SKIP() << "ffmpeg or mkvtoolnix not installed";
  }
  const WrapCase& c = GetParam();
  constexpr int kUnits = 8;
  constexpr std::int64_t kEvery = 22500;  // ticks
  TempDir dir;
  Bytes units;
  for (int k = 0; k < kUnits; ++k) {
    const Bytes unit = encodeUnit(
        picture(20 + 4 * k, 4, [k](int x, int) { return static_cast<std::uint8_t>((x + k) % 3); }));
    units.insert(units.end(), unit.begin(), unit.end());
  }
  writeFile(dir.file("units.sup"), units);
  const auto offset = [](double seconds) { return std::to_string(seconds); };
  const ProgramRun mux = evoMux(
      {"--disc", dir.file("DISC"), "--parts", std::to_string(c.parts), "--split", "0.4",
       "--start-pts", std::to_string(c.startPts), "--video",
       "mpeg2,id=0xE0:" + clipPath(Clip::Mpeg2Frames), "--audio",
       "ac3,id=0x80,offset=" + offset(c.audioOffset) + ":" + clipPath(Clip::Ac3_48k), "--sub",
       "spu,id=0x20,every=0.25,offset=" + offset(c.subOffset) + ":" + dir.file("units.sup")});
  ASSERT_EQ(mux.status, 0) << mux.err;
  const std::string evo = dir.file("DISC/HVDVD_TS/FEATURE_1.EVO");

  const ProgramRun r = trelvix({"mkv", "--json", "-o", "wrap.mkv", evo}, dir.path());
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  const Lines log = logOf(r.out);
  EXPECT_NE(std::find(log.begin(), log.end(), std::to_string(kUnits) + " subpictures converted."),
            log.end())
      << r.out;
  std::map<std::string, std::int64_t> delay;
  const Json report = Json::parse(r.out);
  for (const Json& s : report.at("streams")) {
    delay[s.at("box").get<std::string>()] = s.at("delay_ms").get<std::int64_t>();
  }
  EXPECT_NEAR(static_cast<double>(delay.at("cbAudio00")), c.audioOffset * 1000, 1.0);
  EXPECT_NEAR(static_cast<double>(delay.at("cbSub00")), c.subOffset * 1000, 1.0);

  const std::string mkv = dir.file("wrap.mkv");
  const ProgramRun identify = runProgram({"mkvmerge", "-J", mkv});
  ASSERT_EQ(identify.status, 0) << identify.out;
  const Json tracks = Json::parse(identify.out).at("tracks");
  ASSERT_EQ(tracks.size(), 3u) << identify.out;
  EXPECT_EQ(tracks.at(2).at("codec"), "HDMV PGS");

  const ProgramRun probe =
      runProgram({"ffprobe", "-v", "error", "-show_entries",
                  "stream=index,start_time:packet=stream_index,pts_time", "-of", "json", mkv});
  ASSERT_EQ(probe.status, 0) << probe.err;
  const Json p = Json::parse(probe.out);
  ASSERT_EQ(p.at("streams").size(), 3u);
  const double videoStart = number(p.at("streams").at(0), "start_time");
  EXPECT_NEAR(number(p.at("streams").at(1), "start_time") - videoStart, c.audioOffset, 0.032);
  // Each unit shows 2 * 1024 ticks after its PTS until the next one replaces it; the last is
  // taken off the screen 180 * 1024 ticks after its PTS.
  std::vector<double> want;
  const auto seconds = [](std::int64_t ticks) { return static_cast<double>(ticks) / 90000; };
  for (int k = 0; k < kUnits; ++k) want.push_back(c.subOffset + seconds(k * kEvery + 2 * 1024));
  want.push_back(c.subOffset + seconds((kUnits - 1) * kEvery + 180 * 1024));
  std::vector<double> got;
  for (const Json& packet : p.at("packets")) {
    if (packet.at("stream_index") == 2) got.push_back(number(packet, "pts_time") - videoStart);
  }
  ASSERT_EQ(got.size(), want.size()) << probe.out;
  for (std::size_t i = 0; i < got.size(); ++i) EXPECT_NEAR(got[i], want[i], 0.001) << i;
}

constexpr std::uint64_t k32 = std::uint64_t{1} << 32, k33 = std::uint64_t{1} << 33;

INSTANTIATE_TEST_SUITE_P(Wraps, MkvAcrossTheWrap,
                         testing::Values(WrapCase{"At2To32", k32 - 30000, -0.2, 0},
                                         WrapCase{"At2To33", k33 - 30000, -0.2, 0},
                                         // audio 100 ticks before the wrap, the video 3500 after it
                                         WrapCase{"VideoJustPastTheWrap", 3500, -0.04, -0.04},
                                         WrapCase{"InTheFirstOfTwoParts", k33 - 30000, -0.2, 0, 2}),
                         [](const auto& p) { return std::string(p.param.name); });

}  // namespace
}  // namespace evo

namespace evo {
namespace {

// A playlist description that is not UTF-8 (Latin-1 here) is a track name like any other: the
// demuxed files in the temporary folder carry names of Trelvix's own, and mkvmerge is given
// the description as a name converted for display.
TEST(MkvTrackName, ALatin1DescriptionNamesTheTrack) {
  if (!installed("ffmpeg") || !installed("mkvmerge")) GTEST_SKIP() << "ffmpeg or mkvtoolnix";
  TempDir dir;
  const ProgramRun mux = evoMux({"--disc", dir.file("DISC"), "--parts", "1", "--video",
                                 "mpeg2,id=0xE0:" + clipPath(Clip::Mpeg2Frames), "--audio",
                                 "ac3,id=0x80,lang=Fran\xE7"
                                 "ais/../\xE9t\xE9:" +
                                     clipPath(Clip::Ac3_48k)});
  ASSERT_EQ(mux.status, 0) << mux.err;
  const ProgramRun r =
      trelvix({"mkv", "-o", "film.mkv", "DISC/HVDVD_TS/FEATURE_1.EVO"}, dir.path());
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  const ProgramRun identify = runProgram({"mkvmerge", "-J", dir.file("film.mkv")});
  ASSERT_EQ(identify.status, 0) << identify.out;
  const Json j = Json::parse(identify.out);
  EXPECT_EQ(j.at("tracks").at(1).at("properties").value("track_name", ""),
            "Fran\xC3\xA7"
            "ais/../\xC3\xA9t\xC3\xA9");
  EXPECT_TRUE(leftovers(dir.path()).empty());
}

}  // namespace
}  // namespace evo
