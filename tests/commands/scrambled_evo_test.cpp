// EVOs that are still encrypted, wholly or in part, through the window's commands: Read EVO
// fails on them, and Demux, Rebuild and Make MKV refuse them before they make any output, or
// stop at the first scrambled pack that no scan had seen and leave nothing behind.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "commands/commands.h"
#include "commands/demux_along.h"
#include "mkv/mkv_command.h"
#include "rebuild/rebuild_command.h"
#include "support/command_rig.h"
#include "support/error_of.h"
#include "support/evo_builder.h"

using namespace trelvix;
using evo::Bytes;
namespace fs = std::filesystem;

namespace {

using Rig = evo::CommandRig;

constexpr const char* kEncrypted =
    "the first video, audio or subpicture pack is scrambled: the EVO is encrypted; decrypt the "
    "disc first";

// A navigation pack, then eight packs of MPEG-2 video 0xE0, DD+ 0xC0 and subpicture 0x20 in
// turn; the packets from `firstScrambled` on are encrypted with the title key
// (PES_scrambling_control 01), those before are clear.
Bytes evoScrambledFrom(int firstScrambled) {
  evo::Builder b;
  b.firstPack(2, 1, evo::concat({evo::skipPacket(0xBF, 300), evo::skipPacket(0xBF, 600)}));
  for (int k = 0; k < 8; ++k) {
    const evo::PesOptions o = {.pts = 90000u + 3003u * static_cast<unsigned>(k),
                               .scrambling = static_cast<std::uint8_t>(k >= firstScrambled)};
    const Bytes payload = evo::payloadBytes(400, static_cast<std::uint8_t>(k));
    switch (k % 3) {
      case 0:
        b.pack(evo::pes(0xE0, payload, o));
        break;
      case 1:
        b.pack(evo::privateStream1(0xC0, payload, o));
        break;
      default:
        b.pack(evo::privateStream1(0x20, payload, o));
    }
  }
  return b.bytes();
}

using evo::contains;
using evo::errorOf;

enum class Command { Demux, Rebuild, MakeMkv };

struct CommandCase {
  const char* name;
  Command command;
};
const CommandCase kCommands[] = {
    {"Demux", Command::Demux}, {"Rebuild", Command::Rebuild}, {"Make MKV", Command::MakeMkv}};

// The command, Make MKV into film.mkv in the rig's folder with a stand-in mkvmerge that only
// leaves a mark that it ran.
void runCommand(Rig& r, Command command) {
  switch (command) {
    case Command::Demux:
      bDemuxClick(r.cmd);
      break;
    case Command::Rebuild:
      bRebuildClick(r.cmd);
      break;
    case Command::MakeMkv: {
      const std::string program = r.dir.file("fake-mkvmerge");
      const std::string text = "#!/bin/sh\ntouch '" + r.dir.file("mkvmerge-ran") + "'\n";
      evo::writeFile(program, Bytes(text.begin(), text.end()));
      ::chmod(program.c_str(), 0755);
      bMakeMkvClick(r.cmd, r.playlist, r.dir.file("film.mkv"), program);
    }
  }
}

// The rig's folder holds its inputs, the stand-in mkvmerge and an empty output folder: no
// output, no staged file, no temporary folder, and mkvmerge never ran.
void expectNothingMade(const Rig& r, const std::set<std::string>& inputs) {
  std::set<std::string> files = evo::listing(r.dir.path());
  files.erase("fake-mkvmerge");
  std::set<std::string> expected = inputs;
  expected.insert("out/");
  EXPECT_EQ(files, expected);
}

}  // namespace

