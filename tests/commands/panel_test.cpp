// The stream panel: reset, the Demux-button rule and the box names.
#include "commands/panel.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "commands/commands.h"
#include "support/test_window.h"

using namespace trelvix;

namespace {

// Tests the stream panel at two levels: a StreamPanel on its own for reset, change notices and
// tick results, and ticks sent through CommandContext for the Demux button, whose state is read
// back from the recording window. Box indices run through the video boxes, then audio, then
// subpicture, and familyReset relies on that order to give the expected caption without calling
// resetCaption. The name tests go from index to name and from short name back to index.
const char* familyReset(int index) {
  if (index < kVideoBoxes) return "No video stream";
  if (index < kVideoBoxes + kAudioBoxes) return "No audio stream";
  return "No subpicture";
}

// The commands over a fresh state, a panel and a recording window.
struct Rig {
  std::unique_ptr<ProgramState> st = std::make_unique<ProgramState>();
  Controls ctl;
  evo::TestWindow win{ctl};
  // Members are initialised in declaration order, so the state, controls and window must stay
  // above the context built from them.
  CommandContext cmd{*st, ctl, win};
};

}  // namespace

TEST(StreamPanel, ResetDisablesEveryBoxCaptionsItByFamilyAndKeepsTicks) {
  StreamPanel panel;
  for (int i = 0; i < kBoxCount; ++i) {
    panel.setEnabled(i, true);
    panel.setCaption(i, "DD+.stream.07");
    // Ticks boxes 0, 3, 6 and so on, so a reset that cleared or set every tick would fail.
    panel.setTicked(i, i % 3 == 0);
  }
  panel.Resetcbs();
  for (int i = 0; i < kBoxCount; ++i) {
    EXPECT_FALSE(panel.box(i).enabled) << boxName(i);
    EXPECT_EQ(panel.box(i).caption, familyReset(i)) << boxName(i);
    EXPECT_EQ(panel.box(i).ticked, i % 3 == 0) << boxName(i);
    EXPECT_STREQ(resetCaption(i), familyReset(i)) << boxName(i);
  }
}

// A view that copies the panel box by box on every change notice ends up equal to it.
TEST(StreamPanel, EveryChangeIsAnnouncedToAMirroringView) {
  StreamPanel panel;
  std::vector<StreamBox> mirror(kBoxCount);
  // The handler reports only later changes, so the mirror needs the starting state first.
  for (int i = 0; i < kBoxCount; ++i) mirror[static_cast<std::size_t>(i)] = panel.box(i);
  // The handler reads the box back from the panel, so a notice sent before the new value is stored
  // would copy the old one. An index out of range makes at() throw.
  panel.onChange = [&](int i) { mirror.at(static_cast<std::size_t>(i)) = panel.box(i); };

  const auto expectMirrored = [&](const char* step) {
    for (int i = 0; i < kBoxCount; ++i) {
      const StreamBox& m = mirror[static_cast<std::size_t>(i)];
      EXPECT_EQ(m.caption, panel.box(i).caption) << step << " " << boxName(i);
      EXPECT_EQ(m.enabled, panel.box(i).enabled) << step << " " << boxName(i);
      EXPECT_EQ(m.ticked, panel.box(i).ticked) << step << " " << boxName(i);
    }
  };
  panel.setCaption(subBox(7), "Subpicture.07");
  expectMirrored("after a caption");
  panel.setEnabled(audioBox(3), true);
  expectMirrored("after enabling");
  panel.setTicked(videoBox(1), true);
  expectMirrored("after a tick");
  // Audio box 3 is enabled and subpicture box 7 has its own caption by now, so resetting them
  // silently would leave stale copies in the mirror.
  panel.Resetcbs();
  expectMirrored("after reset");
  panel.setTicked(videoBox(1), false);
  expectMirrored("after untick");
}

TEST(StreamPanel, SetTickedTellsWhetherTheTickChanged) {
  StreamPanel panel;
  EXPECT_TRUE(panel.setTicked(subBox(4), true));
  EXPECT_FALSE(panel.setTicked(subBox(4), true));
  EXPECT_TRUE(panel.setTicked(subBox(4), false));
  EXPECT_FALSE(panel.setTicked(subBox(4), false));
}

// The Demux button follows the ticks of all 40 boxes, whether a box is enabled or not.
TEST(DemuxButtonRule, EnabledExactlyWhileAnyBoxIsTicked) {
  for (int box = 0; box < kBoxCount; ++box) {
    // A fresh rig for each box keeps another box's tick from holding the button enabled.
    Rig r;
    ASSERT_FALSE(r.ctl.panel.box(box).enabled);
    r.cmd.tick(box, true);
    EXPECT_TRUE(r.win.button(Button::Demux)) << "ticking " << boxName(box);
    r.cmd.tick(box, false);
    EXPECT_FALSE(r.win.button(Button::Demux)) << "unticking " << boxName(box);
  }
}

