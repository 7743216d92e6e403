// Read XPL: the title that plays the chosen EVO, its information tree, the slot marks and the
// stream boxes labelled from the playlist; then Read EVO and Demux after it.
#include "xpl/read_xpl.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "commands/commands.h"
#include "rebuild/rebuild_command.h"
#include "support/command_rig.h"
#include "support/error_of.h"
#include "support/evo_builder.h"
#include "support/test_window.h"
#include "xpl/xpl_scan.h"

using namespace trelvix;
using evo::Bytes;
namespace fs = std::filesystem;

namespace {

using Lines = std::vector<std::string>;
using Status = std::vector<std::pair<int, std::string>>;
using Boxes = std::map<int, std::string>;  // box -> caption

// ---------------------------------------------------------------------------------------------
// Playlists

const std::string kMediaList =
    "  <MediaAttributeList>\n"
    "    <VideoAttributeItem index=\"1\" codec=\"VC-1\" sampleAspectRatio=\"16:9\"/>\n"
    "    <VideoAttributeItem index=\"2\" codec=\"MPEG-2\"/>\n"
    "    <AudioAttributeItem index=\"1\" codec=\"DD+\" channels=\"6\" sampleFrequency=\"48\"/>\n"
    "    <AudioAttributeItem index=\"2\" codec=\"DD+\" channels=\"2\"/>\n"
    "    <AudioAttributeItem index=\"3\" codec=\"LPCM\" channels=\"2\"/>\n"
    "    <SubpictureAttributeItem index=\"1\" codec=\"2bitRLE\"/>\n"
    "    <SubpictureAttributeItem index=\"2\" codec=\"8bitRLE\"/>\n"
    "  </MediaAttributeList>\n";

// The default chapters of titleBlock. The whole-run test expects both lines in the text view and
// both nodes in the tree, and the line count of 37 in the no-match test includes them, so a change
// here has to be carried over there.
const std::string kChapters =
    "        <Chapter titleTimeBegin=\"00:00:00:00\" displayName=\"Opening\"/>\n"
    "        <Chapter titleTimeBegin=\"00:12:30:00\" displayName=\"The Road\"/>\n";

// A Title element whose primary clip is `clip`.MAP in HVDVD_TS.
std::string titleBlock(const std::string& startAttrs, const std::string& clip,
                       const std::string& tracks, const std::string& chapters = kChapters) {
  // Each element gets a text line of its own, because the tests depend on which line names the EVO
  // and where the view is cut. `tracks` and `chapters` are pasted in as they are: they must be
  // empty or end in a newline, or the closing tag after them would share their last line.
  return "    <Title " + startAttrs +
         ">\n"
         "      <PrimaryAudioVideoClip titleTimeBegin=\"00:00:00:00\" "
         "src=\"file:///dvddisc/HVDVD_TS/" +
         clip + ".MAP\" dataSource=\"Disc\">\n" + tracks +
         "      </PrimaryAudioVideoClip>\n"
         "      <ChapterList>\n" +
         chapters +
         "      </ChapterList>\n"
         "    </Title>\n";
}

// `playlistAttrs` is pasted straight after minorVersion="0", so it has to begin with a space. An
// empty string gives a Playlist without displayName, for which the command makes no "Title:" node.
std::string playlist(const std::string& titles,
                     const std::string& playlistAttrs = " displayName=\"Feature\"",
                     const std::string& mediaList = kMediaList) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
         "<Playlist xmlns=\"http://www.dvdforum.org/2005/HDDVDVideo/Playlist\" majorVersion=\"1\" "
         "minorVersion=\"0\"" +
         playlistAttrs +
         ">\n"
         "  <Configuration>\n"
         "    <StreamingBuffer size=\"0\"/>\n"
         "  </Configuration>\n" +
         mediaList + "  <TitleSet timeBase=\"60fps\" defaultLanguage=\"en\">\n" + titles +
         "  </TitleSet>\n"
         "</Playlist>\n";
}

// A title of the given name and clip with one video, one audio and one subtitle track.
std::string simpleTitle(const std::string& name, const std::string& clip) {
  // The name serves as id, displayName and audio description alike, so both the Name node and the
  // audio label tell which title was read: "Main" gives "Name: Main" and, with the default media
  // list, "DD+.6ch.stream.00.Main".
  return titleBlock(
      "id=\"" + name + "\" displayName=\"" + name + "\" titleDuration=\"00:10:00:00\"", clip,
      "        <Video track=\"1\" mediaAttr=\"1\"/>\n"
      "        <Audio track=\"1\" streamNumber=\"1\" mediaAttr=\"1\" "
      "description=\"" +
          name + "\"/>\n");
}

// ---------------------------------------------------------------------------------------------
// The rig

// Notes what the command has shown while the scan runs, at each progress text.
class ScanWatchingWindow : public evo::TestWindow {
 public:
  using TestWindow::TestWindow;
  // Samples the view and the button inside the call, the one moment when a test can see the state
  // in mid-command. Panel 1 also gets an empty text at the end of the command; that one is not
  // progress and is filtered out. The call still goes on to TestWindow, so `status` holds every
  // text.
  void slog(std::string_view text, std::uint8_t panel) override {
    if (panel == 1 && !text.empty()) {
      viewVisibleDuringScan.push_back(ctl.mXPLVisible);
      readXplEnabledDuringScan.push_back(button(Button::ReadXPL));
    }
    TestWindow::slog(text, panel);
  }
  // One entry per progress text. The whole-run test expects exactly one, so it also fails if the
  // scan reports no progress at all.
  std::vector<bool> viewVisibleDuringScan;
  std::vector<bool> readXplEnabledDuringScan;
};

// The command rig with a disc folder (HVDVD_TS, ADV_OBJ) beside the output folder.
struct Rig : evo::BasicCommandRig<ScanWatchingWindow> {
  // The base class is built before this member, so `dir` already exists when the path is formed.
  // No playlist is written here: a test that never calls writeXpl runs with the file missing.
  std::string xplPath = dir.file("ADV_OBJ/VPLST000.XPL");

  // Both folders must exist before a test writes a playlist or an EVO into them.
  Rig() {
    fs::create_directory(dir.file("HVDVD_TS"));
    fs::create_directory(dir.file("ADV_OBJ"));
  }

  // Gives the path without creating the file. Most tests here never write the EVO: Read XPL goes
  // by its name alone, and only Read EVO, Demux and Rebuild need its bytes.
  std::string evoPath(const std::string& name) const { return dir.file("HVDVD_TS/" + name); }

  // Chooses the EVO (which points the playlist input at ADV_OBJ/VPLST000.XPL), writes the
  // playlist and reads it.
  void readXpl(const std::string& text, const std::string& evoName = "FEATURE_1.EVO") {
    cmd.chooseEVO(evoPath(evoName));
    writeXpl(text);
    bReadXPLClick(cmd, playlist);
  }
  void writeXpl(const std::string& text) const {
    dir.write("ADV_OBJ/VPLST000.XPL", Bytes(text.begin(), text.end()));
  }
};

// Takes one level only and does not go down into children, so the same helper serves the top nodes
// and the children of any one node.
Lines texts(const std::vector<TreeNode>& nodes) {
  Lines out;
  for (const TreeNode& n : nodes) out.push_back(n.text);
  return out;
}

// Four nodes, against the five that a matching read builds with "Info" first and "Subtitle" in
// place of "Subpicture". A tree left alone can therefore not be mistaken for one rebuilt without
// streams.
const std::vector<TreeNode> kInitialTree = {
    {"Video", {}}, {"Audio", {}}, {"Subpicture", {}}, {"Chapter", {}}};

// Compares texts and order at every depth. The sizes are checked first, which keeps b[i] in range,
// and a node without children ends the recursion. The result says only that two trees differ, not
// where.
bool treesEqual(const std::vector<TreeNode>& a, const std::vector<TreeNode>& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (a[i].text != b[i].text || !treesEqual(a[i].children, b[i].children)) return false;
  }
  return true;
}

