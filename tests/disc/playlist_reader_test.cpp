// A playlist read into the disc model: the text in each encoding and layout discs use, times
// to the tick, the tracks' stream codes, languages and flags, the titles, and the failures.
#include "disc/playlist_reader.h"

#include <gtest/gtest.h>

#include <regex>

#include "disc/disc_reader.h"
#include "disc_fixtures.h"
#include "engine/files.h"
#include "support/evo_builder.h"

using namespace trelvix;
using namespace trelvix::disc;
using namespace discfix;
namespace fs = std::filesystem;

namespace {

// The playlist as ADV_OBJ/VPLST000.XPL of a disc folder in a fresh temporary folder.
struct DiscFolder {
  evo::TempDir dir;
  std::string playlistPath() const { return dir.path() + "/ADV_OBJ/VPLST000.XPL"; }
  // Writes the bytes to playlistPath(), then reads that file back, so each case goes through the
  // reader's own file handling. The bytes come as a std::string because UTF-16 text holds zero
  // bytes, at which a C string would end.
  Playlist read(const std::string& bytes) const {
    put(playlistPath(), bytes);
    return readPlaylist(playlistPath());
  }
  // Runs read() for a text that must be refused and hands back the Error, so that the caller can
  // check its subject and reason. An exception of another type passes through and fails the test.
  Error failure(const std::string& bytes) const {
    try {
      read(bytes);
    } catch (const Error& e) {
      return e;
    }
    // ADD_FAILURE records the failure and goes on, where FAIL would return from the function
    // without a value and not compile here. The empty Error then makes the caller's comparisons
    // fail too.
    ADD_FAILURE() << "read without an error";
    return Error("", "");
  }
};

// Decodes UTF-8 to code points, turns these into UTF-16 units and writes them behind a byte order
// mark. The input must be well-formed UTF-8: nothing checks continuation bytes or a sequence cut
// short at the end.
std::string utf16(const std::string& utf8, bool bigEndian) {
  std::u16string units;
  for (std::size_t i = 0; i < utf8.size();) {
    // Without the cast, a byte from 0x80 up would be negative where char is signed, and would pass
    // for ASCII in the test below.
    const auto b = static_cast<unsigned char>(utf8[i]);
    const std::size_t n = b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
    // The lead byte gives its low bits and each continuation byte adds six more. For C3 A9, n is 2
    // and c starts as 0x03; 0x03 << 6 | 0x29 gives 0xE9.
    char32_t c = n == 1 ? b : n == 2 ? b & 0x1F : n == 3 ? b & 0x0F : b & 0x07;
    for (std::size_t k = 1; k < n; ++k)
      c = c << 6 | (static_cast<unsigned char>(utf8[i + k]) & 0x3F);
    i += n;
    if (c >= 0x10000) {
      // Above 0xFFFF a character takes two units. For F0 9F 8E AC, c is 0x1F3AC; less 0x10000 that
      // is 0xF3AC, whose upper bits give 0xD83C and whose low ten bits give 0xDFAC.
      units += static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10));
      units += static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF));
    } else {
      units += static_cast<char16_t>(c);
    }
  }
  std::string bytes = bigEndian ? "\xFE\xFF" : "\xFF\xFE";
  for (const char16_t u : units) {
    const auto hi = static_cast<char>(u >> 8);
    const auto lo = static_cast<char>(u & 0xFF);
    // Each unit is written byte by byte, so the result depends on bigEndian and not on the byte
    // order of the machine running the test.
    bytes += bigEndian ? hi : lo;
    bytes += bigEndian ? lo : hi;
  }
  return bytes;
}

// Expects text with bare LF line ends; a CR LF already there would become CR CR LF.
std::string crlf(const std::string& text) {
  return std::regex_replace(text, std::regex("\n"), "\r\n");
}

// Every element under the prefix "hd:", its namespace declared for that prefix.
std::string prefixed(const std::string& text) {
  // The optional slash is captured so that end tags get the prefix as well: </Title> becomes
  // </hd:Title>. The XML declaration is left alone, since a question mark and not a letter follows
  // its bracket. Attributes keep their plain names.
  std::string out = std::regex_replace(text, std::regex("<(/?)([A-Za-z])"), "<$1hd:$2");
  return std::regex_replace(out, std::regex("xmlns="), "xmlns:hd=");
}

