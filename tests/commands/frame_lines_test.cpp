// The frame-count lines that Read EVO and Demux end with.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include "commands/commands.h"
#include "engine/progress.h"
#include "support/evo_builder.h"
#include "support/test_window.h"

using namespace trelvix;
using evo::Bytes;
using evo::pes;

namespace {

Bytes pictures(int n, std::uint8_t code) {
  Bytes out;
  for (int i = 0; i < n; ++i) out.insert(out.end(), {0x00, 0x00, 0x01, code, 0x44, 0x55});
  return out;
}

struct CommandRun {
  evo::TempDir dir;
  std::unique_ptr<ProgramState> st = std::make_unique<ProgramState>();
  Controls ctl;
  evo::TestWindow win{ctl};
  CommandContext cmd{*st, ctl, win};

  CommandRun() { ctl.options.Workdir = dir.path(); }

  // The log lines after the last "Done.".
  std::vector<std::string> tail() const {
    const auto done = std::find(win.lines.rbegin(), win.lines.rend(), "Done.");
    EXPECT_NE(done, win.lines.rend());
    return std::vector<std::string>(done.base(), win.lines.end());
  }
};

const Bytes kTwoStreams = evo::Builder()
                              .pack(pes(0xE0, pictures(3, 0x00)))
                              .pack(pes(0xE3, pictures(2, 0x09)))
                              .pack(pes(0xE0, pictures(4, 0x00)))
                              .bytes();

TEST(FrameLines, ReadEvoEndsWithTheCountsOfBothStreams) {
  CommandRun r;
  r.cmd.chooseEVO(r.dir.write("FEATURE_1.EVO", kTwoStreams));
  bCheckClick(r.cmd);
  EXPECT_EQ(r.tail(), (std::vector<std::string>{"7 frames count in video stream 0.",
                                                "2 frames count in video stream 1."}));
}

TEST(FrameLines, NoLinesWhenCountingIsOff) {
  CommandRun r;
  r.ctl.options.CountFrames = false;
  r.cmd.chooseEVO(r.dir.write("FEATURE_1.EVO", kTwoStreams));
  bCheckClick(r.cmd);
  EXPECT_TRUE(r.tail().empty());
}

TEST(FrameLines, DemuxTotalsBothPartsForTickedStreamsOnly) {
  CommandRun r;
  r.dir.write("FEATURE_2.EVO", kTwoStreams);
  r.cmd.chooseEVO(r.dir.write("FEATURE_1.EVO", kTwoStreams));
  bCheckClick(r.cmd);
  r.cmd.tick(videoBox(1), false);
  bDemuxClick(r.cmd);
  EXPECT_EQ(r.tail(), std::vector<std::string>{"14 frames count in video stream 0."});
}

// A file larger than 4 MiB, so that the pass handles events (and a Cancel) once.
std::string bigFile(const evo::TempDir& dir, const Bytes& start) {
  const std::string path = dir.write("FEATURE_1.EVO", start);
  EXPECT_EQ(::truncate(path.c_str(), 2 * kProgressStep), 0);
  return path;
}

TEST(FrameLines, CancelledDemuxLogsNoCount) {
  CommandRun r;
  r.cmd.chooseEVO(bigFile(r.dir, kTwoStreams));
  bCheckClick(r.cmd);
  ASSERT_EQ(r.tail().size(), 2u);
  r.win.onMessages = [&] { r.st->AbortRequest = 1; };
  bDemuxClick(r.cmd);
  EXPECT_TRUE(r.tail().empty());
}

TEST(FrameLines, ScanStoppedByTheFastCheckLogsNoCount) {
  CommandRun r;
  const std::string path = r.dir.write("FEATURE_1.EVO", kTwoStreams);
  ASSERT_EQ(::truncate(path.c_str(), kFastCheckLimit + 40000), 0);
  r.cmd.chooseEVO(path);
  bCheckClick(r.cmd);
  EXPECT_TRUE(r.tail().empty());
  EXPECT_EQ(r.st->FrameCounts, (std::array<std::int32_t, 2>{0, 0}));
}

}  // namespace
