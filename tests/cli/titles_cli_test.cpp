// trelvix-cli titles run as a program on disc folders written by the test, shaped as retail
// discs are: a scene preview before the feature, a first-play logo, free-form part names, a
// language selector as the highest-numbered playlist, chapters of an id only.
#include <gtest/gtest.h>

#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "support/cli_runner.h"
#include "support/evo_builder.h"

namespace {

using Json = nlohmann::json;
using evo::ProgramRun;
using evo::runCli;
namespace fs = std::filesystem;

// A title with one clip of `evo`.MAP and the tracks of the feature.
std::string titleOf(const std::string& attrs, const std::string& clips,
                    const std::string& chapters = "") {
  return "    <Title " + attrs + ">\n" + clips +
         "      <TrackNavigationList>\n"
         "        <VideoTrack track=\"1\" langcode=\"*:00\"/>\n"
         "        <AudioTrack langcode=\"en:01\" track=\"1\"/>\n"
         "        <AudioTrack langcode=\"en:01\" track=\"2\"/>\n"
         "        <AudioTrack langcode=\"en:03\" track=\"3\"/>\n"
         "        <SubtitleTrack langcode=\"en:09\" track=\"1\"/>\n"
         "      </TrackNavigationList>\n"
         "      <ChapterList>\n" +
         chapters +
         "      </ChapterList>\n"
         "    </Title>\n";
}

std::string clipOf(const std::string& evo, const std::string& begin, const std::string& end,
                   const std::string& clipBegin = "00:00:00:00") {
  return "      <PrimaryAudioVideoClip titleTimeBegin=\"" + begin + "\" titleTimeEnd=\"" + end +
         "\" src=\"file:///dvddisc/HVDVD_TS/" + evo + ".MAP\" clipTimeBegin=\"" + clipBegin +
         "\" seamless=\"true\">\n"
         "        <Video track=\"1\" mediaAttr=\"1\"/>\n"
         "        <Audio track=\"1\" streamNumber=\"1\" mediaAttr=\"1\" description=\"English\"/>\n"
         "        <Audio track=\"2\" streamNumber=\"2\" mediaAttr=\"2\" "
         "description=\"English TrueHD\"/>\n"
         "        <Audio description=\"Commentary\" mediaAttr=\"1\" streamNumber=\"3\" "
         "track=\"3\"/>\n"
         "        <Subtitle track=\"1\" streamNumber=\"1\" mediaAttr=\"1\"/>\n"
         "      </PrimaryAudioVideoClip>\n";
}

std::string playlistOf(const std::string& titles) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
         "<Playlist xmlns=\"http://www.dvdforum.org/2005/HDDVDVideo/Playlist\" "
         "majorVersion=\"1\" minorVersion=\"0\">\n"
         "  <Configuration><StreamingBuffer size=\"0\"/></Configuration>\n"
         "  <MediaAttributeList>\n"
         "    <VideoAttributeItem index=\"1\" codec=\"VC-1\"/>\n"
         "    <AudioAttributeItem index=\"1\" codec=\"DD+\"/>\n"
         "    <AudioAttributeItem index=\"2\" codec=\"MLP\"/>\n"
         "    <SubpictureAttributeItem index=\"1\" codec=\"8bitRLC\"/>\n"
         "  </MediaAttributeList>\n"
         "  <TitleSet timeBase=\"60fps\">\n"
         "    <FirstPlayTitle titleDuration=\"00:00:10:00\">\n"
         "      <PrimaryAudioVideoClip titleTimeBegin=\"00:00:00:00\" "
         "titleTimeEnd=\"00:00:10:00\" src=\"file:///dvddisc/HVDVD_TS/LOGO.MAP\">\n"
         "        <Video track=\"1\"/>\n        <Audio track=\"1\"/>\n"
         "      </PrimaryAudioVideoClip>\n"
         "    </FirstPlayTitle>\n" +
         titles +
         "  </TitleSet>\n"
         "</Playlist>\n";
}