// Each start tag's attributes in the opposite order.
std::string reversedAttributes(const std::string& text) {
  // Matches a start tag with at least one attribute, its values in double quotes; group 1 is the
  // element name, group 2 the attributes, group 3 the slash of an empty element. Whatever doesn't
  // match, such as end tags, the XML declaration and tags without attributes, is copied unchanged.
  const std::regex tag("<([A-Za-z:]+)((?:\\s+[A-Za-z:]+=\"[^\"]*\")+)\\s*(/?)>");
  const std::regex attribute("[A-Za-z:]+=\"[^\"]*\"");
  std::string out;
  // Marks the first character not yet copied. Each round copies the text from here to the next
  // tag, writes the rebuilt tag, and moves the mark past the old one.
  auto from = text.cbegin();
  for (std::sregex_iterator it(text.begin(), text.end(), tag), end; it != end; ++it) {
    out.append(from, (*it)[0].first);
    // This has to be a named string: the inner iterator keeps iterators into it, which would
    // dangle if they came from a temporary.
    const std::string attrs = (*it)[2];
    std::vector<std::string> list;
    for (std::sregex_iterator a(attrs.begin(), attrs.end(), attribute); a != end; ++a) {
      // Inserting at the front is what reverses the order: a, b, c ends up as c, b, a.
      list.insert(list.begin(), a->str());
    }
    out += "<" + (*it)[1].str();
    for (const std::string& a : list) out += " " + a;
    out += (*it)[3].str() + ">";
    from = (*it)[0].second;
  }
  // Copies what follows the last matched tag; without it the closing tags would be lost and the
  // text would no longer be well-formed.
  out.append(from, text.cend());
  return out;
}

// One title that names characters of each UTF-8 length, one clip, one chapter.
const std::string kOneTitle = playlist(title(
    3, "01:30:00:00",
    clip("FEATURE_1", "00:00:00:00", "01:30:00:00") +
        "      <ChapterList>\n"
        "        <Chapter id=\"ch1\" titleTimeBegin=\"00:10:00:00\" displayName=\"Caf\xC3\xA9 "
        "\xE2\x82\xAC \xF0\x9F\x8E\xAC\"/>\n"
        "      </ChapterList>\n",
    "Tom &amp; Jerry"));

// The expected values are written once and checked for each row, so a row can differ from the
// others in its bytes but not in what the reader makes of them.
TEST(ReadPlaylist, EveryEncodingAndLayoutGivesTheSameTitle) {
  struct Row {
    const char* name;
    std::string bytes;
  };
  const Row rows[] = {
      {"UTF-8", kOneTitle},
      {"UTF-8 with a byte order mark", "\xEF\xBB\xBF" + kOneTitle},
      {"UTF-16 LE with a byte order mark", utf16(kOneTitle, false)},
      {"UTF-16 BE with a byte order mark", utf16(kOneTitle, true)},
      {"CR LF line ends", crlf(kOneTitle)},
      {"UTF-16 LE with CR LF", utf16(crlf(kOneTitle), false)},
      {"namespace prefixes", prefixed(kOneTitle)},
      {"attributes in the opposite order", reversedAttributes(kOneTitle)},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    DiscFolder disc;
    const Playlist p = disc.read(r.bytes);
    ASSERT_EQ(p.titles.size(), 1u);
    const Title& t = p.titles[0];
    EXPECT_EQ(t.number, 3);
    EXPECT_EQ(t.name, "Tom & Jerry");
    EXPECT_EQ(t.duration, 486486000);  // 324000 counts of 1501.5 ticks
    ASSERT_EQ(t.clips.size(), 1u);
    EXPECT_EQ(t.clips[0].mapName, "FEATURE_1.MAP");
    EXPECT_EQ(t.clips[0].evoName, "HVDVD_TS/FEATURE_1.EVO");
    // The EVO path starts from the folder above ADV_OBJ, not from the playlist's own folder. The
    // test puts no EVO there, so the path is expected even though the file doesn't exist.
    EXPECT_EQ(t.clips[0].evoPath, disc.dir.path() + "/HVDVD_TS/FEATURE_1.EVO");
    EXPECT_EQ(t.clips[0].titleEnd, 486486000);
    ASSERT_EQ(t.tracks.size(), 4u);
    EXPECT_EQ(t.tracks[2].stream->code, 0xB1);
    ASSERT_EQ(t.chapters.size(), 1u);
    // Ten minutes are 600 s, or 36000 counts of 1501.5 ticks, which makes 54054000.
    EXPECT_EQ(t.chapters[0].start, 54054000);
    EXPECT_EQ(t.chapters[0].name, "Caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x8E\xAC");
    EXPECT_TRUE(t.feature);
  }
  // Guards the helper itself: if its patterns stopped matching, it would return the text unchanged
  // and its row would pass while testing nothing new.
  EXPECT_NE(reversedAttributes(kOneTitle), kOneTitle);
}