// Boxes in `named` are enabled, ticked and carry the label as caption (and, for audio and
// subpicture boxes, as hint); every other box is disabled with its reset caption.
void expectBoxes(const StreamPanel& panel, const Boxes& named) {
  // Walks every box and not just the named ones, so an empty map means that all boxes must be off.
  // An unnamed box must also have an empty hint; after a second read, which leaves old hints in
  // place, this helper would fail, and such a test has to check the boxes itself.
  for (int i = 0; i < kBoxCount; ++i) {
    const StreamBox& b = panel.box(i);
    const auto it = named.find(i);
    if (it == named.end()) {
      EXPECT_FALSE(b.enabled) << boxName(i);
      EXPECT_FALSE(b.ticked) << boxName(i);
      EXPECT_EQ(b.caption, resetCaption(i)) << boxName(i);
      EXPECT_EQ(b.hint, "") << boxName(i);
      continue;
    }
    EXPECT_TRUE(b.enabled) << boxName(i);
    EXPECT_TRUE(b.ticked) << boxName(i);
    EXPECT_EQ(b.caption, it->second) << boxName(i);
    // Boxes below kVideoBoxes are the video boxes. They get the label as caption only, so their
    // hint must stay empty.
    EXPECT_EQ(b.hint, i < kVideoBoxes ? "" : it->second) << boxName(i);
  }
}

// Every box as it was in `before`: enabled, ticked and captioned alike.
void expectSameBoxes(const StreamPanel& panel, const StreamPanel& before) {
  for (int i = 0; i < kBoxCount; ++i) {
    EXPECT_EQ(panel.box(i).enabled, before.box(i).enabled) << boxName(i);
    EXPECT_EQ(panel.box(i).ticked, before.box(i).ticked) << boxName(i);
    EXPECT_EQ(panel.box(i).caption, before.box(i).caption) << boxName(i);
  }
}

// Read XPL leaves the slot tables as the last pass left them (here: as at program start, 0,
// but for the audio slots in `audio`): Rebuild's keep decision needs their stream codes.
void expectSlotTablesKept(const ProgramState& st, const std::map<int, int>& audio = {}) {
  // The expected 0 is the value from program start. A pass over an EVO writes -1 into a slot
  // without a stream, so the two states can be told apart. `audio` maps a slot to the code a test
  // put there before the read.
  for (std::size_t s = 0; s < st.VideoIds.size(); ++s) EXPECT_EQ(st.VideoIds[s], 0) << s;
  for (std::size_t s = 0; s < st.AudioIds.size(); ++s) {
    const auto it = audio.find(static_cast<int>(s));
    EXPECT_EQ(st.AudioIds[s], it == audio.end() ? 0 : it->second) << s;
  }
  for (std::size_t s = 0; s < st.SubIds.size(); ++s) EXPECT_EQ(st.SubIds[s], 0) << s;
}

using evo::errorOf;