// The disc of the feature L0_mainMovie + L1_mainMovie and a warning, title 3, after a scene
// preview (title 1, from ten minutes into the first layer) and a short extra (title 2).
const std::string kDiscPlaylist = playlistOf(
    titleOf("titleNumber=\"1\" displayName=\"Scene 4\" titleDuration=\"00:05:00:00\"",
            clipOf("L0_mainMovie", "00:00:00:00", "00:05:00:00", "00:10:00:00")) +
    titleOf("titleNumber=\"2\" displayName=\"Extra\" titleDuration=\"00:01:00:00\"",
            clipOf("EXTRA", "00:00:00:00", "00:01:00:00")) +
    titleOf("titleNumber=\"3\" displayName=\"The Film\" titleDuration=\"02:37:10:00\"",
            clipOf("L0_mainMovie", "00:00:00:00", "01:18:02:30") +
                clipOf("L1_mainMovie", "01:18:02:30", "02:37:00:00") +
                clipOf("WARNING", "02:37:00:00", "02:37:10:00"),
            "        <Chapter titleTimeBegin=\"00:00:00:00\" displayName=\"Opening\"/>\n"
            "        <Chapter id=\"ch2\" titleTimeBegin=\"01:20:00:00\"/>\n"
            "        <Chapter titleTimeBegin=\"02:30:00:00\" displayName=\"The End\"/>\n"));

struct Disc {
  evo::TempDir dir;
  Disc() {
    fs::create_directory(dir.file("HVDVD_TS"));
    fs::create_directory(dir.file("ADV_OBJ"));
    for (const char* evo : {"L0_mainMovie", "L1_mainMovie", "WARNING", "LOGO"})
      dir.write(std::string("HVDVD_TS/") + evo + ".EVO", evo::Bytes(2048, 0));
  }
  void playlist(const std::string& name, const std::string& text) const {
    dir.write("ADV_OBJ/" + name, evo::Bytes(text.begin(), text.end()));
  }
};

Json jsonOf(const ProgramRun& run) {
  try {
    return Json::parse(run.out);
  } catch (const Json::parse_error& e) {
    ADD_FAILURE() << e.what() << "\n" << run.out;
    return Json::object();
  }
}

}  // namespace