// A title set of one title whose only chapter starts at `time`.
std::string chapterAt(const std::string& time, const std::string& timeBase) {
  std::string text = playlist(title(1, "03:00:00:00",
                                    clip("FEATURE_1", "00:00:00:00", "03:00:00:00") +
                                        "      <ChapterList>\n"
                                        "        <Chapter titleTimeBegin=\"" +
                                        time +
                                        "\" displayName=\"C\"/>\n"
                                        "      </ChapterList>\n"),
                              timeBase);
  // Takes the whole attribute out, so that an empty timeBase tests a title set without one and not
  // one with an empty value.
  if (timeBase.empty()) text = std::regex_replace(text, std::regex(" timeBase=\"\""), "");
  return text;
}

TEST(ReadPlaylist, TimesCountFieldsToTheTick) {
  struct Row {
    const char* timeBase;  // "" for none
    const char* time;
    // Needs more than 32 bits: the largest time below, 99:59:59:59, is 21599999 counts, or
    // 32432398498.5 ticks before rounding.
    Ticks ticks;
  };
  for (const Row& r : {
           // At 60fps one count is 1.001/60 s = 1501.5 ticks; an odd count is rounded up.
           Row{"60fps", "00:00:00:00", 0},
           Row{"60fps", "00:00:00:01", 1502},
           Row{"60fps", "00:00:00:02", 3003},
           Row{"60fps", "00:00:00:59", 88589},
           Row{"60fps", "00:00:01:00", 90090},
           Row{"60fps", "02:37:00:00", 848647800},  // 1/60 s counts would give 847800000
           Row{"60fps", "99:59:59:59", 32432398499},
           Row{"", "02:37:00:00", 848647800},  // 60fps when the title set names none
           // At 50fps one count is 1/50 s = 1800 ticks.
           Row{"50fps", "00:00:00:01", 1800},
           Row{"50fps", "00:00:00:49", 88200},
           Row{"50fps", "02:37:00:00", 847800000},
       }) {
    SCOPED_TRACE(std::string(r.timeBase) + " " + r.time);
    DiscFolder disc;
    // The title lasts three hours, yet one row puts its chapter at almost 100 hours: the reader is
    // expected to convert the time without holding it to the title's duration.
    const Playlist p = disc.read(chapterAt(r.time, r.timeBase));
    EXPECT_EQ(p.fieldRate, std::string(r.timeBase) == "50fps" ? 50 : 60);
    ASSERT_EQ(p.titles.at(0).chapters.size(), 1u);
    EXPECT_EQ(p.titles[0].chapters[0].start, r.ticks);
  }
}

