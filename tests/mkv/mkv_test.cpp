// The Matroska output's pieces that stand without mkvmerge: its command line, the tracks'
// syncs, the temporary folder, and the child-process runner against stand-in programs.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <stdexcept>

#include "engine/files.h"
#include "mkv/mkvmerge_args.h"
#include "mkv/mkvmerge_run.h"
#include "mkv/temp_folder.h"
#include "support/cli_runner.h"
#include "support/evo_builder.h"
#include "support/test_window.h"

namespace evo {
namespace {

using namespace trelvix;
namespace fs = std::filesystem;
using Args = std::vector<std::string>;

// ---------------------------------------------------------------------------------------------
// The command line

struct ArgsCase {
  const char* name;
  MuxPlan plan;
  Args want;
};

TEST(MkvmergeArgs, TellEachTrackItsOptionsBeforeItsFile) {
  const ArgsCase cases[] = {
      {"bare",
       {"o.mkv", "", "", {{"v.mpv", TrackKind::Video, "", "und", 0, true}}},
       {"--gui-mode", "-o", "o.mkv", "--language", "0:und", "--default-track-flag", "0:yes",
        "v.mpv"}},
      {"titled with chapters and three tracks",
       {"/x/Film.mkv",
        "A: Film",
        "/x/t/ch.xml",
        {{"/x/t/v.mpv", TrackKind::Video, "", "und", 200, true},
         {"/x/t/a.mpa", TrackKind::Audio, "English 5.1", "en", 0, true},
         {"/x/t/b.mpa", TrackKind::Audio, "Commentary: director", "", 176, false}}},
       {"--gui-mode",
        "-o",
        "/x/Film.mkv",
        "--title",
        "A: Film",
        "--chapters",
        "/x/t/ch.xml",
        "--language",
        "0:und",
        "--sync",
        "0:200",
        "--default-track-flag",
        "0:yes",
        "/x/t/v.mpv",
        "--language",
        "0:en",
        "--track-name",
        "0:English 5.1",
        "--default-track-flag",
        "0:yes",
        "/x/t/a.mpa",
        "--language",
        "0:und",
        "--track-name",
        "0:Commentary: director",
        "--sync",
        "0:176",
        "--default-track-flag",
        "0:no",
        "/x/t/b.mpa"}},
  };
  for (const ArgsCase& c : cases) {
    EXPECT_EQ(mkvmergeArgs(c.plan), c.want) << c.name;
  }
}

// ---------------------------------------------------------------------------------------------
// Syncs: every track keeps its start against the video, and none starts before zero.

TEST(Syncs, KeepEachStartAgainstTheVideoAndNoneBelowZero) {
  using D = std::optional<std::int64_t>;
  const struct {
    std::vector<D> delays;  // the first entry is the video's
    std::vector<std::int64_t> want;
  } cases[] = {
      {{}, {}},
      {{0}, {0}},
      {{0, 0, 0}, {0, 0, 0}},
      {{0, 300, 24}, {0, 300, 24}},               // all after the video: as they are
      {{0, -200}, {200, 0}},                      // audio early: the video moves instead
      {{0, -200, 300, -24}, {200, 0, 500, 176}},  // the earliest sets the shift
      {{0, std::nullopt, -100}, {100, 100, 0}},   // no time stamp: taken as the video's
      {{std::nullopt, 50}, {0, 50}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(syncsFromDelays(c.delays), c.want);
  }
}

// ---------------------------------------------------------------------------------------------
// The temporary folder

TEST(TempFolderTest, GoesWithItsFilesAlsoWhenAFailureUnwinds) {
  TempDir dir;
  std::string made;
  try {
    const TempFolder temp(dir.path() + "/");
    made = temp.path();
    EXPECT_EQ(made.rfind(dir.path() + "/.trelvix-", 0), 0u) << made;
    writeFile(made + "a.mpv", Bytes(100, 1));
    fs::create_directory(made + "sub");
    writeFile(made + "sub/b", Bytes(10, 2));
    throw std::runtime_error("a failure");
  } catch (const std::runtime_error&) {
  }
  EXPECT_FALSE(fs::exists(made));
  EXPECT_TRUE(fs::is_empty(dir.path()));
}

TEST(TempFolderTest, NamesTheFolderWhereItCannotBeMade) {
  TempDir dir;
  const std::string missing = dir.file("missing") + "/";
  try {
    const TempFolder temp(missing);
    FAIL() << "made " << temp.path();
  } catch (const Error& e) {
    EXPECT_EQ(e.subject(), missing);
    EXPECT_EQ(e.reason(), "No such file or directory");
  }
}

TEST(TempFolderTest, AlwaysNamesAFolder) {
  const TempFolder temp("");
  EXPECT_EQ(temp.path().rfind("./.trelvix-", 0), 0u) << temp.path();
  EXPECT_TRUE(fs::is_directory(temp.path()));
}

// ---------------------------------------------------------------------------------------------
// The runner, against shell scripts that stand in for mkvmerge

struct RunnerRig {
  TempDir dir;
  Controls ctl;
  TestWindow win{ctl};
  std::uint8_t abort = 0;
  std::string output = dir.file("out.mkv");

  // A stand-in program: writes the output file, then runs `body`.
  std::string program(const std::string& body) const {
    const std::string path = dir.file("fake-mkvmerge");
    const std::string text = "#!/bin/sh\necho partial > \"$3\"\n" + body + "\n";
    writeFile(path, Bytes(text.begin(), text.end()));
    ::chmod(path.c_str(), 0755);
    return path;
  }
  void run(const std::string& body) {
    runMkvmerge({"--gui-mode", "-o", output}, output, abort, win, program(body));
  }
};

TEST(MkvmergeRun, PassesOnProgressWarningsAndStepsAndTakesWarningsAsSuccess) {
  RunnerRig rig;
  rig.run(
      "echo \"'a.mpv': Using the demultiplexer for the format 'MPEG-1/2 video'.\"\n"
      "echo '#GUI#begin_scanning_playlists'\n"
      "echo '#GUI#progress 40%'\n"
      "printf '#GUI#warning odd frame\\r\\n'\n"
      "echo '#GUI#progress 100%' >&2\n"
      "printf 'Multiplexing took 1 second.'\n"
      "exit 1");
  EXPECT_EQ(rig.win.lines,
            (Lines{"'a.mpv': Using the demultiplexer for the format 'MPEG-1/2 video'.",
                   "mkvmerge warning: odd frame", "Multiplexing took 1 second."}));
  const std::vector<std::pair<int, std::string>> progress = {
      {1, "Muxing 40%"}, {1, "Muxing 100%"}, {1, ""}};
  EXPECT_EQ(rig.win.status, progress);
  EXPECT_TRUE(fs::exists(rig.output));
}

TEST(MkvmergeRun, FailuresNameTheOutputAndRemoveIt) {
  const struct {
    const char* body;
    std::string reason;
  } cases[] = {
      {"echo '#GUI#error The file could not be opened.'\necho '#GUI#error second'\nexit 2",
       "mkvmerge: The file could not be opened."},
      {"exit 2", "mkvmerge ended with exit status 2"},
      {"kill -9 $$", "mkvmerge was stopped by signal 9"},
  };
  for (const auto& c : cases) {
    RunnerRig rig;
    try {
      rig.run(c.body);
      ADD_FAILURE() << c.body << ": no failure";
    } catch (const Error& e) {
      EXPECT_EQ(e.subject(), rig.output);
      EXPECT_EQ(e.reason(), c.reason);
    }
    EXPECT_FALSE(fs::exists(rig.output)) << c.body;
  }
}

TEST(MkvmergeRun, CancelStopsTheProgramAndRemovesItsOutput) {
  RunnerRig rig;
  rig.win.onMessages = [&] {
    if (!rig.win.lines.empty()) rig.abort = 1;  // a Cancel click once it has begun
  };
  try {
    rig.run("echo started\nexec sleep 60");
    FAIL() << "no failure";
  } catch (const Error& e) {
    EXPECT_EQ(e.what(), rig.output + ": cancelled");
  }
  EXPECT_FALSE(fs::exists(rig.output));
}

TEST(MkvmergeRun, AMissingProgramSaysHowToInstallIt) {
  RunnerRig rig;
  try {
    runMkvmerge({}, rig.output, rig.abort, rig.win, "trelvix-no-such-program");
    FAIL() << "no failure";
  } catch (const Error& e) {
    EXPECT_NE(std::string(e.what()).find("apt install mkvtoolnix"), std::string::npos) << e.what();
  }
  EXPECT_EQ(findProgram("sh").empty(), false);
  EXPECT_EQ(findProgram(rig.dir.file("none")), "");
}

}  // namespace
}  // namespace evo
