// A disc folder's playlists and the one a player starts; the parts of a feature that a title
// plays one after the other; chapters on the timeline of the EVOs written.
#include "disc/disc_reader.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "disc/playlist_reader.h"
#include "disc_fixtures.h"
#include "engine/files.h"
#include "support/evo_builder.h"

using namespace trelvix;
using namespace trelvix::disc;
using namespace discfix;

namespace {

// Each row writes an ADV_OBJ folder, reads the disc and compares what was listed with what was
// chosen. The two differ on purpose: a language selector is still listed, but it is passed over
// when choosing because its titles map no clip.
TEST(ReadDisc, TheHighestNumberedPlaylistThatMapsAClipIsChosen) {
  struct Row {
    const char* name;
    std::vector<std::pair<std::string, std::string>> files;  // ADV_OBJ's
    std::vector<std::string> listed;
    std::string chosen;  // "" for none
  };
  // A playlist name must be VPLST, three digits and .XPL. In the backups row the rejected names
  // carry the numbers 004, 04 and 0005, all higher than 000, so accepting one of them would change
  // both the list and the choice.
  const Row rows[] = {
      {"no VPLST000, only 001 and 003",
       {{"VPLST001.XPL", feature("PEVOB_1")}, {"VPLST003.XPL", feature("PEVOB_3")}},
       {"VPLST001.XPL", "VPLST003.XPL"},
       "VPLST003.XPL"},
      {"the highest is a language selector",
       {{"VPLST000.XPL", feature("FEATURE_1")},
        {"VPLST001.XPL", feature("FEATURE_2")},
        {"VPLST002.XPL", selector()}},
       {"VPLST000.XPL", "VPLST001.XPL", "VPLST002.XPL"},
       "VPLST001.XPL"},
      {"backups and other files are no playlists",
       {{"VPLST000.XPL", feature("FEATURE_1")},
        {"VPLST004.BAK", feature("OLD")},
        {"VPLST04.XPL", feature("OLD")},
        {"VPLST0005.XPL", feature("OLD")},
        {"DISCID.DAT", "x"}},
       {"VPLST000.XPL"},
       "VPLST000.XPL"},
      {"only selectors", {{"VPLST000.XPL", selector()}}, {"VPLST000.XPL"}, ""},
      {"no playlist", {{"DISCID.DAT", "x"}}, {}, ""},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    // A new folder for each row keeps one row's playlists out of the next row's list.
    evo::TempDir dir;
    // This is the one EVO on the disc, yet rows expect playlists whose clips name PEVOB_3 or
    // FEATURE_2. A clip therefore counts as mapped even when its EVO is absent.
    put(dir.file("HVDVD_TS/FEATURE_1.EVO"), "");
    for (const auto& [name, text] : r.files) put(dir.file("ADV_OBJ/" + name), text);
    const Disc disc = readDisc(dir.path());
    // The folder is reported with a slash at its end, though the path passed in has none.
    EXPECT_EQ(disc.folder, dir.path() + "/");
    std::vector<std::string> expected;
    for (const std::string& name : r.listed) expected.push_back(dir.file("ADV_OBJ/" + name));
    // Comparing whole vectors checks the order as well: the playlists come in ascending order of
    // their numbers.
    EXPECT_EQ(disc.playlists, expected);
    EXPECT_EQ(disc.playlistPath, r.chosen.empty() ? "" : dir.file("ADV_OBJ/" + r.chosen));
    // With selectors alone the list is filled, but the path stays empty and no playlist is held.
    // Callers must test the optional before using it.
    EXPECT_EQ(disc.playlist.has_value(), !r.chosen.empty());
    if (disc.playlist) {
      EXPECT_EQ(disc.playlist->path, disc.playlistPath);
    }
  }
}

// Whatever path inside the disc is given, the result must be the same strings, built on the disc's
// root and not on the path passed in.
TEST(ReadDisc, AnyPathInsideTheDiscFindsIt) {
  evo::TempDir dir;
  const std::string root = dir.path() + "/Disc";
  put(root + "/ADV_OBJ/VPLST000.XPL", feature("FEATURE_1"));
  put(root + "/HVDVD_TS/FEATURE_1.EVO", "");
  put(root + "/HVDVD_TS/FEATURE_1.MAP", "HDDVD_TMAP00");
  put(root + "/ADV_OBJ/MENU/BUTTON.PNG", "");
  // The cases cover the root with and without a slash, both folders, files in them, a file one
  // folder deeper, and a path with \"..\" that has to be resolved before the root can be named.
  for (const std::string inside :
       {"", "/", "/HVDVD_TS", "/HVDVD_TS/FEATURE_1.EVO", "/HVDVD_TS/FEATURE_1.MAP", "/ADV_OBJ",
        "/ADV_OBJ/VPLST000.XPL", "/ADV_OBJ/MENU/BUTTON.PNG", "/HVDVD_TS/../ADV_OBJ/"}) {
    SCOPED_TRACE(inside);
    const Disc disc = readDisc(root + inside);
    EXPECT_EQ(disc.folder, root + "/");
    EXPECT_EQ(disc.playlistPath, root + "/ADV_OBJ/VPLST000.XPL");
    ASSERT_TRUE(disc.playlist);
    // at() throws on an empty list, so a playlist read without titles or clips fails the test
    // instead of reading out of bounds.
    const Clip& clip = disc.playlist->titles.at(0).clips.at(0);
    EXPECT_EQ(clip.evoPath, root + "/HVDVD_TS/FEATURE_1.EVO");
    EXPECT_TRUE(clip.present);
  }

  // An EVO in no disc folder: a disc without a folder and without playlists.
  put(dir.file("loose/MOVIE.EVO"), "");
  // A complete disc lies next to the loose folder in the same temporary folder. It must not be
  // picked up, and the missing disc folder is no error.
  const Disc loose = readDisc(dir.file("loose/MOVIE.EVO"));
  EXPECT_EQ(loose.folder, "");
  EXPECT_TRUE(loose.playlists.empty());
  EXPECT_FALSE(loose.playlist);

  // The catch is needed to compare the message. ADD_FAILURE runs only when nothing was thrown, and
  // reports that without ending the test.
  try {
    readDisc(dir.file("nothing/here"));
    ADD_FAILURE() << "a path of nothing read as a disc";
  } catch (const Error& e) {
    EXPECT_EQ(e.what(), dir.file("nothing/here") + ": No such file or directory");
  }
}

// Names are matched without regard to case, and a missing EVO marks its own clip without making
// the playlist unreadable.
TEST(ReadDisc, ClipsKnowWhetherTheirEvoIsThere) {
  evo::TempDir dir;
  // A copy that wrote every name in small letters; one EVO missing.
  put(dir.file("adv_obj/vplst000.xpl"),
      playlist(title(1, "02:00:00:00",
                     clip("FEATURE_1", "00:00:00:00", "01:00:00:00") +
                         clip("FEATURE_2", "01:00:00:00", "02:00:00:00"))));
  put(dir.file("hvdvd_ts/feature_1.evo"), "");
  const Disc disc = readDisc(dir.file("hvdvd_ts/feature_1.evo"));
  EXPECT_EQ(disc.playlistPath, dir.file("adv_obj/vplst000.xpl"));
  ASSERT_TRUE(disc.playlist);
  const std::vector<Clip>& clips = disc.playlist->titles.at(0).clips;
  ASSERT_EQ(clips.size(), 2u);
  // A clip whose EVO is found takes the spelling on disk, here small letters. The missing
  // FEATURE_2 has no such spelling, so it keeps the capitals of the playlist.
  EXPECT_EQ(clips[0].evoName, "hvdvd_ts/feature_1.evo");
  EXPECT_EQ(clips[0].evoPath, dir.file("hvdvd_ts/feature_1.evo"));
  EXPECT_TRUE(clips[0].present);
  EXPECT_EQ(clips[1].evoName, "HVDVD_TS/FEATURE_2.EVO");
  EXPECT_FALSE(clips[1].present);
}

// A whole playlist as a disc has it (first-play logo, a scene preview inside the feature's
// first EVO, a trailer, the feature in two parts and a warning, navigation and chapter lists),
// in UTF-8 with tabs and in UTF-16 with CR LF.
TEST(ReadDisc, AWholeDiscsPlaylist) {
  // Both encodings are held to the same expected values below, so decoding and line ends must
  // leave no trace in names, times or tracks.
  for (const char* file : {"feature.xpl", "feature_utf16_crlf.xpl"}) {
    SCOPED_TRACE(file);
    evo::TempDir dir;
    std::filesystem::create_directories(dir.file("ADV_OBJ"));
    // copy_file does not create folders, hence the call before it. The source is found next to
    // this test's own source file, so the path in __FILE__ must still resolve when the test runs.
    std::filesystem::copy_file(std::filesystem::path(__FILE__).parent_path() / "data" / file,
                               dir.file("ADV_OBJ/VPLST000.XPL"));
    // Empty files are enough, since only their presence is looked at. The trailer's EVO is left
    // out to give a clip that is not present.
    for (const char* evo : {"LOGO", "PEVOB_1", "PEVOB_2", "WARNING"}) {
      put(dir.file(std::string("HVDVD_TS/") + evo + ".EVO"), "");
    }
    const Disc disc = readDisc(dir.file("HVDVD_TS/PEVOB_1.EVO"));
    ASSERT_TRUE(disc.playlist);
    const Playlist& p = *disc.playlist;
    ASSERT_TRUE(p.firstPlay);
    EXPECT_EQ(p.firstPlay->clips.at(0).mapName, "LOGO.MAP");
    ASSERT_EQ(p.titles.size(), 3u);
    EXPECT_FALSE(p.titles[1].clips.at(0).present);  // the trailer's EVO is not there

    // The scene preview plays the same EVO, so a lookup by EVO name alone is ambiguous. The
    // feature must win.
    const Title* t = titleForEvo(p, "PEVOB_1.EVO");
    ASSERT_NE(t, nullptr);
    // This compares addresses: both functions return a pointer into p.titles, so p has to outlive
    // t and everything taken from it.
    EXPECT_EQ(t, featureTitle(p));
    EXPECT_EQ(t->number, 3);
    EXPECT_EQ(t->name, "The Feature");
    // 565800 counts at 60 a second are 2:37:10, and at 1501.5 ticks each they make 849548700.
    EXPECT_EQ(t->duration, 849548700);  // 565800 counts

    std::vector<std::tuple<int, std::string, std::string>> tracks;
    for (const Track& k : t->tracks) {
      // Commentary hides forced when a track has both flags. A track without a stream would show
      // up as code -1.
      std::string flags = k.flags.commentary ? "commentary" : k.flags.forced ? "forced" : "";
      tracks.emplace_back(k.stream ? k.stream->code : -1, k.language + " " + flags, k.description);
    }
    // The second hex digit runs on across audio codecs: 0xC0, then 0xB1 for TrueHD, then 0xC2. The
    // literal for the French name is split because a hex escape would otherwise swallow the \"a\"
    // that follows it.
    EXPECT_EQ(tracks, (std::vector<std::tuple<int, std::string, std::string>>{
                          {0xE0, "* ", ""},
                          {0xC0, "en ", "English"},
                          {0xB1, "en ", "English TrueHD"},
                          {0xC2, "fr ",
                           "Fran\xC3\xA7"
                           "ais"},
                          {0xC3, "en commentary", "Commentary"},
                          {0x20, "en ", "English"},
                          {0x21, "fr ",
                           "Fran\xC3\xA7"
                           "ais"},
                          {0x22, "en forced", ""}}));

    const std::vector<const Clip*> parts = laterParts(*t, "PEVOB_1.EVO");
    ASSERT_EQ(parts.size(), 1u);
    EXPECT_EQ(parts[0]->mapName, "PEVOB_2.MAP");
    EXPECT_TRUE(parts[0]->seamless);
    std::vector<std::pair<Ticks, std::string>> chapters;
    // The clips passed are those whose EVOs were written, in playing order. Chapter times are then
    // counted along these EVOs joined end to end.
    for (const Chapter& c : chaptersFor(*t, {&t->clips[0], parts[0]})) {
      chapters.emplace_back(c.start, c.name);
    }
    // Half ticks round up: 281141 counts of 1501.5 ticks are 422133211.5, expected as 422133212.
    EXPECT_EQ(chapters, (std::vector<std::pair<Ticks, std::string>>{{0, "Opening"},
                                                                    {222282060, "Chapter 2"},
                                                                    {422133212, "After the break"},
                                                                    {810808499, "Finale"}}));
  }
}

// A feature split at the layer break into two EVOs, then a short warning of another EVO.
std::string splitFeature(const std::string& first, const std::string& second) {
  // Chapters c2 and c4 have no displayName, so they test the names made from their position,
  // \"Chapter 2\" and \"Chapter 4\". c4 starts five seconds into the warning and belongs to no
  // part of the feature.
  return playlist(title(
      2, "02:00:10:00",
      clip(first, "00:00:00:00", "01:00:00:00") + clip(second, "01:00:00:00", "02:00:00:00") +
          clip("WARNING", "02:00:00:00", "02:00:10:00", kVideoOnly) +
          "      <ChapterList>\n"
          "        <Chapter id=\"c1\" titleTimeBegin=\"00:00:00:00\" displayName=\"Opening\"/>\n"
          "        <Chapter id=\"c2\" titleTimeBegin=\"00:30:00:00\"/>\n"
          "        <Chapter id=\"c3\" titleTimeBegin=\"01:30:00:00\" displayName=\"Finale\"/>\n"
          "        <Chapter id=\"c4\" titleTimeBegin=\"02:00:05:00\"/>\n"
          "      </ChapterList>\n"));
}

// The strings are the clips' map names, so expected lists say B.MAP where the lookup was given
// A.EVO.
std::vector<std::string> evoNames(const std::vector<const Clip*>& clips) {
  std::vector<std::string> names;
  for (const Clip* c : clips) names.push_back(c->mapName);
  return names;
}

TEST(LaterParts, TheNextClipsWithTheSameTracksAreTheFeaturesParts) {
  struct Row {
    const char* first;
    const char* second;
  };
  // EVO names are free-form: only the playlist tells the second part.
  for (const Row& r : {Row{"FEATURE_1", "FEATURE_2"}, Row{"L0_mainMovie", "L1_mainMovie"},
                       Row{"feature_l0", "feature_l1"}, Row{"feature", "feature_Divide"},
                       Row{"PEVOB1", "PEVOB2"}}) {
    SCOPED_TRACE(r.first);
    evo::TempDir dir;
    put(dir.file("ADV_OBJ/VPLST000.XPL"), splitFeature(r.first, r.second));
    const Playlist p = readPlaylist(dir.file("ADV_OBJ/VPLST000.XPL"));
    // The title is looked up by a path with folders, the later parts by a bare file name. No EVO
    // exists here, so both work from the playlist's names alone.
    const Title* t = titleForEvo(p, dir.file(std::string("HVDVD_TS/") + r.first + ".EVO"));
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t, featureTitle(p));
    EXPECT_EQ(evoNames(laterParts(*t, std::string(r.first) + ".EVO")),
              (std::vector<std::string>{std::string(r.second) + ".MAP"}));
    // The warning after the second part is none of its parts.
    EXPECT_TRUE(laterParts(*t, std::string(r.second) + ".EVO").empty());
    EXPECT_TRUE(laterParts(*t, "WARNING.EVO").empty());
    // An EVO that the title does not play gives an empty list, not an error.
    EXPECT_TRUE(laterParts(*t, "OTHER.EVO").empty());
  }
}