TEST(ReadPlaylist, AMalformedTimeNamesTheFileLineAndAttribute) {
  struct Row {
    const char* timeBase;
    const char* time;
  };
  // The rows break one rule each. The last field must stay below the field rate, so 50 is refused
  // at 50fps though it would do at 60fps; minutes and seconds stay below 60; there are exactly
  // four fields, none empty, signed or with a letter, and the hours have no third digit.
  for (const Row& r :
       {Row{"60fps", "00:00:00:60"}, Row{"50fps", "00:00:00:50"}, Row{"60fps", "00:60:00:00"},
        Row{"60fps", "00:00:60:00"}, Row{"60fps", "01:02:03"}, Row{"60fps", "00:00:00:00:00"},
        Row{"60fps", "00:00:00:5x"}, Row{"60fps", "-1:00:00:00"}, Row{"60fps", "100:00:00:00"},
        Row{"60fps", "00::00:00"}, Row{"60fps", ""}}) {
    SCOPED_TRACE(std::string(r.timeBase) + " " + r.time);
    DiscFolder disc;
    const Error e = disc.failure(chapterAt(r.time, r.timeBase));
    EXPECT_EQ(e.subject(), disc.playlistPath());
    // The chapter is on line 22 of the playlist.
    EXPECT_EQ(e.reason().rfind("line 22: titleTimeBegin \"" + std::string(r.time) + "\"", 0), 0u)
        << e.reason();
  }
  DiscFolder disc;
  // The chapter time is zero, which is valid at either rate, so the time base is the one thing
  // left to refuse. The line named is that of the title set, not of the chapter.
  EXPECT_EQ(disc.failure(chapterAt("00:00:00:00", "30fps")).reason(),
            "line 13: timeBase \"30fps\" is neither 60fps nor 50fps");
}

// The tracks of one clip, with the navigation list of the title.
const std::string kTracks = playlist(title(
    1, "02:00:00:00",
    clip("FEATURE_1", "00:00:00:00", "02:00:00:00",
         "        <Video mediaAttr=\"1\" track=\"1\"/>\n"
         "        <Audio track=\"1\" streamNumber=\"1\" mediaAttr=\"1\" description=\"DD+\"/>\n"
         "        <Audio description=\"TrueHD\" mediaAttr=\"2\" streamNumber=\"2\" track=\"2\"/>\n"
         "        <Audio track=\"3\" streamNumber=\"3\" mediaAttr=\"1\" description=\"Comm\"/>\n"
         "        <Audio track=\"4\" streamNumber=\"4\"/>\n"
         "        <Audio track=\"5\" streamNumber=\"17\" mediaAttr=\"1\"/>\n"
         "        <Subtitle track=\"1\" streamNumber=\"1\" mediaAttr=\"1\" description=\"En\"/>\n"
         "        <Subtitle track=\"2\" streamNumber=\"2\" mediaAttr=\"1\"/>\n"
         "        <Subtitle track=\"3\" streamNumber=\"3\"/>\n"
         "        <Subtitle track=\"4\" streamNumber=\"4\"/>\n"
         "        <Subtitle track=\"5\" streamNumber=\"32\"/>\n") +
        "      <TrackNavigationList>\n"
        "        <VideoTrack track=\"1\" langcode=\"*:00\"/>\n"
        "        <AudioTrack track=\"1\" langcode=\"en:01\" selectable=\"true\"/>\n"
        "        <AudioTrack track=\"2\" langcode=\"en:02\" selectable=\"true\"/>\n"
        "        <AudioTrack track=\"3\" langcode=\"en:03\" selectable=\"true\"/>\n"
        "        <AudioTrack track=\"4\" langcode=\"FR:04\" selectable=\"true\"/>\n"
        "        <SubtitleTrack track=\"1\" langcode=\"en:01\" selectable=\"true\"/>\n"
        "        <SubtitleTrack track=\"2\" langcode=\"en:09\" selectable=\"true\"/>\n"
        "        <SubtitleTrack track=\"3\" langcode=\"en:05\" selectable=\"true\"/>\n"
        "        <SubtitleTrack track=\"4\" langcode=\"de:0D\" selectable=\"true\"/>\n"
        "      </TrackNavigationList>\n"));