// Read EVO reads the whole file and fails with the counts, naming it; its boxes stay as the
// reset left them. Demux, Rebuild and Make MKV of the same file then refuse at once, with the
// same reason, before they create any output, even with boxes of its streams ticked.
TEST(ScrambledEvo, ReadEvoFailsAndTheCommandsAfterItRefuseBeforeAnyOutput) {
  struct Case {
    const char* name;
    int firstScrambled;
    const char* reason;
  } const cases[] = {
      {"encrypted", 0, "8 of 8 packs are scrambled: the EVO is encrypted; decrypt the disc first"},
      {"partly decrypted", 5,
       "3 of 8 packs are still scrambled: the rip is only partly decrypted; decrypt the disc "
       "first"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Rig r;
    const std::string path = r.dir.write("FEATURE_1.EVO", evoScrambledFrom(c.firstScrambled));
    r.cmd.chooseEVO(path);
    const std::optional<Error> read = errorOf([&] { bCheckClick(r.cmd); });
    ASSERT_TRUE(read.has_value());
    EXPECT_EQ(read->subject(), path);
    EXPECT_EQ(read->reason(), c.reason);
    EXPECT_FALSE(contains(r.win.lines, "Done."));
    for (int box = 0; box < kBoxCount; ++box) EXPECT_FALSE(r.ctl.panel.box(box).enabled);

    for (const CommandCase& command : kCommands) {
      SCOPED_TRACE(command.name);
      for (const int box : {videoBox(0), audioBox(0), subBox(0)}) {
        r.ctl.panel.setEnabled(box, true);
        r.ctl.panel.setTicked(box, true);
      }
      r.win.lines.clear();
      const std::optional<Error> e = errorOf([&] { runCommand(r, command.command); });
      ASSERT_TRUE(e.has_value());
      EXPECT_EQ(e->subject(), path);
      EXPECT_EQ(e->reason(), c.reason);
      EXPECT_EQ(r.win.lines,
                (std::vector<std::string>{"Opening file FEATURE_1.EVO", "File size: 0 Mbytes."}));
      EXPECT_EQ(r.st->InFile, nullptr);
      expectNothingMade(r, {"FEATURE_1.EVO"});
    }
  }
}

// The scan of the first part cannot know of the second: a Demux, Rebuild or Make MKV that goes
// on with a second part that is scrambled stops there with the second part's name, and removes
// every output it made, also those of the first part.
TEST(ScrambledEvo, APassThatMeetsAScrambledPackStopsAndLeavesNothing) {
  struct Case {
    const char* name;
    int firstScrambled;
    std::string reason;
  } const parts[] = {
      {"encrypted second part", 0, kEncrypted},
      {"partly decrypted second part", 4,
       "a scrambled pack follows 4 clear ones: the rip is only partly decrypted; decrypt the disc "
       "first"},
  };
  for (const Case& c : parts) {
    for (const CommandCase& command : kCommands) {
      SCOPED_TRACE(std::string(c.name) + ", " + command.name);
      Rig r;
      r.read(r.dir.write("FEATURE_1.EVO", evoScrambledFrom(8)));
      ASSERT_TRUE(r.ctl.panel.selected(videoBox(0)));
      const std::string second = r.dir.write("FEATURE_2.EVO", evoScrambledFrom(c.firstScrambled));
      const std::optional<Error> e = errorOf([&] { runCommand(r, command.command); });
      ASSERT_TRUE(e.has_value());
      EXPECT_EQ(e->subject(), second);
      EXPECT_EQ(e->reason(), c.reason);
      EXPECT_TRUE(contains(r.win.lines, "Continue on FEATURE_2.EVO"));
      EXPECT_FALSE(contains(r.win.lines, "Done."));
      if (command.command != Command::MakeMkv) {
        const std::string removed =
            command.command == Command::Demux
                ? "Removed unfinished " + r.output("FEATURE_1_2.MPEG-2.stream.0.mpv")
                : "Removed unfinished " + r.output("FEATURE_1_2.rebuilt.EVO");
        EXPECT_TRUE(contains(r.win.lines, removed));
      }
      EXPECT_EQ(r.st->InFile, nullptr);
      expectNothingMade(r, {"FEATURE_1.EVO", "FEATURE_2.EVO"});
    }
  }
}

// trelvix-cli's demux takes a Demux along Read EVO's scan: at the first scrambled packet it
// writes no more and removes the files it made, before the scan ends; the Demux after the
// failed Read EVO then refuses the file.
TEST(ScrambledEvo, ADemuxAlongTheScanRemovesWhatItMadeAtTheFirstScrambledPack) {
  Rig r;
  const std::string path = r.dir.write("FEATURE_1.EVO", evoScrambledFrom(4));
  r.cmd.chooseEVO(path);
  DemuxAlongScan along(r.cmd, [](int) { return true; });
  const std::optional<Error> read = errorOf([&] { bCheckClick(r.cmd, along); });
  ASSERT_TRUE(read.has_value());
  EXPECT_EQ(read->reason(),
            "4 of 8 packs are still scrambled: the rip is only partly decrypted; decrypt the disc "
            "first");
  EXPECT_EQ(evo::listing(r.out), std::set<std::string>{});
  const std::optional<Error> demux = errorOf([&] { bDemuxClick(r.cmd, along); });
  ASSERT_TRUE(demux.has_value());
  EXPECT_EQ(demux->reason(), read->reason());
  EXPECT_FALSE(along.tookOver());
  expectNothingMade(r, {"FEATURE_1.EVO"});
}