// The JSON agrees with the playlist: the feature is title 3 (the preview maps its EVO from
// inside), the first-play title stands apart, the times count 1.001/60 s, the audio stream
// numbers map to DD+ 0xC0, TrueHD 0xB1 and DD+ 0xC2, the flags come from the navigation list,
// a chapter of an id only is named; the selector, the highest-numbered playlist, is passed
// over for the highest that maps a clip.
TEST(TitlesCli, ListsThePlaylistOfARetailShapedDisc) {
  Disc disc;
  disc.playlist("VPLST000.XPL", playlistOf(""));  // maps no clip but the first play's
  disc.playlist("VPLST001.XPL", kDiscPlaylist);
  disc.playlist("VPLST002.XPL",
                "<Playlist><TitleSet timeBase=\"60fps\"><Title titleNumber=\"1\"/>"
                "</TitleSet></Playlist>");  // a language selector
  const ProgramRun run =
      runCli(disc.dir.path(), {"titles", "--json", disc.dir.file("HVDVD_TS/L1_mainMovie.EVO")});
  ASSERT_EQ(run.status, 0) << run.err;
  const Json j = jsonOf(run);
  EXPECT_EQ(j["playlist"], "ADV_OBJ/VPLST001.XPL");
  ASSERT_EQ(j["titles"].size(), 4u);
  const Json& first = j["titles"][0];
  EXPECT_EQ(first["first_play"], true);
  EXPECT_TRUE(first["number"].is_null());
  EXPECT_EQ(first["clips"][0]["evo"], "HVDVD_TS/LOGO.EVO");

  const Json& preview = j["titles"][1];
  EXPECT_EQ(preview["number"], 1);
  EXPECT_EQ(preview["feature"], false);
  EXPECT_EQ(preview["clips"][0]["clip_begin_ms"], 600600);  // 10 min of 1.001/60 s counts

  const Json& film = j["titles"][3];
  EXPECT_EQ(film["number"], 3);
  EXPECT_EQ(film["feature"], true);
  EXPECT_EQ(film["name"], "The Film");
  EXPECT_EQ(film["duration_ms"], 9439430);
  ASSERT_EQ(film["clips"].size(), 3u);
  EXPECT_EQ(film["clips"][1]["evo"], "HVDVD_TS/L1_mainMovie.EVO");
  EXPECT_EQ(film["clips"][1]["present"], true);
  EXPECT_EQ(film["clips"][1]["title_begin_ms"], 4687183);  // 1:18:02 and 30 counts
  EXPECT_EQ(film["clips"][1]["title_end_ms"], 9429420);

  struct Want {
    const char* kind;
    int track, code;
    const char* language;
    std::vector<std::string> flags;
    const char* name;
  };
  const Want want[] = {{"video", 1, 0xFD, "*", {}, ""},
                       {"audio", 1, 0xC0, "en", {}, "English"},
                       {"audio", 2, 0xB1, "en", {}, "English TrueHD"},
                       {"audio", 3, 0xC2, "en", {"commentary"}, "Commentary"},
                       {"subtitle", 1, 0x20, "en", {"forced"}, ""}};
  ASSERT_EQ(film["tracks"].size(), std::size(want));
  for (std::size_t k = 0; k < std::size(want); ++k) {
    SCOPED_TRACE(k);
    const Json& t = film["tracks"][k];
    EXPECT_EQ(t["kind"], want[k].kind);
    EXPECT_EQ(t["track"], want[k].track);
    if (k > 0) {
      EXPECT_EQ(t["code"], want[k].code);  // the video's is the list's guess
    }
    EXPECT_EQ(t["language"], want[k].language);
    EXPECT_EQ(t["flags"], Json(want[k].flags));
    EXPECT_EQ(t["name"], want[k].name);
  }
  ASSERT_EQ(film["chapters"].size(), 3u);
  EXPECT_EQ(film["chapters"][1]["start_ms"], 4804800);
  EXPECT_EQ(film["chapters"][1]["name"], "Chapter 2");
  EXPECT_EQ(film["chapters"][2]["start_ms"], 9009000);

  // The plain listing names the same and marks the feature.
  const ProgramRun plain = runCli(disc.dir.path(), {"titles", disc.dir.path()});
  ASSERT_EQ(plain.status, 0) << plain.err;
  EXPECT_NE(plain.out.find("Playlist ADV_OBJ/VPLST001.XPL\n"), std::string::npos) << plain.out;
  EXPECT_NE(plain.out.find("Title 3 \"The Film\", 2:37:19.430  (the feature)\n"), std::string::npos)
      << plain.out;
  EXPECT_NE(plain.out.find("  audio 3 0xC2 en commentary \"Commentary\"\n"), std::string::npos)
      << plain.out;
}

// Without a playlist, or outside a disc folder, titles fails with exit status 1 and one line
// naming where it looked; a selector given with --xpl is named as such.
TEST(TitlesCli, NoPlaylistIsAFailureAndASelectorIsNamed) {
  Disc disc;
  const ProgramRun none = runCli(disc.dir.path(), {"titles", disc.dir.path()});
  EXPECT_EQ(none.status, 1);
  EXPECT_EQ(none.out, "");
  EXPECT_NE(none.err.find("no playlist"), std::string::npos) << none.err;

  evo::TempDir elsewhere;
  elsewhere.write("A.EVO", evo::Bytes(2048, 0));
  const ProgramRun outside = runCli(elsewhere.path(), {"titles", elsewhere.file("A.EVO")});
  EXPECT_EQ(outside.status, 1);
  EXPECT_NE(outside.err.find(elsewhere.file("A.EVO")), std::string::npos) << outside.err;

  disc.playlist("VPLST002.XPL",
                "<Playlist><TitleSet timeBase=\"60fps\"><Title titleNumber=\"1\"/>"
                "</TitleSet></Playlist>");
  const ProgramRun selector = runCli(
      disc.dir.path(), {"titles", "--xpl", disc.dir.file("ADV_OBJ/VPLST002.XPL"), disc.dir.path()});
  EXPECT_EQ(selector.status, 0) << selector.err;
  EXPECT_NE(selector.out.find(": a language selector, it maps no clip\n"), std::string::npos)
      << selector.out;
}