// A code is the base of its coding plus the stream number less one: TrueHD stream 2 gives 0xB0 + 1
// = 0xB1, DD+ stream 3 gives 0xC0 + 2 = 0xC2, and subtitle stream 32 gives 0x20 + 31 = 0x3F.
TEST(ReadPlaylist, TracksNameTheirStreamsLanguagesAndFlags) {
  struct Row {
    TrackKind kind;
    int number;
    int code;  // -1: no stream
    const char* language;
    TrackFlags flags;
    const char* description;
  };
  // The part of langcode after the colon selects the flags. In the audio tracks 02 is for the
  // visually impaired and 03 and 04 are commentary; in the subtitles 05 is for the hearing
  // impaired, 09 is forced and 0D is commentary. 00 and 01 set none. The language before the colon
  // is expected in lower case, so FR gives fr.
  const TrackFlags none;
  const TrackFlags visual{.visuallyImpaired = true};
  const TrackFlags commentary{.commentary = true};
  const TrackFlags hearing{.hearingImpaired = true};
  const TrackFlags forced{.forced = true};
  const Row rows[] = {
      {TrackKind::Video, 1, 0x55, "*", none, ""},
      // One stream number is used once across codings: DD+ 1, TrueHD 2, DD+ 3 and 4.
      {TrackKind::Audio, 1, 0xC0, "en", none, "DD+"},
      {TrackKind::Audio, 2, 0xB1, "en", visual, "TrueHD"},
      {TrackKind::Audio, 3, 0xC2, "en", commentary, "Comm"},
      // No mediaAttr: item 1, DD+; no description.
      {TrackKind::Audio, 4, 0xC3, "fr", commentary, ""},
      // Past DD+'s sixteen codes: no stream; no navigation entry: no language.
      {TrackKind::Audio, 5, -1, "", none, ""},
      {TrackKind::Subtitle, 1, 0x20, "en", none, "En"},
      {TrackKind::Subtitle, 2, 0x21, "en", forced, ""},
      {TrackKind::Subtitle, 3, 0x22, "en", hearing, ""},
      {TrackKind::Subtitle, 4, 0x23, "de", commentary, ""},
      {TrackKind::Subtitle, 5, 0x3F, "", none, ""},
  };
  DiscFolder disc;
  const Playlist p = disc.read(kTracks);
  const std::vector<Track>& tracks = p.titles.at(0).tracks;
  // Has to stop the test on a mismatch, because the loop uses the same index for both lists. The
  // tracks are expected in the order of the clip: the video, five audio tracks, five subtitles.
  ASSERT_EQ(tracks.size(), std::size(rows));
  for (std::size_t i = 0; i < tracks.size(); ++i) {
    const Row& r = rows[i];
    const Track& t = tracks[i];
    SCOPED_TRACE(i);
    EXPECT_EQ(t.kind, r.kind);
    EXPECT_EQ(t.number, r.number);
    EXPECT_EQ(t.stream ? t.stream->code : -1, r.code);
    EXPECT_EQ(t.language, r.language);
    EXPECT_EQ(t.flags, r.flags);
    EXPECT_EQ(t.description, r.description);
  }
  // The id puts another byte above the track's code: 0xFD over the video's 0x55, 0xBD over the
  // TrueHD track's 0xB1.
  EXPECT_EQ(tracks[0].stream->id(), (StreamId{0xFD55}));
  EXPECT_EQ(tracks[2].stream->id(), (StreamId{0xBDB1}));
  EXPECT_EQ(tracks[2].stream->coding, Coding::Mlp);
  EXPECT_EQ(tracks[6].stream->kind, StreamKind::Subpicture);
}

TEST(ReadPlaylist, TheListsVideoCodecIsOnlyAHint) {
  struct Row {
    const char* codec;
    int code;  // -1: none
  };
  // Discs name the wrong video codec on many clips: the track's code is a guess from the list,
  // marked as such, and the EVO's stream id decides.
  for (const Row& r : {Row{"MPEG-2", 0xE0}, Row{"VC-1", 0x55}, Row{"AVC", 0xE2}, Row{"H.264", 0xE2},
                       Row{"Cinepak", -1}}) {
    SCOPED_TRACE(r.codec);
    // Changes the codec in the media list alone, so the clip and its tracks stay the same and any
    // difference in the code comes from that attribute.
    const std::string media = std::regex_replace(kMedia, std::regex("codec=\"VC-1\""),
                                                 "codec=\"" + std::string(r.codec) + "\"");
    DiscFolder disc;
    const Playlist p = disc.read(
        playlist(title(1, "01:00:00:00", clip("F", "00:00:00:00", "01:00:00:00")), "60fps", media));
    const Track& video = p.titles.at(0).tracks.at(0);
    // The mark is expected even for Cinepak, where the unknown codec gives no stream at all. The
    // audio track below must not carry it.
    EXPECT_TRUE(video.codeIsHint);
    EXPECT_EQ(video.stream ? video.stream->code : -1, r.code);
    EXPECT_FALSE(p.titles[0].tracks.at(1).codeIsHint);
  }
}

