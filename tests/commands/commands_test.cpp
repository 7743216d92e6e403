// The commands of the window: input selection, Read EVO and Demux, run against EVO files
// built in a temporary folder.
#include "commands/commands.h"

#include <gtest/gtest.h>
#include <linux/capability.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "engine/paths.h"
#include "rebuild/rebuild_command.h"
#include "support/command_rig.h"
#include "support/error_of.h"
#include "support/evo_builder.h"
#include "support/file_access.h"
#include "xpl/read_xpl.h"

using namespace trelvix;
using evo::Bytes;
namespace fs = std::filesystem;

namespace {

using Status = std::vector<std::pair<int, std::string>>;

using Rig = evo::CommandRig;
using evo::listing;
using evo::openFds;

// The streams of one fixture file: MPEG-2 video 0xE0, DD+ 0xC0 and 0xC1, subpicture 0x20.
struct Streams {
  Bytes video, audio0, audio1, sub;
  std::uint32_t subPts;
};

Streams streamsFor(std::uint8_t seed) {
  return {evo::payloadBytes(300, seed), evo::payloadBytes(200, static_cast<std::uint8_t>(seed + 1)),
          evo::payloadBytes(150, static_cast<std::uint8_t>(seed + 2)),
          evo::payloadBytes(120, static_cast<std::uint8_t>(seed + 3)), 0x12345u + seed};
}

// The packs come in an order other than the box order: subpicture, audio 1, video, audio 0.
Bytes evoOf(const Streams& s) {
  evo::Builder b;
  b.firstPack(2, 1, evo::privateStream1(0x20, s.sub, {.pts = s.subPts}));
  b.pack(evo::privateStream1(0xC1, s.audio1, {.pts = 1000}));
  b.pack(evo::pes(0xE0, s.video, {.pts = 90000}));
  b.pack(evo::privateStream1(0xC0, s.audio0, {.pts = 2000}));
  return b.bytes();
}

Bytes le32(std::uint32_t v) {
  return {static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v >> 8),
          static_cast<std::uint8_t>(v >> 16), static_cast<std::uint8_t>(v >> 24)};
}

using evo::contains;
using evo::errorOf;

void expectNoOpenFiles(const ProgramState& st) {
  EXPECT_EQ(st.InFile, nullptr);
}

// Boxes in `found` are enabled, ticked and carry the given caption; every other box is
// disabled, clear and shows its reset caption.
void expectPanel(const StreamPanel& panel, const std::map<int, std::string>& found) {
  for (int i = 0; i < kBoxCount; ++i) {
    const auto it = found.find(i);
    const StreamBox& b = panel.box(i);
    if (it != found.end()) {
      EXPECT_TRUE(b.enabled) << boxName(i);
      EXPECT_TRUE(b.ticked) << boxName(i);
      EXPECT_EQ(b.caption, it->second) << boxName(i);
    } else {
      EXPECT_FALSE(b.enabled) << boxName(i);
      EXPECT_FALSE(b.ticked) << boxName(i);
      EXPECT_EQ(b.caption, resetCaption(i)) << boxName(i);
    }
  }
}

const std::map<int, std::string> kStandardBoxes = {
    {videoBox(0), "MPEG-2.stream.0"},
    {audioBox(0), "DD+.stream.00"},
    {audioBox(1), "DD+.stream.01"},
    {subBox(0), "Subpicture.00"},
};

}  // namespace

// ---------------------------------------------------------------------------------------------
// Input selection

