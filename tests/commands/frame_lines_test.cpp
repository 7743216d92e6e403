// The frame-count lines that Read EVO and Demux end with.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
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
  r.ctl.options.CountFrames = false;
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
  r.win.onMessages = [&] { r.st->AbortRequest = 1; };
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

}  // namespace