// Two rules decide: a title counts only if it plays an EVO from its beginning, and the longest of
// those wins, the earlier one on a tie. In the second row titles 2 and 3 both last 02:10, so title
// 2 is the feature.
TEST(ReadPlaylist, TheFeatureIsTheLongestTitleThatPlaysAnEvoFromItsStart) {
  struct Row {
    const char* name;
    std::string text;
    int feature;  // its number; 0 for none
    bool selector;
    // The EVO is looked up by its file name, so a path in another folder still finds its title,
    // but the case must match: feature_1.EVO finds none. A title that starts inside the EVO
    // doesn't count, which is why FEATURE_1.EVO leads to title 3 and not to title 1.
    std::vector<std::pair<std::string, int>> titleOfEvo;  // 0: none
  };
  const Row rows[] = {
      {"a preview that starts inside the feature's EVO comes first",
       playlist(
           title(1, "00:02:00:00",
                 clip("FEATURE_1", "00:00:00:00", "00:02:00:00", kFeatureTracks, "00:40:00:00")) +
           title(2, "00:01:30:00", clip("TRAILER", "00:00:00:00", "00:01:30:00")) +
           title(3, "02:00:00:00", clip("FEATURE_1", "00:00:00:00", "02:00:00:00"))),
       3,
       false,
       {{"FEATURE_1.EVO", 3}, {"/elsewhere/TRAILER.EVO", 2}, {"feature_1.EVO", 0}}},
      {"the extended cut is longer than the theatrical one",
       playlist(title(1, "01:50:00:00", clip("THEATRICAL", "00:00:00:00", "01:50:00:00")) +
                title(2, "02:10:00:00", clip("EXTENDED", "00:00:00:00", "02:10:00:00")) +
                title(3, "02:10:00:00", clip("EXTENDED", "00:00:00:00", "02:10:00:00"))),
       2,
       false,
       {{"THEATRICAL.EVO", 1}, {"EXTENDED.EVO", 2}}},
      {"the first-play title is apart",
       playlist(firstPlay("LOGO", "03:00:00:00") +
                title(1, "01:00:00:00", clip("PEVOB_1", "00:00:00:00", "01:00:00:00"))),
       1,
       false,
       {{"LOGO.EVO", 0}, {"PEVOB_1.EVO", 1}}},
      {"no title plays an EVO from its start",
       playlist(
           title(1, "00:10:00:00",
                 clip("PEVOB_1", "00:00:00:00", "00:10:00:00", kFeatureTracks, "00:20:00:00"))),
       0,
       false,
       {{"PEVOB_1.EVO", 0}}},
      {"a language selector maps no clip", selector(), 0, true, {}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    DiscFolder disc;
    const Playlist p = disc.read(r.text);
    EXPECT_EQ(p.selector, r.selector);
    const Title* feature = featureTitle(p);
    EXPECT_EQ(feature ? *feature->number : 0, r.feature);
    // Compares addresses, so feature must point into p.titles and p must stay alive. It also
    // proves that no other title is flagged, and that none is when there is no feature.
    for (const Title& t : p.titles) EXPECT_EQ(t.feature, &t == feature) << *t.number;
    for (const auto& [evo, number] : r.titleOfEvo) {
      const Title* t = titleForEvo(p, evo);
      EXPECT_EQ(t ? *t->number : 0, number) << evo;
    }
  }
}

TEST(ReadPlaylist, TheFirstPlayTitleHasNoNumber) {
  DiscFolder disc;
  const Playlist p =
      disc.read(playlist(firstPlay("LOGO", "00:00:20:00") +
                         title(1, "01:00:00:00", clip("F", "00:00:00:00", "01:00:00:00"))));
  // The first-play title is held apart from p.titles, so it takes no place in the numbering and
  // title 1 is still the first in the list. Its 20 s at 90090 ticks each make 1801800.
  ASSERT_TRUE(p.firstPlay);
  EXPECT_FALSE(p.firstPlay->number);
  EXPECT_EQ(p.firstPlay->duration, 1801800);
  EXPECT_EQ(p.firstPlay->clips.at(0).mapName, "LOGO.MAP");
  EXPECT_FALSE(p.firstPlay->feature);
  ASSERT_EQ(p.titles.size(), 1u);
  EXPECT_EQ(p.titles[0].number, 1);
}

TEST(ReadPlaylist, WhatAPlaylistLeavesOutHasItsDefault) {
  // No titleNumber, no clip times but the first, no titleDuration, no clipTimeBegin, no
  // seamless: numbered by place, each clip ending where the next begins, the title where its
  // last clip ends.
  DiscFolder disc;
  const Playlist p = disc.read(playlist(
      "    <Title id=\"A\">\n"
      "      <PrimaryAudioVideoClip src=\"file:///dvddisc/HVDVD_TS/A_1.MAP\"/>\n"
      "      <PrimaryAudioVideoClip titleTimeBegin=\"00:30:00:00\" titleTimeEnd=\"01:00:00:00\" "
      "src=\"file:///dvddisc/HVDVD_TS/A_2.MAP\" seamless=\"true\"/>\n"
      "    </Title>\n"
      "    <Title id=\"B\"/>\n"));
  ASSERT_EQ(p.titles.size(), 2u);
  const Title& a = p.titles[0];
  EXPECT_EQ(a.number, 1);
  EXPECT_EQ(p.titles[1].number, 2);
  ASSERT_EQ(a.clips.size(), 2u);
  EXPECT_EQ(a.clips[0].titleBegin, 0);
  // The first clip names no end, so it takes the second one's begin: 30 minutes, or 1800 s of
  // 90090 ticks. The title's duration below is likewise the second clip's end, 3600 s or 324324000
  // ticks.
  EXPECT_EQ(a.clips[0].titleEnd, 162162000);
  EXPECT_EQ(a.clips[0].clipBegin, 0);
  EXPECT_FALSE(a.clips[0].seamless);
  EXPECT_TRUE(a.clips[1].seamless);
  EXPECT_EQ(a.duration, 324324000);
}

TEST(ReadPlaylist, EntitiesResolveButTheDocumentsOwnAreNotExpanded) {
  DiscFolder disc;
  const Playlist p = disc.read(
      "<?xml version=\"1.0\"?>\n"
      "<!DOCTYPE Playlist [<!ENTITY secret SYSTEM \"file:///etc/passwd\">"
      "<!ENTITY lol \"lollollollollol\">]>\n"
      "<Playlist><TitleSet><Title displayName=\"&lt;&#233;&#x20AC;&amp;&gt; &secret;&lol;\" "
      "titleDuration=\"00:00:01:00\"/></TitleSet></Playlist>\n");
  // Character references and XML's predefined entities become characters, but the two entities
  // declared in the DOCTYPE stay in the name as they were written. Neither the contents of the
  // named file nor the replacement text may show up here.
  EXPECT_EQ(p.titles.at(0).name, "<\xC3\xA9\xE2\x82\xAC&> &secret;&lol;");
}

TEST(ReadPlaylist, FailuresNameTheFileAndTheLine) {
  struct Row {
    const char* name;
    std::string bytes;
    std::string reason;  // how it starts
  };
  const std::string unclosed = "<?xml version=\"1.0\"?>\n<Playlist>\n  <TitleSet>\n  <Title>\n";
  const Row rows[] = {
      {"an end tag missing", unclosed, "line 4: not well-formed XML: "},
      {"an end tag missing, UTF-16 with CR LF", utf16(crlf(unclosed), false),
       "line 4: not well-formed XML: "},
      {"a mismatched end tag", "<Playlist>\n<TitleSet>\n</Title>\n</Playlist>\n",
       "line 3: not well-formed XML: "},
      {"an unquoted attribute", "<Playlist>\n\n<TitleSet timeBase=60fps/>\n</Playlist>\n",
       "line 3: not well-formed XML: "},
      {"an empty file", "", "line 1: not well-formed XML: "},
      {"text that is no document", "VPLST000", "line 1: not well-formed XML: "},
      {"another document", "<?xml version=\"1.0\"?>\n<Chapters/>\n",
       "line 2: the document is a Chapters, not a Playlist"},
      {"UTF-16 of an odd length", std::string("\xFF\xFE<\0P\0x", 7),
       "line 1: UTF-16 text with an odd number"},
      {"UTF-16 with an unpaired surrogate", std::string("\xFF\xFE<\0\n\0\x00\xD8P\0", 10),
       "line 2: UTF-16 text with an unpaired"},
      {"a clip without src",
       playlist(title(1, "01:00:00:00",
                      "      <PrimaryAudioVideoClip titleTimeBegin=\"00:00:00:00\"/>\n")),
       "line 15: PrimaryAudioVideoClip without src"},
      {"a clip that ends before it begins",
       playlist(title(1, "01:00:00:00", clip("F", "00:10:00:00", "00:05:00:00"))),
       "line 15: PrimaryAudioVideoClip ends before it begins"},
      {"a stream number that is no number",
       playlist(title(1, "01:00:00:00",
                      clip("F", "00:00:00:00", "01:00:00:00",
                           "        <Audio track=\"1\" streamNumber=\"one\"/>\n"))),
       "line 16: streamNumber \"one\" is not a number"},
      {"a seamless flag that is neither",
       std::regex_replace(feature("F"), std::regex("seamless=\"false\""), "seamless=\"maybe\""),
       "line 15: seamless \"maybe\" is neither true nor false"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    DiscFolder disc;
    const Error e = disc.failure(r.bytes);
    EXPECT_EQ(e.subject(), disc.playlistPath());
    // Compares only as much as the row gives, since the words after "not well-formed XML: " are
    // the parser's own. A reason shorter than expected simply differs.
    EXPECT_EQ(e.reason().substr(0, r.reason.size()), r.reason) << e.reason();
  }
}

TEST(ReadPlaylist, APlaylistOverFourMiBIsRefused) {
  const std::string text = feature("FEATURE_1");
  // The limit itself is still allowed; one byte more is refused.
  for (const std::int64_t size : {kMaxPlaylistBytes, kMaxPlaylistBytes + 1}) {
    SCOPED_TRACE(size);
    DiscFolder disc;
    std::string padded = text;
    // White space after the root element is legal XML, so the two files differ in size alone and
    // the larger one can't fail for its contents.
    padded.resize(static_cast<std::size_t>(size), ' ');  // blanks after the document
    if (size == kMaxPlaylistBytes) {
      EXPECT_EQ(disc.read(padded).titles.size(), 1u);
    } else {
      EXPECT_EQ(disc.failure(padded).reason(), "larger than the 4 MiB a playlist may have");
    }
  }
  // A file that tells no size is read no further than the limit.
  try {
    // This device delivers zero bytes without end, so the reader has to count what it reads; one
    // that relied on the file size or waited for the end would never return.
    readPlaylist("/dev/zero");
    ADD_FAILURE() << "/dev/zero read as a playlist";
  } catch (const Error& e) {
    EXPECT_EQ(e.subject(), "/dev/zero");
    EXPECT_EQ(e.reason(), "larger than the 4 MiB a playlist may have");
  }
  // One that cannot be opened gives the system's reason.
  DiscFolder disc;
  try {
    // Nothing has been written to this folder, so the path names no file. The message joins the
    // subject and the system's reason with a colon.
    readPlaylist(disc.playlistPath());
    ADD_FAILURE() << "a missing playlist read";
  } catch (const Error& e) {
    EXPECT_EQ(e.what(), disc.playlistPath() + ": No such file or directory");
  }
}

}  // namespace
