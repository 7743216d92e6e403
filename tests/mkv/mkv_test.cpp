// The Matroska output's pieces that stand without mkvmerge: its command line, the tracks'
// syncs, the temporary folder, and the child-process runner against stand-in programs.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <csignal>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <stdexcept>

#include "commands/panel.h"
#include "engine/files.h"
#include "mkv/chapters_xml.h"
#include "mkv/mkv_command.h"
#include "mkv/mkvmerge_args.h"
#include "mkv/mkvmerge_run.h"
#include "mkv/planned_tracks.h"
#include "mkv/temp_folder.h"
#include "support/cli_runner.h"
#include "support/command_rig.h"
#include "support/evo_builder.h"
#include "support/file_size_limit.h"
#include "support/spu_units.h"
#include "support/test_window.h"

namespace evo {
namespace {

using namespace trelvix;
namespace fs = std::filesystem;
using Args = std::vector<std::string>;
using trelvix::test::encodeUnit;
using trelvix::test::picture;
using trelvix::test::Picture;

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
      {"the navigation list's flags",
       {"f.mkv",
        "",
        "",
        {{"c.mpa", TrackKind::Audio, "", "en", 0, false, {.commentary = true}},
         {"d.mpa", TrackKind::Audio, "", "en", 0, false, {.visuallyImpaired = true}},
         {"s.sup",
          TrackKind::Subtitle,
          "",
          "en",
          0,
          true,
          {.hearingImpaired = true, .forced = true}}}},
       {"--gui-mode",
        "-o",
        "f.mkv",
        "--language",
        "0:en",
        "--default-track-flag",
        "0:no",
        "--commentary-flag",
        "0:yes",
        "c.mpa",
        "--language",
        "0:en",
        "--default-track-flag",
        "0:no",
        "--visual-impaired-flag",
        "0:yes",
        "d.mpa",
        "--language",
        "0:en",
        "--default-track-flag",
        "0:yes",
        "--forced-display-flag",
        "0:yes",
        "--hearing-impaired-flag",
        "0:yes",
        "s.sup"}},
  };
  for (const ArgsCase& c : cases) {
    EXPECT_EQ(mkvmergeArgs(c.plan), c.want) << c.name;
  }
}

// ---------------------------------------------------------------------------------------------
// Syncs: every track keeps its start against the video, and none starts before zero.

// Only the progress switch and the output stay on the command line; the rest, playlist texts
// among them, goes into the option file as JSON strings, which mkvmerge takes as they stand
// (an "@" in front included). A name that begins with "@" is made a path.
TEST(MkvmergeArgs, PlaylistTextsGoIntoTheOptionFile) {
  struct Case {
    const char* what;
    std::vector<std::string> args;
    std::string optionFile;
    Lines commandLine;
    std::string text;
  };
  for (const Case& c : {Case{"title and name",
                             {"--gui-mode", "-o", "/m/film.mkv", "--title", "@/etc/passwd",
                              "--track-name", "0:say \"hi\" \\ o/\t\x01", "/t/a.mpa"},
                             "/t/options.json",
                             {"--gui-mode", "-o", "/m/film.mkv", "@/t/options.json"},
                             "[\n  \"--title\",\n  \"@/etc/passwd\",\n  \"--track-name\",\n"
                             "  \"0:say \\\"hi\\\" \\\\ o/\\u0009\\u0001\",\n  \"/t/a.mpa\"\n]\n"},
                        Case{"relative names that begin with @",
                             {"--gui-mode", "-o", "@film.mkv", "x.mpv"},
                             "@t/options.json",
                             {"--gui-mode", "-o", "./@film.mkv", "@./@t/options.json"},
                             "[\n  \"x.mpv\"\n]\n"}}) {
    SCOPED_TRACE(c.what);
    const MkvmergeCall call = mkvmergeCall(c.args, c.optionFile);
    EXPECT_EQ(call.commandLine, c.commandLine);
    EXPECT_EQ(call.optionFileText, c.text);
    // and JSON reads back what went in
    const Lines back = nlohmann::json::parse(call.optionFileText).get<Lines>();
    EXPECT_EQ(back, Lines(c.args.begin() + 3, c.args.end()));
  }
}

