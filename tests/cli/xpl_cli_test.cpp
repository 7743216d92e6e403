// trelvix-cli xpl run as a program on a disc playlist written by the test: the log, the
// information tree, the playlist lines and the boxes it reports, and its exit status; and demux
// and rebuild that read the playlist (--xpl) after the EVO.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "support/cli_runner.h"
#include "support/evo_builder.h"

namespace {

using Json = nlohmann::json;
using Lines = std::vector<std::string>;
namespace fs = std::filesystem;

using evo::ProgramRun;
using evo::runCli;

using evo::linesOf;

// Standard output of a --json run that read a playlist: one object whose keys come in this
// order; after a Read EVO (demux and rebuild, not xpl) the streams come last.
enum class Scanned { No, Yes };
// The text is parsed twice because ordered_json keeps the keys as printed, while plain json sorts
// them by name and so cannot show their order. The exit status is not checked here, which lets the
// tests of failing runs use this function too. Text that does not parse is reported together with
// what the program printed.
Json jsonOf(const ProgramRun& run, Scanned scanned) {
  try {
    const nlohmann::ordered_json ordered = nlohmann::ordered_json::parse(run.out);
    std::vector<std::string> keys;
    for (const auto& [key, value] : ordered.items()) keys.push_back(key);
    std::vector<std::string> expected{"log",     "boxes", "frame_counts",
                                      "outputs", "tree",  "xpl_lines"};
    if (scanned == Scanned::Yes) expected.push_back("streams");
    EXPECT_EQ(keys, expected);
    return Json::parse(run.out);
  } catch (const Json::parse_error& e) {
    ADD_FAILURE() << e.what() << "\n" << run.out;
    return Json::object();
  }
}

// ---------------------------------------------------------------------------------------------
// The disc's playlist, as an authoring tool writes it: CRLF line ends, tab indentation, one
// start tag over two text lines.

const std::string kFrancais =
    "Fran\xC3\xA7"
    "ais";

// Puts a carriage return before each line feed, so the input must have bare line feeds; an
// existing CRLF would get a second carriage return. The added bytes count in the file size that
// the log reports.
std::string crlf(const std::string& text) {
  std::string out;
  for (const char c : text) {
    if (c == '\n') out += '\r';
    out += c;
  }
  return out;
}

const std::string kPlaylist = crlf(
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<!-- VPLST000.XPL of THE LONG ROAD -->\n"
    "<Playlist xmlns=\"http://www.dvdforum.org/2005/HDDVDVideo/Playlist\" majorVersion=\"1\" "
    "minorVersion=\"0\" displayName=\"The Long Road\">\n"
    "\t<Configuration>\n"
    "\t\t<StreamingBuffer size=\"0\"/>\n"
    "\t\t<Aperture size=\"1920x1080\"/>\n"
    "\t</Configuration>\n"
    "\t<MediaAttributeList>\n"
    "\t\t<VideoAttributeItem index=\"1\" codec=\"MPEG-2\" sampleAspectRatio=\"16:9\" "
    "horizontalResolution=\"1920\" verticalResolution=\"1080\" encodedFrameRate=\"24\"/>\n"
    "\t\t<VideoAttributeItem index=\"2\" codec=\"MPEG-2\" sampleAspectRatio=\"4:3\"/>\n"
    "\t\t<AudioAttributeItem index=\"1\" codec=\"DD+\" sampleFrequency=\"48\" channels=\"6\" "
    "bitrate=\"640\"/>\n"
    "\t\t<AudioAttributeItem index=\"2\" codec=\"DD+\" sampleFrequency=\"48\" channels=\"2\"/>\n"
    "\t\t<AudioAttributeItem index=\"3\" codec=\"MLP\" sampleFrequency=\"48\" channels=\"8\"/>\n"
    "\t\t<AudioAttributeItem index=\"4\" codec=\"DTS-HD\" sampleFrequency=\"48\"/>\n"
    "\t\t<SubpictureAttributeItem index=\"1\" codec=\"2bitRLE\"/>\n"
    "\t\t<SubpictureAttributeItem index=\"2\" codec=\"8bitRLE\"/>\n"
    "\t</MediaAttributeList>\n"
    "\t<TitleSet timeBase=\"24fps\" defaultLanguage=\"en\">\n"
    "\t\t<FirstPlayTitle titleDuration=\"00:00:10:00\">\n"
    "\t\t\t<PrimaryAudioVideoClip titleTimeBegin=\"00:00:00:00\" "
    "src=\"file:///dvddisc/HVDVD_TS/LOGO.MAP\" dataSource=\"Disc\">\n"
    "\t\t\t\t<Video track=\"1\" mediaAttr=\"2\"/>\n"
    "\t\t\t</PrimaryAudioVideoClip>\n"
    "\t\t</FirstPlayTitle>\n"
    "\t\t<Title id=\"Trailer\" titleNumber=\"1\" displayName=\"Trailer\" "
    "titleDuration=\"00:02:10:00\">\n"
    "\t\t\t<PrimaryAudioVideoClip titleTimeBegin=\"00:00:00:00\" "
    "src=\"file:///dvddisc/HVDVD_TS/TRAILER.MAP\" dataSource=\"Disc\">\n"
    "\t\t\t\t<Video track=\"1\" mediaAttr=\"2\"/>\n"
    "\t\t\t\t<Audio track=\"1\" streamNumber=\"1\" mediaAttr=\"2\" description=\"Stereo\"/>\n"
    "\t\t\t\t<Subtitle track=\"1\" streamNumber=\"1\" mediaAttr=\"1\" description=\"Info\"/>\n"
    "\t\t\t</PrimaryAudioVideoClip>\n"
    "\t\t\t<ChapterList>\n"
    "\t\t\t\t<Chapter titleTimeBegin=\"00:00:00:00\" displayName=\"Trailer\"/>\n"
    "\t\t\t</ChapterList>\n"
    "\t\t</Title>\n"
    "\t\t<Title id=\"Feature\" titleNumber=\"2\" displayName=\"The Long Road\" "
    "titleDuration=\"01:52:14:10\"\n"
    "\t\t\tonEnd=\"Extras\">\n"
    "\t\t\t<PrimaryAudioVideoClip titleTimeBegin=\"00:00:00:00\" "
    "src=\"file:///dvddisc/HVDVD_TS/FEATURE_1.MAP\" dataSource=\"Disc\">\n"
    "\t\t\t\t<Video track=\"1\" mediaAttr=\"1\" description=\"Feature\"/>\n"
    "\t\t\t\t<Audio track=\"1\" streamNumber=\"1\" mediaAttr=\"1\" langcode=\"en:00\" "
    "description=\"English\"/>\n"
    "\t\t\t\t<Audio track=\"2\" streamNumber=\"2\" mediaAttr=\"3\" langcode=\"en:00\" "
    "description=\"English TrueHD\"/>\n"
    "\t\t\t\t<Audio track=\"3\" streamNumber=\"3\" mediaAttr=\"2\" langcode=\"fr:00\" "
    "description=\"" +
    kFrancais +
    "\"/>\n"
    "\t\t\t\t<Audio track=\"4\" streamNumber=\"4\" mediaAttr=\"4\" langcode=\"en:00\" "
    "description=\"Director/Writer Commentary\"/>\n"
    "\t\t\t\t<Subtitle track=\"1\" streamNumber=\"1\" mediaAttr=\"1\" langcode=\"en:00\" "
    "description=\"English\"/>\n"
    "\t\t\t\t<Subtitle track=\"2\" streamNumber=\"2\" mediaAttr=\"1\" langcode=\"fr:00\" "
    "description=\"" +
    kFrancais +
    "\"/>\n"
    "\t\t\t\t<Subtitle track=\"3\" streamNumber=\"18\" mediaAttr=\"2\" langcode=\"en:00\" "
    "description=\"Commentary\"/>\n"
    "\t\t\t</PrimaryAudioVideoClip>\n"
    "\t\t\t<ChapterList>\n"
    "\t\t\t\t<Chapter titleTimeBegin=\"00:00:00:00\" displayName=\"Chapter 1\"/>\n"
    "\t\t\t\t<Chapter titleTimeBegin=\"00:09:41:12\" displayName=\"Chapter 2\"/>\n"
    "\t\t\t\t<Chapter titleTimeBegin=\"00:21:05:03\" displayName=\"Chapter 3\"/>\n"
    "\t\t\t</ChapterList>\n"
    "\t\t</Title>\n"
    "\t\t<Title id=\"Extras\" titleNumber=\"3\" displayName=\"Making Of\" "
    "titleDuration=\"00:24:00:00\">\n"
    "\t\t\t<PrimaryAudioVideoClip titleTimeBegin=\"00:00:00:00\" "
    "src=\"file:///dvddisc/HVDVD_TS/FEATURE_2.MAP\" dataSource=\"Disc\">\n"
    "\t\t\t\t<Video track=\"1\" mediaAttr=\"2\"/>\n"
    "\t\t\t\t<Audio track=\"1\" streamNumber=\"1\" mediaAttr=\"2\" description=\"English\"/>\n"
    "\t\t\t</PrimaryAudioVideoClip>\n"
    "\t\t\t<ChapterList>\n"
    "\t\t\t\t<Chapter titleTimeBegin=\"00:00:00:00\" displayName=\"Making Of\"/>\n"
    "\t\t\t</ChapterList>\n"
    "\t\t</Title>\n"
    "\t</TitleSet>\n"
    "</Playlist>\n");

// The feature title as the text view shows it.
const Lines kFeatureLines = {
    "    <Title id=\"Feature\" titleNumber=\"2\" displayName=\"The Long Road\" "
    "titleDuration=\"01:52:14:10\" onEnd=\"Extras\">",
    "      <PrimaryAudioVideoClip titleTimeBegin=\"00:00:00:00\" "
    "src=\"file:///dvddisc/HVDVD_TS/FEATURE_1.MAP\" dataSource=\"Disc\">",
    "        <Video track=\"1\" mediaAttr=\"1\" description=\"Feature\"/>",
    "        <Audio track=\"1\" streamNumber=\"1\" mediaAttr=\"1\" langcode=\"en:00\" "
    "description=\"English\"/>",
    "        <Audio track=\"2\" streamNumber=\"2\" mediaAttr=\"3\" langcode=\"en:00\" "
    "description=\"English TrueHD\"/>",
    "        <Audio track=\"3\" streamNumber=\"3\" mediaAttr=\"2\" langcode=\"fr:00\" "
    "description=\"" +
        kFrancais + "\"/>",
    "        <Audio track=\"4\" streamNumber=\"4\" mediaAttr=\"4\" langcode=\"en:00\" "
    "description=\"Director/Writer Commentary\"/>",
    "        <Subtitle track=\"1\" streamNumber=\"1\" mediaAttr=\"1\" langcode=\"en:00\" "
    "description=\"English\"/>",
    "        <Subtitle track=\"2\" streamNumber=\"2\" mediaAttr=\"1\" langcode=\"fr:00\" "
    "description=\"" +
        kFrancais + "\"/>",
    "        <Subtitle track=\"3\" streamNumber=\"18\" mediaAttr=\"2\" langcode=\"en:00\" "
    "description=\"Commentary\"/>",
    "      </PrimaryAudioVideoClip>",
    "      <ChapterList>",
    "        <Chapter titleTimeBegin=\"00:00:00:00\" displayName=\"Chapter 1\"/>",
    "        <Chapter titleTimeBegin=\"00:09:41:12\" displayName=\"Chapter 2\"/>",
    "        <Chapter titleTimeBegin=\"00:21:05:03\" displayName=\"Chapter 3\"/>",
    "      </ChapterList>",
    "    </Title>",
};

// The labels of the feature's streams, in playlist order. The DTS-HD item has no channels and
// repeats those of the MLP item before it.
const Lines kFeatureLabels = {
    "MPEG-2.stream.0",
    "DD+.6ch.stream.00.English",
    "MLP.8ch.stream.01.English TrueHD",
    "DD+.2ch.stream.02." + kFrancais,
    "DTS-HD.8ch.stream.03.Director/Writer Commentary",
    "2bitRLE.stream.00.English",
    "2bitRLE.stream.01." + kFrancais,
    "8bitRLE.stream.17.Commentary",
};

// Builds a node with one level of children, each with an empty array of its own. The list starts
// as Json::array() because a default Json is null, and a node without children would then not
// compare equal to the [] in the program's output.
Json node(const std::string& text, const Lines& children = {}) {
  Json kids = Json::array();
  for (const auto& c : children) kids.push_back({{"text", c}, {"children", Json::array()}});
  return {{"text", text}, {"children", kids}};
}

// The information tree of the feature title.
Json featureTree() {
  // Five objects in a braced list become a JSON array, so their order is part of the comparison.
  // The labels are taken by position: 0 is video, 1 to 4 audio, 5 to 7 subtitles. A change in the
  // order of kFeatureLabels therefore moves entries between branches.
  const Lines& l = kFeatureLabels;
  return {
      node("Info", {"Title: The Long Road", "Name: The Long Road", "Duration: 01:52:14:10"}),
      node("Video", {l[0]}),
      node("Audio", {l[1], l[2], l[3], l[4]}),
      node("Subtitle", {l[5], l[6], l[7]}),
      node("Chapter",
           {"00:00:00:00: Chapter 1", "00:09:41:12: Chapter 2", "00:21:05:03: Chapter 3"}),
  };
}

// Every box disabled, clear and with its reset caption, except those given (enabled, ticked).
Json boxesWith(const std::map<std::string, std::string>& named) {
  // The result has 40 boxes in a fixed order, 8 video, 16 audio and 16 subpicture, and is compared
  // as a whole array, so a box that is missing, extra or out of place fails the test.
  Json boxes = Json::array();
  const auto add = [&](const std::string& name, const char* reset) {
    // A key in the map that matches no box name is never looked up and changes nothing, so a
    // misspelt key shows up as a box wrongly expected to be disabled.
    const auto it = named.find(name);
    const bool on = it != named.end();
    boxes.push_back(
        {{"box", name}, {"caption", on ? it->second : reset}, {"enabled", on}, {"ticked", on}});
  };
  for (int i = 0; i < 8; ++i) add("cbVideo" + std::to_string(i), "No video stream");
  for (int i = 0; i < 16; ++i) {
    // Audio and subpicture numbers are padded to two digits, cbAudio09 and then cbAudio10, while
    // the video boxes keep a single digit.
    add(std::string("cbAudio") + (i < 10 ? "0" : "") + std::to_string(i), "No audio stream");
  }
  for (int i = 0; i < 16; ++i) {
    add(std::string("cbSub") + (i < 10 ? "0" : "") + std::to_string(i), "No subpicture");
  }
  return boxes;
}

// The playlist in ADV_OBJ of a disc folder in a temporary folder.
struct Disc {
  evo::TempDir dir;
  std::string xpl;
  // The member has the same name as the namespace. Inside the struct evo::Bytes still finds the
  // namespace, because lookup of a name before :: skips data members.
  std::string evo;