// The log of a read that succeeds: two opening lines, one line per labelled stream in the order of
// the playlist text, then "Done.". A read that ends in an error after opening the file has only
// the first two, so the failure test spells them out.
Lines withFrame(const std::string& text, const Lines& found) {
  Lines log = {"Open VPLST000.XPL", "Filesize: " + std::to_string(text.size()) + " bytes"};
  log.insert(log.end(), found.begin(), found.end());
  log.push_back("Done.");
  return log;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// A whole run

TEST(ReadXpl, ShowsTheTitleThatPlaysTheChosenEvo) {
  const std::string mainTitle = titleBlock(
      "id=\"Main\" displayName=\"Main Feature\" titleNumber=\"2\" titleDuration=\"01:50:00:00\"",
      "FEATURE_1",
      "        <Video track=\"1\" mediaAttr=\"1\" description=\"Main\"/>\n"
      "        <Audio track=\"1\" streamNumber=\"1\" mediaAttr=\"1\" description=\"English\"/>\n"
      "        <Audio track=\"2\" streamNumber=\"2\" mediaAttr=\"2\" description=\"Commentary\"/>\n"
      "        <Subtitle track=\"1\" streamNumber=\"1\" mediaAttr=\"1\" "
      "description=\"English\"/>\n");
  const std::string text =
      playlist(simpleTitle("Trailer", "TRAILER") + mainTitle + simpleTitle("Extras", "FEATURE_2"));
  Rig r;
  r.readXpl(text);

  EXPECT_EQ(
      r.win.lines,
      withFrame(text, {"VC-1.stream.0 found!", "DD+.6ch.stream.00.English found!",
                       "DD+.2ch.stream.01.Commentary found!", "2bitRLE.stream.00.English found!"}));
  const std::string size = std::to_string(text.size());
  EXPECT_EQ(r.win.status, (Status{{1, size + "/" + size + " bytes"}, {0, "Ready"}, {1, ""}}));
  EXPECT_EQ(r.win.pages, std::vector<Page>{Page::XPL});

  EXPECT_EQ(Lines(r.ctl.mXPL.begin(), r.ctl.mXPL.end()),
            (Lines{"    <Title id=\"Main\" displayName=\"Main Feature\" titleNumber=\"2\" "
                   "titleDuration=\"01:50:00:00\">",
                   "      <PrimaryAudioVideoClip titleTimeBegin=\"00:00:00:00\" "
                   "src=\"file:///dvddisc/HVDVD_TS/FEATURE_1.MAP\" dataSource=\"Disc\">",
                   "        <Video track=\"1\" mediaAttr=\"1\" description=\"Main\"/>",
                   "        <Audio track=\"1\" streamNumber=\"1\" mediaAttr=\"1\" "
                   "description=\"English\"/>",
                   "        <Audio track=\"2\" streamNumber=\"2\" mediaAttr=\"2\" "
                   "description=\"Commentary\"/>",
                   "        <Subtitle track=\"1\" streamNumber=\"1\" mediaAttr=\"1\" "
                   "description=\"English\"/>",
                   "      </PrimaryAudioVideoClip>", "      <ChapterList>",
                   "        <Chapter titleTimeBegin=\"00:00:00:00\" displayName=\"Opening\"/>",
                   "        <Chapter titleTimeBegin=\"00:12:30:00\" displayName=\"The Road\"/>",
                   "      </ChapterList>", "    </Title>"}));

  const std::vector<TreeNode> tree = {
      {"Info", {{"Title: Feature", {}}, {"Name: Main Feature", {}}, {"Duration: 01:50:00:00", {}}}},
      {"Video", {{"VC-1.stream.0", {}}}},
      {"Audio", {{"DD+.6ch.stream.00.English", {}}, {"DD+.2ch.stream.01.Commentary", {}}}},
      {"Subtitle", {{"2bitRLE.stream.00.English", {}}}},
      {"Chapter", {{"00:00:00:00: Opening", {}}, {"00:12:30:00: The Road", {}}}},
  };
  EXPECT_TRUE(treesEqual(r.ctl.tvXPL, tree));

  expectBoxes(r.ctl.panel, {{videoBox(0), "VC-1.stream.0"},
                            {audioBox(0), "DD+.6ch.stream.00.English"},
                            {audioBox(1), "DD+.2ch.stream.01.Commentary"},
                            {subBox(0), "2bitRLE.stream.00.English"}});
  expectSlotTablesKept(*r.st);

  // The text view is hidden and Read XPL disabled while the lines are built; both come back.
  EXPECT_EQ(r.win.viewVisibleDuringScan, std::vector<bool>{false});
  EXPECT_EQ(r.win.readXplEnabledDuringScan, std::vector<bool>{false});
  EXPECT_TRUE(r.ctl.mXPLVisible);
  EXPECT_TRUE(r.win.button(Button::ReadXPL));
  EXPECT_TRUE(r.win.button(Button::Demux));  // through the ticks
  EXPECT_EQ(r.st->InFile, nullptr);
  EXPECT_FALSE(r.cmd.running());
}

// ---------------------------------------------------------------------------------------------
// Which title

// A title that only names the EVO in an attribute does not play it: no title is shown, and no
// box is labelled.
TEST(ReadXpl, AnEvoThatNoClipMapsHasNoTitle) {
  Rig r;
  r.readXpl(playlist(titleBlock("id=\"X\" displayName=\"FEATURE_2.EVO extras\" "
                                "titleDuration=\"00:01:00:00\"",
                                "FEATURE_3", "") +
                     simpleTitle("Main", "FEATURE_1")),
            "FEATURE_2.EVO");
  EXPECT_FALSE(r.playlist.title.found);
  EXPECT_TRUE(treesEqual(r.ctl.tvXPL, kInitialTree));
  EXPECT_EQ(r.win.lines.back(), "Done.");
}

// The title whose clip maps the EVO, as the playlist's XML says: a name of the EVO in another
// attribute is no clip of it.
TEST(ReadXpl, TheTitleWhoseClipMapsTheEvoIsShown) {
  struct Case {
    const char* what;
    std::string text;
    const char* evo;
    Lines info;
    std::string firstLine;  // of the text view
    std::string lastLine = "    </Title>";
  };
  const Case cases[] = {
      {"FEATURE_1 never matches FEATURE_10, which comes first",
       playlist(simpleTitle("Bonus", "FEATURE_10") + simpleTitle("Main", "FEATURE_1")),
       "FEATURE_1.EVO",
       {"Title: Feature", "Name: Main", "Duration: 00:10:00:00"},
       "    <Title id=\"Main\" displayName=\"Main\" titleDuration=\"00:10:00:00\">"},
      {"a name that only begins with the EVO's base is no match",
       playlist(titleBlock("id=\"Bonus\" displayName=\"FEATURE_1 bonus\"", "BONUS", "") +
                simpleTitle("Main", "FEATURE_1")),
       "FEATURE_1.EVO",
       {"Title: Feature", "Name: Main", "Duration: 00:10:00:00"},
       "    <Title id=\"Main\" displayName=\"Main\" titleDuration=\"00:10:00:00\">"},
      {"FEATURE_1 first",
       playlist(simpleTitle("Main", "FEATURE_1") + simpleTitle("Bonus", "FEATURE_10")),
       "FEATURE_1.EVO",
       {"Title: Feature", "Name: Main", "Duration: 00:10:00:00"},
       "    <Title id=\"Main\" displayName=\"Main\" titleDuration=\"00:10:00:00\">"},
      {"the last title",
       playlist(simpleTitle("A", "FEATURE_1") + simpleTitle("B", "FEATURE_2") +
                simpleTitle("C", "FEATURE_3")),
       "FEATURE_3.EVO",
       {"Title: Feature", "Name: C", "Duration: 00:10:00:00"},
       "    <Title id=\"C\" displayName=\"C\" titleDuration=\"00:10:00:00\">"},
      {"the Title start tag itself names the EVO, and its clip is the EVO's",
       playlist(
           simpleTitle("Main", "FEATURE_1") +
           titleBlock("id=\"X\" displayName=\"FEATURE_2.EVO extras\" titleDuration=\"00:01:00:00\"",
                      "FEATURE_2", "")),
       "FEATURE_2.EVO",
       {"Title: Feature", "Name: FEATURE_2.EVO extras", "Duration: 00:01:00:00"},
       "    <Title id=\"X\" displayName=\"FEATURE_2.EVO extras\" titleDuration=\"00:01:00:00\">"},
      {"a title start tag in lower case",
       playlist("    <title id=\"t\" displayName=\"Lower\" titleDuration=\"1\">\n"
                "      <PrimaryAudioVideoClip src=\"file:///dvddisc/HVDVD_TS/FEATURE_1.MAP\"/>\n"
                "    </title>\n"),
       "FEATURE_1.EVO",
       {"Title: Feature", "Name: Lower", "Duration: 1"},
       "    <title id=\"t\" displayName=\"Lower\" titleDuration=\"1\">",
       "    </title>"},
      {"no displayName on the Playlist: no Title node",
       playlist(simpleTitle("Main", "FEATURE_1"), ""),
       "FEATURE_1.EVO",
       {"Name: Main", "Duration: 00:10:00:00"},
       "    <Title id=\"Main\" displayName=\"Main\" titleDuration=\"00:10:00:00\">"},
      {"a Title without name and duration",
       playlist(titleBlock("id=\"T\"", "FEATURE_1", "")),
       "FEATURE_1.EVO",
       {"Title: Feature", "Name: ", "Duration: "},
       "    <Title id=\"T\">"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Rig r;
    r.readXpl(c.text, c.evo);
    ASSERT_EQ(r.ctl.tvXPL.size(), 5u);
    EXPECT_EQ(texts(r.ctl.tvXPL), (Lines{"Info", "Video", "Audio", "Subtitle", "Chapter"}));
    EXPECT_EQ(texts(r.ctl.tvXPL[0].children), c.info);
    ASSERT_FALSE(r.ctl.mXPL.empty());
    EXPECT_EQ(r.ctl.mXPL.line(0), c.firstLine);
    EXPECT_EQ(r.ctl.mXPL.line(r.ctl.mXPL.size() - 1), c.lastLine);
    EXPECT_EQ(r.win.lines.back(), "Done.");
  }
}

// No title matches: the view shows every line of the file, the tree stays as it was, and so do
// the boxes, as Read EVO left them; the log says that no title plays the chosen EVO.
TEST(ReadXpl, NoMatchingTitleLeavesTheTreeAlone) {
  struct Case {
    const char* what;
    std::optional<std::string> evo;  // none: no EVO chosen
  };
  const Case cases[] = {
      {"no EVO chosen", std::nullopt},
      {"the base in another letter case", "feature_1.EVO"},
      {"a base that no line names", "FEATURE_9.EVO"},
      {"only line 0 names it", "xml.EVO"},
      {"a name of four characters gives an empty base", ".EVO"},
  };
  const std::string text =
      playlist(simpleTitle("Main", "FEATURE_1") + simpleTitle("Bonus", "FEATURE_2"));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Rig r;
    r.writeXpl(text);
    if (c.evo) {
      r.cmd.chooseEVO(r.evoPath(*c.evo));
    } else {
      r.cmd.chooseXPL(r.xplPath);
    }
    // A box as a Read EVO left it, which is to stay so.
    r.ctl.panel.setEnabled(audioBox(3), true);
    r.ctl.panel.setCaption(audioBox(3), "DD+.stream.03");
    r.cmd.tick(audioBox(3), true);
    r.st->AudioIds[3] = 0xC3;
    const StreamPanel boxes = r.ctl.panel;

    bReadXPLClick(r.cmd, r.playlist);
    EXPECT_TRUE(treesEqual(r.ctl.tvXPL, kInitialTree));
    EXPECT_EQ(r.ctl.mXPL.size(), 37u);
    EXPECT_EQ(r.ctl.mXPL.line(0), "<?xml version=\"1.0\" encoding=\"UTF-8\"?>");
    EXPECT_EQ(r.ctl.mXPL.line(r.ctl.mXPL.size() - 1), "</Playlist>");
    Lines said;
    if (c.evo) said.push_back("VPLST000.XPL has no title that plays " + *c.evo);
    EXPECT_EQ(r.win.lines, withFrame(text, said));
    expectSameBoxes(r.ctl.panel, boxes);
    expectSlotTablesKept(*r.st, {{3, 0xC3}});
    EXPECT_FALSE(r.playlist.title.found);
    EXPECT_TRUE(r.ctl.mXPLVisible);
    EXPECT_TRUE(r.win.button(Button::ReadXPL));
    EXPECT_TRUE(r.win.button(Button::Demux));
  }
}

TEST(ReadXpl, ANonMatchingReadKeepsTheTreeOfTheReadBefore) {
  Rig r;
  r.readXpl(playlist(simpleTitle("Main", "FEATURE_1")));
  const std::vector<TreeNode> before = r.ctl.tvXPL;
  ASSERT_EQ(texts(before[0].children),
            (Lines{"Title: Feature", "Name: Main", "Duration: 00:10:00:00"}));
  const StreamPanel boxes = r.ctl.panel;

  r.readXpl(playlist(simpleTitle("Other", "FEATURE_1")), "FEATURE_7.EVO");
  EXPECT_TRUE(treesEqual(r.ctl.tvXPL, before));
  // The boxes too stay as they were.
  expectSameBoxes(r.ctl.panel, boxes);
  expectSlotTablesKept(*r.st);
  // Nothing takes the hints back.
  EXPECT_EQ(r.ctl.panel.box(audioBox(0)).hint, "DD+.6ch.stream.00.Main");
}

// ---------------------------------------------------------------------------------------------
// Streams of the title

TEST(ReadXpl, TracksOfTheTitleNameTheirSlots) {
  struct Case {
    const char* what;
    std::string tracks;
    Lines video, audio, subtitle;  // tree children, logged in line order as `found`
    Lines found;
    Boxes boxes;
  };
  const Case cases[] = {
      {"video track 1 has cbVideo0, without hint",
       "<Video track=\"1\" mediaAttr=\"2\"/>",
       {"MPEG-2.stream.0"},
       {},
       {},
       {"MPEG-2.stream.0 found!"},
       {{videoBox(0), "MPEG-2.stream.0"}}},
      {"video track 2: a node and a log line, no box",
       "<Video track=\"2\" mediaAttr=\"1\"/>",
       {"VC-1.stream.1"},
       {},
       {},
       {"VC-1.stream.1 found!"},
       {}},
      {"video track 16 is the last slot",
       "<Video track=\"16\" mediaAttr=\"1\"/>",
       {"VC-1.stream.15"},
       {},
       {},
       {"VC-1.stream.15 found!"},
       {}},
      {"audio streamNumber 11 labels cbAudio10, 3 gives slot 02; track is not looked at",
       "<Audio track=\"1\" streamNumber=\"11\" mediaAttr=\"1\" description=\"English\"/>\n"
       "<Audio track=\"2\" streamNumber=\"3\" mediaAttr=\"3\" description=\"Deutsch\"/>",
       {},
       {"DD+.6ch.stream.10.English", "LPCM.2ch.stream.02.Deutsch"},
       {},
       {"DD+.6ch.stream.10.English found!", "LPCM.2ch.stream.02.Deutsch found!"},
       {{audioBox(10), "DD+.6ch.stream.10.English"}, {audioBox(2), "LPCM.2ch.stream.02.Deutsch"}}},
      {"audio streamNumber 16 is the last box",
       "<Audio streamNumber=\"16\" mediaAttr=\"2\" description=\"x\"/>",
       {},
       {"DD+.2ch.stream.15.x"},
       {},
       {"DD+.2ch.stream.15.x found!"},
       {{audioBox(15), "DD+.2ch.stream.15.x"}}},
      {"only the first element of a slot counts, and a track without a description has none",
       "<Video track=\"1\" mediaAttr=\"1\"/>\n<Video track=\"1\" mediaAttr=\"2\"/>\n"
       "<Audio streamNumber=\"2\" mediaAttr=\"1\" description=\"English\"/>\n"
       "<Audio streamNumber=\"2\" mediaAttr=\"3\" description=\"Francais\"/>\n"
       "<Subtitle streamNumber=\"1\" mediaAttr=\"1\" description=\"English\"/>\n"
       "<Subtitle streamNumber=\"1\" mediaAttr=\"2\" description=\"Francais\"/>\n"
       "<Audio streamNumber=\"3\" mediaAttr=\"1\"/>",
       {"VC-1.stream.0"},
       {"DD+.6ch.stream.01.English", "DD+.6ch.stream.02"},
       {"2bitRLE.stream.00.English"},
       {"VC-1.stream.0 found!", "DD+.6ch.stream.01.English found!",
        "2bitRLE.stream.00.English found!", "DD+.6ch.stream.02 found!"},
       {{videoBox(0), "VC-1.stream.0"},
        {audioBox(1), "DD+.6ch.stream.01.English"},
        {audioBox(2), "DD+.6ch.stream.02"},
        {subBox(0), "2bitRLE.stream.00.English"}}},
      {"subtitles 16 to 32: only slot 15 has a box",
       "<Subtitle streamNumber=\"16\" mediaAttr=\"2\" description=\"a\"/>\n"
       "<Subtitle streamNumber=\"17\" mediaAttr=\"2\" description=\"b\"/>\n"
       "<Subtitle streamNumber=\"32\" mediaAttr=\"1\" description=\"c\"/>",
       {},
       {},
       {"8bitRLE.stream.15.a", "8bitRLE.stream.16.b", "2bitRLE.stream.31.c"},
       {"8bitRLE.stream.15.a found!", "8bitRLE.stream.16.b found!", "2bitRLE.stream.31.c found!"},
       {{subBox(15), "8bitRLE.stream.15.a"}}},
      {"values outside the tables are skipped",
       "<Video track=\"0\" mediaAttr=\"1\"/>\n<Video track=\"17\" mediaAttr=\"1\"/>\n"
       "<Video mediaAttr=\"1\"/>\n<Video track=\"one\" mediaAttr=\"1\"/>\n"
       "<Video track=\"1\" mediaAttr=\"0\"/>\n<Video track=\"1\" mediaAttr=\"9\"/>\n"
       "<Audio streamNumber=\"0\" mediaAttr=\"1\" description=\"a\"/>\n"
       "<Audio streamNumber=\"17\" mediaAttr=\"1\" description=\"b\"/>\n"
       "<Audio streamNumber=\"1\" mediaAttr=\"-1\" description=\"c\"/>\n"
       "<Subtitle streamNumber=\"0\" mediaAttr=\"1\" description=\"e\"/>\n"
       "<Subtitle streamNumber=\"33\" mediaAttr=\"1\" description=\"f\"/>\n"
       "<Subtitle streamNumber=\"1\" mediaAttr=\"9\" description=\"g\"/>\n"
       "<Subtitle streamNumber=\"2147483647\" mediaAttr=\"1\" description=\"h\"/>",
       {},
       {},
       {},
       {},
       {}},
      {"mediaAttr and streamNumber default to 1",
       "<Video track=\"1\"/>\n<Audio track=\"1\" description=\"d\"/>\n"
       "<Subtitle track=\"1\" description=\"s\"/>",
       {"VC-1.stream.0"},
       {"DD+.6ch.stream.00.d"},
       {"2bitRLE.stream.00.s"},
       {"VC-1.stream.0 found!", "DD+.6ch.stream.00.d found!", "2bitRLE.stream.00.s found!"},
       {{videoBox(0), "VC-1.stream.0"},
        {audioBox(0), "DD+.6ch.stream.00.d"},
        {subBox(0), "2bitRLE.stream.00.s"}}},
      {"an index with no attribute item: the label begins with \".stream.\"",
       "<Video track=\"1\" mediaAttr=\"5\"/>\n"
       "<Audio streamNumber=\"1\" mediaAttr=\"8\" description=\"English\"/>",
       {".stream.0"},
       {".stream.00.English"},
       {},
       {".stream.0 found!", ".stream.00.English found!"},
       {{videoBox(0), ".stream.0"}, {audioBox(0), ".stream.00.English"}}},
      {"a track without a description, or with an empty one, is named without one",
       "<Audio streamNumber=\"1\" mediaAttr=\"1\" description=\"English\"/>\n"
       "<Audio streamNumber=\"2\" mediaAttr=\"2\"/>\n"
       "<Subtitle streamNumber=\"1\" mediaAttr=\"1\"/>\n"
       "<Subtitle streamNumber=\"2\" mediaAttr=\"1\" description=\"\"/>",
       {},
       {"DD+.6ch.stream.00.English", "DD+.2ch.stream.01"},
       {"2bitRLE.stream.00", "2bitRLE.stream.01"},
       {"DD+.6ch.stream.00.English found!", "DD+.2ch.stream.01 found!", "2bitRLE.stream.00 found!",
        "2bitRLE.stream.01 found!"},
       {{audioBox(0), "DD+.6ch.stream.00.English"},
        {audioBox(1), "DD+.2ch.stream.01"},
        {subBox(0), "2bitRLE.stream.00"},
        {subBox(1), "2bitRLE.stream.01"}}},
      {"element and attribute names in any letter case, over several text lines",
       "<video TRACK=\"1\" MediaAttr=\"1\"/>\n"
       "<AUDIO\n\t\tstreamnumber=\"4\"\n\t\tmediaattr=\"1\"\n\t\tDescription=\"English\"/>\n"
       "<AudioStream streamNumber=\"5\" mediaAttr=\"1\"/>\n<Subtitles streamNumber=\"1\"/>",
       {"VC-1.stream.0"},
       {"DD+.6ch.stream.03.English"},
       {},
       {"VC-1.stream.0 found!", "DD+.6ch.stream.03.English found!"},
       {{videoBox(0), "VC-1.stream.0"}, {audioBox(3), "DD+.6ch.stream.03.English"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Rig r;
    const std::string text =
        playlist(titleBlock("id=\"T\" displayName=\"T\"", "FEATURE_1", c.tracks + "\n"));
    r.readXpl(text);
    ASSERT_EQ(r.ctl.tvXPL.size(), 5u);
    EXPECT_EQ(texts(r.ctl.tvXPL[1].children), c.video);
    EXPECT_EQ(texts(r.ctl.tvXPL[2].children), c.audio);
    EXPECT_EQ(texts(r.ctl.tvXPL[3].children), c.subtitle);
    EXPECT_EQ(r.win.lines, withFrame(text, c.found));
    expectBoxes(r.ctl.panel, c.boxes);
    expectSlotTablesKept(*r.st);
    EXPECT_EQ(r.win.button(Button::Demux), !c.boxes.empty());
  }
}

// The smallest 32-bit number as a track or streamNumber is outside every table like any other
// negative number.
TEST(ReadXpl, TheSmallestSlotNumberIsSkipped) {
  // track="-2147483648" must not overflow when the slot is worked out from it.
  Rig r;
  // A slot is the number less 1, and -2147483648 less 1 does not fit in 32 bits; signed overflow
  // is undefined in C++. The range therefore has to be settled without relying on that
  // subtraction. The table above has the other end, 2147483647.
  const std::string text = playlist(
      titleBlock("id=\"T\"", "FEATURE_1",
                 "<Video track=\"-2147483648\" mediaAttr=\"1\"/>\n"
                 "<Audio streamNumber=\"-2147483648\" mediaAttr=\"1\" description=\"a\"/>\n"
                 "<Subtitle streamNumber=\"-2147483648\" mediaAttr=\"1\" description=\"b\"/>\n"));
  r.readXpl(text);
  EXPECT_EQ(r.win.lines, withFrame(text, {}));
  expectBoxes(r.ctl.panel, {});
  expectSlotTablesKept(*r.st);
}

// Each chapter has its own begin and name, never the values of the chapter before: one without
// a begin is left out of the title's chapters, one without a name is "Chapter N" there (its
// place in the list) and shows with none in the tree.
TEST(ReadXpl, ChaptersGiveTheirBeginAndName) {
  const std::string chapters =
      "<Chapter titleTimeBegin=\"00:00:00:00\" displayName=\"Opening\"/>\n"
      "<Chapter titleTimeBegin=\"00:05:00:00\"/>\n"
      "<Chapter displayName=\"Finale\"/>\n"
      "<chapter titletimebegin=\"01:00:00:00\" displayname=\"\"/>\n"
      "<ChapterMark titleTimeBegin=\"9\" displayName=\"not a chapter\"/>\n";
  Rig r;
  r.readXpl(playlist(titleBlock("id=\"T\"", "FEATURE_1", "", chapters)));
  ASSERT_EQ(r.ctl.tvXPL.size(), 5u);
  EXPECT_EQ(texts(r.ctl.tvXPL[4].children),
            (Lines{"00:00:00:00: Opening", "00:05:00:00: ", ": Finale", "01:00:00:00: "}));
  std::vector<std::string> names;
  for (const PlaylistChapter& ch : r.playlist.title.chapters) names.push_back(ch.name);
  EXPECT_EQ(names, (std::vector<std::string>{"Opening", "Chapter 2", "Chapter 4"}));
}

// The attribute tables live as long as the program: a second playlist overwrites only the
// indexes it has.
TEST(ReadXpl, AttributeTextsOfAnEarlierPlaylistStayUntilOverwritten) {
  Rig r;
  r.readXpl(playlist(simpleTitle("Main", "FEATURE_1")));
  const std::string onlyFirst =
      "  <MediaAttributeList>\n"
      "    <AudioAttributeItem index=\"1\" codec=\"AC-3\" channels=\"2\"/>\n"
      "  </MediaAttributeList>\n";
  const std::string tracks =
      "<Video track=\"1\" mediaAttr=\"2\"/>\n"
      "<Audio streamNumber=\"1\" mediaAttr=\"1\" description=\"a\"/>\n"
      "<Audio streamNumber=\"2\" mediaAttr=\"3\" description=\"b\"/>\n"
      "<Subtitle streamNumber=\"1\" mediaAttr=\"2\" description=\"c\"/>\n";
  r.win.lines.clear();
  r.readXpl(playlist(titleBlock("id=\"T\"", "FEATURE_1", tracks), "", onlyFirst));
  EXPECT_EQ(texts(r.ctl.tvXPL[1].children), Lines{"MPEG-2.stream.0"});
  EXPECT_EQ(texts(r.ctl.tvXPL[2].children),
            (Lines{"AC-3.2ch.stream.00.a", "LPCM.2ch.stream.01.b"}));
  EXPECT_EQ(texts(r.ctl.tvXPL[3].children), Lines{"8bitRLE.stream.00.c"});
  EXPECT_EQ(r.playlist.AudioAttrs[1], "AC-3.2ch");
  EXPECT_EQ(r.playlist.AudioAttrs[2], "DD+.2ch");
  EXPECT_EQ(r.playlist.VideoAttrs[1], "VC-1");
  // The playlist name belongs to one command.
  EXPECT_EQ(texts(r.ctl.tvXPL[0].children), (Lines{"Name: ", "Duration: "}));
}

// ---------------------------------------------------------------------------------------------
// Failures

TEST(ReadXpl, AnItemIndexThatIsNotANumberEndsTheCommand) {
  struct Case {
    const char* what;
    std::string item;
    std::string value;
  };
  const Case cases[] = {
      {"a word", "<AudioAttributeItem index=\"two\" codec=\"DD+\"/>", "two"},
      {"missing on the first item", "<VideoAttributeItem codec=\"VC-1\"/>", ""},
      {"a number with a unit", "<SubpictureAttributeItem index=\"1st\" codec=\"x\"/>", "1st"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Rig r;
    const std::string text =
        playlist(simpleTitle("Main", "FEATURE_1"), " displayName=\"Feature\"",
                 "<MediaAttributeList>\n" + c.item + "\n</MediaAttributeList>\n");
    r.cmd.chooseEVO(r.evoPath("FEATURE_1.EVO"));
    r.writeXpl(text);
    const StreamPanel boxes = r.ctl.panel;
    const std::optional<Error> e = errorOf([&] { bReadXPLClick(r.cmd, r.playlist); });
    ASSERT_TRUE(e.has_value());
    EXPECT_EQ(e->subject(), r.xplPath);
    EXPECT_TRUE(e->reason().find("'" + c.value + "'") != std::string::npos ||
                e->reason().find("\"" + c.value + "\"") != std::string::npos)
        << e->reason();

    EXPECT_EQ(r.win.lines,
              (Lines{"Open VPLST000.XPL", "Filesize: " + std::to_string(text.size()) + " bytes"}));
    EXPECT_EQ(r.st->InFile, nullptr);
    EXPECT_TRUE(r.ctl.mXPLVisible);
    EXPECT_FALSE(r.win.button(Button::ReadXPL));
    EXPECT_TRUE(treesEqual(r.ctl.tvXPL, kInitialTree));
    expectSameBoxes(r.ctl.panel, boxes);
    EXPECT_FALSE(r.cmd.running());

    // The next Read XPL runs as usual.
    r.win.lines.clear();
    r.readXpl(playlist(simpleTitle("Main", "FEATURE_1")));
    EXPECT_EQ(r.win.lines.back(), "Done.");
    EXPECT_TRUE(r.win.button(Button::ReadXPL));
  }
}

// A playlist of up to 4 MiB is read; one byte more and the command fails before it reads any of
// it, naming the file, as when the file cannot be read.
TEST(ReadXpl, APlaylistLargerThan4MiBIsRefusedUnread) {
  const std::string text = playlist(simpleTitle("Main", "FEATURE_1"));
  for (const std::int64_t size : {kMaxPlaylistBytes, kMaxPlaylistBytes + 1}) {
    SCOPED_TRACE(size);
    Rig r;
    std::string padded = text;
    padded.resize(static_cast<std::size_t>(size), ' ');  // text outside any tag
    const std::optional<Error> e = errorOf([&] { r.readXpl(padded); });
    if (size == kMaxPlaylistBytes) {
      EXPECT_FALSE(e.has_value());
      EXPECT_TRUE(r.playlist.title.found);
      EXPECT_EQ(r.win.lines.back(), "Done.");
      continue;
    }
    ASSERT_TRUE(e.has_value());
    EXPECT_EQ(e->subject(), r.xplPath);
    EXPECT_EQ(e->reason(), "larger than the 4 MiB a playlist may have");
    EXPECT_EQ(r.win.lines,
              (Lines{"Open VPLST000.XPL", "Filesize: " + std::to_string(size) + " bytes"}));
    // No read position was shown and no line made: not a block was read.
    EXPECT_TRUE(r.win.viewVisibleDuringScan.empty());
    EXPECT_TRUE(r.ctl.mXPL.empty());
    EXPECT_FALSE(r.playlist.title.found);
    EXPECT_EQ(r.st->InFile, nullptr);
    EXPECT_TRUE(r.ctl.mXPLVisible);
    EXPECT_FALSE(r.cmd.running());
  }
}

// The window does not offer Read XPL then; trelvix-cli runs it all the same.
TEST(ReadXpl, AMissingPlaylistFailsBeforeAnyLogLine) {
  Rig r;
  r.cmd.chooseEVO(r.evoPath("FEATURE_1.EVO"));
  ASSERT_FALSE(r.win.button(Button::ReadXPL));
  r.ctl.panel.setEnabled(audioBox(0), true);
  r.ctl.panel.setCaption(audioBox(0), "DD+.stream.00");
  r.cmd.tick(audioBox(0), true);
  const StreamPanel boxes = r.ctl.panel;

  const std::optional<Error> e = errorOf([&] { bReadXPLClick(r.cmd, r.playlist); });
  ASSERT_TRUE(e.has_value());
  EXPECT_EQ(e->subject(), r.xplPath);
  EXPECT_EQ(e->reason(), "No such file or directory");
  EXPECT_TRUE(r.win.lines.empty());
  EXPECT_EQ(r.win.pages, std::vector<Page>{Page::XPL});
  EXPECT_FALSE(r.win.button(Button::ReadXPL));
  // A failed Read XPL leaves the boxes as Read EVO left them.
  expectSameBoxes(r.ctl.panel, boxes);
  EXPECT_EQ(r.st->InFile, nullptr);
  EXPECT_FALSE(r.cmd.running());
}

// ---------------------------------------------------------------------------------------------
// Read EVO and Demux after Read XPL

namespace {

// The EVO of the disc: MPEG-2 video 0xE0, DD+ 0xC0 and 0xC1, subpicture 0x20.
struct Streams {
  // The four payloads differ in length, so one that ends up in the wrong file fails the comparison
  // by its size alone.
  Bytes video = evo::payloadBytes(300, 1);
  Bytes audio0 = evo::payloadBytes(200, 2);
  Bytes audio1 = evo::payloadBytes(150, 3);
  Bytes sub = evo::payloadBytes(120, 4);
};

// Four packs, one stream in each. The subpicture travels in the first pack, and 0xC1 comes before
// the video and 0xC0, so the order of appearance differs from the order of the slots. Audio 1 has
// a pack to itself, which lets Rebuild drop it without touching another stream.
Bytes evoOf(const Streams& s) {
  evo::Builder b;
  b.firstPack(2, 1, evo::privateStream1(0x20, s.sub, {.pts = 0x12345}));
  b.pack(evo::privateStream1(0xC1, s.audio1, {.pts = 1000}));
  b.pack(evo::pes(0xE0, s.video, {.pts = 90000}));
  b.pack(evo::privateStream1(0xC0, s.audio0, {.pts = 2000}));
  return b.bytes();
}

// The playlist of that disc: the same four streams with descriptions.
const std::string kDiscTracks =
    "<Video track=\"1\" mediaAttr=\"2\"/>\n"
    "<Audio track=\"1\" streamNumber=\"1\" mediaAttr=\"1\" description=\"English\"/>\n"
    "<Audio track=\"2\" streamNumber=\"2\" mediaAttr=\"2\" description=\"Director/Commentary\"/>\n"
    "<Subtitle track=\"1\" streamNumber=\"1\" mediaAttr=\"1\" description=\"English/SDH\"/>\n";

// Two of the descriptions contain a slash. The boxes show it as it is, while a file name cannot
// hold it, so the Demux test expects an underscore there.
const Boxes kPlaylistBoxes = {
    {videoBox(0), "MPEG-2.stream.0"},
    {audioBox(0), "DD+.6ch.stream.00.English"},
    {audioBox(1), "DD+.2ch.stream.01.Director/Commentary"},
    {subBox(0), "2bitRLE.stream.00.English/SDH"},
};

}  // namespace

TEST(ReadXplThenReadEvo, TheStreamCaptionsReplaceThePlaylistCaptions) {
  Rig r;
  // Unlike the tests above, this one needs a real EVO, because Read EVO goes through its packs.
  r.dir.write("HVDVD_TS/FEATURE_1.EVO", evoOf(Streams{}));
  // The playlist names one audio stream more than the EVO holds.
  r.readXpl(playlist(titleBlock(
      "id=\"T\"", "FEATURE_1",
      kDiscTracks + "<Audio streamNumber=\"3\" mediaAttr=\"3\" description=\"Music\"/>\n")));
  Boxes named = kPlaylistBoxes;
  // streamNumber 3 is slot 02, and mediaAttr 3 is the LPCM item with two channels. The EVO has no
  // such stream, so Read EVO must switch this box off again.
  named[audioBox(2)] = "LPCM.2ch.stream.02.Music";
  expectBoxes(r.ctl.panel, named);

  bCheckClick(r.cmd);
  for (int i = 0; i < kBoxCount; ++i) {
    const StreamBox& b = r.ctl.panel.box(i);
    // Captions made from the packs carry neither channel count nor description, so
    // "DD+.6ch.stream.00.English" turns into "DD+.stream.00". That shows which of the two commands
    // set a caption last.
    const std::map<int, std::string> fromEvo = {{videoBox(0), "MPEG-2.stream.0"},
                                                {audioBox(0), "DD+.stream.00"},
                                                {audioBox(1), "DD+.stream.01"},
                                                {subBox(0), "Subpicture.00"}};
    const auto it = fromEvo.find(i);
    EXPECT_EQ(b.enabled, it != fromEvo.end()) << boxName(i);
    EXPECT_EQ(b.ticked, it != fromEvo.end()) << boxName(i);
    EXPECT_EQ(b.caption, it != fromEvo.end() ? it->second : resetCaption(i)) << boxName(i);
    // Read EVO gives no hints and takes none back.
    const auto hint = named.find(i);
    // The hints still come from `named`, the playlist's list. Audio box 2 therefore keeps the hint
    // "LPCM.2ch.stream.02.Music" although it is now disabled.
    EXPECT_EQ(b.hint, hint != named.end() && i >= kVideoBoxes ? hint->second : "") << boxName(i);
  }
  // The pass put stream codes where the playlist had put its marks.
  EXPECT_EQ(r.st->VideoIds[0], 0xE0);
  EXPECT_EQ(r.st->AudioIds[0], 0xC0);
  EXPECT_EQ(r.st->AudioIds[1], 0xC1);
  // -1 marks a slot in which the pass found no stream. The third audio track exists in the
  // playlist only and must not look like a stream of the EVO.
  EXPECT_EQ(r.st->AudioIds[2], -1);
  EXPECT_EQ(r.st->SubIds[0], 0x20);
}

TEST(ReadXplThenDemux, FilesAreNamedWithThePlaylistCaptions) {
  Rig r;
  const Streams s;
  r.dir.write("HVDVD_TS/FEATURE_1.EVO", evoOf(s));
  // Demux runs here without a Read EVO before it, so the captions it names the files by can come
  // only from the playlist.
  r.readXpl(playlist(titleBlock("id=\"T\"", "FEATURE_1", kDiscTracks)));
  expectBoxes(r.ctl.panel, kPlaylistBoxes);
  ASSERT_TRUE(r.win.button(Button::Demux));

  r.win.lines.clear();
  bDemuxClick(r.cmd);
  const std::string base = r.out + "/FEATURE_1.";
  // The order is video, audio, subpicture, and not that of the packs, where the subpicture comes
  // first. The subpicture gives two files with the same base, .sup and .pts. The slashes of the
  // captions have become underscores.
  const std::vector<std::string> created = {
      base + "MPEG-2.stream.0.mpv",
      base + "DD+.6ch.stream.00.English.mpa",
      base + "DD+.2ch.stream.01.Director_Commentary.mpa",
      base + "2bitRLE.stream.00.English_SDH.sup",
      base + "2bitRLE.stream.00.English_SDH.pts",
  };
  EXPECT_EQ(r.cmd.createdFiles(), created);
  // Covers the four stream files. The .pts file is checked only through createdFiles() and the
  // count of the folder below.
  for (std::size_t i = 0; i < 4; ++i) {
    EXPECT_NE(std::find(r.win.lines.begin(), r.win.lines.end(), "Creating " + created[i]),
              r.win.lines.end())
        << created[i];
  }
  // Each file must equal the payload alone, so a header byte left in, or a payload byte lost,
  // fails the comparison.
  EXPECT_EQ(evo::readFile(created[0]), s.video);
  EXPECT_EQ(evo::readFile(created[1]), s.audio0);
  EXPECT_EQ(evo::readFile(created[2]), s.audio1);
  EXPECT_EQ(evo::readFile(created[3]), s.sub);
  EXPECT_EQ(r.win.lines.back(), "Done.");
  // Only the file names change; the boxes keep the playlist's text.
  EXPECT_EQ(r.ctl.panel.box(audioBox(1)).caption, "DD+.2ch.stream.01.Director/Commentary");

  // Counts what is really in the folder: a file that was written but not reported in
  // createdFiles() would go unnoticed by the checks above.
  std::size_t inOut = 0;
  for ([[maybe_unused]] const auto& e : fs::directory_iterator(r.out)) ++inOut;
  EXPECT_EQ(inOut, created.size());
}

// Read EVO finds four streams; the playlist names two of them. The boxes of the other two keep
// their ticks but are disabled with their reset captions: they choose nothing. Demux writes the
// two named streams only (no "No audio stream" or "No subpicture" files, no clash between two
// of them), and Rebuild leaves out the packs of the other two, as a new Read EVO of the rebuilt
// file shows.
TEST(ReadEvoThenReadXpl, OnlyThePlaylistsStreamsAreWrittenAndKept) {
  const std::string tracks =
      "<Video track=\"1\" mediaAttr=\"2\"/>\n"
      "<Audio track=\"1\" streamNumber=\"1\" mediaAttr=\"1\" description=\"English\"/>\n";
  const Streams s;
  for (const bool rebuild : {false, true}) {
    SCOPED_TRACE(rebuild ? "Rebuild" : "Demux");
    Rig r;
    const std::string evoPath = r.dir.write("HVDVD_TS/FEATURE_1.EVO", evoOf(s));
    r.cmd.chooseEVO(evoPath);
    bCheckClick(r.cmd);
    r.writeXpl(playlist(titleBlock("id=\"T\"", "FEATURE_1", tracks)));
    bReadXPLClick(r.cmd, r.playlist);
    ASSERT_TRUE(r.ctl.panel.box(audioBox(1)).ticked);
    ASSERT_FALSE(r.ctl.panel.box(audioBox(1)).enabled);
    r.win.lines.clear();

    if (!rebuild) {
      bDemuxClick(r.cmd);
      const std::string video = r.out + "/FEATURE_1.MPEG-2.stream.0.mpv";
      const std::string audio = r.out + "/FEATURE_1.DD+.6ch.stream.00.English.mpa";
      EXPECT_EQ(r.cmd.createdFiles(), (std::vector<std::string>{video, audio}));
      EXPECT_EQ(evo::readFile(video), s.video);
      EXPECT_EQ(evo::readFile(audio), s.audio0);
      EXPECT_EQ(r.win.lines.back(), "Done.");
    } else {
      bRebuildClick(r.cmd);
      const std::string rebuilt = r.out + "/FEATURE_1.rebuilt.EVO";
      EXPECT_EQ(r.cmd.createdFiles(), std::vector<std::string>{rebuilt});
      // The first pack begins with the system header and is always copied, with the
      // subpicture packet after it; the packs of audio 1 and of nothing else are left out.
      EXPECT_EQ(evo::readFile(rebuilt).size(), 3 * evo::kPackSize);
      r.cmd.chooseEVO(rebuilt);
      r.win.lines.clear();
      bCheckClick(r.cmd);
      EXPECT_EQ(r.win.lines, (Lines{"Opening file FEATURE_1.rebuilt.EVO", "File size: 0 Mbytes.",
                                    "Subpicture stream 0 found!", "MPEG-2 video stream 0 found!",
                                    "DD+ audio stream 0 found!", "Done."}));
    }
  }
}

// ---------------------------------------------------------------------------------------------
// The video track's codec: the stream that the scan found tells it where the list disagrees

struct ListedCodec {
  const char* name;
  Bytes videoPacket;   // the EVO's video, or nothing for a playlist read without a scan
  const char* listed;  // the codec that the media attribute list names for the track
  const char* caption;
};

class VideoCodecs : public testing::TestWithParam<ListedCodec> {};

TEST_P(VideoCodecs, TheStreamWinsWhereTheListNamesAnotherCoding) {
  const ListedCodec& c = GetParam();
  Rig r;
  r.cmd.chooseEVO(r.evoPath("FEATURE_1.EVO"));
  if (!c.videoPacket.empty()) {
    r.dir.write("HVDVD_TS/FEATURE_1.EVO", evo::Builder().pack(c.videoPacket).bytes());
    bCheckClick(r.cmd);
  }
  const std::string list = "  <MediaAttributeList>\n    <VideoAttributeItem index=\"1\" codec=\"" +
                           std::string(c.listed) + "\"/>\n  </MediaAttributeList>\n";
  r.win.lines.clear();
  r.writeXpl(playlist(
      titleBlock("id=\"T\"", "FEATURE_1", "        <Video track=\"1\" mediaAttr=\"1\"/>\n"),
      " displayName=\"Feature\"", list));
  bReadXPLClick(r.cmd, r.playlist);
  EXPECT_EQ(r.ctl.panel.box(videoBox(0)).caption, c.caption);
  const std::string found = std::string(c.caption) + " found!";
  EXPECT_NE(std::find(r.win.lines.begin(), r.win.lines.end(), found), r.win.lines.end());
  ASSERT_EQ(r.ctl.tvXPL.size(), 5u);
  ASSERT_EQ(r.ctl.tvXPL[1].children.size(), 1u);
  EXPECT_EQ(r.ctl.tvXPL[1].children[0].text, c.caption);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, VideoCodecs,
    testing::Values(ListedCodec{"Mpeg2ListedAsVc1", evo::pes(0xE0, evo::payloadBytes(100, 1)),
                                "VC-1", "MPEG-2.stream.0"},
                    ListedCodec{
                        "Vc1ListedAsMpeg2",
                        evo::pes(0xFD, evo::payloadBytes(100, 1), {.streamIdExtension = 0x55}),
                        "MPEG-2", "VC-1.stream.0"},
                    ListedCodec{"H264ListedAsVc1", evo::pes(0xE2, evo::payloadBytes(100, 1)),
                                "VC-1", "H.264.stream.0"},
                    // The list's own name is kept where it names the stream's coding.
                    ListedCodec{"H264ListedAsAvc", evo::pes(0xE2, evo::payloadBytes(100, 1)), "AVC",
                                "AVC.stream.0"},
                    ListedCodec{"Mpeg2ListedAsMpeg2", evo::pes(0xE0, evo::payloadBytes(100, 1)),
                                "MPEG-2", "MPEG-2.stream.0"},
                    // A codec the program does not know, or no scan before: the list's text.
                    ListedCodec{"UnknownCodecText", evo::pes(0xE0, evo::payloadBytes(100, 1)), "V9",
                                "V9.stream.0"},
                    ListedCodec{"NoScanBefore", {}, "VC-1", "VC-1.stream.0"}),
    [](const testing::TestParamInfo<ListedCodec>& p) { return std::string(p.param.name); });

// ---------------------------------------------------------------------------------------------
// A UTF-16 playlist (with its byte order mark) reads as its UTF-8 text does

// The UTF-16 of a UTF-8 text (whose characters are whole), with the byte order mark first.
Bytes utf16Of(const std::string& text, bool bigEndian) {
  std::vector<std::uint32_t> units;
  for (std::size_t i = 0; i < text.size();) {
    const auto b = static_cast<unsigned char>(text[i]);
    const std::size_t n = b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
    std::uint32_t c = n == 1 ? b : n == 2 ? b & 0x1Fu : n == 3 ? b & 0x0Fu : b & 0x07u;
    for (std::size_t k = 1; k < n; ++k)
      c = c << 6 | (static_cast<unsigned char>(text[i + k]) & 0x3Fu);
    i += n;
    if (c < 0x10000) {
      units.push_back(c);
    } else {
      units.push_back(0xD800 + ((c - 0x10000) >> 10));
      units.push_back(0xDC00 + ((c - 0x10000) & 0x3FF));
    }
  }
  Bytes out = bigEndian ? Bytes{0xFE, 0xFF} : Bytes{0xFF, 0xFE};
  for (const std::uint32_t u : units) {
    const auto hi = static_cast<std::uint8_t>(u >> 8), lo = static_cast<std::uint8_t>(u);
    out.insert(out.end(), bigEndian ? std::initializer_list<std::uint8_t>{hi, lo}
                                    : std::initializer_list<std::uint8_t>{lo, hi});
  }
  return out;
}

TEST(ReadXpl, AUtf16PlaylistReadsAsItsUtf8Text) {
  // A description with a character beyond the 16-bit range, whose two code units the first
  // 32768-byte block of the UTF-16 file cuts apart (an element before it pads the text).
  const std::string smile = "\xF0\x9F\x98\x80";
  const auto textWith = [&](std::size_t pad) {
    return playlist(titleBlock("id=\"T\" displayName=\"Caf\xC3\xA9\"", "FEATURE_1",
                               "        <Video track=\"1\" mediaAttr=\"1\"/>\n"
                               "        <Padding text=\"" +
                                   std::string(pad, 'x') +
                                   "\"/>\n"
                                   "        <Audio track=\"1\" streamNumber=\"1\" "
                                   "mediaAttr=\"1\" description=\"" +
                                   smile + " English\"/>\n"));
  };
  const std::string base = textWith(0);
  const std::size_t before = utf16Of(base.substr(0, base.find(smile)), false).size();
  const std::size_t pad = (kBlockSize - 2 - before) / 2;
  const std::string text = textWith(pad);
  ASSERT_EQ(utf16Of(text.substr(0, text.find(smile)), false).size(), kBlockSize - 2);

  Rig utf8;
  utf8.readXpl(text);
  ASSERT_EQ(utf8.playlist.title.tracks.size(), 2u);
  for (const bool bigEndian : {false, true}) {
    SCOPED_TRACE(bigEndian ? "UTF-16 BE" : "UTF-16 LE");
    Rig r;
    r.cmd.chooseEVO(r.evoPath("FEATURE_1.EVO"));
    r.dir.write("ADV_OBJ/VPLST000.XPL", utf16Of(text, bigEndian));
    bReadXPLClick(r.cmd, r.playlist);
    EXPECT_TRUE(Lines(r.ctl.mXPL.begin(), r.ctl.mXPL.end()) ==
                Lines(utf8.ctl.mXPL.begin(), utf8.ctl.mXPL.end()));
    EXPECT_TRUE(treesEqual(r.ctl.tvXPL, utf8.ctl.tvXPL));
    EXPECT_EQ(r.ctl.panel.box(audioBox(0)).caption, "DD+.6ch.stream.00." + smile + " English");
    EXPECT_EQ(r.playlist.title.name, "Caf\xC3\xA9");
    ASSERT_EQ(r.playlist.title.tracks.size(), 2u);
    EXPECT_EQ(r.playlist.title.tracks[1].name, smile + " English");
  }
}

// A clip of several video angles (angleNumber) is counted, so that Make MKV can refuse it: its
// EVO interleaves the angles, which a demux would mix.
TEST(ReadXpl, CountsTheVideoAnglesOfTheEvosClip) {
  for (const auto& [videos, angles] : std::vector<std::pair<std::string, int>>{
           {"        <Video track=\"1\" mediaAttr=\"1\"/>\n", 1},
           {"        <Video track=\"1\" angleNumber=\"1\" mediaAttr=\"1\"/>\n"
            "        <Video track=\"1\" angleNumber=\"2\" mediaAttr=\"1\"/>\n"
            "        <Video track=\"1\" angleNumber=\"3\" mediaAttr=\"1\"/>\n",
            3}}) {
    SCOPED_TRACE(angles);
    Rig r;
    r.readXpl(playlist(titleBlock("id=\"T\" titleNumber=\"1\"", "FEATURE_1", videos)));
    ASSERT_TRUE(r.playlist.title.found);
    EXPECT_EQ(r.playlist.title.angles, angles);
  }
}