// Starting from clip A, the following clips are taken as long as their tracks match and their EVO
// is a new one.
TEST(LaterParts, AClipWithOtherTracksOrTheSameEvoEndsTheParts) {
  struct Row {
    const char* name;
    std::string clips;
    std::vector<std::string> parts;
  };
  // TrueHD and the subtitle are missing here, so clip B is not a continuation of A.
  const std::string fewerTracks =
      "        <Video track=\"1\" mediaAttr=\"1\"/>\n"
      "        <Audio track=\"1\" streamNumber=\"1\" mediaAttr=\"1\" description=\"English\"/>\n";
  // The descriptions are dropped too, and B must still match: neither the order of the tracks nor
  // their descriptions count in the comparison.
  const std::string otherOrder =
      "        <Subtitle track=\"1\" streamNumber=\"1\" mediaAttr=\"1\"/>\n"
      "        <Audio track=\"2\" streamNumber=\"2\" mediaAttr=\"2\"/>\n"
      "        <Audio track=\"1\" streamNumber=\"1\" mediaAttr=\"1\"/>\n"
      "        <Video track=\"1\" mediaAttr=\"1\"/>\n";
  const Row rows[] = {
      {"fewer tracks",
       clip("A", "00:00:00:00", "01:00:00:00") +
           clip("B", "01:00:00:00", "02:00:00:00", fewerTracks),
       {}},
      {"the same tracks in another order",
       clip("A", "00:00:00:00", "01:00:00:00") +
           clip("B", "01:00:00:00", "02:00:00:00", otherOrder),
       {"B.MAP"}},
      {"the same EVO again",
       clip("A", "00:00:00:00", "01:00:00:00") + clip("B", "01:00:00:00", "02:00:00:00") +
           clip("A", "02:00:00:00", "03:00:00:00"),
       {"B.MAP"}},
      {"three parts",
       clip("A", "00:00:00:00", "01:00:00:00") + clip("B", "01:00:00:00", "02:00:00:00") +
           clip("C", "02:00:00:00", "03:00:00:00"),
       {"B.MAP", "C.MAP"}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    evo::TempDir dir;
    put(dir.file("VPLST000.XPL"), playlist(title(1, "03:00:00:00", r.clips)));
    const Playlist p = readPlaylist(dir.file("VPLST000.XPL"));
    EXPECT_EQ(evoNames(laterParts(p.titles.at(0), "A.EVO")), r.parts);
  }
}

// One playlist serves all rows; what varies is which of its clips were written. A chapter inside a
// clip that was not written is dropped, and the others move to where their clip begins in the
// output.
TEST(ChaptersFor, ChaptersLandOnTheTimelineOfWhatWasWritten) {
  constexpr Ticks kHalfHour = 162162000;  // 108000 counts of 1501.5 ticks
  struct Row {
    const char* name;
    std::vector<std::size_t> written;  // the title's clips
    std::vector<std::pair<Ticks, std::string>> chapters;
  };
  // With the second part alone, Finale at 01:30 less the clip's start at 01:00 lands at half an
  // hour. With the warning included, its chapter lies 300 counts, or 450450 ticks, after the two
  // hours of the feature.
  const Row rows[] = {
      {"both parts", {0, 1}, {{0, "Opening"}, {kHalfHour, "Chapter 2"}, {3 * kHalfHour, "Finale"}}},
      {"both parts and the warning",
       {0, 1, 2},
       {{0, "Opening"},
        {kHalfHour, "Chapter 2"},
        {3 * kHalfHour, "Finale"},
        {4 * kHalfHour + 450450, "Chapter 4"}}},
      {"the second part alone", {1}, {{kHalfHour, "Finale"}}},
      {"nothing", {}, {}},
  };
  evo::TempDir dir;
  put(dir.file("ADV_OBJ/VPLST000.XPL"), splitFeature("FEATURE_1", "FEATURE_2"));
  const Playlist p = readPlaylist(dir.file("ADV_OBJ/VPLST000.XPL"));
  const Title& t = p.titles.at(0);
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    std::vector<const Clip*> written;
    // These pointers refer to clips owned by p, which therefore stays alive across all rows.
    for (const std::size_t i : r.written) written.push_back(&t.clips.at(i));
    std::vector<std::pair<Ticks, std::string>> chapters;
    for (const Chapter& c : chaptersFor(t, written)) chapters.emplace_back(c.start, c.name);
    EXPECT_EQ(chapters, r.chapters);
  }
}