TEST(DemuxButtonRule, StaysEnabledUntilTheLastTickGoes) {
  Rig r;
  const int boxes[] = {videoBox(1), audioBox(15), subBox(0)};
  for (int b : boxes) r.cmd.tick(b, true);
  // Mixes enabled and disabled boxes among the ticked ones; the last tick to go is on the enabled
  // one.
  r.ctl.panel.setEnabled(audioBox(15), true);
  EXPECT_TRUE(r.win.button(Button::Demux));
  r.cmd.tick(videoBox(1), false);
  EXPECT_TRUE(r.win.button(Button::Demux));
  r.cmd.tick(subBox(0), false);
  EXPECT_TRUE(r.win.button(Button::Demux));
  r.cmd.tick(audioBox(15), false);
  EXPECT_FALSE(r.win.button(Button::Demux));
  EXPECT_FALSE(r.ctl.panel.anyTicked());
}

// A tick set to what it already is changes nothing and so does not touch the button: a
// command that disabled it for a run keeps it disabled.
TEST(DemuxButtonRule, RunsOnlyOnAChange) {
  Rig r;
  r.cmd.tick(audioBox(2), true);
  ASSERT_TRUE(r.win.button(Button::Demux));
  // Box and button now disagree on purpose: if the repeated tick ran the rule, the button would
  // come back on.
  r.win.setButtonEnabled(Button::Demux, false);
  r.cmd.tick(audioBox(2), true);
  EXPECT_FALSE(r.win.button(Button::Demux));

  r.win.setButtonEnabled(Button::Demux, true);
  r.cmd.tick(audioBox(3), false);  // already clear
  EXPECT_TRUE(r.win.button(Button::Demux));
  EXPECT_TRUE(r.ctl.panel.ticked(audioBox(2)));
  EXPECT_FALSE(r.ctl.panel.ticked(audioBox(3)));
}

TEST(BoxNames, NamesOfEveryFamily) {
  struct Case {
    int index;
    const char* name;
    const char* shortName;
  };
  // Video slots take one digit, audio and subpicture two; slots 9 and 10 show where the zero
  // padding ends.
  const Case cases[] = {
      {videoBox(0), "cbVideo0", "v0"},    {videoBox(1), "cbVideo1", "v1"},
      {videoBox(7), "cbVideo7", "v7"},    {audioBox(0), "cbAudio00", "a00"},
      {audioBox(9), "cbAudio09", "a09"},  {audioBox(10), "cbAudio10", "a10"},
      {audioBox(15), "cbAudio15", "a15"}, {subBox(0), "cbSub00", "s00"},
      {subBox(9), "cbSub09", "s09"},      {subBox(10), "cbSub10", "s10"},
      {subBox(15), "cbSub15", "s15"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(boxName(c.index), c.name) << "box " << c.index;
    EXPECT_EQ(shortBoxName(c.index), c.shortName) << "box " << c.index;
  }
}

TEST(BoxNames, ShortNamesOfEverySlotLeadBackToTheirBox) {
  // Only video 0 and 1 belong here: boxName covers video box 7, but "v2" to "v7" do not parse
  // back.
  std::vector<int> slots = {videoBox(0), videoBox(1)};
  for (int s = 0; s < 16; ++s) slots.push_back(audioBox(s));
  for (int s = 0; s < 16; ++s) slots.push_back(subBox(s));
  for (int box : slots) {
    const std::optional<int> back = boxFromShortName(shortBoxName(box));
    // Must stop the test here, because the next line dereferences the optional.
    ASSERT_TRUE(back.has_value()) << shortBoxName(box);
    EXPECT_EQ(*back, box) << shortBoxName(box);
  }
}

TEST(BoxNames, ShortNamesOfNoSlotAreRejected) {
  // The whole name must match in range, width and case: "a16" is past the last slot, "a0" lacks
  // its padding, "a015" has a digit too many, and "a00 " has a trailing space.
  const char* const rejected[] = {
      "v2",   "v3",   "v4",  "v5",    "v6",        "v7",      "v8",       "v00", "v01",
      "v-1",  "v",    "a16", "a0",    "a1",        "a000",    "a015",     "a",   "a-1",
      "s16",  "s1",   "s",   "s99",   "A00",       "S00",     "V0",       "x00", "",
      " a00", "a00 ", "a0 ", "a00\n", "cbAudio00", "cbSub00", "cbVideo0",
  };
  for (const char* name : rejected) {
    EXPECT_EQ(boxFromShortName(name), std::nullopt) << '"' << name << '"';
  }
}