  // Creates both folders and the playlist but no EVO: the evo member is just a path. The xpl
  // command picks a title from that name, FEATURE_1.EVO matching the clip source FEATURE_1.MAP.
  // Tests that need the file itself use FeatureDisc.
  explicit Disc(const std::string& playlist = kPlaylist) {
    fs::create_directory(dir.file("HVDVD_TS"));
    fs::create_directory(dir.file("ADV_OBJ"));
    xpl = dir.write("ADV_OBJ/VPLST000.XPL", evo::Bytes(playlist.begin(), playlist.end()));
    evo = dir.file("HVDVD_TS/FEATURE_1.EVO");
  }
};

// The frame of a successful Read XPL log. The size must be the byte count of the playlist as
// written to disk, carriage returns included, and the first line has the bare file name even when
// the program was given a full path.
Lines withFrame(std::size_t size, const Lines& found) {
  Lines log = {"Open VPLST000.XPL", "Filesize: " + std::to_string(size) + " bytes"};
  log.insert(log.end(), found.begin(), found.end());
  log.push_back("Done.");
  return log;
}

Lines found(const Lines& labels) {
  Lines out;
  for (const auto& l : labels) out.push_back(l + " found!");
  return out;
}

}  // namespace

// Checks each part of the JSON report for the title that plays FEATURE_1. The EVO named on the
// command line does not exist on disk, so the result rests on the playlist alone.
TEST(XplCli, TheFeatureTitleOfADiscPlaylist) {
  const Disc disc;
  const ProgramRun run = runCli(disc.dir.path(), {"xpl", "--json", "--evo", disc.evo, disc.xpl});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.err, "");
  const Json j = jsonOf(run, Scanned::No);

  EXPECT_EQ(j["log"], Json(withFrame(kPlaylist.size(), found(kFeatureLabels))));
  EXPECT_EQ(j["tree"], featureTree());
  const Lines& l = kFeatureLabels;
  EXPECT_EQ(j["xpl_lines"], Json(kFeatureLines));
  // Eight streams are found but seven boxes are enabled. The last label, 8bitRLE.stream.17, comes
  // from streamNumber 18, and the subpicture boxes end at cbSub15, so it appears in the log and
  // the tree without a box.
  EXPECT_EQ(j["boxes"], boxesWith({{"cbVideo0", l[0]},
                                   {"cbAudio00", l[1]},
                                   {"cbAudio01", l[2]},
                                   {"cbAudio02", l[3]},
                                   {"cbAudio03", l[4]},
                                   {"cbSub00", l[5]},
                                   {"cbSub01", l[6]}}));
  EXPECT_EQ(j["frame_counts"], Json::array({0, 0}));
  EXPECT_EQ(j["outputs"], Json::array());
  // Nothing is written next to the disc.
  std::size_t entries = 0;
  // The walk is recursive and counts folders as well as files, so a file written at any depth
  // would raise the count above 3. FEATURE_1.EVO is not among them because Disc never creates it.
  for ([[maybe_unused]] const auto& e : fs::recursive_directory_iterator(disc.dir.path())) {
    ++entries;
  }
  EXPECT_EQ(entries, 3u);  // HVDVD_TS, ADV_OBJ, the playlist
}

