// No command writes over what it reads: an output that is one of the command's inputs (both
// parts of the feature, the playlist, a subpicture stream and its time stamps), by its own name,
// through a link or as a second name of the same file, fails the run with exit status 1 and one
// line naming it, and every input stays as it was.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "robustness/child.h"
#include "robustness/feature.h"

namespace {

using evo::Bytes;
using evo::ProgramRun;
using evo::Sandbox;
namespace fs = std::filesystem;

const std::string kPart1 = "DISC/HVDVD_TS/FEATURE_1.EVO";
const std::string kPart2 = "DISC/HVDVD_TS/FEATURE_2.EVO";
const std::string kPlaylist = "DISC/ADV_OBJ/VPLST000.XPL";

Bytes text(const std::string& s) {
  return Bytes(s.begin(), s.end());
}

struct Case {
  const char* what;
  std::function<void(Sandbox&)> setUp;  // after the disc and the subpicture stream are there
  std::vector<std::string> args;
  std::string output;   // the output the error line names
  bool before = false;  // the run fails before any command: nothing on standard output
};

TEST(OwnInput, NoOutputReplacesAnInput) {
  const auto nothing = [](Sandbox&) {};
  const auto link = [](const std::string& name, const std::string& to) {
    return [name, to](Sandbox& box) {
      fs::create_directories(fs::path(box.file(name)).parent_path());
      fs::create_symlink(fs::absolute(box.file(to)), box.file(name));
    };
  };
  const auto hardLink = [](const std::string& name, const std::string& to) {
    return [name, to](Sandbox& box) { fs::create_hard_link(box.file(to), box.file(name)); };
  };
  const Case cases[] = {
      {"mkv onto the EVO", nothing, {"mkv", "-o", kPart1, kPart1}, kPart1, true},
      {"mkv onto the second part", nothing, {"mkv", "-o", kPart2, kPart1}, kPart2, true},
      {"mkv onto the disc's playlist", nothing, {"mkv", "-o", kPlaylist, kPart1}, kPlaylist, true},
      {"mkv onto the EVO through a link",
       link("film.mkv", kPart1),
       {"mkv", "-o", "film.mkv", kPart1},
       "film.mkv",
       true},
      {"mkv onto a second name of the second part",
       hardLink("film.mkv", kPart2),
       {"mkv", "-o", "film.mkv", kPart1},
       "film.mkv",
       true},
      {"chapters onto the playlist",
       nothing,
       {"xpl", "--evo", kPart1, "--chapters", kPlaylist, kPlaylist},
       kPlaylist,
       true},
      {"chapters onto the EVO",
       nothing,
       {"xpl", "--evo", kPart1, "--chapters", kPart1, kPlaylist},
       kPart1,
       true},
      {"a demuxed stream onto the second part through a link",
       link("out/FEATURE_1_2.MPEG-2.stream.0.mpv", kPart2),
       {"demux", "-o", "out", kPart1},
       "out/FEATURE_1_2.MPEG-2.stream.0.mpv"},
      {"time stamps onto the disc's playlist through a link",
       link("out/FEATURE_1_2.Subpicture.00.pts", kPlaylist),
       {"demux", "-o", "out", kPart1},
       "out/FEATURE_1_2.Subpicture.00.pts"},
      {"the rebuilt EVO onto the EVO through a link",
       link("FEATURE_1_2.rebuilt.EVO", kPart1),
       {"rebuild", kPart1},
       "FEATURE_1_2.rebuilt.EVO",
       true},
      {"PGS onto its subpicture stream through a link",
       link("subs/s.pgs.sup", "s.sup"),
       {"subs", "-o", "subs", "s.sup"},
       "subs/s.pgs.sup",
       true},
      {"the BDN index onto the time stamps through a link",
       link("subs/s.xml", "s.pts"),
       {"subs", "--png", "-o", "subs", "s.sup"},
       "subs/s.xml",
       true},
  };
  const evo::Feature f = evo::smallFeature(4);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Sandbox box;
    box.input(kPart1, f.file);
    box.input(kPart2, f.file);
    box.input(kPlaylist, text("<?xml version=\"1.0\"?>\n<Playlist>\n</Playlist>\n"));
    box.input("s.sup", Bytes(64, 0));
    box.input("s.pts", Bytes(4, 0));
    c.setUp(box);
    const std::set<std::string> before = box.files();
    const ProgramRun run = evo::runCli(box.work(), c.args);
    EXPECT_EQ(run.status, 1) << run.out << run.err;
    EXPECT_EQ(run.err, "trelvix-cli: " + c.output + ": is an input of this command\n");
    if (c.before) {
      EXPECT_EQ(run.out, "");
    }
    EXPECT_EQ(box.files(), before);
    EXPECT_TRUE(box.changedInputs().empty());
  }
}

}  // namespace
