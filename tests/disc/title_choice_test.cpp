// The title a user asks for and the EVO it starts from, and why there is none: the feature,
// title N, a playlist given instead of the disc's; the disc's playlist for an EVO, and whether
// a title of it plays that EVO.
#include "disc/title_choice.h"

#include <gtest/gtest.h>

#include <optional>

#include "disc_fixtures.h"
#include "support/error_of.h"
#include "support/evo_builder.h"

using namespace trelvix;
using namespace trelvix::disc;
using namespace discfix;

namespace {

// The first-play title's logo; a scene preview (title 1) that plays FEATURE_1.EVO from 20 min
// in; the feature (title 2) in FEATURE_1.EVO and FEATURE_2.EVO; a menu (title 3) of no clip.
const std::string kRetail =
    playlist(firstPlay("LOGO", "00:00:10:00") +
             title(1, "00:02:00:00",
                   clip("FEATURE_1", "00:00:00:00", "00:02:00:00", kFeatureTracks, "00:20:00:00"),
                   "Scene 1") +
             title(2, "01:50:00:00",
                   clip("FEATURE_1", "00:00:00:00", "00:55:00:00") +
                       clip("FEATURE_2", "00:55:00:00", "01:50:00:00"),
                   "The Feature") +
             "    <Title id=\"Menu\" titleNumber=\"3\" titleDuration=\"00:00:30:00\"/>\n");

// Only the preview: no title plays an EVO from its start.
const std::string kPreviewOnly = playlist(title(
    1, "00:02:00:00",
    clip("FEATURE_1", "00:00:00:00", "00:02:00:00", kFeatureTracks, "00:20:00:00"), "Scene 1"));

TEST(TitleStartEvo, TheTitleOrTheFeatureAndWhyThereIsNone) {
  struct Row {
    const char* name;
    std::string playlist;  // ADV_OBJ/VPLST000.XPL; empty: none
    bool given;            // as --xpl (for an EVO outside the disc), else the disc's
    std::optional<int> number;
    std::string evo;      // from the disc folder, when there is one
    std::string subject;  // of the failure, from the disc folder ("" the folder itself)
    std::string reason;
  };
  const Row rows[] = {
      {"the feature", kRetail, false, std::nullopt, "HVDVD_TS/FEATURE_1.EVO", "", ""},
      {"a preview from inside its EVO", kRetail, false, 1, "HVDVD_TS/FEATURE_1.EVO", "", ""},
      {"the feature of a playlist given", kRetail, true, std::nullopt, "HVDVD_TS/FEATURE_1.EVO", "",
       ""},
      {"no such title", kRetail, false, 9, "", "ADV_OBJ/VPLST000.XPL", "no title 9"},
      {"a title of no clip", kRetail, true, 3, "", "ADV_OBJ/VPLST000.XPL", "title 3 plays no clip"},
      {"no feature", kPreviewOnly, false, std::nullopt, "", "ADV_OBJ/VPLST000.XPL",
       "no title plays an EVO from its start"},
      {"no playlist", "", false, 2, "", "", "no playlist of a disc maps a clip"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    evo::TempDir dir;
    const std::string disc = dir.path() + "/";
    put(disc + "HVDVD_TS/FEATURE_1.EVO", "");
    if (!r.playlist.empty()) put(disc + "ADV_OBJ/VPLST000.XPL", r.playlist);
    evo::TempDir elsewhere;
    const std::string target = r.given ? elsewhere.write("FEATURE_1.EVO", {}) : dir.path();
    std::string evo;
    const auto failure = evo::errorOf([&] {
      evo = titleStartEvo(target, r.given ? disc + "ADV_OBJ/VPLST000.XPL" : "", r.number);
    });
    if (r.reason.empty()) {
      EXPECT_FALSE(failure) << failure->what();
      EXPECT_EQ(evo, disc + r.evo);
      continue;
    }
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->subject(), r.subject.empty() ? dir.path() : disc + r.subject);
    EXPECT_EQ(failure->reason(), r.reason);
  }
}

// An EVO that only the first-play title plays (the logo) is played by no title of the disc's
// playlist; outside a disc folder there is no playlist at all.
TEST(DiscPlaylistOf, ThePlaylistAPlayerStartsAndWhetherItPlaysTheEvo) {
  evo::TempDir dir;
  const std::string disc = dir.path() + "/";
  put(disc + "ADV_OBJ/VPLST000.XPL", feature("OLD"));
  put(disc + "ADV_OBJ/VPLST001.XPL", kRetail);
  for (const char* name : {"FEATURE_1.EVO", "FEATURE_2.EVO", "LOGO.EVO"})
    put(disc + "HVDVD_TS/" + name, "");
  for (const auto& [name, plays] : {std::pair{"FEATURE_2.EVO", true}, {"LOGO.EVO", false}}) {
    SCOPED_TRACE(name);
    const DiscPlaylist p = discPlaylist(disc + "HVDVD_TS/" + name);
    EXPECT_EQ(p.all, (std::vector<std::string>{disc + "ADV_OBJ/VPLST000.XPL",
                                               disc + "ADV_OBJ/VPLST001.XPL"}));
    EXPECT_EQ(p.path, disc + "ADV_OBJ/VPLST001.XPL");
    EXPECT_EQ(p.shown, "ADV_OBJ/VPLST001.XPL");
    EXPECT_EQ(p.playsEvo, plays);
  }
  evo::TempDir elsewhere;
  put(elsewhere.file("FEATURE_1.EVO"), "");
  const DiscPlaylist none = discPlaylist(elsewhere.file("FEATURE_1.EVO"));
  EXPECT_TRUE(none.all.empty());
  EXPECT_EQ(none.path, "");
  EXPECT_FALSE(none.playsEvo);
}

}  // namespace