// Standard output has to equal the log exactly, which also shows that the tree, the playlist lines
// and the boxes are not printed without --json.
TEST(XplCli, WithoutJsonPrintsTheLogLines) {
  const Disc disc;
  const ProgramRun run = runCli(disc.dir.path(), {"xpl", "--evo", disc.evo, disc.xpl});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(linesOf(run.out), withFrame(kPlaylist.size(), found(kFeatureLabels)));
  EXPECT_EQ(run.err, "");
}

// The EVO picks the title; without one no title is picked and the whole playlist is shown.
TEST(XplCli, TheChosenEvoPicksTheTitle) {
  struct Case {
    const char* what;
    std::vector<std::string> evoArgs;  // relative to the disc folder
    Json tree;
    std::size_t xplLines;
  };
  const Json initial = {node("Video"), node("Audio"), node("Subpicture"), node("Chapter")};
  const Json makingOf = {
      node("Info", {"Title: The Long Road", "Name: Making Of", "Duration: 00:24:00:00"}),
      node("Video", {"MPEG-2.stream.0"}), node("Audio", {"DD+.2ch.stream.00.English"}),
      node("Subtitle"), node("Chapter", {"00:00:00:00: Making Of"})};
  const Case cases[] = {
      {"the second feature part", {"--evo", "HVDVD_TS/FEATURE_2.EVO"}, makingOf, 9},
      {"--evo given twice: the last one",
       {"--evo", "HVDVD_TS/FEATURE_1.EVO", "--evo", "HVDVD_TS/FEATURE_2.EVO"},
       makingOf,
       9},
      {"no EVO", {}, initial, 61},
      {"an EVO that no title plays", {"--evo", "HVDVD_TS/FEATURE_9.EVO"}, initial, 61},
  };
  const Disc disc;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::string> args = {"xpl", "--json"};
    args.insert(args.end(), c.evoArgs.begin(), c.evoArgs.end());
    args.push_back("ADV_OBJ/VPLST000.XPL");
    const ProgramRun run = runCli(disc.dir.path(), args);
    ASSERT_EQ(run.status, 0) << run.err;
    const Json j = jsonOf(run, Scanned::No);
    EXPECT_EQ(j["tree"], c.tree);
    EXPECT_EQ(j["xpl_lines"].size(), c.xplLines);
    if (c.tree == initial) {
      // Only a chosen EVO is one that no title plays.
      const Lines said =
          c.evoArgs.empty() ? Lines{} : Lines{"VPLST000.XPL has no title that plays FEATURE_9.EVO"};
      EXPECT_EQ(j["log"], Json(withFrame(kPlaylist.size(), said)));
      EXPECT_EQ(j["boxes"], boxesWith({}));
      EXPECT_EQ(j["xpl_lines"].front(), "<?xml version=\"1.0\" encoding=\"UTF-8\"?>");
      EXPECT_EQ(j["xpl_lines"].back(), "</Playlist>");
    }
  }
}