TEST(ChaptersFor, AClipThatStartsInsideItsEvoShiftsItsChapters) {
  // A jump-in title plays its EVO from 40 minutes in, then the second part; the EVOs are
  // written whole, so its chapters land 40 minutes later on the first.
  evo::TempDir dir;
  put(dir.file("ADV_OBJ/VPLST000.XPL"),
      playlist(title(1, "01:20:00:00",
                     clip("PEVOB_1", "00:00:00:00", "00:20:00:00", kFeatureTracks, "00:40:00:00") +
                         clip("PEVOB_2", "00:20:00:00", "01:20:00:00") +
                         "      <ChapterList>\n"
                         "        <Chapter titleTimeBegin=\"00:00:00:00\" displayName=\"In\"/>\n"
                         "        <Chapter titleTimeBegin=\"00:10:00:00\" displayName=\"On\"/>\n"
                         "        <Chapter titleTimeBegin=\"00:20:00:00\" displayName=\"Two\"/>\n"
                         "      </ChapterList>\n")));
  const Playlist p = readPlaylist(dir.file("ADV_OBJ/VPLST000.XPL"));
  const Title& t = p.titles.at(0);
  constexpr Ticks kMinute = 5405400;  // 3600 counts
  std::vector<std::pair<Ticks, std::string>> chapters;
  for (const Chapter& c : chaptersFor(t, {&t.clips[0], &t.clips[1]})) {
    chapters.emplace_back(c.start, c.name);
  }
  // In and On move from 0 and 10 minutes to 40 and 50. The first EVO is taken to last 40 + 20 = 60
  // minutes, worked out from the clip's times as there is no EVO to measure, so Two lands at 60.
  EXPECT_EQ(chapters, (std::vector<std::pair<Ticks, std::string>>{
                          {40 * kMinute, "In"}, {50 * kMinute, "On"}, {60 * kMinute, "Two"}}));
}

}  // namespace
