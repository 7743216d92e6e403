// What Read XPL keeps of the title that plays the EVO for a Matroska file: its name, its
// chapters at the title set's frame rate, its tracks' names and languages; and the texts these
// come from (entities, langcodes, HH:MM:SS:FF times).
#include <gtest/gtest.h>

#include <filesystem>

#include "commands/panel.h"
#include "mkv/chapters_xml.h"
#include "support/command_rig.h"
#include "xpl/read_xpl.h"
#include "xpl/title_text.h"

using namespace trelvix;
namespace fs = std::filesystem;

namespace {

// Every row is one attribute value and the text xmlText must give for it. A decimal and a
// hexadecimal reference to the same character end as the same UTF-8 bytes: 231 and E7 are both the
// letter stored as C3 A7. A reference to 0, to a surrogate such as D800 or to a number past 10FFFF
// names no character and stays as written, as does a name or an ampersand without its semicolon.
TEST(TitleText, EntitiesAreResolved) {
  struct Row {
    const char* value;
    const char* text;
  };
  // The literals are broken after \xA7 because a hexadecimal escape takes in every hex digit that
  // follows, so the "a" of "ais" would become part of it.
  for (const Row& r :
       {Row{"Fran&#231;ais",
            "Fran\xC3\xA7"
            "ais"},
        Row{"Fran&#xE7;ais",
            "Fran\xC3\xA7"
            "ais"},
        Row{"Fran\xC3\xA7"
            "ais",
            "Fran\xC3\xA7"
            "ais"},  // UTF-8 as it is
        Row{"Tom &amp; Jerry &lt;3&gt; &quot;x&quot; &apos;y&apos;", "Tom & Jerry <3> \"x\" 'y'"},
        Row{"&#x1F3AC;", "\xF0\x9F\x8E\xAC"}, Row{"AC/DC", "AC/DC"},
        // not entities: left alone
        Row{"a & b", "a & b"}, Row{"&unknown;", "&unknown;"}, Row{"&#0;", "&#0;"},
        Row{"&#xD800;", "&#xD800;"}, Row{"&#x110000;", "&#x110000;"}, Row{"&amp", "&amp"}}) {
    EXPECT_EQ(xmlText(r.value), r.text) << r.value;
  }
}

// The language is the part before the colon, in lower case, and a value without a colon is taken
// whole. The rows accept two or three letters; one letter, four letters, a digit among them or
// nothing at all gives "und".
TEST(TitleText, LanguageComesFromTheLangcode) {
  struct Row {
    const char* langcode;
    const char* language;
  };
  for (const Row& r : {Row{"en:01", "en"}, Row{"fr:00", "fr"}, Row{"DE:01", "de"},
                       Row{"jpn", "jpn"}, Row{"", "und"}, Row{"e:01", "und"}, Row{"engl:01", "und"},
                       Row{"e1:01", "und"}, Row{":01", "und"}}) {
    EXPECT_EQ(languageOf(r.langcode), r.language) << r.langcode;
  }
}

TEST(TitleText, TimesCountFramesAtTheTitleSetsRate) {
  struct Row {
    const char* text;
    int rate;
    std::optional<std::uint64_t> ns;
  };
  constexpr std::uint64_t s = 1000000000;
  // At 60fps one count is 1.001/60 s (1501.5 ticks of 90 kHz): a chapter at 2:37:00:00 comes
  // 9.42 s later than at 1/60 s.
  for (const Row& r : {Row{"00:00:00:00", 60, 0}, Row{"00:12:30:00", 60, 750750000000},
                       Row{"01:02:03:30", 60, 3727223500000}, Row{"00:00:01:25", 50, s + s / 2},
                       Row{"00:00:00:01", 60, 16683333}, Row{"00:00:00:59", 60, 984316667},
                       Row{"02:37:00:00", 60, 9429420000000}, Row{"10:00:00:00", 60, 36036 * s},
                       Row{"02:37:00:00", 50, 9420 * s},
                       // not such a time
                       Row{"00:00:00:60", 60, std::nullopt}, Row{"00:00:00:50", 50, std::nullopt},
                       Row{"00:60:00:00", 60, std::nullopt}, Row{"00:00:60:00", 60, std::nullopt},
                       Row{"00:00:00", 60, std::nullopt}, Row{"00:00:00:00:00", 60, std::nullopt},
                       Row{"0a:00:00:00", 60, std::nullopt}, Row{"", 60, std::nullopt},
                       Row{"-1:00:00:00", 60, std::nullopt}}) {
    EXPECT_EQ(titleTimeNs(r.text, r.rate), r.ns) << r.text << " at " << r.rate;
  }
}

// A playlist as discs have them: a namespace, a trailer whose clip name begins like the
// feature's, the feature title with a navigation list of languages, descriptions with non-ASCII
// letters (as UTF-8 and as a character reference), a "/" and an entity, chapters at 50 frames a
// second, one of them with a time that cannot be read.
const char* const kDiscPlaylist =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n"
    "<Playlist xmlns=\"http://www.dvdforum.org/2005/HDDVDVideo/Playlist\" majorVersion=\"1\" "
    "minorVersion=\"0\" displayName=\"The Disc\">\r\n"
    "\t<MediaAttributeList>\r\n"
    "\t\t<VideoAttributeItem index=\"1\" codec=\"VC-1\"/>\r\n"
    "\t\t<AudioAttributeItem index=\"1\" codec=\"DD+\" channels=\"6\"/>\r\n"
    "\t\t<AudioAttributeItem index=\"2\" codec=\"DD+\" channels=\"2\"/>\r\n"
    "\t\t<SubpictureAttributeItem index=\"1\" codec=\"2bitRLE\"/>\r\n"
    "\t</MediaAttributeList>\r\n"
    "\t<TitleSet timeBase=\"50fps\" defaultLanguage=\"en\">\r\n"
    "\t\t<Title id=\"Trailer\" displayName=\"Trailer\" titleDuration=\"00:02:00:00\">\r\n"
    "\t\t\t<PrimaryAudioVideoClip titleTimeBegin=\"00:00:00:00\" "
    "src=\"file:///dvddisc/HVDVD_TS/FEATURE_10.MAP\" dataSource=\"Disc\">\r\n"
    "\t\t\t\t<Audio track=\"1\" streamNumber=\"1\" mediaAttr=\"2\" description=\"Trailer\"/>\r\n"
    "\t\t\t</PrimaryAudioVideoClip>\r\n"
    "\t\t\t<ChapterList><Chapter titleTimeBegin=\"00:00:00:00\" "
    "displayName=\"T\"/></ChapterList>\r\n"
    "\t\t</Title>\r\n"
    "\t\t<Title id=\"Main\" displayName=\"Tom &amp; Jerry\" titleDuration=\"01:30:00:00\">\r\n"
    "\t\t\t<PrimaryAudioVideoClip titleTimeBegin=\"00:00:00:00\" "
    "src=\"file:///dvddisc/HVDVD_TS/FEATURE_1.MAP\" dataSource=\"Disc\">\r\n"
    "\t\t\t\t<Video track=\"1\" mediaAttr=\"1\"/>\r\n"
    "\t\t\t\t<Audio track=\"1\" streamNumber=\"1\" mediaAttr=\"1\" description=\"English\"/>\r\n"
    "\t\t\t\t<Audio track=\"2\" streamNumber=\"3\" mediaAttr=\"2\" "
    "description=\"Fran\xC3\xA7"
    "ais\"/>\r\n"
    "\t\t\t\t<Audio track=\"3\" streamNumber=\"2\" mediaAttr=\"2\" "
    "description=\"Commentary / Director\"/>\r\n"
    "\t\t\t\t<Subtitle track=\"1\" streamNumber=\"1\" mediaAttr=\"1\" "
    "description=\"Fran&#231;ais\"/>\r\n"
    "\t\t\t</PrimaryAudioVideoClip>\r\n"
    "\t\t\t<TrackNavigationList>\r\n"
    "\t\t\t\t<VideoTrack track=\"1\" langcode=\"en:00\"/>\r\n"
    "\t\t\t\t<AudioTrack track=\"1\" langcode=\"en:01\" selectable=\"true\"/>\r\n"
    // As discs write them, too: the langcode first, so that a lookup of "track" must not stop
    // inside the element's name.
    "\t\t\t\t<AudioTrack langcode=\"fr:01\" track=\"2\" selectable=\"true\"/>\r\n"
    "\t\t\t\t<SubtitleTrack langcode=\"fr:00\" track=\"1\" selectable=\"true\"/>\r\n"
    "\t\t\t</TrackNavigationList>\r\n"
    "\t\t\t<ChapterList>\r\n"
    "\t\t\t\t<Chapter titleTimeBegin=\"00:00:00:00\" displayName=\"Opening\"/>\r\n"
    "\t\t\t\t<Chapter titleTimeBegin=\"00:12:30:25\" displayName=\"Cat &amp; Mouse\"/>\r\n"
    "\t\t\t\t<Chapter titleTimeBegin=\"00:20:00:50\" displayName=\"Broken\"/>\r\n"
    "\t\t\t\t<Chapter titleTimeBegin=\"01:00:00:00\" displayName=\"Finale\"/>\r\n"
    "\t\t\t</ChapterList>\r\n"
    "\t\t</Title>\r\n"
    "\t</TitleSet>\r\n"
    "</Playlist>\r\n";

struct DiscRig : evo::CommandRig {
  DiscRig() {
    fs::create_directory(dir.file("HVDVD_TS"));
    fs::create_directory(dir.file("ADV_OBJ"));
  }
  void readXpl(const std::string& text) {
    cmd.chooseEVO(dir.file("HVDVD_TS/FEATURE_1.EVO"));
    dir.write("ADV_OBJ/VPLST000.XPL", evo::Bytes(text.begin(), text.end()));
    bReadXPLClick(cmd, playlist);
  }
};

TEST(PlaylistTitle, NamesLanguagesAndChaptersOfTheTitleThatPlaysTheEvo) {
  DiscRig r;
  r.readXpl(kDiscPlaylist);
  const PlaylistTitle& t = r.playlist.title;
  ASSERT_TRUE(t.found);
  EXPECT_EQ(t.name, "Tom & Jerry");

  struct Track {
    int box;
    std::string name, language;
  };
  std::vector<Track> tracks;
  for (const PlaylistTrack& p : t.tracks) tracks.push_back({p.box, p.name, p.language});
  const std::vector<Track> want = {{videoBox(0), "", "en"},
                                   {audioBox(0), "English", "en"},
                                   {audioBox(2),
                                    "Fran\xC3\xA7"
                                    "ais",
                                    "fr"},
                                   {audioBox(1), "Commentary / Director", "und"},
                                   {subBox(0),
                                    "Fran\xC3\xA7"
                                    "ais",
                                    "fr"}};
  ASSERT_EQ(tracks.size(), want.size());
  for (std::size_t i = 0; i < want.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(tracks[i].box, want[i].box);
    EXPECT_EQ(tracks[i].name, want[i].name);
    EXPECT_EQ(tracks[i].language, want[i].language);
  }

  constexpr std::uint64_t s = 1000000000;
  ASSERT_EQ(t.chapters.size(), 3u);
  EXPECT_EQ(t.chapters[0].startNs, 0u);
  EXPECT_EQ(t.chapters[0].name, "Opening");
  EXPECT_EQ(t.chapters[1].startNs, 750 * s + s / 2);
  EXPECT_EQ(t.chapters[1].name, "Cat & Mouse");
  EXPECT_EQ(t.chapters[2].startNs, 3600 * s);
  // The chapter whose frame number is past the rate is left out, and the log says so; the tree
  // shows every chapter as before.
  EXPECT_NE(std::find(r.win.lines.begin(), r.win.lines.end(),
                      "Chapter \"Broken\" left out: its time 00:20:00:50 is not HH:MM:SS:FF"),
            r.win.lines.end());
  ASSERT_EQ(r.ctl.tvXPL.size(), 5u);
  EXPECT_EQ(r.ctl.tvXPL[4].children.size(), 4u);

  // The chapters file escapes what XML needs.
  const std::string xml = matroskaChaptersXml(t);
  EXPECT_NE(xml.find("<ChapterTimeStart>00:12:30.500000000</ChapterTimeStart>"), std::string::npos);
  EXPECT_NE(xml.find("<ChapterString>Cat &amp; Mouse</ChapterString>"), std::string::npos);
}

// Without a navigation list every track is "und"; without a chapter list there are no
// chapters; and a playlist without a title for the EVO leaves nothing of an earlier one.
TEST(PlaylistTitle, WhatThePlaylistDoesNotGive) {
  DiscRig r;
  r.readXpl(kDiscPlaylist);
  std::string bare = kDiscPlaylist;
  for (const char* list : {"TrackNavigationList", "ChapterList"}) {
    const std::string open = std::string("\t\t\t<") + list + ">";
    const std::string close = std::string("</") + list + ">\r\n";
    const std::size_t from = bare.find(open, bare.find("id=\"Main\""));
    bare.erase(from, bare.find(close, from) + close.size() - from);
  }
  r.readXpl(bare);
  ASSERT_TRUE(r.playlist.title.found);
  EXPECT_TRUE(r.playlist.title.chapters.empty());
  ASSERT_EQ(r.playlist.title.tracks.size(), 5u);
  for (const PlaylistTrack& t : r.playlist.title.tracks) EXPECT_EQ(t.language, "und");

  std::string other = kDiscPlaylist;
  other.replace(other.find("FEATURE_1.MAP"), 13, "FEATURE_3.MAP");
  r.readXpl(other);
  EXPECT_FALSE(r.playlist.title.found);
  EXPECT_TRUE(r.playlist.title.tracks.empty());
  EXPECT_TRUE(r.playlist.title.chapters.empty());
}

}  // namespace