namespace {

// Exit status 1 and one line on standard error naming the missing file and the reason.
void expectFailureNaming(const ProgramRun& run, const std::string& missing) {
  // ASSERT_EQ guards the reads of err[0]. It needs a function returning void, and on failure it
  // leaves this helper while the calling test goes on.
  EXPECT_EQ(run.status, 1);
  const Lines err = linesOf(run.err);
  ASSERT_EQ(err.size(), 1u) << run.err;
  EXPECT_NE(err[0].find(missing), std::string::npos) << err[0];
  EXPECT_NE(err[0].find("No such file or directory"), std::string::npos) << err[0];
}

}  // namespace

// The folder exists and the file does not, so the failure is in opening the playlist.
TEST(XplCli, AMissingPlaylistFailsNamingIt) {
  const Disc disc;
  const std::string missing = disc.dir.file("ADV_OBJ/VPLST001.XPL");
  for (const bool json : {false, true}) {
    SCOPED_TRACE(json ? "--json" : "plain");
    std::vector<std::string> args = {"xpl", "--evo", disc.evo, missing};
    // The flag goes in at position 1, right after the command name, so --evo stays next to its
    // value.
    if (json) args.insert(args.begin() + 1, "--json");
    const ProgramRun run = runCli(disc.dir.path(), args);
    expectFailureNaming(run, missing);
    if (json) {
      // A failed run still prints the whole JSON object. The log is empty, so the Open line is not
      // written for a playlist that cannot be opened, and the boxes keep their reset captions.
      const Json j = jsonOf(run, Scanned::No);
      EXPECT_EQ(j["log"], Json::array());
      EXPECT_EQ(j["boxes"], boxesWith({}));
    } else {
      EXPECT_EQ(run.out, "");
    }
  }
}

// The file opens but its content is refused. The log therefore keeps the Open and Filesize lines
// and stops before any stream line and before Done, unlike the log for a missing playlist, which
// is empty. The error must name both the playlist and the offending value.
TEST(XplCli, AnItemIndexThatIsNotANumberFailsNamingTheValue) {
  const std::string text =
      "<?xml version=\"1.0\"?>\n<Playlist displayName=\"Bad\">\n<MediaAttributeList>\n"
      "<AudioAttributeItem index=\"first\" codec=\"DD+\"/>\n</MediaAttributeList>\n</Playlist>\n";
  const Disc disc(text);
  const ProgramRun run = runCli(disc.dir.path(), {"xpl", "--evo", disc.evo, disc.xpl});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(linesOf(run.out),
            (Lines{"Open VPLST000.XPL", "Filesize: " + std::to_string(text.size()) + " bytes"}));
  const Lines err = linesOf(run.err);
  ASSERT_EQ(err.size(), 1u) << run.err;
  EXPECT_NE(err[0].find(disc.xpl), std::string::npos) << err[0];
  EXPECT_NE(err[0].find("first"), std::string::npos) << err[0];
}

// ---------------------------------------------------------------------------------------------
// Playlists at the size limit: 4 MiB is read in bounded memory, anything larger is refused

namespace {

// The sanitizers' runtimes reserve terabytes of address space, which no limit on it lets in.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kSanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || \
    __has_feature(memory_sanitizer)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif
#else
constexpr bool kSanitized = false;
#endif

constexpr std::size_t kLargestPlaylist = 4 * 1024 * 1024;

// `body` and blanks after it (text outside any tag, which adds no line) up to `size` bytes.
std::string padded(std::string body, std::size_t size) {
  body.resize(size, ' ');
  return body;
}

// Texts expected one after the other, as runs of the same text: {text, how many times}.
using Runs = std::vector<std::pair<std::string, std::size_t>>;

// Takes the texts as they come and keeps the first that differs from its runs.
class Expected {
 public:
  explicit Expected(Runs runs) : runs_(std::move(runs)) {}

  void take(const std::string& text) {
    while (run_ < runs_.size() && inRun_ == runs_[run_].second) {
      ++run_;
      inRun_ = 0;
    }
    if (fault_.empty()) {
      if (run_ == runs_.size()) {
        fault_ = "more than expected from text " + std::to_string(taken_);
      } else if (text != runs_[run_].first) {
        fault_ = "text " + std::to_string(taken_) + " is \"" + text.substr(0, 600) + "\"";
      }
    }
    ++inRun_;
    ++taken_;
  }

  // Empty when every text came as expected and none is missing; what went wrong otherwise.
  std::string fault() const {
    std::size_t all = 0;
    for (const auto& [text, times] : runs_) all += times;
    if (!fault_.empty() || taken_ == all) return fault_;
    return std::to_string(taken_) + " texts of " + std::to_string(all);
  }

