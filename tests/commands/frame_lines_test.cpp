// The frame-count lines that Read EVO and Demux end with.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "commands/commands.h"
#include "engine/progress.h"
#include "support/command_rig.h"
#include "support/evo_builder.h"

using namespace trelvix;
using evo::Bytes;
using evo::pes;

namespace {

Bytes pictures(int n, std::uint8_t code) {
  Bytes out;
  for (int i = 0; i < n; ++i) out.insert(out.end(), {0x00, 0x00, 0x01, code, 0x44, 0x55});
  return out;
}

using Rig = evo::CommandRig;

// The log lines after the last "Done.".
std::vector<std::string> tail(const Rig& r) {
  const auto done = std::find(r.win.lines.rbegin(), r.win.lines.rend(), "Done.");
  EXPECT_NE(done, r.win.lines.rend());
  return std::vector<std::string>(done.base(), r.win.lines.end());
}

const Bytes kTwoStreams = evo::Builder()
                              .pack(pes(0xE0, pictures(3, 0x00)))
                              .pack(pes(0xE3, pictures(2, 0x09)))
                              .pack(pes(0xE0, pictures(4, 0x00)))
                              .bytes();

TEST(FrameLines, ReadEvoEndsWithTheCountsOfBothStreams) {
  Rig r;
  r.cmd.chooseEVO(r.dir.write("FEATURE_1.EVO", kTwoStreams));
  bCheckClick(r.cmd);
  EXPECT_EQ(tail(r), (std::vector<std::string>{"7 frames count in video stream 0.",
                                               "2 frames count in video stream 1."}));
}

TEST(FrameLines, NoLinesWhenCountingIsOff) {
  Rig r;
  r.ctl.options.countFrames = false;
  r.cmd.chooseEVO(r.dir.write("FEATURE_1.EVO", kTwoStreams));
  bCheckClick(r.cmd);
  EXPECT_TRUE(tail(r).empty());
}

TEST(FrameLines, DemuxTotalsBothPartsForTickedStreamsOnly) {
  Rig r;
  r.dir.write("FEATURE_2.EVO", kTwoStreams);
  r.cmd.chooseEVO(r.dir.write("FEATURE_1.EVO", kTwoStreams));
  bCheckClick(r.cmd);
  r.cmd.tick(videoBox(1), false);
  bDemuxClick(r.cmd);
  EXPECT_EQ(tail(r), std::vector<std::string>{"14 frames count in video stream 0."});
}

// A file larger than 4 MiB, so that the pass handles events (and a Cancel) once.
std::string bigFile(const evo::TempDir& dir, const Bytes& start) {
  const std::string path = dir.write("FEATURE_1.EVO", start);
  EXPECT_EQ(::truncate(path.c_str(), 2 * kProgressStep), 0);
  return path;
}

TEST(FrameLines, CancelledDemuxLogsNoCount) {
  Rig r;
  r.cmd.chooseEVO(bigFile(r.dir, kTwoStreams));
  bCheckClick(r.cmd);
  ASSERT_EQ(tail(r).size(), 2u);
  r.win.onMessages = [&] { r.st->AbortRequest.request(); };
  bDemuxClick(r.cmd);
  EXPECT_TRUE(tail(r).empty());
}

TEST(FrameLines, ScanStoppedByTheFastCheckLogsNoCount) {
  Rig r;
  const std::string path = r.dir.write("FEATURE_1.EVO", kTwoStreams);
  ASSERT_EQ(::truncate(path.c_str(), kFastCheckLimit + 40000), 0);
  r.cmd.chooseEVO(path);
  bCheckClick(r.cmd);
  EXPECT_TRUE(tail(r).empty());
  EXPECT_EQ(r.st->FrameCounts, (std::array<std::int32_t, 2>{0, 0}));
}

// Read EVO counts the whole file; a Demux of the same file takes that count, and still counts
// what it must: a box or "Count frames" changed during the pass, a file changed since the scan.
// The file holds the two streams' packets twice, before and after the first point where the
// pass handles events.
TEST(FrameLines, DemuxAfterAScanCountsAsItsOwnCountWould) {
  Bytes twice = kTwoStreams;
  twice.resize(kProgressStep, 0);
  twice.insert(twice.end(), kTwoStreams.begin(), kTwoStreams.end());
  twice.resize(2 * kProgressStep, 0);
  struct Case {
    const char* name;
    std::function<void(Rig&)> beforeDemux;
    std::function<void(Rig&)> duringDemux;  // at the first point the pass handles events
    std::vector<std::string> lines;
  };
  const auto rewrite = [](const Bytes& bytes) {
    return [bytes](Rig& r) { evo::writeFile(r.ctl.eEVOfile, bytes); };
  };
  const Case cases[] = {
      {"as scanned",
       {},
       {},
       {"14 frames count in video stream 0.", "4 frames count in video stream 1."}},
      {"one box unticked",
       [](Rig& r) { r.cmd.tick(videoBox(1), false); },
       {},
       {"14 frames count in video stream 0."}},
      {"a box unticked during the pass",
       {},
       [](Rig& r) { r.cmd.tick(videoBox(0), false); },
       {"7 frames count in video stream 0.", "4 frames count in video stream 1."}},
      {"a box ticked during the pass",
       [](Rig& r) { r.cmd.tick(videoBox(1), false); },
       [](Rig& r) { r.cmd.tick(videoBox(1), true); },
       {"14 frames count in video stream 0.", "2 frames count in video stream 1."}},
      {"counting turned off during the pass",
       {},
       [](Rig& r) { r.ctl.options.countFrames = false; },
       {"7 frames count in video stream 0.", "2 frames count in video stream 1."}},
      {"counting turned on for the Demux",
       [](Rig& r) { r.ctl.options.countFrames = true; },
       {},
       {"14 frames count in video stream 0.", "4 frames count in video stream 1."}},
      {"the file changed since the scan",
       rewrite(kTwoStreams),
       {},
       {"7 frames count in video stream 0.", "2 frames count in video stream 1."}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Rig r;
    r.ctl.options.countFrames = std::string(c.name) != "counting turned on for the Demux";
    r.cmd.chooseEVO(r.dir.write("FEATURE_1.EVO", twice));
    bCheckClick(r.cmd);
    if (c.beforeDemux) c.beforeDemux(r);
    bool once = false;
    r.win.onMessages = [&] {
      if (c.duringDemux && !once) c.duringDemux(r);
      once = true;
    };
    bDemuxClick(r.cmd);
    EXPECT_EQ(tail(r), c.lines);
  }
}

// The Demux's count is the scan's: bytes changed in place since then, with the file's size and
// time as they were, are not counted again.
TEST(FrameLines, DemuxTakesTheCountOfTheScan) {
  Rig r;
  const std::string path = r.dir.write("FEATURE_1.EVO", kTwoStreams);
  r.cmd.chooseEVO(path);
  bCheckClick(r.cmd);
  struct stat before {};
  ASSERT_EQ(::stat(path.c_str(), &before), 0);
  // The H.264 access unit delimiters become another NAL unit.
  Bytes other = kTwoStreams;
  const Bytes delimiter = {0x00, 0x00, 0x01, 0x09, 0x44, 0x55};
  for (auto at = other.begin();
       (at = std::search(at, other.end(), delimiter.begin(), delimiter.end())) != other.end();)
    at[3] = 0x0A;
  const int fd = ::open(path.c_str(), O_WRONLY);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::write(fd, other.data(), other.size()), static_cast<ssize_t>(other.size()));
  const struct timespec times[2] = {before.st_atim, before.st_mtim};
  ASSERT_EQ(::futimens(fd, times), 0);
  ::close(fd);
  bDemuxClick(r.cmd);
  EXPECT_EQ(tail(r), (std::vector<std::string>{"7 frames count in video stream 0.",
                                               "2 frames count in video stream 1."}));
}

}  // namespace
