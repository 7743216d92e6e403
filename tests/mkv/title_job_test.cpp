// The parts that a Make MKV job's Demux will read, which the window's one progress bar goes
// by: those its title gives (free-form part names), or the EVO's second part by its name.
#include "mkv/title_job.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "disc/disc_fixtures.h"
#include "support/evo_builder.h"

namespace trelvix {
namespace {

namespace fs = std::filesystem;

TEST(JobParts, AreTheTitlesPartsOrTheEvosSecondPart) {
  evo::TempDir dir;
  // The disc gets a folder of its own below the temporary one, so that the loose EVOs put beside
  // it later lie outside any disc.
  const fs::path disc = fs::path(dir.path()) / "DISC";
  // The clips run end to end on the title's clock: L1_MAIN starts at 00:30:00:00, where L0_MAIN
  // ends, and the ten seconds of WARNING bring the title to 01:00:10:00.
  const std::string feature =
      discfix::clip("L0_MAIN", "00:00:00:00", "00:30:00:00") +
      discfix::clip("L1_MAIN", "00:30:00:00", "01:00:00:00") +
      discfix::clip("WARNING", "01:00:00:00", "01:00:10:00", discfix::kVideoOnly);
  discfix::put(
      disc / "ADV_OBJ/VPLST000.XPL",
      discfix::playlist(discfix::title(1, "01:00:10:00", feature, "Feature") +
                        discfix::title(2, "00:02:00:00",
                                       discfix::clip("TRAILER", "00:00:00:00", "00:02:00:00"))));
  // Every EVO and MAP is empty, so the expected lists rest on the playlist and the file names, not
  // on stream data.
  for (const char* base : {"L0_MAIN", "L1_MAIN", "WARNING", "TRAILER"}) {
    discfix::put(disc / "HVDVD_TS" / (std::string(base) + ".EVO"), "");
    discfix::put(disc / "HVDVD_TS" / (std::string(base) + ".MAP"), "");
  }
  const std::string loose = dir.file("FILM_1.EVO");
  discfix::put(loose, "");
  discfix::put(dir.file("FILM_2.EVO"), "");
  // Paths are compared as strings, so the separator is fixed here once for both the job's EVO and
  // the expected parts.
  const std::string evos = (disc / "HVDVD_TS").string() + "/";

  struct Case {
    const char* name;
    std::string evo;
    // 0 stands for no title; only then does the loose EVO bring in FILM_2.EVO, while title 1 on
    // the same file gives that file alone.
    int title;
    bool continueParts;
    std::vector<std::string> want;
  };
  const Case cases[] = {
      {"a feature's two parts, not its warning",
       evos + "L0_MAIN.EVO",
       1,
       true,
       {evos + "L0_MAIN.EVO", evos + "L1_MAIN.EVO"}},
      {"without Continue, the first alone", evos + "L0_MAIN.EVO", 1, false, {evos + "L0_MAIN.EVO"}},
      {"a title of one clip", evos + "TRAILER.EVO", 2, true, {evos + "TRAILER.EVO"}},
      {"no such title", evos + "L0_MAIN.EVO", 7, true, {evos + "L0_MAIN.EVO"}},
      {"an EVO without a title: its second part by name",
       loose,
       0,
       true,
       {loose, dir.file("FILM_2.EVO")}},
      {"a title asked of an EVO outside a disc", loose, 1, true, {loose}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TitleJob job;
    job.evo = c.evo;
    job.title = c.title;
    Options options;
    options.continueParts = c.continueParts;
    // Vector equality checks the order of the parts too.
    EXPECT_EQ(jobParts(job, options), c.want);
  }
}

}  // namespace
}  // namespace trelvix