 private:
  Runs runs_;
  std::size_t run_ = 0, inRun_ = 0, taken_ = 0;
  std::string fault_;
};

// The --json report of a run whose log, tree and tag lines are too long to hold as JSON values
// in a test: each log line, each child of a tree node (its text) and each tag line goes to its
// Expected as it is parsed, and is left out of the report returned. Parsing fails unless the
// report is whole.
Json readReport(const std::string& out, Expected& log, Expected& tree, Expected& xplLines) {
  std::string member;
  return Json::parse(out, [&](int depth, Json::parse_event_t event, Json& parsed) {
    if (depth == 1 && event == Json::parse_event_t::key) member = parsed.get<std::string>();
    const bool text = depth == 2 && event == Json::parse_event_t::value;
    if (text && member == "log") {
      log.take(parsed.get<std::string>());
    } else if (text && member == "xpl_lines") {
      xplLines.take(parsed.get<std::string>());
    } else if (member == "tree" && depth == 4 && event == Json::parse_event_t::object_end) {
      tree.take(parsed.at("text").get<std::string>());
    } else {
      return true;
    }
    return false;
  });
}

}  // namespace

// A playlist of the largest size read takes memory as its tags do, however deep they nest and
// however many lines they make: with 256 MiB of address space trelvix-cli reads it and writes
// the whole report, every tag line with its indentation.
TEST(XplCli, APlaylistOfTheLargestSizeIsReadInBoundedMemory) {
  if (kSanitized) GTEST_SKIP() << "a sanitizer's runtime needs more address space than the limit";
  const std::size_t size = kLargestPlaylist;
  const std::string titleTag = "<Title id=\"t\" displayName=\"Deep\">";
  const std::string clipTag =
      "<PrimaryAudioVideoClip src=\"file:///dvddisc/HVDVD_TS/FEATURE_1.MAP\"/>";
  const std::string title = titleTag + clipTag;
  const std::string chapter = "<Chapter titleTimeBegin=\"00:00:01:00\" displayName=\"One\"/>";
  const std::size_t nesting = (size - 200) / 3;  // 1.4 million, each "<a>" a line
  const std::size_t gts = size - std::string("<Playlist></Playlist>").size();
  const std::size_t timeless = (size - title.size()) / std::string("<Chapter a/>").size();
  const std::string b510(510, ' ');
  const std::string frame = "Filesize: " + std::to_string(size) + " bytes";
  std::string deep;
  deep.reserve(size);
  for (std::size_t k = 0; k < nesting; ++k) deep += "<a>";
  std::string chapters = title;
  for (std::size_t k = 0; k < timeless; ++k) chapters += "<Chapter a/>";

  struct Case {
    const char* what;
    std::string playlist;
    bool withEvo;  // the title of FEATURE_1.EVO, or the whole playlist
    Runs log, treeChildren, xplLines;
  };
  const Case cases[] = {
      {"tags nested ever deeper, the title at the end",
       padded(deep + title + chapter + "</Title>", size),
       true,
       {{"Open VPLST000.XPL", 1}, {frame, 1}, {"Done.", 1}},
       {{"Name: Deep", 1}, {"Duration: ", 1}, {"00:00:01:00: One", 1}},
       {{b510 + titleTag, 1},
        {b510 + clipTag, 1},
        {b510 + chapter, 1},
        {b510.substr(2) + "</Title>", 1}}},
      {"a line of indentation for every byte",
       "<Playlist>" + std::string(gts, '>') + "</Playlist>",
       false,
       {{"Open VPLST000.XPL", 1}, {frame, 1}, {"Done.", 1}},
       {},
       {{"<Playlist>", 1}, {"  ", gts}, {"</Playlist>", 1}}},
      {"a title of chapters without a time, a log line and a tree node each",
       padded(chapters, size),
       true,
       {{"Open VPLST000.XPL", 1},
        {frame, 1},
        {"Chapter \"\" left out: its time  is not HH:MM:SS:FF", timeless},
        {"Done.", 1}},
       {{"Name: Deep", 1}, {"Duration: ", 1}, {": ", timeless}},
       {{titleTag, 1}, {"  " + clipTag, 1}, {"  <Chapter a/>", timeless}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_EQ(c.playlist.size(), size);
    const Disc disc(c.playlist);
    std::vector<std::string> args = {"xpl", "--json", disc.xpl};
    if (c.withEvo) args.insert(args.begin() + 2, {"--evo", disc.evo});
    evo::RunOptions limited;
    limited.memoryLimit = 256 * 1024 * 1024;
    const ProgramRun run = runCli(disc.dir.path(), args, limited);
    EXPECT_EQ(run.status, 0) << run.err;
    if (run.status != 0) continue;
    EXPECT_EQ(run.err, "");
    Expected log(c.log), tree(c.treeChildren), xplLines(c.xplLines);
    Json report;
    ASSERT_NO_THROW(report = readReport(run.out, log, tree, xplLines));
    const Json roots =
        c.withEvo
            ? Json{node("Info"), node("Video"), node("Audio"), node("Subtitle"), node("Chapter")}
            : Json{node("Video"), node("Audio"), node("Subpicture"), node("Chapter")};
    EXPECT_EQ(report["tree"], roots);
    EXPECT_EQ(log.fault(), "");
    EXPECT_EQ(tree.fault(), "");
    EXPECT_EQ(xplLines.fault(), "");
  }
}

// A playlist larger than that is refused before it is read, as a file that cannot be read is:
// exit status 1 and one line on standard error naming the file and the limit.
TEST(XplCli, APlaylistLargerThanTheLimitIsRefused) {
  const Disc disc(padded(kPlaylist, kLargestPlaylist + 1));
  const Lines opened = {"Open VPLST000.XPL",
                        "Filesize: " + std::to_string(kLargestPlaylist + 1) + " bytes"};
  for (const bool json : {false, true}) {
    SCOPED_TRACE(json ? "--json" : "plain");
    std::vector<std::string> args = {"xpl", "--evo", disc.evo, disc.xpl};
    if (json) args.insert(args.begin() + 1, "--json");
    const ProgramRun run = runCli(disc.dir.path(), args);
    EXPECT_EQ(run.status, 1);
    const Lines err = linesOf(run.err);
    ASSERT_EQ(err.size(), 1u) << run.err;
    EXPECT_EQ(err[0], "trelvix-cli: " + disc.xpl + ": larger than the 4 MiB a playlist may have");
    if (json) {
      const Json j = jsonOf(run, Scanned::No);
      EXPECT_EQ(j["log"], Json(opened));
      EXPECT_EQ(j["xpl_lines"], Json::array());
      EXPECT_EQ(j["boxes"], boxesWith({}));
    } else {
      EXPECT_EQ(linesOf(run.out), opened);
    }
  }
}

// ---------------------------------------------------------------------------------------------
// demux and rebuild with --xpl: Read EVO, then Read XPL, then the --streams unticking

namespace {

// The feature's EVO in the disc folder: MPEG-2 video 0xE0, Dolby Digital Plus 0xC0, 0xC2 and
// 0xC5, subpicture 0x20 and 0x23, after a first pack with the system header and a navigation
// packet. The feature title names audio slots 0-3 and subpicture slots 0, 1 and 17: it leaves
// out a05 and s03, and names a01, a03 and s01, which the EVO does not hold.
struct FeatureEvo {
  // Holds the file together with what a demux of it must give, so the tests compare with the bytes
  // that were packed and not with a second reading of the EVO.
  evo::Bytes bytes;
  std::map<std::uint8_t, evo::Bytes> payload;  // by stream code
  std::map<std::uint8_t, evo::Bytes> pts;      // a subpicture stream's .pts file
};

FeatureEvo featureEvo() {
  FeatureEvo f;
  // Each call returns a packet and also records its payload and, for a subpicture, its time stamp.
  // A packet built in some other way would be in the EVO but not in the expected output.
  const auto packet = [&](std::uint8_t code, std::size_t size, const evo::PesOptions& o) {
    // The second argument wraps to one byte: 0xE0 + 900 is 1124, which becomes 100. For the twelve
    // packets made below, these values are all different.
    const evo::Bytes bytes = evo::payloadBytes(size, static_cast<std::uint8_t>(code + size));
    // The first packet of a stream finds no entry, so operator[] makes an empty one to append to.
    // After two rounds the video entry holds 900 + 1000 = 1900 bytes.
    f.payload[code] = evo::concat({f.payload[code], bytes});
    // Codes below 0x80 are the two subpicture streams here. Their stamps are stored lowest byte
    // first: the first for 0x20 is 90000 + 0x100 = 0x00016090, stored as 90 60 01 00. The optional
    // is read without a check, so a subpicture packet must be given a pts.
    if (code < 0x80) {
      for (int k = 0; k < 4; ++k) f.pts[code].push_back(static_cast<std::uint8_t>(*o.pts >> 8 * k));
    }
    // Codes from 0xE0 are MPEG video stream ids and get a PES packet of their own. The lower ones
    // are sub-stream codes carried inside private stream 1.
    return code >= 0xE0 ? evo::pes(code, bytes, o) : evo::privateStream1(code, bytes, o);
  };
  evo::Builder b;
  // The system header is given 3 audio streams and 1 video stream, the counts that return in the
  // "It contains" line of kFeatureScan. They must agree with the streams packed below.
  b.firstPack(3, 1, evo::skipPacket(0xBF, 1000));
  for (int round = 0; round < 2; ++round) {
    const std::size_t n = 100 * static_cast<std::size_t>(round);
    const std::uint32_t t = 90000u * static_cast<std::uint32_t>(round + 1);
    b.pack(packet(0xE0, 900 + n, {.pts = t, .dts = t}));
    b.pack(packet(0xC0, 300 + n, {.pts = t}));
    b.pack(packet(0xC2, 310 + n, {.pts = t}));
    b.pack(packet(0xC5, 320 + n, {.pts = t}));
    // The offsets 0x100 and 0x200 give the two subpicture streams different stamps within a round,
    // so a .pts file written for the wrong stream would not match.
    b.pack(packet(0x20, 150 + n, {.pts = t + 0x100}));
    b.pack(packet(0x23, 160 + n, {.pts = t + 0x200}));
  }
  while (b.bytes().size() < 16 * evo::kPackSize) b.pack({});
  // By now the loop above has grown the stream to at least 16 packs by adding empty ones. They
  // carry no payload, so the recorded bytes stay as they are.
  f.bytes = b.bytes();
  return f;
}

// The disc with the feature's EVO, and an empty output folder beside it.
struct FeatureDisc : Disc {
  // The Disc base is constructed before this member and before the constructor body, so HVDVD_TS
  // already exists when the EVO is written at the path that the evo member holds.
  FeatureEvo feature = featureEvo();
  FeatureDisc() {
    dir.write("HVDVD_TS/FEATURE_1.EVO", feature.bytes);
    fs::create_directory(dir.file("out"));
  }
};

// The log of Read EVO, which knows nothing of the playlist. Stream numbers come from the codes,
// 0xC5 giving audio 5 and 0x23 giving subpicture 3, so the gaps in the numbering remain.
const Lines kFeatureScan = {"Opening file FEATURE_1.EVO",
                            "File size: 0 Mbytes.",
                            "It contains 1 video stream and 3 audio streams.",
                            "MPEG-2 video stream 0 found!",
                            "DD+ audio stream 0 found!",
                            "DD+ audio stream 2 found!",
                            "DD+ audio stream 5 found!",
                            "Subpicture stream 0 found!",
                            "Subpicture stream 3 found!",
                            "Done."};

Lines joined(std::initializer_list<Lines> parts) {
  Lines out;
  for (const Lines& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// Read EVO, then Read XPL of the feature title.
Lines scanAndXplLog() {
  // The streams found in the EVO come first, then those the playlist names. Successful demux and
  // rebuild runs with --xpl both start with these lines, whatever --streams says, because the
  // unticking comes later.
  return joined({kFeatureScan, withFrame(kPlaylist.size(), found(kFeatureLabels))});
}

// Looks at one folder without going into subfolders, and returns a set because directory iteration
// has no fixed order.
std::set<std::string> filesIn(const std::string& folder) {
  std::set<std::string> names;
  for (const auto& e : fs::directory_iterator(folder)) names.insert(e.path().filename().string());
  return names;
}

}  // namespace

// The files carry the playlist's labels (a slash in a description becomes "_"); a stream the
// playlist does not name gets no file, even where --streams names its box, and a named stream
// that the EVO does not hold gets an empty one.
TEST(XplCliDemux, FilesAreNamedAfterThePlaylistsLabels) {
  const FeatureDisc disc;
  const std::string missing = disc.dir.file("ADV_OBJ/VPLST001.XPL");
  const evo::Bytes none;
  struct Output {
    std::string name;  // in out/, after "FEATURE_1."
    const evo::Bytes* bytes;
  };
  const auto& payload = disc.feature.payload;
  const Output video = {"MPEG-2.stream.0.mpv", &payload.at(0xE0)};
  const Output a00 = {"DD+.6ch.stream.00.English.mpa", &payload.at(0xC0)};
  const Output a01 = {"MLP.8ch.stream.01.English TrueHD.mpa", &none};
  const Output a02 = {"DD+.2ch.stream.02." + kFrancais + ".mpa", &payload.at(0xC2)};
  const Output a03 = {"DTS-HD.8ch.stream.03.Director_Writer Commentary.mpa", &none};
  const Output s00 = {"2bitRLE.stream.00.English.sup", &payload.at(0x20)};
  const Output s00pts = {"2bitRLE.stream.00.English.pts", &disc.feature.pts.at(0x20)};
  const Output s01 = {"2bitRLE.stream.01." + kFrancais + ".sup", &none};
  const Output s01pts = {"2bitRLE.stream.01." + kFrancais + ".pts", &none};
  struct Case {
    const char* what;
    std::vector<std::string> args;  // before the EVO
    std::vector<Output> outputs;    // in creation order
  };
  const Case cases[] = {
      {"every named stream",
       {"--xpl", disc.xpl},
       {video, a00, a01, a02, a03, s00, s00pts, s01, s01pts}},
      {"--streams unticks after Read XPL",
       {"--xpl", disc.xpl, "--streams", "a02,a05,s00,s03"},
       {a02, s00, s00pts}},
      {"--xpl given twice: the last one",
       {"--xpl", missing, "--xpl", disc.xpl, "--streams", "v0"},
       {video}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Lines demux = {"Opening file FEATURE_1.EVO", "File size: 0 Mbytes."};
    Json outputs = Json::array();
    std::set<std::string> files;
    for (const Output& o : c.outputs) {
      const std::string name = "out/FEATURE_1." + o.name;
      if (name.compare(name.size() - 4, 4, ".pts") != 0) demux.push_back("Creating " + name);
      outputs.push_back(name);
      files.insert("FEATURE_1." + o.name);
    }
    demux.push_back("It contains 1 video stream and 3 audio streams.");
    demux.push_back("Done.");
    const Lines log = joined({scanAndXplLog(), demux});

    for (const bool json : {false, true}) {
      SCOPED_TRACE(json ? "--json" : "plain");
      fs::remove_all(disc.dir.file("out"));
      fs::create_directory(disc.dir.file("out"));
      std::vector<std::string> args = {"demux", "-o", "out"};
      if (json) args.push_back("--json");
      args.insert(args.end(), c.args.begin(), c.args.end());
      args.push_back(disc.evo);
      const ProgramRun run = runCli(disc.dir.path(), args);
      ASSERT_EQ(run.status, 0) << run.err;
      EXPECT_EQ(run.err, "");
      if (json) {
        const Json j = jsonOf(run, Scanned::Yes);
        EXPECT_EQ(j["log"], Json(log));
        EXPECT_EQ(j["outputs"], outputs);
        EXPECT_EQ(j["tree"], featureTree());
        EXPECT_EQ(j["xpl_lines"], Json(kFeatureLines));
      } else {
        EXPECT_EQ(linesOf(run.out), log);
      }
      EXPECT_EQ(filesIn(disc.dir.file("out")), files);
      for (const Output& o : c.outputs) {
        SCOPED_TRACE(o.name);
        EXPECT_EQ(evo::readFile(disc.dir.file("out/FEATURE_1." + o.name)), *o.bytes);
      }
    }
  }
}

// A playlist with no title for the EVO says so and leaves the boxes as Read EVO ticked them:
// Demux then writes every stream of the EVO, under the names Read EVO gave.
TEST(XplCliDemux, APlaylistWithoutTheEvosTitleKeepsWhatReadEvoFound) {
  const FeatureDisc disc;
  disc.dir.write("HVDVD_TS/FEATURE_9.EVO", disc.feature.bytes);
  const ProgramRun run =
      runCli(disc.dir.path(), {"demux", "-o", "out", "--xpl", disc.xpl, "HVDVD_TS/FEATURE_9.EVO"});
  ASSERT_EQ(run.status, 0) << run.err;
  const Lines log = linesOf(run.out);
  EXPECT_EQ(
      std::count(log.begin(), log.end(), "VPLST000.XPL has no title that plays FEATURE_9.EVO"), 1);
  const auto& payload = disc.feature.payload;
  const std::map<std::string, const evo::Bytes*> written = {
      {"FEATURE_9.MPEG-2.stream.0.mpv", &payload.at(0xE0)},
      {"FEATURE_9.DD+.stream.00.mpa", &payload.at(0xC0)},
      {"FEATURE_9.DD+.stream.02.mpa", &payload.at(0xC2)},
      {"FEATURE_9.DD+.stream.05.mpa", &payload.at(0xC5)},
      {"FEATURE_9.Subpicture.00.sup", &payload.at(0x20)},
      {"FEATURE_9.Subpicture.00.pts", &disc.feature.pts.at(0x20)},
      {"FEATURE_9.Subpicture.03.sup", &payload.at(0x23)},
      {"FEATURE_9.Subpicture.03.pts", &disc.feature.pts.at(0x23)},
  };
  std::set<std::string> names;
  for (const auto& [name, bytes] : written) {
    names.insert(name);
    EXPECT_EQ(evo::readFile(disc.dir.file("out/" + name)), *bytes) << name;
  }
  EXPECT_EQ(filesIn(disc.dir.file("out")), names);
  EXPECT_EQ(log.back(), "Done.");
}

// Rebuild leaves out what the playlist does not name and what --streams unticks afterwards; a
// demux of the rebuilt file gives the kept streams, renumbered, byte for byte.
TEST(XplCliRebuild, KeepsOnlyTheStreamsThePlaylistNames) {
  struct Case {
    const char* what;
    std::vector<std::string> args;                // between --xpl XPL and the EVO
    std::map<std::string, std::uint8_t> demuxed;  // output of the rebuilt file -> source stream
  };
  // Rebuilt streams are numbered without gaps. In the first case 0xC0 and 0xC2 become audio 00 and
  // 01, though the playlist also names slot 01, which the EVO lacks. In the second case 0xC0 is
  // unticked, so 0xC2 becomes 00. Naming a05 and s03 there does not bring them back, since the
  // playlist leaves them out.
  const Case cases[] = {
      {"every named stream",
       {},
       {{"MPEG-2.stream.0.mpv", 0xE0},
        {"DD+.stream.00.mpa", 0xC0},
        {"DD+.stream.01.mpa", 0xC2},
        {"Subpicture.00.sup", 0x20}}},
      {"--streams unticks after Read XPL",
       {"--streams", "v0,a02,a05,s03"},
       {{"MPEG-2.stream.0.mpv", 0xE0}, {"DD+.stream.00.mpa", 0xC2}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case gets a new disc, so both "out" and the "again" folder made below start empty.
    const FeatureDisc disc;
    std::vector<std::string> args = {"rebuild", "--json", "-o", "out", "--xpl", disc.xpl};
    args.insert(args.end(), c.args.begin(), c.args.end());
    args.push_back(disc.evo);
    const ProgramRun run = runCli(disc.dir.path(), args);
    ASSERT_EQ(run.status, 0) << run.err;
    const Json j = jsonOf(run, Scanned::Yes);
    EXPECT_EQ(j["log"], Json(joined({scanAndXplLog(),
                                     {"Opening file FEATURE_1.EVO", "File size: 0 Mbytes.",
                                      "Creating out/FEATURE_1.rebuilt.EVO", "Done."}})));
    EXPECT_EQ(j["outputs"], Json::array({"out/FEATURE_1.rebuilt.EVO"}));
    // The tree shows the whole title even where --streams has unticked some of its streams.
    EXPECT_EQ(j["tree"], featureTree());

    fs::create_directory(disc.dir.file("again"));
    // This demux runs without --xpl, so the names come from the codes in the rebuilt file, with
    // its own numbering and the MPEG-2 name in place of the playlist's VC-1.
    const ProgramRun again =
        runCli(disc.dir.path(), {"demux", "-o", "again", "out/FEATURE_1.rebuilt.EVO"});
    ASSERT_EQ(again.status, 0) << again.err;
    std::set<std::string> want;
    for (const auto& [name, code] : c.demuxed) {
      SCOPED_TRACE(name);
      want.insert("FEATURE_1.rebuilt." + name);
      // A subpicture gives a pair of files. The map lists the .sup one, so its .pts partner is
      // added here to keep the comparison of names exact.
      if (code == 0x20) want.insert("FEATURE_1.rebuilt.Subpicture.00.pts");
      EXPECT_EQ(evo::readFile(disc.dir.file("again/FEATURE_1.rebuilt." + name)),
                disc.feature.payload.at(code));
    }
    EXPECT_EQ(filesIn(disc.dir.file("again")), want);
  }
}

// A playlist that cannot be read ends the run before the command: exit status 1, one line on
// standard error, the log of Read EVO, and no output.
TEST(XplCliDemux, APlaylistThatCannotBeReadEndsTheRun) {
  // One disc serves all four runs because none of them may write anything; a file left by one
  // would fail the check for an empty folder.
  const FeatureDisc disc;
  const std::string missing = disc.dir.file("ADV_OBJ/VPLST001.XPL");
  for (const char* command : {"demux", "rebuild"}) {
    SCOPED_TRACE(command);
    for (const bool json : {false, true}) {
      SCOPED_TRACE(json ? "--json" : "plain");
      std::vector<std::string> args = {command, "-o", "out", "--xpl", missing, disc.evo};
      if (json) args.insert(args.begin() + 1, "--json");
      const ProgramRun run = runCli(disc.dir.path(), args);
      expectFailureNaming(run, missing);
      if (json) {
        const Json j = jsonOf(run, Scanned::Yes);
        // The log ends with the Done of Read EVO and has no Open line for the playlist. The EVO is
        // thus scanned before the playlist is opened, and the command itself never starts, so
        // rebuild does not create its output either.
        EXPECT_EQ(j["log"], Json(kFeatureScan));
        EXPECT_EQ(j["outputs"], Json::array());
      } else {
        EXPECT_EQ(linesOf(run.out), kFeatureScan);
      }
      EXPECT_TRUE(filesIn(disc.dir.file("out")).empty());
    }
  }
}

// --chapters writes the feature title's chapters (frames at 24 a second here) as Matroska
// chapters XML, beside the same log as without it; JSON lists the file among the outputs.
// Without a title for the EVO, or where the file cannot be created, the run fails naming the
// playlist or the file.
TEST(XplCli, ChaptersFile) {
  struct Case {
    const char* what;
    bool withEvo;
    const char* file;
    int status;
    const char* error;  // in the one line on standard error, after the named file
  };
  for (const Case& c : {Case{"the feature's chapters", true, "chapters.xml", 0, ""},
                        Case{"no EVO, no title", false, "chapters.xml", 1, "no title plays"},
                        Case{"a folder that is not there", true, "missing/chapters.xml", 1,
                             "No such file or directory"}}) {
    SCOPED_TRACE(c.what);
    const Disc disc;
    const std::string file = disc.dir.file(c.file);
    std::vector<std::string> args = {"xpl", "--json", "--chapters", file, disc.xpl};
    if (c.withEvo) args.insert(args.begin() + 2, {"--evo", disc.evo});
    const ProgramRun run = runCli(disc.dir.path(), args);
    EXPECT_EQ(run.status, c.status) << run.err;
    const Json j = jsonOf(run, Scanned::No);
    if (c.status != 0) {
      EXPECT_FALSE(fs::exists(file));
      const Lines err = linesOf(run.err);
      ASSERT_EQ(err.size(), 1u) << run.err;
      // A missing folder is named as the folder.
      const std::string folder = file.substr(0, file.rfind('/') + 1);
      EXPECT_NE(err[0].find(c.withEvo ? folder : disc.xpl), std::string::npos) << err[0];
      EXPECT_NE(err[0].find(c.error), std::string::npos) << err[0];
      continue;
    }
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(j["log"], Json(withFrame(kPlaylist.size(), found(kFeatureLabels))));
    EXPECT_EQ(j["outputs"], Json::array({file}));
    const evo::Bytes written = evo::readFile(file);
    EXPECT_EQ(std::string(written.begin(), written.end()),
              "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
              "<!DOCTYPE Chapters SYSTEM \"matroskachapters.dtd\">\n"
              "<Chapters>\n"
              "  <EditionEntry>\n"
              "    <ChapterAtom>\n"
              "      <ChapterTimeStart>00:00:00.000000000</ChapterTimeStart>\n"
              "      <ChapterDisplay>\n"
              "        <ChapterString>Chapter 1</ChapterString>\n"
              "        <ChapterLanguage>und</ChapterLanguage>\n"
              "      </ChapterDisplay>\n"
              "    </ChapterAtom>\n"
              "    <ChapterAtom>\n"
              "      <ChapterTimeStart>00:09:41.500000000</ChapterTimeStart>\n"
              "      <ChapterDisplay>\n"
              "        <ChapterString>Chapter 2</ChapterString>\n"
              "        <ChapterLanguage>und</ChapterLanguage>\n"
              "      </ChapterDisplay>\n"
              "    </ChapterAtom>\n"
              "    <ChapterAtom>\n"
              "      <ChapterTimeStart>00:21:05.125000000</ChapterTimeStart>\n"
              "      <ChapterDisplay>\n"
              "        <ChapterString>Chapter 3</ChapterString>\n"
              "        <ChapterLanguage>und</ChapterLanguage>\n"
              "      </ChapterDisplay>\n"
              "    </ChapterAtom>\n"
              "  </EditionEntry>\n"
              "</Chapters>\n");
  }
}
