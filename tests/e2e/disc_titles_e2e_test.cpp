// trelvix-cli mkv and titles on discs shaped as retail ones (evo-mux --real), read back by
// mkvmerge, mkvextract and xmllint: the feature is the title chosen (not a scene preview that
// maps its EVO from inside), its parts are joined whatever their names, the playlist a player
// starts is the one read, and the chapters land where the playlist's counts of 1.001/60 s (or
// 1/50 s) put them, each part's own when it is written alone.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <regex>

#include "e2e/e2e_support.h"

namespace evo {
namespace {

using Json = nlohmann::json;
namespace fs = std::filesystem;

struct DiscCase {
  const char* name;
  std::vector<std::string> options;  // evo-mux's, beside the streams and --disc
  std::string evo;                   // the EVO given to mkv, from the disc folder
  std::string playlist;              // the playlist mkv reads, from the disc folder
  int featureTitle;                  // the feature's number, as titles marks it
  std::string continueOn;            // the second part mkv goes on with; empty: none
  int chapters;                      // in the Matroska file
  int rate = 60;
  // Makes the disc's other playlists from the one evo-mux wrote.
  std::function<void(const std::string& disc)> more = {};
};

void PrintTo(const DiscCase& c, std::ostream* os) {
  *os << c.name;
}

// A time "HH:MM:SS:FF" of the playlist in milliseconds, by the count: 1.001/60 s at 60fps.
double playlistMs(const std::string& time, int rate) {
  const std::regex hmsf("(\\d+):(\\d+):(\\d+):(\\d+)");
  std::smatch m;
  if (!std::regex_match(time, m, hmsf)) return -1;
  const double counts =
      ((std::stod(m[1]) * 60 + std::stod(m[2])) * 60 + std::stod(m[3])) * rate + std::stod(m[4]);
  return rate == 60 ? counts * 1001.0 / 60.0 : counts * 1000.0 / rate;
}

std::string xpath(const std::string& file, const std::string& expr) {
  ProgramRun r = runProgram({"xmllint", "--xpath", "string(" + expr + ")", file});
  if (!r.out.empty() && r.out.back() == '\n') r.out.pop_back();
  return r.out;
}

std::string el(const std::string& name) {
  return "*[local-name()='" + name + "']";
}

// The chapters of a Matroska file as mkvextract gives them: their starts in milliseconds and
// their names.
struct Chapters {
  std::vector<double> starts;
  std::vector<std::string> names;
};
Chapters chaptersOf(const std::string& mkv, const std::string& cwd) {
  const ProgramRun r = runProgram({"mkvextract", mkv, "chapters", "--simple", "ch.txt"}, cwd);
  Chapters out;
  if (r.status != 0) return out;
  const Bytes text = readFile(cwd + "/ch.txt");
  const std::string s(text.begin(), text.end());
  const std::regex start("CHAPTER\\d+=(\\d+):(\\d+):(\\d+)\\.(\\d+)");
  for (auto it = std::sregex_iterator(s.begin(), s.end(), start); it != std::sregex_iterator();
       ++it) {
    const std::smatch& m = *it;
    out.starts.push_back(((std::stod(m[1]) * 60 + std::stod(m[2])) * 60 + std::stod(m[3])) * 1000 +
                         std::stod(m[4]));
  }
  const std::regex name("CHAPTER\\d+NAME=([^\\n]*)");
  for (auto it = std::sregex_iterator(s.begin(), s.end(), name); it != std::sregex_iterator(); ++it)
    out.names.push_back((*it)[1]);
  return out;
}

class DiscTitles : public testing::TestWithParam<DiscCase> {};

TEST_P(DiscTitles, MkvMakesTheFeatureWholeWithItsNamesAndChaptersOnTime) {
  const DiscCase& c = GetParam();
  for (const char* program : {"ffmpeg", "mkvmerge", "mkvextract", "xmllint"}) {
    if (!installed(program)) GTEST_SKIP() << program << " not installed";
  }
  TempDir dir;
  const std::string disc = dir.file("DISC");
  // About 7 s of content, the second part from 5 s on.
  std::vector<std::string> args = {"--disc",  disc, "--real",         "--title", "The Feature",
                                   "--split", "5",  "--repeat-until", "1M"};
  args.insert(args.end(), c.options.begin(), c.options.end());
  const std::vector<std::string> streams = {
      "--video", "mpeg2:" + clipPath(Clip::Mpeg2Frames),
      "--audio", "eac3,lang=English:" + clipPath(Clip::Eac3High),
      "--audio", "ac3,id=0x81,lang=Commentary,langcode=en-03:" + clipPath(Clip::Ac3_48k),
      "--sub",   "spu,lang=English,langcode=en-09:" + clipPath(Clip::Subpicture)};
  args.insert(args.end(), streams.begin(), streams.end());
  const ProgramRun mux = evoMux(args);
  ASSERT_EQ(mux.status, 0) << mux.err;
  if (c.more) c.more(disc);

  // titles names the playlist and marks the feature.
  const ProgramRun titles = trelvix({"titles", "--json", disc});
  ASSERT_EQ(titles.status, 0) << titles.err;
  const Json list = Json::parse(titles.out);
  EXPECT_EQ(list.at("playlist"), c.playlist);
  int feature = -1;
  Json featureChapters;
  for (const Json& t : list.at("titles")) {
    if (t.at("feature") != true) continue;
    feature = t.at("number");
    featureChapters = t.at("chapters");
  }
  EXPECT_EQ(feature, c.featureTitle);

  const ProgramRun r = trelvix({"mkv", "--json", "-o", "film.mkv", "DISC/" + c.evo}, dir.path());
  ASSERT_EQ(r.status, 0) << r.err << r.out;
  const Lines log = logOf(r.out);
  EXPECT_NE(std::find(log.begin(), log.end(), "Playlist " + c.playlist), log.end()) << r.out;
  const bool continued =
      std::find(log.begin(), log.end(), "Continue on " + c.continueOn) != log.end();
  EXPECT_EQ(continued, !c.continueOn.empty()) << r.out;

  // mkvmerge reads the feature's name and its tracks' names and languages.
  const ProgramRun identify = runProgram({"mkvmerge", "-J", dir.file("film.mkv")});
  ASSERT_EQ(identify.status, 0) << identify.out;
  const Json j = Json::parse(identify.out);
  EXPECT_EQ(j.at("container").at("properties").value("title", ""), "The Feature");
  std::vector<std::string> names;
  for (const Json& t : j.at("tracks")) names.push_back(t.at("properties").value("track_name", ""));
  // (The test's subpicture units are DVD-shaped, which the PGS conversion passes over.)
  EXPECT_EQ(names, (std::vector<std::string>{"", "English", "Commentary"})) << identify.out;
  // The navigation list's en:03 makes the commentary a commentary track; the title's first
  // audio track is the default one.
  if (names.size() == 3) {
    const Json& english = j.at("tracks").at(1).at("properties");
    const Json& commentary = j.at("tracks").at(2).at("properties");
    EXPECT_EQ(english.value("flag_commentary", false), false);
    EXPECT_EQ(commentary.value("flag_commentary", false), true);
    EXPECT_EQ(english.at("default_track"), true);
    EXPECT_EQ(commentary.at("default_track"), false);
  }

  // The chapters: the feature's, where its counts put them (the second part's start, at 5 s,
  // is 5 ms later at 1.001/60 s than at 1/60 s).
  const Chapters got = chaptersOf(dir.file("film.mkv"), dir.path());
  ASSERT_EQ(static_cast<int>(got.starts.size()), c.chapters) << identify.out;
  const std::string xpl = disc + "/" + c.playlist;
  const std::string chapterList = "//" + el("Title") + "[@titleNumber='" +
                                  std::to_string(c.featureTitle) + "']/" + el("ChapterList") + "/" +
                                  el("Chapter");
  // titles agrees with the playlist on every chapter of the feature.
  const int listed =
      std::atoi(runProgram({"xmllint", "--xpath", "count(" + chapterList + ")", xpl}).out.c_str());
  ASSERT_EQ(featureChapters.size(), static_cast<std::size_t>(listed));
  for (int k = 0; k < listed; ++k) {
    SCOPED_TRACE(k);
    const std::string time =
        xpath(xpl, chapterList + "[" + std::to_string(k + 1) + "]/@titleTimeBegin");
    EXPECT_NEAR(featureChapters[static_cast<std::size_t>(k)].at("start_ms").get<double>(),
                playlistMs(time, c.rate), 0.5)
        << time;
  }
  if (c.continueOn.empty() && c.evo.find("FEATURE_2") != std::string::npos) {
    // The second part's own chapter, at its start, named by its place in the title's list.
    EXPECT_NEAR(got.starts[0], 0, 1);
    EXPECT_EQ(got.names, std::vector<std::string>{"Chapter 2"});
    return;
  }
  for (int k = 0; k < c.chapters; ++k) {
    SCOPED_TRACE(k);
    const std::string time =
        xpath(xpl, chapterList + "[" + std::to_string(k + 1) + "]/@titleTimeBegin");
    EXPECT_NEAR(got.starts[static_cast<std::size_t>(k)], playlistMs(time, c.rate), 1.0) << time;
  }
}

// Copies the playlist as a lower-numbered one whose feature has another name.
void anotherPlaylist(const std::string& disc, const std::string& from, const std::string& to) {
  const Bytes text = readFile(disc + "/ADV_OBJ/" + from);
  std::string s(text.begin(), text.end());
  s = std::regex_replace(s, std::regex("The Feature"), "An Older Cut");
  writeFile(disc + "/ADV_OBJ/" + to, Bytes(s.begin(), s.end()));
  fs::remove(disc + "/ADV_OBJ/VPLST000.XPL");
}

const DiscCase kCases[] = {
    {"TwoScenePreviewsBeforeTheFeature",
     {"--preview-title", "--preview-title"},
     "HVDVD_TS/FEATURE_1.EVO",
     "ADV_OBJ/VPLST000.XPL",
     3,
     "FEATURE_2.EVO",
     2},
    {"LayerNamedParts",
     {"--part-names", "L0_mainMovie,L1_mainMovie", "--tail-clip"},
     "HVDVD_TS/L0_mainMovie.EVO",
     "ADV_OBJ/VPLST000.XPL",
     1,
     "L1_mainMovie.EVO",
     2},
    {"LowerCaseLayerParts",
     {"--part-names", "feature_l0,feature_l1", "--utf16", "le"},
     "HVDVD_TS/feature_l0.EVO",
     "ADV_OBJ/VPLST000.XPL",
     1,
     "feature_l1.EVO",
     2},
    {"OnlyPlaylistsOneAndThree",
     {"--playlist-number", "3", "--bom", "--crlf"},
     "HVDVD_TS/FEATURE_1.EVO",
     "ADV_OBJ/VPLST003.XPL",
     1,
     "FEATURE_2.EVO",
     2,
     60,
     [](const std::string& disc) { anotherPlaylist(disc, "VPLST003.XPL", "VPLST001.XPL"); }},
    {"AHighestNumberedSelector",
     {"--selector", "5", "--preview-title"},
     "HVDVD_TS/FEATURE_1.EVO",
     "ADV_OBJ/VPLST000.XPL",
     2,
     "FEATURE_2.EVO",
     2},
    {"FiftyFields",
     {"--timebase", "50fps", "--utf16", "be"},
     "HVDVD_TS/FEATURE_1.EVO",
     "ADV_OBJ/VPLST000.XPL",
     1,
     "FEATURE_2.EVO",
     2,
     50},
    {"TheSecondPartAlone",
     {"--no-chapter-names"},
     "HVDVD_TS/FEATURE_2.EVO",
     "ADV_OBJ/VPLST000.XPL",
     1,
     "",
     1},
};

// The logo of the first-play title plays in no title: its Matroska file gets none of the
// feature's names.
TEST(DiscTitlesFirstPlay, TheLogoGetsNoNamesOfTheFeature) {
  for (const char* program : {"ffmpeg", "mkvmerge"}) {
    if (!installed(program)) GTEST_SKIP() << program << " not installed";
  }
  TempDir dir;
  const ProgramRun mux = evoMux({"--disc", dir.file("DISC"), "--real", "--title", "The Feature",
                                 "--video", "mpeg2:" + clipPath(Clip::Mpeg2Frames), "--audio",
                                 "eac3,lang=English:" + clipPath(Clip::Eac3High)});
  ASSERT_EQ(mux.status, 0) << mux.err;
  const ProgramRun r = trelvix({"mkv", "-o", "logo.mkv", "DISC/HVDVD_TS/LOGO.EVO"}, dir.path());
  ASSERT_EQ(r.status, 0) << r.err << r.out;
  const ProgramRun identify = runProgram({"mkvmerge", "-J", dir.file("logo.mkv")});
  ASSERT_EQ(identify.status, 0) << identify.out;
  const Json j = Json::parse(identify.out);
  EXPECT_EQ(j.at("container").at("properties").value("title", ""), "");
  for (const Json& t : j.at("tracks")) EXPECT_EQ(t.at("properties").value("track_name", ""), "");
}

// demux with the playlist applied keeps every stream of the feature: not those of a scene
// preview that maps the feature's EVO from inside; the audio streams by their stream numbers
// (DD+ 1, TrueHD 2, DD+ 3 are 0xC0, 0xB1, 0xC2); the video named by its own coding where the
// playlist's list names another.
TEST(DiscTitlesDemux, ThePlaylistKeepsEveryStreamOfTheFeature) {
  if (!installed("ffmpeg")) GTEST_SKIP() << "ffmpeg not installed";
  TempDir dir;
  const ProgramRun mux =
      evoMux({"--disc", dir.file("DISC"), "--real", "--preview-title", "--preview-title",
              "--wrong-video-codec", "--title", "The Feature", "--video",
              "mpeg2:" + clipPath(Clip::Mpeg2Frames), "--audio",
              "eac3,lang=English:" + clipPath(Clip::Eac3Low), "--audio",
              "truehd,id=0xB1,lang=English TrueHD:" + clipPath(Clip::TrueHd), "--audio",
              "eac3,id=0xC2,lang=Commentary,langcode=en-03:" + clipPath(Clip::Eac3Low), "--sub",
              "spu,lang=English,langcode=en-09:" + clipPath(Clip::Subpicture)});
  ASSERT_EQ(mux.status, 0) << mux.err;
  fs::create_directory(dir.file("out"));
  const ProgramRun r = trelvix({"demux", "--json", "-o", "out", "--xpl",
                                "DISC/ADV_OBJ/VPLST000.XPL", "DISC/HVDVD_TS/FEATURE_1.EVO"},
                               dir.path());
  ASSERT_EQ(r.status, 0) << r.err << r.out;
  std::vector<std::string> outputs;
  const Json report = Json::parse(r.out);
  for (const Json& o : report.at("outputs")) outputs.push_back(o.get<std::string>());
  const std::vector<std::regex> want = {
      std::regex("out/FEATURE_1_2\\.MPEG-2\\.stream\\.0\\.mpv"),
      std::regex("out/FEATURE_1_2\\..*\\.stream\\.00\\.English\\.mpa"),
      std::regex("out/FEATURE_1_2\\..*\\.stream\\.01\\.English TrueHD\\.mpa"),
      std::regex("out/FEATURE_1_2\\..*\\.stream\\.02\\.Commentary\\.mpa"),
      std::regex("out/FEATURE_1_2\\..*\\.stream\\.00\\.English\\.sup"),
      std::regex("out/FEATURE_1_2\\..*\\.stream\\.00\\.English\\.pts")};
  ASSERT_EQ(outputs.size(), want.size()) << r.out;
  for (std::size_t k = 0; k < want.size(); ++k)
    EXPECT_TRUE(std::regex_match(outputs[k], want[k])) << outputs[k];
  for (const std::string& o : outputs) EXPECT_GT(fs::file_size(dir.file(o)), 0u) << o;
}

// mkv of a disc folder makes its feature: of three clips, the two parts and not the warning
// that ends the title; --title N makes title N.
TEST(DiscTitlesMkv, ADiscFolderMakesTheFeatureAndTitleNMakesTitleN) {
  for (const char* program : {"ffmpeg", "mkvmerge"}) {
    if (!installed(program)) GTEST_SKIP() << program << " not installed";
  }
  TempDir dir;
  const ProgramRun mux =
      evoMux({"--disc", dir.file("DISC"), "--real", "--preview-title", "--tail-clip", "--title",
              "The Feature", "--video", "mpeg2:" + clipPath(Clip::Mpeg2Frames), "--audio",
              "eac3,lang=English:" + clipPath(Clip::Eac3High)});
  ASSERT_EQ(mux.status, 0) << mux.err;
  struct Case {
    std::vector<std::string> args;
    std::string title;  // of the Matroska file
    bool continued;     // with FEATURE_2.EVO
  };
  const Case cases[] = {{{"mkv", "-o", "feature.mkv", "DISC"}, "The Feature", true},
                        {{"mkv", "--title", "1", "-o", "preview.mkv", "DISC"}, "Scene 1", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[c.args.size() - 2]);
    const ProgramRun r = trelvix(c.args, dir.path());
    ASSERT_EQ(r.status, 0) << r.err << r.out;
    const Lines log = linesOf(r.out);
    EXPECT_EQ(std::find(log.begin(), log.end(), "Continue on FEATURE_2.EVO") != log.end(),
              c.continued)
        << r.out;
    EXPECT_EQ(std::find(log.begin(), log.end(), "Continue on WARNING.EVO"), log.end()) << r.out;
    const ProgramRun identify = runProgram({"mkvmerge", "-J", dir.file(c.args[c.args.size() - 2])});
    ASSERT_EQ(identify.status, 0) << identify.out;
    EXPECT_EQ(Json::parse(identify.out).at("container").at("properties").value("title", ""),
              c.title);
  }
  const ProgramRun missing = trelvix({"mkv", "--title", "9", "DISC"}, dir.path());
  EXPECT_EQ(missing.status, 1);
  EXPECT_NE(missing.err.find("no title 9"), std::string::npos) << missing.err;
}

INSTANTIATE_TEST_SUITE_P(Discs, DiscTitles, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<DiscCase>& p) {
                           return std::string(p.param.name);
                         });

}  // namespace
}  // namespace evo