// mkvmerge reads its option file and the chapters as UTF-8: a playlist's Latin-1 text
// ("Fran\xE7ais") becomes UTF-8, and UTF-8 stays as it is.
TEST(MkvmergeArgs, Latin1TextsBecomeUtf8) {
  const MkvmergeCall call = mkvmergeCall({"--gui-mode", "-o", "f.mkv", "--title",
                                          "Fran\xE7"
                                          "ais",
                                          "--track-name",
                                          "0:Fran\xC3\xA7"
                                          "ais"},
                                         "o.json");
  EXPECT_EQ(nlohmann::json::parse(call.optionFileText).get<Lines>(), (Lines{"--title",
                                                                            "Fran\xC3\xA7"
                                                                            "ais",
                                                                            "--track-name",
                                                                            "0:Fran\xC3\xA7"
                                                                            "ais"}));
  PlaylistTitle title;
  title.chapters = {{0,
                     "D\xE9"
                     "but"}};
  EXPECT_NE(matroskaChaptersXml(title).find("<ChapterString>D\xC3\xA9"
                                            "but</ChapterString>"),
            std::string::npos);
}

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
  CancelRequest abort;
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
    if (!rig.win.lines.empty()) rig.abort.request();  // a Cancel click once it has begun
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

// ---------------------------------------------------------------------------------------------
// Make MKV over a fixture EVO, with a stand-in mkvmerge that notes its arguments and the
// chapters file

// MPEG-2 video at PTS 90000, DD+ 0xC0 at 2000 and 0xC1 at 1000 (989 ms before the video), a
// subpicture stream.
Bytes mkvFixture() {
  Builder b;
  b.firstPack(2, 1, privateStream1(0x20, payloadBytes(120, 4), {.pts = 90000}));
  b.pack(privateStream1(0xC1, payloadBytes(150, 3), {.pts = 1000}));
  b.pack(pes(0xE0, payloadBytes(300, 1), {.pts = 90000}));
  b.pack(privateStream1(0xC0, payloadBytes(200, 2), {.pts = 2000}));
  return b.bytes();
}

struct MkvRig : CommandRig {
  std::string evoPath = dir.write("FEATURE_1.EVO", mkvFixture());
  std::string output = dir.file("film.mkv");

  // The stand-in: each argument on a line of args.txt, the option file (the fourth argument,
  // after "@") copied to options.json and the chapters file beside it to chapters.xml, then
  // `body`.
  std::string program(const std::string& body) const {
    const std::string path = dir.file("fake-mkvmerge");
    const std::string text = "#!/bin/sh\n: > '" + dir.file("args.txt") +
                             "'\nfor a in \"$@\"; do\n  printf '%s\\n' \"$a\" >> '" +
                             dir.file("args.txt") + "'\ndone\nopts=\"${4#@}\"\ncp \"$opts\" '" +
                             dir.file("options.json") +
                             "'\nchapters=\"$(dirname \"$opts\")/chapters.xml\"\n" +
                             "[ -f \"$chapters\" ] && cp \"$chapters\" '" +
                             dir.file("chapters.xml") + "'\n" + body + "\n";
    writeFile(path, Bytes(text.begin(), text.end()));
    ::chmod(path.c_str(), 0755);
    return path;
  }
  // The command line as given, and the arguments in the option file.
  Lines commandLine() const {
    const Bytes b = readFile(dir.file("args.txt"));
    return linesOf(std::string(b.begin(), b.end()));
  }
  Lines options() const {
    const Bytes b = readFile(dir.file("options.json"));
    return nlohmann::json::parse(b.begin(), b.end()).get<Lines>();
  }
  // What mkvmerge takes from both: the command line with the option file's arguments in place
  // of its name.
  Lines args() const {
    Lines all = commandLine();
    if (!all.empty() && all.back().rfind("@", 0) == 0) all.pop_back();
    const Lines more = options();
    all.insert(all.end(), more.begin(), more.end());
    return all;
  }
  std::vector<std::string> leftovers() const {
    std::vector<std::string> found;
    for (const auto& e : fs::directory_iterator(dir.path())) {
      const std::string name = e.path().filename().string();
      if (name.rfind(".trelvix-", 0) == 0 || name.ends_with(".part")) found.push_back(e.path());
    }
    return found;
  }
};

