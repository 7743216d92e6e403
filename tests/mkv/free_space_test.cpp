// Room for Make MKV: the decision, the estimate of the ticked streams from the scan, and the
// run that fails before its Demux when a file system is short.
#include "mkv/free_space.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "commands/panel.h"
#include "engine/files.h"
#include "engine/progress.h"
#include "mkv/mkv_command.h"
#include "support/command_rig.h"
#include "support/evo_builder.h"

namespace evo {
namespace {

using namespace trelvix;
namespace fs = std::filesystem;

constexpr std::int64_t kMb = kMbyte;

TEST(RequireSpace, FailsOnTheFirstFileSystemShortOfWhatGoesOnIt) {
  struct Case {
    const char* name;
    std::vector<SpaceNeed> needs;
    const char* subject;  // none: there is room
    const char* reason;
  };
  const FolderSpace disk{1, 10 * kMb};
  const FolderSpace other{2, 3 * kMb};
  const Case cases[] = {
      {"room", {{"out", disk, 10 * kMb, "the streams"}}, nullptr, ""},
      {"short by a byte",
       {{"out", disk, 10 * kMb + 1, "the streams"}},
       "out",
       "needs 11 MB for the streams, 10 MB free"},
      {"both on one file system add up",
       {{"out", disk, 6 * kMb, "the streams"}, {"out", disk, 5 * kMb, "the Matroska file"}},
       "out",
       "needs 11 MB for the streams and the Matroska file, 10 MB free"},
      {"each on its own",
       {{"out", disk, 6 * kMb, "the streams"}, {"/films", other, 3 * kMb, "the Matroska file"}},
       nullptr,
       ""},
      {"the second short",
       {{"out", disk, 6 * kMb, "the streams"},
        {"/films", {2, 3 * kMb - 1}, 3 * kMb, "the Matroska file"}},
       "/films",
       "needs 3 MB for the Matroska file, 2 MB free"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    try {
      requireSpace(c.needs);
      EXPECT_EQ(c.subject, nullptr);
    } catch (const Error& e) {
      ASSERT_NE(c.subject, nullptr) << e.what();
      EXPECT_EQ(e.subject(), c.subject);
      EXPECT_EQ(e.reason(), c.reason);
    }
  }
}

TEST(FolderSpaceTest, NamesAFolderItCannotTellOf) {
  TempDir dir;
  EXPECT_EQ(folderSpace(dir.path()).device, folderSpace(dir.path() + "/").device);
  try {
    folderSpace(dir.file("none"));
    FAIL() << "no failure";
  } catch (const Error& e) {
    EXPECT_EQ(e.subject(), dir.file("none"));
    EXPECT_EQ(e.reason(), "No such file or directory");
  }
}

// Video 0 (300 bytes), DD+ 0 (200) and 1 (150), subpicture 0 (120): four packs.
Bytes streamsFixture() {
  Builder b;
  b.firstPack(2, 1, pes(0xE0, payloadBytes(300, 1), {.pts = 90000}));
  b.pack(privateStream1(0xC0, payloadBytes(200, 2), {.pts = 90000}));
  b.pack(privateStream1(0xC1, payloadBytes(150, 3), {.pts = 90000}));
  b.pack(privateStream1(0x20, payloadBytes(120, 4), {.pts = 90000}));
  return b.bytes();
}

// The ticked streams' bytes as the scan read them, in proportion for a second part, or the
// parts' sizes for a file the scan did not read as it is.
TEST(TickedStreamBytes, AreTheScannedStreamsBytesOverBothParts) {
  CommandRig r;
  const std::string first = r.dir.write("FEATURE_1.EVO", streamsFixture());
  const std::string second = r.dir.write("FEATURE_2.EVO", Bytes(2 * kPackSize, 0xFF));
  r.read(first);
  r.cmd.tick(audioBox(1), false);
  EXPECT_EQ(tickedStreamBytes(r.cmd, {first}), 300 + 200 + 120);
  EXPECT_EQ(tickedStreamBytes(r.cmd, {first, second}), (300 + 200 + 120) * 6 / 4);
  r.cmd.tick(videoBox(0), false);
  EXPECT_EQ(tickedStreamBytes(r.cmd, {first}), 200 + 120);

  r.dir.write("FEATURE_1.EVO", concat({streamsFixture(), Bytes(kPackSize, 0xFF)}));
  EXPECT_EQ(tickedStreamBytes(r.cmd, {first, second}), 7 * static_cast<std::int64_t>(kPackSize));
}

// A file system short of room fails the run before its Demux, naming the folder; nothing is
// left, and mkvmerge never runs.
TEST(MakeMkvSpace, FailsBeforeTheDemuxWhenShort) {
  struct Case {
    const char* name;
    bool linked;         // the output is a link to a file in another folder, on another file system
    const char* folder;  // the one named, in the test's folder
    const char* reason;
  };
  const Case cases[] = {
      {"one file system", false, "", "needs 1 MB for the streams and the Matroska file, 0 MB free"},
      {"the link's target on another", true, "/films",
       "needs 1 MB for the Matroska file, 0 MB free"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CommandRig r;
    r.read(r.dir.write("FEATURE_1.EVO", streamsFixture()));
    const std::string program = r.dir.file("fake-mkvmerge");
    const std::string text = "#!/bin/sh\ntouch '" + r.dir.file("ran") + "'\n";
    writeFile(program, Bytes(text.begin(), text.end()));
    ::chmod(program.c_str(), 0755);
    fs::create_directory(r.dir.file("films"));
    const std::string target = r.dir.write("films/film.mkv", {1, 2, 3});
    if (c.linked) fs::create_symlink(target, r.dir.file("film.mkv"));
    // The film folder's file system is full; the other one has room.
    const SpaceProbe probe = [&](const std::string& folder) {
      return folder.find("films") != std::string::npos || !c.linked ? FolderSpace{2, 0}
                                                                    : FolderSpace{1, kMb * 1000};
    };
    const std::set<std::string> before = listing(r.dir.path());
    try {
      bMakeMkvClick(r.cmd, r.playlist, r.dir.file("film.mkv"), program, probe);
      ADD_FAILURE() << "no failure";
    } catch (const Error& e) {
      EXPECT_EQ(e.subject(), r.dir.path() + c.folder);
      EXPECT_EQ(e.reason(), c.reason);
    }
    EXPECT_EQ(listing(r.dir.path()), before);
    EXPECT_EQ(readFile(target), (Bytes{1, 2, 3}));
    EXPECT_TRUE(r.win.lines.empty()) << r.win.lines.front();
    EXPECT_FALSE(r.cmd.running());
  }
}

}  // namespace
}  // namespace evo