// On a disc, the playlist line names the playlist a player starts: the highest-numbered that maps
// a clip; VPLST000.XPL where the disc has none such.
TEST(ChooseEvo, PointsAtThePlaylistAPlayerStarts) {
  const std::string maps =
      "<Playlist><TitleSet timeBase=\"60fps\"><Title titleNumber=\"1\">"
      "<PrimaryAudioVideoClip titleTimeBegin=\"00:00:00:00\" titleTimeEnd=\"00:00:01:00\" "
      "src=\"file:///dvddisc/HVDVD_TS/FEATURE_1.MAP\"/></Title></TitleSet></Playlist>";
  const std::string selector =
      "<Playlist><TitleSet timeBase=\"60fps\"><Title titleNumber=\"1\"/></TitleSet></Playlist>";
  struct Case {
    const char* what;
    std::vector<std::pair<const char*, std::string>> playlists;
    const char* chosen;
  };
  const Case cases[] = {
      {"only 001 and 003", {{"VPLST001.XPL", maps}, {"VPLST003.XPL", maps}}, "VPLST003.XPL"},
      {"a selector highest", {{"VPLST000.XPL", maps}, {"VPLST005.XPL", selector}}, "VPLST000.XPL"},
      {"no playlist", {}, "VPLST000.XPL"},
      {"one that is no XML", {{"VPLST002.XPL", "<Playlist"}}, "VPLST000.XPL"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Rig r;
    fs::create_directories(r.dir.file("DISC/HVDVD_TS"));
    fs::create_directories(r.dir.file("DISC/ADV_OBJ"));
    r.dir.write("DISC/HVDVD_TS/FEATURE_1.EVO", Bytes(2048, 0));
    for (const auto& [name, text] : c.playlists)
      r.dir.write(std::string("DISC/ADV_OBJ/") + name, Bytes(text.begin(), text.end()));
    r.cmd.chooseEVO(r.dir.file("DISC/HVDVD_TS/FEATURE_1.EVO"));
    EXPECT_EQ(r.ctl.paths.XPLPath, c.chosen);
    EXPECT_EQ(r.ctl.eXPLfile, r.dir.file("DISC/ADV_OBJ/") + c.chosen);
  }
}

TEST(ChooseEvo, DerivesNamesFoldersAndThePlaylist) {
  struct Case {
    const char* path;
    const char* name;
    const char* base;
    const char* folder;
    const char* xplFile;
    const char* xplFolder;
    const char* xplPath;
    bool readEvo;  // and Rebuild
  };
  const Case cases[] = {
      {"/media/DISC/HVDVD_TS/FEATURE_1.EVO", "FEATURE_1.EVO", "FEATURE_1", "/media/DISC/HVDVD_TS/",
       "/media/DISC/ADV_OBJ/VPLST000.XPL", "/media/DISC/ADV_OBJ/", "VPLST000.XPL", true},
      {"/media/disc/hvdvd_ts/FEATURE_1.EVO", "FEATURE_1.EVO", "FEATURE_1", "/media/disc/hvdvd_ts/",
       "VPLST000.XPL", "", "", true},
      {"/media/DISC/HVDVD_TS/EXTRA/A.EVO", "A.EVO", "A", "/media/DISC/HVDVD_TS/EXTRA/",
       "VPLST000.XPL", "", "", true},
      {"HVDVD_TS/FEATURE_2.EVO", "FEATURE_2.EVO", "FEATURE_2", "HVDVD_TS/", "ADV_OBJ/VPLST000.XPL",
       "ADV_OBJ/", "VPLST000.XPL", true},
      {"/tmp/rip/FEATURE_1.EVO", "FEATURE_1.EVO", "FEATURE_1", "/tmp/rip/", "VPLST000.XPL", "", "",
       true},
      {"FEATURE_1.EVO", "FEATURE_1.EVO", "FEATURE_1", "", "VPLST000.XPL", "", "", true},
      {"/d/ABCDE", "ABCDE", "A", "/d/", "VPLST000.XPL", "", "", true},
      {"/d/ABCD", "ABCD", "", "/d/", "VPLST000.XPL", "", "", true},
      {"/d/X", "X", "", "/d/", "VPLST000.XPL", "", "", true},
      {"/d/HVDVD_TS/", "", "", "/d/HVDVD_TS/", "/d/ADV_OBJ/VPLST000.XPL", "/d/ADV_OBJ/",
       "VPLST000.XPL", true},
      {"", "", "", "", "VPLST000.XPL", "", "", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("path \"") + c.path + "\"");
    Rig r;
    r.cmd.chooseEVO(c.path);
    EXPECT_EQ(r.ctl.eEVOfile, c.path);
    EXPECT_EQ(r.ctl.paths.EVOName, c.name);
    EXPECT_EQ(r.ctl.paths.EVOBase, c.base);
    EXPECT_EQ(r.ctl.paths.EVOFolder, c.folder);
    EXPECT_EQ(r.ctl.eXPLfile, c.xplFile);
    EXPECT_EQ(r.ctl.paths.XPLFolder, c.xplFolder);
    EXPECT_EQ(r.ctl.paths.XPLPath, c.xplPath);
    EXPECT_EQ(r.win.button(Button::Check), c.readEvo);
    EXPECT_EQ(r.win.button(Button::Rebuild), c.readEvo);
    // None of these playlists exists (ReadXplNeedsAPlaylistThatExists has ones that do).
    EXPECT_FALSE(r.win.button(Button::ReadXPL));
  }
}

TEST(ChooseEvo, AnEmptyPathDisablesReadEvoAgain) {
  Rig r;
  r.cmd.chooseEVO("/x/FEATURE_1.EVO");
  ASSERT_TRUE(r.win.button(Button::Check));
  ASSERT_TRUE(r.win.button(Button::Rebuild));
  r.cmd.chooseEVO("");
  EXPECT_FALSE(r.win.button(Button::Check));
  EXPECT_FALSE(r.win.button(Button::Rebuild));
  r.ctl.eEVOfile = "/typed/by/hand.EVO";
  r.cmd.EVOadj();
  EXPECT_TRUE(r.win.button(Button::Check));
  EXPECT_TRUE(r.win.button(Button::Rebuild));
  EXPECT_EQ(r.ctl.paths.EVOName, "hand.EVO");
  EXPECT_EQ(r.ctl.paths.EVOFolder, "/typed/by/");
}

TEST(ChooseXpl, DerivesThePlaylistAndTheEvoFolderOfTheDisc) {
  struct Case {
    const char* path;
    const char* xplFolder;
    const char* xplPath;
    const char* evoFolder;
  };
  const char* const kChosenEvo = "/else/where/FEATURE_1.EVO";
  const Case cases[] = {
      {"/media/DISC/ADV_OBJ/VPLST000.XPL", "/media/DISC/ADV_OBJ/", "VPLST000.XPL",
       "/media/DISC/HVDVD_TS/"},
      {"ADV_OBJ/VPLST001.XPL", "ADV_OBJ/", "VPLST001.XPL", "HVDVD_TS/"},
      {"/media/disc/adv_obj/VPLST000.XPL", "/media/disc/adv_obj/", "VPLST000.XPL", "/else/where/"},
      {"/x/PLAYLIST.XPL", "/x/", "PLAYLIST.XPL", "/else/where/"},
      {"/d/ADV_OBJ/", "/d/ADV_OBJ/", "", "/d/HVDVD_TS/"},
      {"", "", "", "/else/where/"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("path \"") + c.path + "\"");
    Rig r;
    r.cmd.chooseEVO(kChosenEvo);
    r.cmd.chooseXPL(c.path);
    EXPECT_EQ(r.ctl.eXPLfile, c.path);
    EXPECT_EQ(r.ctl.paths.XPLFolder, c.xplFolder);
    EXPECT_EQ(r.ctl.paths.XPLPath, c.xplPath);
    EXPECT_EQ(r.ctl.paths.EVOFolder, c.evoFolder);
    EXPECT_FALSE(r.win.button(Button::ReadXPL));  // none of these playlists exists
    // The chosen EVO stays as it was.
    EXPECT_EQ(r.ctl.eEVOfile, kChosenEvo);
    EXPECT_EQ(r.ctl.paths.EVOName, "FEATURE_1.EVO");
    EXPECT_EQ(r.ctl.paths.EVOBase, "FEATURE_1");
    EXPECT_TRUE(r.win.button(Button::Check));
  }
}

// Read XPL opens what the playlist line names; it is offered only while that is a file. A bare
// VPLST000.XPL, left in the line when an EVO off a disc follows the playlist of a disc, is not.
TEST(ChooseInputs, ReadXplNeedsAPlaylistThatExists) {
  struct Case {
    const char* what;
    std::vector<std::string> files;   // made in the rig's folder; a name ending in "/" a folder
    std::vector<std::string> chosen;  // in order; ".EVO" chooses an EVO, anything else a playlist
    bool readXpl;
  };
  const Case cases[] = {
      {"EVO beside its playlist",
       {"HVDVD_TS/FEATURE_1.EVO", "ADV_OBJ/VPLST000.XPL"},
       {"HVDVD_TS/FEATURE_1.EVO"},
       true},
      {"EVO of a disc without its playlist",
       {"HVDVD_TS/FEATURE_1.EVO"},
       {"HVDVD_TS/FEATURE_1.EVO"},
       false},
      {"a folder by the playlist's name",
       {"HVDVD_TS/FEATURE_1.EVO", "ADV_OBJ/VPLST000.XPL/"},
       {"HVDVD_TS/FEATURE_1.EVO"},
       false},
      {"playlist chosen", {"ADV_OBJ/VPLST000.XPL"}, {"ADV_OBJ/VPLST000.XPL"}, true},
      {"missing playlist chosen", {}, {"ADV_OBJ/VPLST000.XPL"}, false},
      {"EVO off a disc after a playlist",
       {"ADV_OBJ/VPLST000.XPL", "rip/FEATURE_1.EVO"},
       {"ADV_OBJ/VPLST000.XPL", "rip/FEATURE_1.EVO"},
       false},
      {"playlist after an EVO off a disc",
       {"ADV_OBJ/VPLST000.XPL", "rip/FEATURE_1.EVO"},
       {"rip/FEATURE_1.EVO", "ADV_OBJ/VPLST000.XPL"},
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Rig r;
    for (const std::string& f : c.files) {
      const fs::path path = r.dir.file(f);
      fs::create_directories(f.back() == '/' ? path : path.parent_path());
      if (f.back() != '/') r.dir.write(f, {});
    }
    for (const std::string& f : c.chosen) {
      if (endsWith(f, ".EVO")) {
        r.cmd.chooseEVO(r.dir.file(f));
      } else {
        r.cmd.chooseXPL(r.dir.file(f));
      }
    }
    EXPECT_EQ(r.win.button(Button::ReadXPL), c.readXpl);
  }
}

// ---------------------------------------------------------------------------------------------
// Read EVO

TEST(ReadEvo, FindsTheStreamsAndOffersThemForDemux) {
  Rig r;
  const std::string path = r.dir.write("FEATURE_1.EVO", evoOf(streamsFor(10)));
  const int fds = openFds();
  r.cmd.chooseEVO(path);
  bCheckClick(r.cmd);

  const std::vector<std::string> expectedLog = {
      "Opening file FEATURE_1.EVO",
      "File size: 0 Mbytes.",
      "Subpicture stream 0 found!",
      "DD+ audio stream 1 found!",
      "MPEG-2 video stream 0 found!",
      "DD+ audio stream 0 found!",
      "Done.",
  };
  EXPECT_EQ(r.win.lines, expectedLog);
  const Status expectedStatus = {{0, "Opening"}, {0, "Reading"}, {0, "Ready"}, {1, ""}};
  EXPECT_EQ(r.win.status, expectedStatus);
  expectPanel(r.ctl.panel, kStandardBoxes);
  EXPECT_TRUE(r.win.button(Button::Demux));
  EXPECT_TRUE(r.win.button(Button::Check));
  EXPECT_FALSE(r.win.button(Button::Cancel));
  expectNoOpenFiles(*r.st);
  EXPECT_EQ(openFds(), fds);
  EXPECT_TRUE(r.cmd.createdFiles().empty());
  EXPECT_EQ(listing(r.dir.path()), (std::set<std::string>{"FEATURE_1.EVO", "out/"}));
}

TEST(ReadEvo, ReReadingTicksWhatItFindsAndClearsTheRest) {
  Rig r;
  const std::string path = r.dir.write("FEATURE_1.EVO", evoOf(streamsFor(10)));
  r.read(path);

  // The user clears every found stream and ticks a box of an empty slot.
  for (const auto& [box, caption] : kStandardBoxes) r.cmd.tick(box, false);
  ASSERT_FALSE(r.win.button(Button::Demux));
  r.cmd.tick(audioBox(5), true);
  ASSERT_TRUE(r.win.button(Button::Demux));

  r.read(path);
  expectPanel(r.ctl.panel, kStandardBoxes);
  EXPECT_TRUE(r.win.button(Button::Demux));

  // Another file with one DD+ stream in slot 3 only.
  evo::Builder other;
  other.pack(evo::privateStream1(0xC3, evo::payloadBytes(100, 7)));
  r.read(r.dir.write("OTHER.EVO", other.bytes()));
  expectPanel(r.ctl.panel, {{audioBox(3), "DD+.stream.03"}});
  EXPECT_TRUE(r.win.button(Button::Demux));

  // A file without any stream: nothing is left to demux.
  evo::Builder none;
  none.pack(evo::skipPacket(0xBF, 100));
  r.read(r.dir.write("NONE.EVO", none.bytes()));
  expectPanel(r.ctl.panel, {});
  EXPECT_FALSE(r.win.button(Button::Demux));
}

TEST(ReadEvo, VideoAudioAndSubpictureCodingsCaptionTheirBoxes) {
  Rig r;
  evo::Builder b;
  b.pack(evo::pes(0xFD, evo::payloadBytes(50, 1), {.streamIdExtension = 0x56}));
  b.pack(evo::pes(0xE2, evo::payloadBytes(50, 2)));
  b.pack(evo::privateStream1(0x87, evo::payloadBytes(50, 3)));
  b.pack(evo::privateStream1(0x89, evo::payloadBytes(50, 4)));
  b.pack(evo::privateStream1(0xA2, evo::payloadBytes(50, 5)));
  b.pack(evo::privateStream1(0xB4, evo::payloadBytes(50, 6)));
  b.pack(evo::privateStream1(0xCF, evo::payloadBytes(50, 7)));
  b.pack(evo::privateStream1(0x2F, evo::payloadBytes(50, 8)));
  b.pack(evo::privateStream1(0x6A, evo::payloadBytes(50, 9)));
  r.read(r.dir.write("MIX.EVO", b.bytes()));
  expectPanel(r.ctl.panel, {
                               {videoBox(0), "H.264.stream.0"},
                               {videoBox(1), "VC-1.stream.1"},
                               {audioBox(7), "DD.stream.07"},
                               {audioBox(1), "DTSHD.stream.01"},
                               {audioBox(2), "LPCM.stream.02"},
                               {audioBox(4), "MLP.stream.04"},
                               {audioBox(15), "DD+.stream.15"},
                               {subBox(15), "Subpicture.15"},
                               {subBox(10), "Ext.Subpicture.10"},
                           });
}

TEST(ReadEvo, AFileOfNoKnownStreamLeavesEveryBoxOff) {
  Rig r;
  for (int b : {videoBox(0), videoBox(1), audioBox(0), audioBox(7), audioBox(15), subBox(0),
                subBox(8), subBox(15)}) {
    r.cmd.tick(b, true);
  }
  evo::Builder b;
  b.pack(evo::skipPacket(0xBE, 200));
  b.pack(evo::privateStream1(0x90, evo::payloadBytes(60, 1)));
  b.pack(evo::privateStream1(0xA8, evo::payloadBytes(60, 2)));
  b.pack(evo::privateStream1(0x30, evo::payloadBytes(60, 3)));  // a slot beyond the boxes
  b.pack(evo::privateStream1(0x70, evo::payloadBytes(60, 4)));
  b.pack(evo::pes(0xFD, evo::payloadBytes(60, 5), {.streamIdExtension = 0x57}));
  r.cmd.chooseEVO(r.dir.write("ODD.EVO", b.bytes()));
  bCheckClick(r.cmd);
  expectPanel(r.ctl.panel, {});
  EXPECT_FALSE(r.win.button(Button::Demux));
  EXPECT_TRUE(r.win.button(Button::Check));
  ASSERT_FALSE(r.win.lines.empty());
  EXPECT_EQ(r.win.lines.back(), "Done.");
}

// A file without a pack header in its first MiB, or an empty one, is no EVO: Read EVO, Demux
// and Rebuild open it, log its size and fail naming it, before any output is made.
TEST(AllCommands, AFileThatIsNoEvoIsRefusedAfterItsSize) {
  const std::string text = "<?xml version=\"1.0\"?>\n<Playlist>\n</Playlist>\n";
  const std::string noEvo = "not an EVO file (no pack header in its first MiB)";
  // A pack with its header cut off: stream packets, but no 00 00 01 BA.
  const Bytes headless = evo::privateStream1(0xC0, evo::payloadBytes(600, 1));
  const std::pair<Bytes, std::string> files[] = {
      {{}, "empty file"},
      {Bytes(text.begin(), text.end()), noEvo},
      {evo::concat({headless, headless, headless}), noEvo},
  };
  const std::function<void(Rig&)> commands[] = {
      [](Rig& r) { bCheckClick(r.cmd); },
      [](Rig& r) { bDemuxClick(r.cmd); },
      [](Rig& r) { bRebuildClick(r.cmd); },
  };
  for (const auto& [bytes, reason] : files) {
    for (std::size_t k = 0; k < std::size(commands); ++k) {
      SCOPED_TRACE(reason + ", command " + std::to_string(k));
      Rig r;
      const std::string evo = r.dir.write("X.EVO", bytes);
      r.cmd.chooseEVO(evo);
      r.ctl.panel.setEnabled(audioBox(0), true);
      r.cmd.tick(audioBox(0), true);
      const int fds = openFds();

      const std::optional<Error> e = errorOf([&] { commands[k](r); });
      ASSERT_TRUE(e.has_value());
      EXPECT_EQ(e->subject(), evo);
      EXPECT_EQ(e->reason(), reason);
      EXPECT_EQ(r.win.lines,
                (std::vector<std::string>{"Opening file X.EVO", "File size: 0 Mbytes."}));
      EXPECT_TRUE(listing(r.out).empty());
      EXPECT_TRUE(r.cmd.createdFiles().empty());
      EXPECT_EQ(r.st->InFile, nullptr);
      EXPECT_FALSE(r.cmd.running());
      EXPECT_EQ(openFds(), fds);
    }
  }
}

// A folder is no EVO, nor a playlist: every command fails at the open, naming the folder and
// "Is a directory", before "File size" and before any output is made.
TEST(AllCommands, AFolderAsInputFailsAtTheOpen) {
  struct Case {
    const char* what;
    std::function<void(Rig&, const std::string&)> run;
    Status status;
  };
  const Case cases[] = {
      {"Read EVO",
       [](Rig& r, const std::string& f) {
         r.cmd.chooseEVO(f);
         bCheckClick(r.cmd);
       },
       {{0, "Opening"}}},
      {"Demux",
       [](Rig& r, const std::string& f) {
         r.cmd.chooseEVO(f);
         r.ctl.panel.setEnabled(audioBox(0), true);
         r.cmd.tick(audioBox(0), true);
         bDemuxClick(r.cmd);
       },
       {{0, "Opening"}}},
      {"Rebuild",
       [](Rig& r, const std::string& f) {
         r.cmd.chooseEVO(f);
         r.ctl.panel.setEnabled(audioBox(0), true);
         r.cmd.tick(audioBox(0), true);
         bRebuildClick(r.cmd);
       },
       {{0, "Opening"}}},
      {"Read XPL",
       [](Rig& r, const std::string& f) {
         r.cmd.chooseXPL(f);
         bReadXPLClick(r.cmd, r.playlist);
       },
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Rig r;
    const std::string folder =
        r.dir.file(std::string(c.what) == "Read XPL" ? "VPLST000.XPL" : "X.EVO");
    fs::create_directory(folder);
    r.dir.write(fs::path(folder).filename().string() + "/inside", {1, 2, 3});
    const int fds = openFds();

    const std::optional<Error> e = errorOf([&] { c.run(r, folder); });
    ASSERT_TRUE(e.has_value());
    EXPECT_EQ(e->subject(), folder);
    EXPECT_EQ(e->reason(), "Is a directory");
    const std::vector<std::string> log = c.status.empty()
                                             ? std::vector<std::string>{}
                                             : std::vector<std::string>{"Opening file X.EVO"};
    EXPECT_EQ(r.win.lines, log);
    EXPECT_EQ(r.win.status, c.status);
    EXPECT_TRUE(listing(r.out).empty());
    EXPECT_TRUE(r.cmd.createdFiles().empty());
    EXPECT_EQ(r.st->InFile, nullptr);
    EXPECT_FALSE(r.cmd.running());
    EXPECT_EQ(openFds(), fds);
  }
}

// cbVideo2 .. cbVideo7 stand for no slot. Read EVO clears the ticks of slots it did not find,
// but it walks only the two video slots, so a tick of one of these boxes survives and keeps the
// Demux button enabled for a panel whose every stream box is clear.
// cbVideo2 .. cbVideo7 stand for no slot: Read EVO leaves them as the reset left them.
TEST(ReadEvo, BoxesWithoutASlotKeepWhatTheResetGaveThem) {
  Rig r;
  r.cmd.tick(videoBox(5), true);
  evo::Builder none;
  none.pack(evo::skipPacket(0xBF, 100));
  r.cmd.chooseEVO(r.dir.write("NONE.EVO", none.bytes()));
  bCheckClick(r.cmd);
  const StreamBox& box = r.ctl.panel.box(videoBox(5));
  EXPECT_TRUE(box.ticked);
  EXPECT_FALSE(box.enabled);
  EXPECT_EQ(box.caption, "No video stream");
  EXPECT_TRUE(r.win.button(Button::Demux));
}

// The user's Cancel ends a command as a finished one ends, with "Cancelled." just before
// "Done."; a command that ran to its end says nothing of the kind.
TEST(Cancel, ACancelledCommandSaysSoBeforeDone) {
  struct Case {
    const char* what;
    void (*command)(CommandContext&);
  };
  const Case cases[] = {
      {"Read EVO", bCheckClick}, {"Demux", bDemuxClick}, {"Rebuild", bRebuildClick}};
  for (const Case& c : cases) {
    for (const bool cancel : {false, true}) {
      SCOPED_TRACE(std::string(c.what) + (cancel ? ", cancelled" : ""));
      Rig r;
      const std::string path = r.dir.write("FEATURE_1.EVO", evoOf(streamsFor(3)));
      ASSERT_EQ(::truncate(path.c_str(), 2 * 4194304), 0);
      r.read(path);
      r.win.onMessages = [&] {
        if (cancel) r.cmd.cancel();
      };
      c.command(r.cmd);
      ASSERT_GE(r.win.lines.size(), 2u);
      EXPECT_EQ(r.win.lines.back(), "Done.");
      EXPECT_EQ(r.win.lines[r.win.lines.size() - 2] == "Cancelled.", cancel);
      EXPECT_EQ(contains(r.win.lines, "Cancelled."), cancel);
    }
  }
}

// Events handled during a pass may ask for another command; it must not start.
TEST(ReadEvo, NoSecondCommandWhileAPassRuns) {
  Rig r;
  const std::string path = r.dir.write("FEATURE_1.EVO", evoOf(streamsFor(3)));
  ASSERT_EQ(::truncate(path.c_str(), 2 * 4194304), 0);
  r.cmd.chooseEVO(path);
  int calls = 0;
  r.win.onMessages = [&] {
    ++calls;
    EXPECT_TRUE(r.cmd.running());
    const std::size_t lines = r.win.lines.size();
    bDemuxClick(r.cmd);
    bCheckClick(r.cmd);
    bReadXPLClick(r.cmd, r.playlist);
    bRebuildClick(r.cmd);
    EXPECT_EQ(r.win.lines.size(), lines);
  };
  bCheckClick(r.cmd);
  EXPECT_EQ(calls, 2);
  EXPECT_FALSE(r.cmd.running());
  EXPECT_TRUE(r.cmd.createdFiles().empty());
  EXPECT_EQ(r.win.lines.back(), "Done.");
}

TEST(ReadEvo, AMissingFileFailsAndResetsThePanel) {
  Rig r;
  r.read(r.dir.write("FEATURE_1.EVO", evoOf(streamsFor(10))));
  r.cmd.tick(subBox(9), true);  // a tick of a disabled box stays too
  const std::string missing = r.dir.file("GONE_1.EVO");
  r.cmd.chooseEVO(missing);
  ASSERT_TRUE(r.win.button(Button::Check));
  const int fds = openFds();

  const std::optional<Error> e = errorOf([&] { bCheckClick(r.cmd); });
  ASSERT_TRUE(e.has_value());
  EXPECT_EQ(e->subject(), missing);
  EXPECT_EQ(e->reason(), "No such file or directory");

  ASSERT_FALSE(r.win.lines.empty());
  EXPECT_EQ(r.win.lines.back(), "Opening file GONE_1.EVO");
  EXPECT_FALSE(contains(r.win.lines, "Done."));
  ASSERT_FALSE(r.win.status.empty());
  EXPECT_EQ(r.win.status.back(), (std::pair<int, std::string>{0, "Opening"}));
  for (int i = 0; i < kBoxCount; ++i) {
    EXPECT_FALSE(r.ctl.panel.box(i).enabled) << boxName(i);
    EXPECT_EQ(r.ctl.panel.box(i).caption, resetCaption(i)) << boxName(i);
    EXPECT_EQ(r.ctl.panel.ticked(i), kStandardBoxes.count(i) == 1 || i == subBox(9)) << boxName(i);
  }
  EXPECT_FALSE(r.win.button(Button::Check));
  EXPECT_EQ(r.st->InFile, nullptr);
  EXPECT_EQ(openFds(), fds);
}

// ---------------------------------------------------------------------------------------------
// Demux

namespace {

enum class Content { Video, Audio0, Audio1, Sub, SubPts, Empty, Junk, FullDevice };

Bytes contentOf(Content c, const Streams& s) {
  switch (c) {
    case Content::Video:
      return s.video;
    case Content::Audio0:
      return s.audio0;
    case Content::Audio1:
      return s.audio1;
    case Content::Sub:
      return s.sub;
    case Content::SubPts:
      return le32(s.subPts);
    case Content::Empty:
      return {};
    default:
      return Bytes(5000, 0x4A);
  }
}

struct ExpectedOutput {
  const char* name;  // in the output folder
  Content content;
  bool logged;  // named by a "Creating" line
};

struct DemuxCase {
  const char* what;
  std::function<void(Rig&)> setup;        // after Read EVO, before Demux
  std::vector<ExpectedOutput> outputs;    // in creation order
  std::vector<const char*> otherEntries;  // more entries of the output folder
};

const std::vector<ExpectedOutput> kStandardOutputs = {
    {"FEATURE_1.MPEG-2.stream.0.mpv", Content::Video, true},
    {"FEATURE_1.DD+.stream.00.mpa", Content::Audio0, true},
    {"FEATURE_1.DD+.stream.01.mpa", Content::Audio1, true},
    {"FEATURE_1.Subpicture.00.sup", Content::Sub, true},
    {"FEATURE_1.Subpicture.00.pts", Content::SubPts, false},
};

const DemuxCase kDemuxCases[] = {
    {"read streams", [](Rig&) {}, kStandardOutputs, {}},
    {"existing outputs are replaced",
     [](Rig& r) {
       r.dir.write("out/FEATURE_1.MPEG-2.stream.0.mpv", contentOf(Content::Junk, {}));
       r.dir.write("out/FEATURE_1.Subpicture.00.pts", contentOf(Content::Junk, {}));
     },
     kStandardOutputs,
     {}},
    {"empty extensions",
     [](Rig& r) {
       r.ctl.options.videoExt = "";
       r.ctl.options.audioExt = "";
       r.ctl.options.subExt = "";
     },
     {
         {"FEATURE_1.MPEG-2.stream.0.", Content::Video, true},
         {"FEATURE_1.DD+.stream.00.", Content::Audio0, true},
         {"FEATURE_1.DD+.stream.01.", Content::Audio1, true},
         {"FEATURE_1.Subpicture.00.", Content::Sub, true},
         {"FEATURE_1.Subpicture.00.pts", Content::SubPts, false},
     },
     {}},
    {"other extensions",
     [](Rig& r) {
       r.ctl.options.videoExt = "m2v";
       r.ctl.options.audioExt = "ec3";
       r.ctl.options.subExt = "sp";
     },
     {
         {"FEATURE_1.MPEG-2.stream.0.m2v", Content::Video, true},
         {"FEATURE_1.DD+.stream.00.ec3", Content::Audio0, true},
         {"FEATURE_1.DD+.stream.01.ec3", Content::Audio1, true},
         {"FEATURE_1.Subpicture.00.sp", Content::Sub, true},
         {"FEATURE_1.Subpicture.00.pts", Content::SubPts, false},
     },
     {}},
    {"output folder with slash",
     [](Rig& r) { r.ctl.options.workdir = r.out + "/"; },
     kStandardOutputs,
     {}},
    {"cleared boxes get no output",
     [](Rig& r) {
       r.cmd.tick(videoBox(0), false);
       r.cmd.tick(audioBox(0), false);
     },
     {
         {"FEATURE_1.DD+.stream.01.mpa", Content::Audio1, true},
         {"FEATURE_1.Subpicture.00.sup", Content::Sub, true},
         {"FEATURE_1.Subpicture.00.pts", Content::SubPts, false},
     },
     {}},
    // A disabled box stands for no stream found: its tick chooses nothing, so no file named
    // "No audio stream" is made for it.
    {"a ticked box of an empty slot gets no output",
     [](Rig& r) {
       r.cmd.tick(audioBox(9), true);
       r.cmd.tick(subBox(4), true);
     },
     kStandardOutputs,
     {}},
    {"a ticked box that a reset disabled gets no output",
     [](Rig& r) { r.ctl.panel.Resetcbs(); },
     {},
     {}},
    // Captions from a playlist may hold any text; a folder named like the caption's first
    // part waits in the output folder, so that an unreplaced "/" would put a file into it.
    {"captions with slashes stay in the output folder",
     [](Rig& r) {
       fs::create_directory(r.output("FEATURE_1.English"));
       r.ctl.panel.setCaption(audioBox(0), "English/DD+ 5.1");
       r.ctl.panel.setCaption(audioBox(1), "../../etc/x");
       r.ctl.panel.setCaption(subBox(0), "a\\b\tc");
     },
     {
         {"FEATURE_1.MPEG-2.stream.0.mpv", Content::Video, true},
         {"FEATURE_1.English_DD+ 5.1.mpa", Content::Audio0, true},
         {"FEATURE_1..._.._etc_x.mpa", Content::Audio1, true},
         {"FEATURE_1.a_b_c.sup", Content::Sub, true},
         {"FEATURE_1.a_b_c.pts", Content::SubPts, false},
     },
     {"FEATURE_1.English/"}},
};

void PrintTo(const DemuxCase& c, std::ostream* os) {
  *os << c.what;
}

class DemuxOutputs : public testing::TestWithParam<DemuxCase> {};

std::string caseName(const char* what) {
  std::string n;
  for (const char* s = what; *s; ++s) {
    if (std::isalnum(static_cast<unsigned char>(*s))) n += *s;
  }
  return n;
}

}  // namespace

TEST_P(DemuxOutputs, WritesEachTickedStreamToItsFile) {
  const DemuxCase& c = GetParam();
  Rig r;
  const Streams s = streamsFor(20);
  r.read(r.dir.write("FEATURE_1.EVO", evoOf(s)));
  c.setup(r);
  const std::set<std::string> before = listing(r.dir.path());
  const int fds = openFds();

  bDemuxClick(r.cmd);

  std::vector<std::string> expectedLog = {"Opening file FEATURE_1.EVO", "File size: 0 Mbytes."};
  std::vector<std::string> expectedCreated;
  std::set<std::string> expectedListing = before;
  for (const ExpectedOutput& o : c.outputs) {
    const std::string path = r.output(o.name);
    if (o.logged) expectedLog.push_back("Creating " + path);
    expectedCreated.push_back(path);
    expectedListing.insert(std::string("out/") + o.name);
    EXPECT_EQ(evo::readFile(path), contentOf(o.content, s)) << o.name;
  }
  for (const char* e : c.otherEntries) expectedListing.insert(std::string("out/") + e);
  expectedLog.push_back("Done.");

  EXPECT_EQ(r.win.lines, expectedLog);
  const Status expectedStatus = {{0, "Opening"}, {0, "Writing stream(s)"}, {0, "Ready"}, {1, ""}};
  EXPECT_EQ(r.win.status, expectedStatus);
  EXPECT_EQ(r.cmd.createdFiles(), expectedCreated);
  EXPECT_EQ(listing(r.dir.path()), expectedListing);
  EXPECT_TRUE(r.win.button(Button::Demux));
  EXPECT_FALSE(r.win.button(Button::Cancel));
  expectNoOpenFiles(*r.st);
  EXPECT_EQ(openFds(), fds);
}

INSTANTIATE_TEST_SUITE_P(Cases, DemuxOutputs, testing::ValuesIn(kDemuxCases),
                         [](const testing::TestParamInfo<DemuxCase>& p) {
                           return caseName(p.param.what);
                         });

// Every slot that has a box, with a stream in each: fifty outputs, each of its own stream.
TEST(DemuxSlots, EverySlotGetsItsOwnOutput) {
  Rig r;
  struct Stream {
    int box;
    std::string name;  // output name after the base
    Bytes payload;
    bool sub;
  };
  std::vector<Stream> streams;
  evo::Builder b;
  std::uint8_t seed = 100;
  for (int s = 0; s < 2; ++s) {
    const Bytes p = evo::payloadBytes(64, seed++);
    b.pack(evo::pes(static_cast<std::uint8_t>(0xE0 + s), p));
    streams.push_back({videoBox(s), "MPEG-2.stream." + std::to_string(s) + ".mpv", p, false});
  }
  for (int s = 0; s < 16; ++s) {
    const Bytes p = evo::payloadBytes(64, seed++);
    b.pack(evo::privateStream1(static_cast<std::uint8_t>(0xC0 + s), p));
    const std::string two = std::string(s < 10 ? "0" : "") + std::to_string(s);
    streams.push_back({audioBox(s), "DD+.stream." + two + ".mpa", p, false});
  }
  for (int s = 0; s < 16; ++s) {
    const Bytes p = evo::payloadBytes(64, seed++);
    b.pack(evo::privateStream1(static_cast<std::uint8_t>(0x20 + s), p,
                               {.pts = 5000u + static_cast<std::uint64_t>(s)}));
    const std::string two = std::string(s < 10 ? "0" : "") + std::to_string(s);
    streams.push_back({subBox(s), "Subpicture." + two + ".sup", p, true});
  }
  r.read(r.dir.write("ALL.EVO", b.bytes()));
  for (const Stream& s : streams) ASSERT_TRUE(r.ctl.panel.ticked(s.box)) << boxName(s.box);

  bDemuxClick(r.cmd);
  std::set<std::string> expected;
  for (std::size_t i = 0; i < streams.size(); ++i) {
    const Stream& s = streams[i];
    expected.insert("ALL." + s.name);
    EXPECT_EQ(evo::readFile(r.output("ALL." + s.name)), s.payload) << s.name;
    if (s.sub) {
      const std::string pts = "ALL." + s.name.substr(0, s.name.size() - 3) + "pts";
      expected.insert(pts);
      const int slot = s.box - subBox(0);
      EXPECT_EQ(evo::readFile(r.output(pts)), le32(5000u + static_cast<std::uint32_t>(slot)))
          << pts;
    }
  }
  EXPECT_EQ(listing(r.out), expected);
  ASSERT_FALSE(r.win.lines.empty());
  EXPECT_EQ(r.win.lines.back(), "Done.");
}

// A feature split over FEATURE_1.EVO and FEATURE_2.EVO: with Continue ticked and the second
// part beside the first, one run writes both parts into one set of "_2" outputs.
TEST(DemuxTwoParts, GoesOnWithTheSecondPartOnlyWhenTickedAndPresent) {
  struct Case {
    const char* what;
    bool continueTicked;
    bool secondPresent;
    bool bothParts;
  };
  const Case cases[] = {
      {"ticked, second part present", true, true, true},
      {"ticked, no second part", true, false, false},
      {"unticked, second part present", false, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Rig r;
    const Streams p1 = streamsFor(30);
    const Streams p2 = streamsFor(40);
    r.read(r.dir.write("FEATURE_1.EVO", evoOf(p1)));
    if (c.secondPresent) {
      // The second part also carries a stream that the first has not: it has no output.
      Bytes second = evoOf(p2);
      evo::Builder extra;
      extra.pack(evo::privateStream1(0xC2, evo::payloadBytes(90, 99)));
      second.insert(second.end(), extra.bytes().begin(), extra.bytes().end());
      r.dir.write("FEATURE_2.EVO", second);
    }
    r.ctl.options.continueParts = c.continueTicked;
    bDemuxClick(r.cmd);

    const std::string base = c.bothParts ? "FEATURE_1_2" : "FEATURE_1";
    const auto both = [&](Content k) {
      Bytes b = contentOf(k, p1);
      if (c.bothParts) {
        const Bytes more = contentOf(k, p2);
        b.insert(b.end(), more.begin(), more.end());
      }
      return b;
    };
    EXPECT_EQ(evo::readFile(r.output(base + ".MPEG-2.stream.0.mpv")), both(Content::Video));
    EXPECT_EQ(evo::readFile(r.output(base + ".DD+.stream.00.mpa")), both(Content::Audio0));
    EXPECT_EQ(evo::readFile(r.output(base + ".DD+.stream.01.mpa")), both(Content::Audio1));
    EXPECT_EQ(evo::readFile(r.output(base + ".Subpicture.00.sup")), both(Content::Sub));
    EXPECT_EQ(evo::readFile(r.output(base + ".Subpicture.00.pts")), both(Content::SubPts));
    EXPECT_EQ(listing(r.out).size(), 5u);

    const auto& lines = r.win.lines;
    const auto cont = std::find(lines.begin(), lines.end(), "Continue on FEATURE_2.EVO");
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(), "Done.");
    if (c.bothParts) {
      ASSERT_NE(cont, lines.end());
      // Between the last output created and the end.
      EXPECT_EQ(*(cont - 1), "Creating " + r.output(base + ".Subpicture.00.sup"));
      EXPECT_EQ(*(cont + 1), "Done.");
    } else {
      EXPECT_EQ(cont, lines.end());
    }
    EXPECT_TRUE(r.win.button(Button::Demux));
    expectNoOpenFiles(*r.st);
  }
}

namespace {

// A first part of more than 4 MiB, so that the pass stops at a progress point and hands the
// window its pending events once: one MPEG-2 video packet per pack.
struct LongPart {
  Bytes file;
  Bytes video;  // every video payload in file order
};

LongPart longPart() {
  constexpr int kPacks = 2300;  // 4.49 MiB
  const std::size_t n = evo::fullPayload(0, 0);
  std::vector<Bytes> payloads;
  for (int seed = 0; seed < 256; ++seed) {
    payloads.push_back(evo::payloadBytes(n, static_cast<std::uint8_t>(seed)));
  }
  LongPart p;
  evo::Builder b;
  for (int i = 0; i < kPacks; ++i) {
    const Bytes& payload = payloads[static_cast<std::size_t>(i) % payloads.size()];
    b.pack(evo::pes(0xE0, payload));
    p.video.insert(p.video.end(), payload.begin(), payload.end());
  }
  p.file = b.bytes();
  return p;
}

}  // namespace

// What happens while the first pass runs decides about the second part; the outputs keep the
// "_2" names planned at the start.
TEST(DemuxTwoParts, EventsDuringTheFirstPassCanEndTheRun) {
  const LongPart part1 = longPart();
  ASSERT_GT(part1.file.size(), 4u * 1024 * 1024);
  struct Case {
    const char* what;
    std::function<void(Rig&)> duringPass;
    bool wholeFirstPart;
  };
  const Case cases[] = {
      {"Cancel", [](Rig& r) { r.st->AbortRequest.request(); }, false},
      {"Continue unticked", [](Rig& r) { r.ctl.options.continueParts = false; }, true},
      {"second part removed", [](Rig& r) { fs::remove(r.dir.file("FEATURE_2.EVO")); }, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Rig r;
    r.read(r.dir.write("FEATURE_1.EVO", part1.file));
    r.dir.write("FEATURE_2.EVO", evoOf(streamsFor(50)));
    r.win.messagesProcessed = 0;
    r.win.onMessages = [&] { c.duringPass(r); };
    bDemuxClick(r.cmd);

    EXPECT_GE(r.win.messagesProcessed, 1);
    EXPECT_EQ(listing(r.out), (std::set<std::string>{"FEATURE_1_2.MPEG-2.stream.0.mpv"}));
    const Bytes video = evo::readFile(r.output("FEATURE_1_2.MPEG-2.stream.0.mpv"));
    if (c.wholeFirstPart) {
      EXPECT_EQ(video, part1.video);
    } else {
      EXPECT_FALSE(video.empty());
      EXPECT_LT(video.size(), part1.video.size());
      EXPECT_TRUE(std::equal(video.begin(), video.end(), part1.video.begin()))
          << "the output is not the start of the first part's video";
    }
    EXPECT_FALSE(contains(r.win.lines, "Continue on FEATURE_2.EVO"));
    ASSERT_FALSE(r.win.lines.empty());
    EXPECT_EQ(r.win.lines.back(), "Done.");
    EXPECT_TRUE(r.win.button(Button::Demux));
    expectNoOpenFiles(*r.st);
  }
}

namespace {

void dropFileAccessOverride() {
  setFileAccessOverride(false);
}

struct FailureCase {
  const char* what;
  std::function<void(Rig&)> setup;  // after Read EVO, before Demux
  const char* subject;              // the failing file, in the temporary folder
  const char* reason;
  bool engineRan;
  // What the output folder holds then: none of the outputs, which are removed as they are not
  // complete; only what stood there before.
  std::vector<std::pair<const char*, Content>> files;
  const char* needs = nullptr;  // a device the case needs
};

const FailureCase kFailureCases[] = {
    // A failure of the folder names the folder, not a file in it.
    {"output folder missing",
     [](Rig& r) { r.ctl.options.workdir = r.dir.file("missing"); },
     "missing/",
     "No such file or directory",
     false,
     {}},
    {"output folder read-only",
     [](Rig& r) {
       ASSERT_EQ(::chmod(r.out.c_str(), 0555), 0);
       dropFileAccessOverride();
     },
     "out/",
     "the folder is read-only (Permission denied)",
     false,
     {}},
    {"output folder that is a file",
     [](Rig& r) { r.ctl.options.workdir = r.dir.file("FEATURE_1.EVO"); },
     "FEATURE_1.EVO/",
     "Not a directory",
     false,
     {}},
    {"a folder in place of an output",
     [](Rig& r) { fs::create_directory(r.output("FEATURE_1.DD+.stream.01.mpa")); },
     "out/FEATURE_1.DD+.stream.01.mpa",
     "Is a directory",
     false,
     {}},
    {"two audio boxes of one caption",
     [](Rig& r) { r.ctl.panel.setCaption(audioBox(1), "DD+.stream.00"); },
     "out/FEATURE_1.DD+.stream.00.mpa",
     "the file is already open as another output of this run",
     false,
     {}},
    {"subpicture extension pts",
     [](Rig& r) { r.ctl.options.subExt = "pts"; },
     "out/FEATURE_1.Subpicture.00.pts",
     "the file is already open as another output of this run",
     false,
     {}},
    // The outputs made before the failure are removed; a device in place of one stays.
    {"an output on a full device",
     [](Rig& r) { fs::create_symlink("/dev/full", r.output("FEATURE_1.DD+.stream.00.mpa")); },
     "out/FEATURE_1.DD+.stream.00.mpa",
     "No space left on device",
     true,
     {},
     "/dev/full"},
    // More audio than the output's buffer holds: the full device shows during the pass.
    {"a full device noticed during the pass",
     [](Rig& r) {
       evo::Builder more;
       for (int i = 0; i < 80; ++i) more.pack(evo::privateStream1(0xC0, Bytes(2000, 0x4A)));
       r.dir.write("FEATURE_1.EVO", evo::concat({evoOf(streamsFor(60)), more.bytes()}));
       fs::create_symlink("/dev/full", r.output("FEATURE_1.DD+.stream.00.mpa"));
     },
     "out/FEATURE_1.DD+.stream.00.mpa",
     "No space left on device",
     true,
     {{"FEATURE_1.DD+.stream.00.mpa", Content::FullDevice}},
     "/dev/full"},
    // The input turns into a folder after Read EVO: a folder is no EVO, and the open says so
    // before any output is made.
    {"a folder in place of the input",
     [](Rig& r) {
       fs::remove(r.dir.file("FEATURE_1.EVO"));
       fs::create_directory(r.dir.file("FEATURE_1.EVO"));
       r.dir.write("FEATURE_1.EVO/inside", {1, 2, 3});
     },
     "FEATURE_1.EVO",
     "Is a directory",
     false,
     {}},
    // Every output is closed even after a failure; the first failure is the one reported.
    {"two outputs on a full device",
     [](Rig& r) {
       fs::create_symlink("/dev/full", r.output("FEATURE_1.DD+.stream.00.mpa"));
       fs::create_symlink("/dev/full", r.output("FEATURE_1.Subpicture.00.sup"));
     },
     "out/FEATURE_1.DD+.stream.00.mpa",
     "No space left on device",
     true,
     {{"FEATURE_1.Subpicture.00.sup", Content::FullDevice}},
     "/dev/full"},
    // The outputs are buffered: a full device shows at the end of the first part, and the
    // run ends there instead of going on with the second.
    {"a full device noticed at the end of the first part",
     [](Rig& r) {
       r.dir.write("FEATURE_2.EVO", evo::readFile(r.dir.file("FEATURE_1.EVO")));
       fs::create_symlink("/dev/full", r.output("FEATURE_1_2.DD+.stream.00.mpa"));
     },
     "out/FEATURE_1_2.DD+.stream.00.mpa",
     "No space left on device",
     true,
     {{"FEATURE_1_2.DD+.stream.00.mpa", Content::FullDevice}},
     "/dev/full"},
    // A second part that nobody may read. (Root reads any file: the case then runs without
    // that override.)
    {"a second part that cannot be opened",
     [](Rig& r) {
       const std::string second = r.dir.write("FEATURE_2.EVO", {});
       ASSERT_EQ(::chmod(second.c_str(), 0), 0);
       dropFileAccessOverride();
     },
     "FEATURE_2.EVO",
     "Permission denied",
     true,
     {}}};

void PrintTo(const FailureCase& c, std::ostream* os) {
  *os << c.what;
}

class DemuxFailure : public testing::TestWithParam<FailureCase> {};

}  // namespace

TEST_P(DemuxFailure, NamesTheFileAndLeavesNothingOpen) {
  const FailureCase& c = GetParam();
  if (c.needs && !fs::exists(c.needs)) GTEST_SKIP() << c.needs << " is missing";
  Rig r;
  const Streams s = streamsFor(60);
  r.read(r.dir.write("FEATURE_1.EVO", evoOf(s)));
  c.setup(r);
  if (HasFatalFailure()) return;
  const FileAccessOverrideBack restore;
  const int fds = openFds();

  const std::optional<Error> e = errorOf([&] { bDemuxClick(r.cmd); });
  ASSERT_TRUE(e.has_value());
  EXPECT_EQ(e->subject(), r.dir.file(c.subject));
  EXPECT_EQ(e->reason(), c.reason);

  std::set<std::string> expected;
  for (const auto& [name, content] : c.files) {
    expected.insert(name);
    if (content == Content::FullDevice) {
      EXPECT_TRUE(fs::is_symlink(r.output(name))) << name;  // reading it would never end
      continue;
    }
    EXPECT_EQ(evo::readFile(r.output(name)), contentOf(content, s)) << name;
  }
  if (fs::exists(r.out)) {
    // The entry that made the run fail, unless the run created it itself.
    const std::string failing = fs::path(c.subject).filename().string();
    std::set<std::string> present = listing(r.out);
    if (expected.count(failing) == 0) {
      present.erase(failing);
      present.erase(failing + "/");
    }
    EXPECT_EQ(present, expected);
  }

  EXPECT_FALSE(contains(r.win.lines, "Done."));
  EXPECT_FALSE(contains(r.win.lines, "Continue on FEATURE_2.EVO"));
  ASSERT_FALSE(r.win.status.empty());
  EXPECT_EQ(r.win.status.back().second, c.engineRan ? "Writing stream(s)" : "Opening");
  EXPECT_FALSE(r.win.button(Button::Demux));
  EXPECT_FALSE(r.win.button(Button::Cancel));
  expectNoOpenFiles(*r.st);
  EXPECT_EQ(openFds(), fds);
}

INSTANTIATE_TEST_SUITE_P(Cases, DemuxFailure, testing::ValuesIn(kFailureCases),
                         [](const testing::TestParamInfo<FailureCase>& p) {
                           return caseName(p.param.what);
                         });

// A failed Demux leaves its button off. The next Read EVO or Read XPL ticks the same boxes
// again, which changes no tick; the button follows the ticks all the same.
TEST(DemuxFailure, TheNextReadGivesTheDemuxButtonBack) {
  struct Case {
    const char* what;
    std::function<void(Rig&)> read;
  };
  const Case cases[] = {
      {"Read EVO", [](Rig& r) { bCheckClick(r.cmd); }},
      {"Read XPL",
       [](Rig& r) {
         const std::string text = "<Playlist>\n</Playlist>\n";
         r.cmd.chooseXPL(r.dir.write("VPLST000.XPL", Bytes(text.begin(), text.end())));
         bReadXPLClick(r.cmd, r.playlist);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Rig r;
    r.read(r.dir.write("FEATURE_1.EVO", evoOf(streamsFor(10))));
    r.ctl.options.workdir = r.dir.file("missing");
    ASSERT_TRUE(errorOf([&] { bDemuxClick(r.cmd); }).has_value());
    ASSERT_FALSE(r.win.button(Button::Demux));
    c.read(r);
    ASSERT_EQ(r.win.lines.back(), "Done.");
    EXPECT_TRUE(r.ctl.panel.anyTicked());
    EXPECT_TRUE(r.win.button(Button::Demux));
  }
}

// ---------------------------------------------------------------------------------------------
// Demux's follow-up: what the caller makes of each demuxed subpicture stream

// Subpicture 0x20 and 0x22 with data, 0x21 found but empty, and a video.
Bytes threeSubpictureStreams() {
  const Streams s = streamsFor(5);
  evo::Builder b;
  b.firstPack(2, 1, evo::privateStream1(0x20, s.sub, {.pts = s.subPts}));
  b.pack(evo::privateStream1(0x21, {}, {.pts = s.subPts}));
  b.pack(evo::privateStream1(0x22, s.audio1, {.pts = s.subPts + 90}));
  b.pack(evo::pes(0xE0, s.video, {.pts = 90000}));
  return b.bytes();
}

// A follow-up that notes the files it is given, logs a line for each, and says it wrote one
// file for each.
SubpictureFollowUp notingFollowUp(Rig& r, std::vector<std::string>& given) {
  return [&r, &given](const std::string& sup) {
    given.push_back(sup);
    r.win.log("follow-up " + sup);
    return std::vector<std::string>{sup + ".more"};
  };
}

// Ticked, the follow-up runs for each ticked subpicture stream that has data, after Demux's own
// lines and before "Done."; the files it wrote count as created. Unticked, or for a stream
// left out or empty, it does not run. Demux's own lines stay as they are without it.
TEST(DemuxFollowUp, RunsForEachWrittenSubpictureStreamWhenTicked) {
  const struct {
    const char* what;
    bool supAlso;
    std::vector<int> untick;
    std::vector<std::string> given;  // in the output folder
  } cases[] = {
      {"ticked", true, {}, {"FEATURE_1.Subpicture.00.sup", "FEATURE_1.Subpicture.02.sup"}},
      {"unticked", false, {}, {}},
      {"one stream left out", true, {subBox(0)}, {"FEATURE_1.Subpicture.02.sup"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Rig r;
    r.read(r.dir.write("FEATURE_1.EVO", threeSubpictureStreams()));
    ASSERT_TRUE(r.ctl.panel.selected(subBox(1)));
    r.ctl.options.supAlso = c.supAlso;
    for (const int box : c.untick) r.cmd.tick(box, false);
    bDemuxClick(r.cmd);  // without a follow-up: the lines to compare with
    std::vector<std::string> lines = r.win.lines;
    const std::vector<std::string> demuxed = r.cmd.createdFiles();
    r.win.lines.clear();

    std::vector<std::string> given;
    bDemuxClick(r.cmd, notingFollowUp(r, given));
    std::vector<std::string> want, created = demuxed;
    created.insert(created.end(), demuxed.begin(), demuxed.end());
    auto at = std::find(lines.begin(), lines.end(), "Done.");
    ASSERT_NE(at, lines.end());
    for (const std::string& name : c.given) {
      want.push_back(r.output(name));
      at = std::next(lines.insert(at, "follow-up " + want.back()));
      created.push_back(want.back() + ".more");
    }
    EXPECT_EQ(given, want);
    EXPECT_EQ(r.win.lines, lines);
    EXPECT_EQ(r.cmd.createdFiles(), created);
  }
}

// The follow-up's failure is the command's; after a failure of the Demux or a Cancel it does
// not run.
TEST(DemuxFollowUp, ItsFailureIsTheCommandsAndItNeverRunsAfterAFailureOrCancel) {
  Rig r;
  const std::string path = r.dir.write("FEATURE_1.EVO", evoOf(streamsFor(3)));
  r.read(path);
  r.ctl.options.supAlso = true;
  std::vector<std::string> given;
  const auto failing = [&](const std::string& sup) -> std::vector<std::string> {
    given.push_back(sup);
    throw Error(sup + ".more", "No space left on device");
  };
  const std::optional<Error> error = errorOf([&] { bDemuxClick(r.cmd, failing); });
  ASSERT_TRUE(error.has_value());
  EXPECT_EQ(error->subject(), r.output("FEATURE_1.Subpicture.00.sup.more"));
  EXPECT_EQ(given.size(), 1u);
  EXPECT_FALSE(contains(r.win.lines, "Done."));
  expectNoOpenFiles(*r.st);
  EXPECT_FALSE(r.cmd.running());

  given.clear();
  r.ctl.options.workdir = r.dir.file("missing");
  EXPECT_TRUE(errorOf([&] { bDemuxClick(r.cmd, notingFollowUp(r, given)); }).has_value());
  EXPECT_TRUE(given.empty());

  r.ctl.options.workdir = r.out;
  ASSERT_EQ(::truncate(path.c_str(), 2 * 4194304), 0);
  r.read(path);
  r.win.onMessages = [&] { r.cmd.cancel(); };
  bDemuxClick(r.cmd, notingFollowUp(r, given));
  EXPECT_TRUE(given.empty());
  EXPECT_EQ(r.win.lines.back(), "Done.");
  EXPECT_TRUE(contains(r.win.lines, "Cancelled."));
}

namespace {

// A caller that names the outputs itself gets back what Demux wrote: each chosen box's stream
// with the code and identity the scan found, its file under the caller's name, a subpicture
// stream's time stamps, and the bytes; each part in files of its own.
TEST(DemuxStreams, ReturnsWhatItWroteUnderTheCallersNamesPartByPart) {
  Rig r;
  const Streams s = streamsFor(30);
  const Streams second = streamsFor(12);
  r.dir.write("FEATURE_2.EVO", evoOf(second));
  r.read(r.dir.write("FEATURE_1.EVO", evoOf(s)));
  r.cmd.tick(audioBox(1), false);
  const std::string folder = r.dir.file("named") + "/";
  fs::create_directory(folder);
  const std::vector<DemuxedStream> streams =
      bDemuxClick(r.cmd, [&](int part, int box, const std::string& ext) {
        return folder + std::to_string(part) + shortBoxName(box) + "." + ext;
      });
  ASSERT_EQ(streams.size(), 5u);
  const auto expect = [&](const DemuxedStream& d, int part, int box, int code, std::uint16_t id,
                          const std::string& name, const Bytes& payload) {
    EXPECT_EQ(d.part, part);
    EXPECT_EQ(d.box, box);
    EXPECT_EQ(d.code, code);
    EXPECT_EQ(d.id.value, id);
    EXPECT_EQ(d.file, folder + name);
    EXPECT_EQ(d.bytes, static_cast<std::int64_t>(payload.size()));
    EXPECT_EQ(evo::readFile(d.file), payload);
  };
  // the video and audio of each part apart, then the subpictures of both in one file
  for (int part = 0; part < 2; ++part) {
    SCOPED_TRACE(part);
    const Streams& in = part == 0 ? s : second;
    const auto at = static_cast<std::size_t>(part * 2);
    const std::string p = std::to_string(part);
    expect(streams[at], part, videoBox(0), 0xE0, 0xE000, p + "v0.mpv", in.video);
    expect(streams[at + 1], part, audioBox(0), 0xC0, 0xBDC0, p + "a00.mpa", in.audio0);
  }
  Bytes subs = s.sub;
  subs.insert(subs.end(), second.sub.begin(), second.sub.end());
  Bytes stamps = le32(s.subPts);
  const Bytes later = le32(second.subPts);
  stamps.insert(stamps.end(), later.begin(), later.end());
  expect(streams[4], 0, subBox(0), 0x20, 0xBD20, "0s00.sup", subs);
  EXPECT_EQ(streams[4].stamps, folder + "0s00.pts");
  EXPECT_EQ(evo::readFile(streams[4].stamps), stamps);
}

}  // namespace