TEST(MakeMkv, GivesMkvmergeTheTracksWithTheirSyncsAndThePlaylistTitle) {
  MkvRig r;
  r.read(r.evoPath);
  r.playlist.title = {
      true,
      "A \"Film\" & more",
      {{0, "Start"}, {60'000'000'000, "Middle <2>"}},
      {{audioBox(0), 1, "English 5.1", "en"}, {audioBox(1), 2, "Commentary", "de"}}};
  bMakeMkvClick(r.cmd, r.playlist, r.output, r.program("echo '#GUI#progress 100%'\ntouch \"$3\""));

  const Lines args = r.args();
  ASSERT_GE(args.size(), 7u);
  ASSERT_EQ(args[5], "--chapters");
  const std::string temp = fs::path(args[6]).parent_path().string() + "/";
  EXPECT_EQ(temp.rfind(r.dir.path() + "/.trelvix-", 0), 0u) << temp;
  // mkvmerge writes beside the output under a name of its own, which becomes the output's.
  const std::string muxed = args[2];
  EXPECT_EQ(muxed.rfind(r.output + ".", 0), 0u) << muxed;
  EXPECT_TRUE(muxed.ends_with(".part")) << muxed;
  EXPECT_TRUE(fs::exists(r.output));
  EXPECT_FALSE(fs::exists(muxed));
  // The playlist's texts reach mkvmerge only through the option file.
  EXPECT_EQ(r.commandLine(), (Lines{"--gui-mode", "-o", muxed, "@" + temp + "options.json"}));
  const Lines want = {"--gui-mode", "-o", muxed, "--title", "A \"Film\" & more", "--chapters",
                      temp + "chapters.xml",
                      // the video moves by the earliest audio's 989 ms
                      "--language", "0:und", "--sync", "0:989", "--default-track-flag", "0:yes",
                      temp + "v0.mpv", "--language", "0:en", "--track-name", "0:English 5.1",
                      "--sync", "0:11", "--default-track-flag", "0:yes", temp + "a00.mpa",
                      "--language", "0:de", "--track-name", "0:Commentary", "--default-track-flag",
                      "0:no", temp + "a01.mpa"};
  EXPECT_EQ(args, want);
  // The chapters move with the video.
  const Bytes chapters = readFile(r.dir.file("chapters.xml"));
  const std::string text(chapters.begin(), chapters.end());
  EXPECT_EQ(text, matroskaChaptersXml(r.playlist.title, 989'000'000));
  EXPECT_NE(text.find("<ChapterTimeStart>00:00:00.989000000<"), std::string::npos) << text;
  EXPECT_NE(text.find("<ChapterTimeStart>00:01:00.989000000<"), std::string::npos) << text;

  // The fixture's subpicture payload is no unit: the stream is left out, saying so.
  EXPECT_EQ(std::count(r.win.lines.begin(), r.win.lines.end(),
                       "Leaving out Subpicture.00: none of its subpictures converts."),
            1);
  ASSERT_GE(r.win.lines.size(), 2u);
  EXPECT_EQ(r.win.lines[r.win.lines.size() - 2], "Muxing " + r.output);
  EXPECT_EQ(r.win.lines.back(), "Done.");
  EXPECT_EQ(r.cmd.createdFiles(), std::vector<std::string>{r.output});
  EXPECT_EQ(r.ctl.options.workdir, r.out);
  EXPECT_TRUE(r.leftovers().empty());
}

// The default audio track is the title's first (its lowest track number), whichever box it
// labels; without a playlist, the first audio track. A title of several angles is refused.
TEST(MakeMkv, TheDefaultAudioTrackIsTheTitlesFirst) {
  struct Case {
    const char* what;
    std::vector<PlaylistTrack> tracks;
    Lines defaults;  // --default-track-flag of v0, a00, a01
  };
  const Case cases[] = {
      {"track 1 on a00", {{audioBox(0), 1}, {audioBox(1), 2}}, {"0:yes", "0:yes", "0:no"}},
      {"track 1 on a01", {{audioBox(0), 2}, {audioBox(1), 1}}, {"0:yes", "0:no", "0:yes"}},
      {"no playlist", {}, {"0:yes", "0:yes", "0:no"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    MkvRig r;
    r.read(r.evoPath);
    r.playlist.title = {!c.tracks.empty(), "", {}, c.tracks};
    bMakeMkvClick(r.cmd, r.playlist, r.output, r.program("touch \"$3\""));
    const Lines args = r.args();
    Lines defaults;
    for (std::size_t i = 0; i + 1 < args.size(); ++i)
      if (args[i] == "--default-track-flag") defaults.push_back(args[i + 1]);
    EXPECT_EQ(defaults, c.defaults);
  }
  MkvRig r;
  r.read(r.evoPath);
  r.playlist.title = {true, "", {}, {{audioBox(0), 1}}};
  r.playlist.title.angles = 2;
  EXPECT_THROW(bMakeMkvClick(r.cmd, r.playlist, r.output, r.program("touch \"$3\"")), Error);
  EXPECT_FALSE(fs::exists(r.output));
  EXPECT_TRUE(r.leftovers().empty());
}

// The 90 kHz time of each segment of a PGS stream, in order.
std::vector<std::uint32_t> segmentTimes(const Bytes& pgs) {
  std::vector<std::uint32_t> times;
  for (std::size_t at = 0; at + 13 <= pgs.size() && pgs[at] == 'P' && pgs[at + 1] == 'G';
       at += 13 + (std::size_t{pgs[at + 11]} << 8 | pgs[at + 12])) {
    times.push_back(std::uint32_t{pgs[at + 2]} << 24 | std::uint32_t{pgs[at + 3]} << 16 |
                    std::uint32_t{pgs[at + 4]} << 8 | pgs[at + 5]);
  }
  return times;
}

// A subpicture stream becomes a PGS subtitle track with the playlist's name and language and no
// sync of its own: mkvmerge keeps a PGS stream's times as they stand, so the stream carries the
// file's times, each subpicture at its PTS less the video's first plus the video's start in the
// file (989 ms here, for the earliest audio). One before the video but after the file's start
// stays; one before the file's start is skipped. The subpicture extension option changes
// nothing: the time stamps of NAME.<ext> are NAME.pts.
TEST(MakeMkv, ASubpictureStreamBecomesAPgsTrackInSyncWithTheVideo) {
  for (const char* ext : {"sup", "spu"}) {  // the option's extension does not matter
    SCOPED_TRACE(ext);
    MkvRig r;
    r.ctl.options.subExt = ext;
    Picture beforeTheFile =
        picture(8, 2, [](int x, int) { return static_cast<std::uint8_t>(x % 2); });
    beforeTheFile.startDelay = 0;
    const Picture beforeTheVideo = picture(6, 2, [](int, int) { return std::uint8_t{1}; });
    const Picture later =
        picture(20, 4, [](int x, int y) { return static_cast<std::uint8_t>((x + y) % 3); });
    Builder b;
    b.firstPack(2, 1, privateStream1(0x20, encodeUnit(beforeTheFile), {.pts = 100}));
    b.pack(privateStream1(0xC1, payloadBytes(150, 3), {.pts = 1000}));
    b.pack(privateStream1(0x20, encodeUnit(beforeTheVideo), {.pts = 30000}));
    b.pack(pes(0xE0, payloadBytes(300, 1), {.pts = 90000}));
    b.pack(privateStream1(0xC0, payloadBytes(200, 2), {.pts = 2000}));
    b.pack(privateStream1(0x20, encodeUnit(later), {.pts = 450000}));
    r.read(r.dir.write("FEATURE_1.EVO", b.bytes()));
    r.playlist.title.tracks = {{subBox(0), 1, "English subtitles", "en"}};
    bMakeMkvClick(
        r.cmd, r.playlist, r.output,
        r.program("cp \"$(dirname \"$opts\")\"/*.pgs.sup '" + r.dir.path() + "/'\ntouch \"$3\""));

    const Lines args = r.args();
    const std::string temp = fs::path(args.back()).parent_path().string() + "/";
    const Lines subtitle = {
        "--language",           "0:en", "--track-name",      "0:English subtitles",
        "--default-track-flag", "0:no", temp + "s00.pgs.sup"};
    ASSERT_GE(args.size(), subtitle.size());
    EXPECT_EQ(Lines(args.end() - static_cast<std::ptrdiff_t>(subtitle.size()), args.end()),
              subtitle);
    EXPECT_NE(std::find(args.begin(), args.end(), "0:989"), args.end());  // the video's sync

    const std::vector<std::uint32_t> times = segmentTimes(readFile(r.dir.file("s00.pgs.sup")));
    const std::uint32_t videoInFile = 989 * 90;
    ASSERT_FALSE(times.empty());
    EXPECT_EQ(times.front(), 30000u + 2 * 1024 - 90000 + videoInFile);
    EXPECT_NE(std::find(times.begin(), times.end(), 450000u + 2 * 1024 - 90000 + videoInFile),
              times.end());
    EXPECT_NE(std::find(r.win.lines.begin(), r.win.lines.end(), "2 subpictures converted."),
              r.win.lines.end());
    EXPECT_EQ(r.win.lines.back(), "Done.");
    EXPECT_TRUE(r.leftovers().empty());
    EXPECT_EQ(r.ctl.options.subExt, ext);
  }
}

// Without a playlist title: no title, no chapters, "und" and no names; and a failed run
// leaves neither its temporary folder nor an output behind.
TEST(MakeMkv, AFailureLeavesNothingBehind) {
  MkvRig r;
  r.read(r.evoPath);
  r.cmd.tick(audioBox(1), false);
  try {
    bMakeMkvClick(r.cmd, r.playlist, r.output,
                  r.program("touch \"$3\"\necho '#GUI#error no space left'\nexit 2"));
    FAIL() << "no failure";
  } catch (const Error& e) {
    EXPECT_EQ(e.subject(), r.output);
    EXPECT_EQ(e.reason(), "mkvmerge: no space left");
  }
  const Lines args = r.args();
  EXPECT_EQ(std::count(args.begin(), args.end(), "--title"), 0);
  EXPECT_EQ(std::count(args.begin(), args.end(), "--chapters"), 0);
  EXPECT_EQ(std::count(args.begin(), args.end(), "--track-name"), 0);
  EXPECT_EQ(std::count(args.begin(), args.end(), "0:und"), 2);
  EXPECT_FALSE(fs::exists(r.output));
  EXPECT_TRUE(r.cmd.createdFiles().empty());
  EXPECT_EQ(r.ctl.options.workdir, r.out);
  EXPECT_TRUE(r.leftovers().empty());
  EXPECT_FALSE(r.cmd.running());
}

// A disk that fills up while the streams are demuxed into the temporary folder ends the run
// with the file and the reason; mkvmerge never runs, and nothing stays behind.
TEST(MakeMkv, AFullDiskDuringTheDemuxLeavesNothingBehind) {
  MkvRig r;
  Builder b;
  b.firstPack(1, 1, pes(0xE0, payloadBytes(300, 1), {.pts = 90000}));
  for (int i = 0; i < 60; ++i) b.pack(privateStream1(0xC0, payloadBytes(2000, 2)));
  r.read(r.dir.write("FEATURE_1.EVO", b.bytes()));
  try {
    const FileSizeLimit limit(64 * 1024);
    bMakeMkvClick(r.cmd, r.playlist, r.output, r.program("touch ran\ntouch \"$3\""));
    ADD_FAILURE() << "no failure";
  } catch (const Error& e) {
    EXPECT_NE(e.reason().find("File too large"), std::string::npos) << e.what();
    EXPECT_NE(e.subject().find("/a00.mpa"), std::string::npos) << e.what();
  }
  EXPECT_FALSE(fs::exists(r.output));
  EXPECT_FALSE(fs::exists(r.dir.file("ran")));
  EXPECT_TRUE(r.leftovers().empty());
  EXPECT_EQ(r.ctl.options.workdir, r.out);
}

// ---------------------------------------------------------------------------------------------
// The planned tracks: what a front end shows before Make MKV, and what mkvmerge is then given

// One track as mkvmerge's arguments give it: its file's box ("a01"), name, language, default
// and forced flags.
struct GivenTrack {
  std::string box, name, language;
  bool isDefault = false, forced = false;
  bool operator==(const GivenTrack&) const = default;
};
std::ostream& operator<<(std::ostream& out, const GivenTrack& t) {
  return out << t.box << " \"" << t.name << "\" " << t.language << (t.isDefault ? " default" : "")
             << (t.forced ? " forced" : "");
}

std::vector<GivenTrack> givenTracks(const Lines& args) {
  std::vector<GivenTrack> tracks;
  GivenTrack next;
  for (std::size_t i = 3; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a.rfind("--", 0) == 0 && i + 1 < args.size()) {
      const std::string value = args[++i];
      const std::string own = value.rfind("0:", 0) == 0 ? value.substr(2) : value;
      if (a == "--track-name") next.name = own;
      if (a == "--language") next.language = own;
      if (a == "--default-track-flag") next.isDefault = own == "yes";
      if (a == "--forced-display-flag") next.forced = own == "yes";
      continue;
    }
    if (a == "+") {  // an appended file: the same track
      ++i;
      continue;
    }
    const std::string file = fs::path(a).filename().string();
    next.box = file.substr(0, file.find('.'));
    tracks.push_back(next);
    next = {};
  }
  return tracks;
}

std::vector<GivenTrack> asGiven(const std::vector<PlannedTrack>& planned) {
  std::vector<GivenTrack> tracks;
  for (const PlannedTrack& p : planned)
    tracks.push_back({shortBoxName(p.box), p.name, p.language, p.isDefault, p.flags.forced});
  return tracks;
}

// The fixture's MPEG-2 video and two DD+ streams, and a subpicture stream that converts.
Bytes plannedFixture() {
  Builder b;
  b.firstPack(2, 1, pes(0xE0, payloadBytes(300, 1), {.pts = 90000}));
  b.pack(privateStream1(0xC1, payloadBytes(150, 3), {.pts = 1000}));
  b.pack(privateStream1(0xC0, payloadBytes(200, 2), {.pts = 2000}));
  b.pack(privateStream1(
      0x20, encodeUnit(picture(8, 2, [](int x, int) { return static_cast<std::uint8_t>(x % 2); })),
      {.pts = 95000}));
  return b.bytes();
}

// Whatever the playlist and the user's edits, mkvmerge is given the tracks that plannedTracks
// showed before: the same boxes in the same order, names, languages and flags; the edits win
// over the playlist, and an edited default moves the default away from the title's first.
TEST(PlannedTracks, AreTheTracksMkvmergeIsGiven) {
  const PlaylistTitle playlist = {true,
                                  "Film",
                                  {},
                                  {{audioBox(0), 2, "English", "en"},
                                   {audioBox(1), 1, "Commentary", "de", {.commentary = true}},
                                   {subBox(0), 1, "English subtitles", "en"}}};
  struct Case {
    const char* what;
    bool withPlaylist;
    std::vector<int> unticked;
    TrackEdits edits;
    std::vector<GivenTrack> want;
  };
  const Case cases[] = {
      {"no playlist",
       false,
       {},
       {},
       {{"v0", "", "und", true},
        {"a00", "", "und", true},
        {"a01", "", "und", false},
        {"s00", "", "und", false}}},
      {"the playlist's: the default audio is track 1, on a01",
       true,
       {},
       {},
       {{"v0", "", "und", true},
        {"a00", "English", "en", false},
        {"a01", "Commentary", "de", true},
        {"s00", "English subtitles", "en", false}}},
      {"edited: a name, a language, the default audio, a forced subtitle",
       true,
       {},
       {{audioBox(0), {.name = "English 5.1", .language = "eng", .isDefault = true}},
        {audioBox(1), {.isDefault = false}},
        {subBox(0), {.forced = true}}},
       {{"v0", "", "und", true},
        {"a00", "English 5.1", "eng", true},
        {"a01", "Commentary", "de", false},
        // a forced subtitle is the default one, as a forced one of the playlist would be
        {"s00", "English subtitles", "en", true, true}}},
      {"an unticked box has no track, and its edit changes nothing",
       true,
       {audioBox(1)},
       {{audioBox(1), {.name = "Gone"}}},
       {{"v0", "", "und", true},
        {"a00", "English", "en", true},
        {"s00", "English subtitles", "en", false}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    MkvRig r;
    r.read(r.dir.write("FEATURE_1.EVO", plannedFixture()));
    if (c.withPlaylist) r.playlist.title = playlist;
    for (const int box : c.unticked) r.cmd.tick(box, false);
    const std::vector<PlannedTrack> planned = plannedTracks(r.cmd, r.playlist.title, c.edits);
    EXPECT_EQ(asGiven(planned), c.want);
    bMakeMkvClick(r.cmd, r.playlist, r.output, r.program("touch \"$3\""), folderSpace, c.edits);
    ASSERT_EQ(r.win.lines.back(), "Done.");
    EXPECT_EQ(givenTracks(r.args()), c.want);
  }
}

// What a row tells besides its labels: the coding (LPCM and subpictures as what they become),
// the channels the playlist's attribute gives, the delay against the video; an LPCM stream
// whose slot another stream shares is no track.
TEST(PlannedTracks, TellCodingChannelsAndDelay) {
  Builder b;
  b.firstPack(2, 1, privateStream1(0xC1, payloadBytes(150, 3), {.pts = 1000}));
  b.pack(pes(0xE2, payloadBytes(300, 1), {.pts = 90000}));
  b.pack(privateStream1(0xA1, payloadBytes(200, 2), {.pts = 99000}));
  b.pack(privateStream1(0x87, payloadBytes(200, 2), {.pts = 90000}));  // AC-3, slot 7
  b.pack(privateStream1(0xA7, payloadBytes(200, 2), {.pts = 90000}));  // LPCM, slot 7 too
  b.pack(privateStream1(0x21, payloadBytes(100, 4), {.pts = 90000}));
  MkvRig r;
  r.read(r.dir.write("FEATURE_1.EVO", b.bytes()));
  r.ctl.panel.setCaption(audioBox(1), "DD+.6ch.stream.01.English");
  struct Row {
    std::string box, coding;
    int channels;
    std::optional<std::int64_t> delayMs;
    bool operator==(const Row&) const = default;
  };
  std::vector<Row> rows;
  for (const PlannedTrack& t : plannedTracks(r.cmd, r.playlist.title))
    rows.push_back({shortBoxName(t.box), t.codingText, t.channels, t.delayMs});
  const std::vector<Row> want = {{"v0", "H.264", 0, 0},
                                 {"a01", "DD+", 6, -989},
                                 {"a07", "DD", 0, 0},
                                 {"s01", "Subpicture (as PGS)", 0, 0}};
  ASSERT_EQ(rows.size(), want.size());
  for (std::size_t i = 0; i < rows.size(); ++i) {
    EXPECT_EQ(rows[i].box, want[i].box);
    EXPECT_EQ(rows[i].coding, want[i].coding) << want[i].box;
    EXPECT_EQ(rows[i].channels, want[i].channels) << want[i].box;
    EXPECT_EQ(rows[i].delayMs, want[i].delayMs) << want[i].box;
  }
}

// A language that is no code fails before anything is demuxed, naming the track; nothing is
// left behind.
TEST(PlannedTracks, AnEditedLanguageThatIsNoCodeFailsFirst) {
  for (const char* language : {"English", "e", "EN", "en-GB", ""}) {
    SCOPED_TRACE(language);
    EXPECT_EQ(isLanguageCode(language), false);
    MkvRig r;
    r.read(r.evoPath);
    try {
      bMakeMkvClick(r.cmd, r.playlist, r.output, r.program("touch ran\ntouch \"$3\""), folderSpace,
                    {{audioBox(0), {.language = language}}});
      ADD_FAILURE() << "no failure";
    } catch (const Error& e) {
      EXPECT_EQ(e.subject(), r.output);
      EXPECT_NE(e.reason().find("DD+.stream.00"), std::string::npos) << e.what();
    }
    EXPECT_FALSE(fs::exists(r.dir.file("ran")));
    EXPECT_FALSE(fs::exists(r.output));
    EXPECT_TRUE(r.leftovers().empty());
  }
  for (const char* language : {"en", "deu", "und"}) EXPECT_TRUE(isLanguageCode(language));
}

}  // namespace
}  // namespace evo
