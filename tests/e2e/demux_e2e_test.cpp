// Real encoder output through evo-mux and trelvix-cli: demux byte for byte, subpicture time
// stamps, frame counts, the Dolby header report, two-part features and the generated playlist.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <nlohmann/json.hpp>

#include "e2e/e2e_support.h"

namespace evo {
namespace {

using Json = nlohmann::json;
namespace fs = std::filesystem;

#define SKIP_WITHOUT_FFMPEG()                                                                 \
  if (!installed("ffmpeg") || !installed("ffprobe"))                                          \
  GTEST_SKIP() << "ffmpeg not installed (apt-get install ffmpeg): the end-to-end tests make " \
                  "their streams with its encoders"

// Little-endian 32-bit entries of a .pts file.
std::vector<std::uint32_t> ptsEntries(const Bytes& file) {
  std::vector<std::uint32_t> out;
  for (std::size_t i = 0; i + 4 <= file.size(); i += 4) {
    std::uint32_t entry = 0;
    for (std::size_t k = 0; k < 4; ++k) entry |= std::uint32_t{file[i + k]} << (8 * k);
    out.push_back(entry);
  }
  return out;
}

// The PTS of each packet ffprobe reads from the stream with `id` (a subpicture unit is one).
std::vector<std::uint32_t> ffprobePts(const std::string& evo, const std::string& id) {
  const ProgramRun r = runProgram({"ffprobe", "-v", "error", "-show_entries",
                                   "packet=stream_index,pts:stream=index,id", "-of", "json", evo});
  EXPECT_EQ(r.status, 0) << r.err;
  const Json j = Json::parse(r.out);
  int index = -1;
  for (const auto& s : j.at("streams")) {
    if (s.at("id") == id) index = s.at("index").get<int>();
  }
  std::vector<std::uint32_t> out;
  for (const auto& p : j.at("packets")) {
    if (p.at("stream_index").get<int>() == index && p.contains("pts")) {
      out.push_back(static_cast<std::uint32_t>(p.at("pts").get<std::int64_t>()));
    }
  }
  return out;
}

bool contains(const Lines& lines, const std::string& line) {
  return std::find(lines.begin(), lines.end(), line) != lines.end();
}

// ---------------------------------------------------------------------------------------------
// Every stream kind demultiplexed byte for byte

struct StreamCase {
  const Recipe* recipe;
  std::uint8_t code;
};

void PrintTo(const StreamCase& c, std::ostream* os) {
  *os << c.recipe->name << ", " << c.recipe->track(c.code).caption;
}

std::vector<StreamCase> everyStream(bool subpictureOnly) {
  std::vector<StreamCase> cases;
  for (const Recipe* r : allRecipes()) {
    for (const Track& t : r->tracks) {
      if (!subpictureOnly || t.subpicture()) cases.push_back({r, t.code});
    }
  }
  return cases;
}

std::string streamCaseName(const testing::TestParamInfo<StreamCase>& info) {
  std::string name =
      info.param.recipe->name + "_" + info.param.recipe->track(info.param.code).caption;
  std::replace_if(
      name.begin(), name.end(), [](char c) { return !std::isalnum(static_cast<unsigned char>(c)); },
      '_');
  return name;
}

class StreamDemux : public testing::TestWithParam<StreamCase> {
 protected:
  void SetUp() override { SKIP_WITHOUT_FFMPEG(); }
};

class SubpictureDemux : public StreamDemux {};

TEST_P(StreamDemux, OutputEqualsTheSourceStream) {
  const Recipe& recipe = *GetParam().recipe;
  const Track& track = recipe.track(GetParam().code);
  TempDir dir;
  muxEvo(recipe, dir.file("FEATURE.EVO"));
  const ProgramRun r = trelvix({"demux", "--json", "FEATURE.EVO"}, dir.path());
  ASSERT_EQ(r.status, 0) << r.err;

  const Bytes source = readFile(clipPath(track.clip));
  ASSERT_FALSE(source.empty());
  EXPECT_TRUE(readFile(dir.file(track.outputName("FEATURE"))) == source)
      << track.outputName("FEATURE") << " differs from " << clipPath(track.clip);
}

// A subpicture stream's .pts file holds the PTS of every unit, in order: each unit begins a
// packet that carries it, one unit every 0.25 s from the start of the content.
TEST_P(SubpictureDemux, TimeStampsAreThoseOfItsUnits) {
  const Recipe& recipe = *GetParam().recipe;
  const Track& track = recipe.track(GetParam().code);
  TempDir dir;
  muxEvo(recipe, dir.file("FEATURE.EVO"));
  ASSERT_EQ(trelvix({"demux", "FEATURE.EVO"}, dir.path()).status, 0);
  std::string ptsName = track.outputName("FEATURE");
  ptsName.replace(ptsName.size() - 3, 3, "pts");
  const std::vector<std::uint32_t> entries = ptsEntries(readFile(dir.file(ptsName)));

  ASSERT_EQ(entries.size(), static_cast<std::size_t>(kSubpictureUnits));
  const auto every = static_cast<std::uint32_t>(kSubpictureEvery * 90000);
  for (std::size_t i = 1; i < entries.size(); ++i) EXPECT_EQ(entries[i] - entries[i - 1], every);
  // ffprobe reads the same time stamps from the packets; it does not list extended subpicture
  if (!track.ffprobeId.empty()) {
    EXPECT_EQ(entries, ffprobePts(dir.file("FEATURE.EVO"), track.ffprobeId));
  }
}

INSTANTIATE_TEST_SUITE_P(E2e, StreamDemux, testing::ValuesIn(everyStream(false)), streamCaseName);
INSTANTIATE_TEST_SUITE_P(E2e, SubpictureDemux, testing::ValuesIn(everyStream(true)),
                         streamCaseName);

// One output per stream (and a .pts file per subpicture stream), named by the box captions.
class RecipeE2e : public testing::TestWithParam<const Recipe*> {
 protected:
  void SetUp() override { SKIP_WITHOUT_FFMPEG(); }
};

TEST_P(RecipeE2e, DemuxCreatesOneOutputPerStream) {
  const Recipe& recipe = *GetParam();
  TempDir dir;
  muxEvo(recipe, dir.file("FEATURE.EVO"));
  const ProgramRun r = trelvix({"demux", "--json", "FEATURE.EVO"}, dir.path());
  ASSERT_EQ(r.status, 0) << r.err;
  std::set<std::string> want;
  for (const Track& t : recipe.tracks) {
    want.insert(t.outputName("FEATURE"));
    if (t.subpicture()) want.insert("FEATURE." + t.caption + ".pts");
  }
  const auto outputs = Json::parse(r.out).at("outputs").get<std::vector<std::string>>();
  EXPECT_EQ(std::set<std::string>(outputs.begin(), outputs.end()), want);
  EXPECT_EQ(outputs.size(), want.size());
}

INSTANTIATE_TEST_SUITE_P(E2e, RecipeE2e, testing::ValuesIn(allRecipes()),
                         [](const auto& p) { return p.param->name; });

// ---------------------------------------------------------------------------------------------
// Frame counts

struct FrameCase {
  const char* name;
  const Recipe* recipe;
  std::uint8_t code;
  int picturesPerFrame;  // 2 for field pictures; 0 where nothing is counted
};

void PrintTo(const FrameCase& c, std::ostream* os) {
  *os << c.name;
}

class FrameCount : public testing::TestWithParam<FrameCase> {
 protected:
  void SetUp() override { SKIP_WITHOUT_FFMPEG(); }
};

// Read EVO counts the coded pictures: ffprobe's decoded frames, twice over for field pictures.
// evo-mux never splits a start code between packets, so none is missed.
TEST_P(FrameCount, ReadEvoCountsCodedPictures) {
  const FrameCase& c = GetParam();
  const Track& track = c.recipe->track(c.code);
  TempDir dir;
  muxEvo(*c.recipe, dir.file("FEATURE.EVO"));
  const ProgramRun r = trelvix({"scan", "FEATURE.EVO"}, dir.path());
  ASSERT_EQ(r.status, 0) << r.err;
  const Lines log = linesOf(r.out);
  const std::string slot = track.caption.substr(track.caption.size() - 1);
  const std::string suffix = " frames count in video stream " + slot + ".";
  const auto line = std::find_if(log.begin(), log.end(), [&](const std::string& l) {
    return l.size() > suffix.size() &&
           l.compare(l.size() - suffix.size(), suffix.size(), suffix) == 0;
  });
  if (c.picturesPerFrame == 0) {
    EXPECT_EQ(line, log.end()) << *line;
  } else {
    ASSERT_NE(line, log.end()) << r.out;
    EXPECT_EQ(*line, std::to_string(decodedFrames(track.clip) * c.picturesPerFrame) + suffix);
  }
}

INSTANTIATE_TEST_SUITE_P(
    E2e, FrameCount,
    testing::Values(FrameCase{"Mpeg2FramePictures", &mpeg2Recipe(), 0xE0, 1},
                    FrameCase{"Mpeg2FieldPicturesCountTwo", &mpeg2Recipe(), 0xE1, 2},
                    FrameCase{"H264AccessUnitDelimiters", &avcRecipe(), 0xE2, 1},
                    // without access unit delimiters there is nothing to count
                    FrameCase{"H264WithoutDelimiters", &avcRecipe(), 0xE3, 0},
                    FrameCase{"Vc1Slot0", &vc1Recipe(), 0x55, 1},
                    FrameCase{"Vc1Slot1", &vc1Recipe(), 0x56, 1}),
    [](const auto& p) { return std::string(p.param.name); });

// ---------------------------------------------------------------------------------------------
// Dolby header report

struct DolbyCase {
  const char* name;
  std::uint8_t code;
  Lines lines;  // what follows the stream's "found!" line
};

void PrintTo(const DolbyCase& c, std::ostream* os) {
  *os << c.name;
}

class DolbyReport : public testing::TestWithParam<DolbyCase> {
 protected:
  void SetUp() override { SKIP_WITHOUT_FFMPEG(); }
};

// The lines after a stream's discovery line, up to the next discovery or "Done.".
Lines reportOf(const Lines& log, const std::string& foundLine) {
  Lines out;
  auto it = std::find(log.begin(), log.end(), foundLine);
  if (it == log.end()) return {"(no line " + foundLine + ")"};
  for (++it; it != log.end() && *it != "Done." && it->find(" found!") == std::string::npos; ++it) {
    if (it->rfind("It contains", 0) != 0) out.push_back(*it);
  }
  return out;
}

// The report shows what ffmpeg was told to encode. The streams under Dolby Digital Plus ids are
// reported whatever they hold; a frame longer than the first packet's payload gives no line.
TEST_P(DolbyReport, LinesMatchTheEncoderSettings) {
  const DolbyCase& c = GetParam();
  const Track& track = mpeg2Recipe().track(c.code);
  TempDir dir;
  muxEvo(mpeg2Recipe(), dir.file("FEATURE.EVO"));
  const ProgramRun r = trelvix({"scan", "FEATURE.EVO"}, dir.path());
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string slot =
      std::to_string(std::stoi(track.caption.substr(track.caption.size() - 2)));
  const std::string kind = c.code >= 0xC0 ? "DD+" : "DD";
  EXPECT_EQ(reportOf(linesOf(r.out), kind + " audio stream " + slot + " found!"), c.lines);
}

INSTANTIATE_TEST_SUITE_P(
    E2e, DolbyReport,
    testing::Values(DolbyCase{"Ac3At48kHz",
                              0xC0,
                              {"   Stream 0 is Dolby Digital",
                               "   bitrate = 448000, sampling rate = 48000",
                               "   mode = 2/0, bsid = 8, bsmod =0"}},
                    DolbyCase{"Eac3LowRate51",
                              0xC1,
                              {"   Stream 1 is Dolby Digital Plus",
                               "   frame size = 768, number of blocks per frame = 6",
                               "   bitrate = 192000, sampling rate = 48000",
                               "   mode = 3/2, bsid = 16, lfe on =1"}},
                    // 2560-byte frames: the second sync word lies beyond the first packet
                    DolbyCase{"Eac3At640kHasFramesLongerThanAPacket", 0xC2, {}},
                    // 192000 x 192 / 44100 = 835 bytes, but the frames are 834 and 836 bytes long
                    DolbyCase{"Ac3At44kHzMissesItsFrameLength", 0xC3, {"no sync"}},
                    // Dolby Digital ids are not reported
                    DolbyCase{"Ac3UnderADolbyDigitalId", 0x84, {}}),
    [](const auto& p) { return std::string(p.param.name); });

// ---------------------------------------------------------------------------------------------
// Two-part feature and its playlist

class Disc : public testing::Test {
 protected:
  void SetUp() override {
    SKIP_WITHOUT_FFMPEG();
    std::vector<std::string> args = {"--disc", dir_.file("DISC"), "--split",
                                     "0.3",    "--title",         "Trelvix test"};
    const std::vector<std::string> streams = streamArgs(mpeg2Recipe());
    args.insert(args.end(), streams.begin(), streams.end());
    const ProgramRun r = evoMux(args);
    ASSERT_EQ(r.status, 0) << r.err;
  }
  std::string evo(int part) const {
    return dir_.file("DISC/HVDVD_TS/FEATURE_" + std::to_string(part) + ".EVO");
  }
  TempDir dir_;
};

// Demux of FEATURE_1.EVO goes on with FEATURE_2.EVO into the same "_2" outputs, which then hold
// each stream whole: part 1's bytes, then part 2's.
TEST_F(Disc, DemuxOfTheFirstPartHoldsBothParts) {
  fs::create_directories(dir_.file("out"));
  const ProgramRun r = trelvix({"demux", "-o", "out", "--json", evo(1)}, dir_.path());
  ASSERT_EQ(r.status, 0) << r.err;
  const Lines log = logOf(r.out);
  EXPECT_TRUE(contains(log, "Continue on FEATURE_2.EVO")) << r.out;
  const int frames = decodedFrames(Clip::Mpeg2Frames);
  EXPECT_TRUE(contains(log, std::to_string(frames) + " frames count in video stream 0."));
  EXPECT_TRUE(contains(log, std::to_string(2 * decodedFrames(Clip::Mpeg2Fields)) +
                                " frames count in video stream 1."));
  // the report comes again in the pass over part 2
  const auto second = std::find(log.begin(), log.end(), "Continue on FEATURE_2.EVO");
  EXPECT_EQ(std::count(second, log.end(), "   Stream 0 is Dolby Digital"), 1);
  EXPECT_EQ(std::count(second, log.end(), "   Stream 1 is Dolby Digital Plus"), 1);

  for (const Track& t : mpeg2Recipe().tracks) {
    SCOPED_TRACE(t.caption);
    EXPECT_TRUE(contains(log, "Creating " + t.outputName("out/FEATURE_1_2")));
    EXPECT_TRUE(readFile(dir_.file(t.outputName("out/FEATURE_1_2"))) == readFile(clipPath(t.clip)));
  }
  EXPECT_EQ(readFile(dir_.file("out/FEATURE_1_2.Subpicture.00.pts")).size(), 4u * kSubpictureUnits);
}

// Each part on its own holds a piece of every stream; the pieces join to the whole stream.
TEST_F(Disc, PartsSplitEveryStreamBetweenThem) {
  for (const int part : {1, 2}) {
    const std::string folder = dir_.file("part" + std::to_string(part));
    fs::create_directories(folder);
    const ProgramRun r = trelvix({"demux", "--no-continue", "-o", folder, evo(part)}, dir_.path());
    ASSERT_EQ(r.status, 0) << r.err;
  }
  for (const Track& t : mpeg2Recipe().tracks) {
    SCOPED_TRACE(t.caption);
    const Bytes first = readFile(dir_.file(t.outputName("part1/FEATURE_1")));
    const Bytes second = readFile(dir_.file(t.outputName("part2/FEATURE_2")));
    EXPECT_FALSE(first.empty());
    EXPECT_FALSE(second.empty());
    Bytes joined = first;
    joined.insert(joined.end(), second.begin(), second.end());
    EXPECT_TRUE(joined == readFile(clipPath(t.clip)));
  }
}

const Json* child(const Json& nodes, const std::string& text) {
  for (const auto& n : nodes) {
    if (n.at("text") == text) return &n;
  }
  return nullptr;
}

std::vector<std::string> texts(const Json& node) {
  std::vector<std::string> out;
  for (const auto& c : node.at("children")) out.push_back(c.at("text").get<std::string>());
  return out;
}

// Read XPL finds the title that plays FEATURE_1, and labels, enables and ticks the boxes of its
// tracks with the playlist's codec, channels and descriptions.
TEST_F(Disc, ReadXplLabelsTheBoxesFromThePlaylist) {
  const ProgramRun r = trelvix(
      {"xpl", "--json", "--evo", evo(1), dir_.file("DISC/ADV_OBJ/VPLST000.XPL")}, dir_.path());
  ASSERT_EQ(r.status, 0) << r.err;
  const Json j = Json::parse(r.out);

  std::map<std::string, std::string> captions;
  for (const auto& box : j.at("boxes")) {
    if (box.at("enabled").get<bool>() && box.at("ticked").get<bool>()) {
      captions[box.at("box").get<std::string>()] = box.at("caption").get<std::string>();
    }
  }
  std::map<std::string, std::string> want;
  std::vector<std::string> videoLabels = {"MPEG-2.stream.0", "MPEG-2.stream.1"};
  std::vector<std::string> audioLabels;
  std::vector<std::string> subLabels;
  for (const Track& t : mpeg2Recipe().tracks) {
    const std::string slot = t.caption.substr(t.caption.rfind('.') + 1);
    if (t.video()) {
      if (!t.xplLabel.empty()) want["cbVideo" + slot] = t.xplLabel;  // slot 0 alone has a box
    } else if (t.subpicture()) {
      want["cbSub" + slot] = t.xplLabel;
      subLabels.push_back(t.xplLabel);
    } else {
      want["cbAudio" + slot] = t.xplLabel;
      audioLabels.push_back(t.xplLabel);
    }
  }
  EXPECT_EQ(captions, want);

  const Json& tree = j.at("tree");
  ASSERT_TRUE(child(tree, "Info"));
  const std::vector<std::string> info = texts(*child(tree, "Info"));
  ASSERT_EQ(info.size(), 3u) << r.out;
  EXPECT_EQ(info[0], "Title: Trelvix test");
  EXPECT_EQ(info[1], "Name: Trelvix test");
  EXPECT_EQ(info[2].rfind("Duration: 00:00:01:", 0), 0u) << info[2];
  ASSERT_TRUE(child(tree, "Video") && child(tree, "Audio") && child(tree, "Subtitle") &&
              child(tree, "Chapter"));
  EXPECT_EQ(texts(*child(tree, "Video")), videoLabels);
  EXPECT_EQ(texts(*child(tree, "Audio")), audioLabels);
  EXPECT_EQ(texts(*child(tree, "Subtitle")), subLabels);
  const std::vector<std::string> chapters = texts(*child(tree, "Chapter"));
  ASSERT_EQ(chapters.size(), 2u);
  EXPECT_EQ(chapters[0], "00:00:00:00: Chapter 1");
  EXPECT_EQ(chapters[1].rfind("00:00:00:", 0), 0u) << chapters[1];  // part 2 begins near 0.5 s
  EXPECT_NE(chapters[1].find(": Chapter 2"), std::string::npos);

  const Lines log = logOf(r.out);
  for (const auto& label : audioLabels) EXPECT_TRUE(contains(log, label + " found!")) << label;
}

// The disc's playlist as an authoring tool writes it: a first-play title, a trailer whose clip
// FEATURE_10 begins with the feature's EVO base, listed before the feature, and the feature,
// whose title plays FEATURE_1 and FEATURE_2. Of the feature's streams it names MPEG-2 video 0,
// audio 0 (AC-3) and 2 (E-AC-3 640k) and subpicture 1, with the items and descriptions that give
// each the label its Track::xplLabel says; the EVOs also hold video 1, audio 1, 3 and the Dolby
// Digital stream 4, and subpicture 0.
const char* const kTrailerFirstPlaylist = R"(<?xml version="1.0" encoding="UTF-8"?>
<Playlist xmlns="http://www.dvdforum.org/2005/HDDVDVideo/Playlist" majorVersion="1" minorVersion="0" displayName="Trelvix test">
  <Configuration>
    <StreamingBuffer size="0"/>
    <Aperture width="1920" height="1080"/>
  </Configuration>
  <MediaAttributeList>
    <VideoAttributeItem index="1" codec="MPEG-2"/>
    <VideoAttributeItem index="2" codec="VC-1"/>
    <AudioAttributeItem index="1" codec="AC-3" sampleFrequency="48" channels="2"/>
    <AudioAttributeItem index="2" codec="DD+" sampleFrequency="48" channels="6"/>
    <AudioAttributeItem index="3" codec="DD+" sampleFrequency="48" channels="2"/>
    <SubpictureAttributeItem index="1" codec="2bitRLE"/>
  </MediaAttributeList>
  <TitleSet timeBase="60fps" defaultLanguage="en">
    <FirstPlayTitle titleDuration="00:00:05:00">
      <PrimaryAudioVideoClip titleTimeBegin="00:00:00:00" src="file:///dvddisc/HVDVD_TS/LOGO.MAP" dataSource="Disc">
        <Video track="1" mediaAttr="2"/>
      </PrimaryAudioVideoClip>
    </FirstPlayTitle>
    <Title id="Trailer" titleNumber="1" displayName="Trailer" titleDuration="00:01:30:00">
      <PrimaryAudioVideoClip titleTimeBegin="00:00:00:00" src="file:///dvddisc/HVDVD_TS/FEATURE_10.MAP" dataSource="Disc">
        <Video track="1" mediaAttr="2"/>
        <Audio track="1" streamNumber="2" mediaAttr="3" langcode="en:00" description="Trailer"/>
        <Subtitle track="1" streamNumber="1" mediaAttr="1" langcode="en:00" description="Trailer"/>
      </PrimaryAudioVideoClip>
      <ChapterList>
        <Chapter titleTimeBegin="00:00:00:00" displayName="Trailer"/>
      </ChapterList>
    </Title>
    <Title id="Feature" titleNumber="2" displayName="Trelvix test" titleDuration="00:00:01:00">
      <PrimaryAudioVideoClip titleTimeBegin="00:00:00:00" titleTimeEnd="00:00:00:30" src="file:///dvddisc/HVDVD_TS/FEATURE_1.MAP" dataSource="Disc">
        <Video track="1" mediaAttr="1"/>
        <Audio track="1" streamNumber="1" mediaAttr="1" langcode="en:00" description="English"/>
        <Audio track="2" streamNumber="3" mediaAttr="2" langcode="de:00" description="German"/>
        <Subtitle track="1" streamNumber="2" mediaAttr="1" langcode="fr:00" description="French"/>
      </PrimaryAudioVideoClip>
      <PrimaryAudioVideoClip titleTimeBegin="00:00:00:30" titleTimeEnd="00:00:01:00" src="file:///dvddisc/HVDVD_TS/FEATURE_2.MAP" dataSource="Disc">
        <Video track="1" mediaAttr="1"/>
        <Audio track="1" streamNumber="1" mediaAttr="1" langcode="en:00" description="English"/>
        <Audio track="2" streamNumber="3" mediaAttr="2" langcode="de:00" description="German"/>
        <Subtitle track="1" streamNumber="2" mediaAttr="1" langcode="fr:00" description="French"/>
      </PrimaryAudioVideoClip>
      <ChapterList>
        <Chapter titleTimeBegin="00:00:00:00" displayName="Chapter 1"/>
        <Chapter titleTimeBegin="00:00:00:30" displayName="Chapter 2"/>
      </ChapterList>
    </Title>
  </TitleSet>
</Playlist>
)";

// The streams that the feature title names.
const std::vector<std::uint8_t> kNamedByThePlaylist = {0xE0, 0xC0, 0xC2, 0x21};

class DiscWithTrailer : public Disc {
 protected:
  void SetUp() override {
    Disc::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    const std::string text = kTrailerFirstPlaylist;
    writeFile(xpl(), Bytes(text.begin(), text.end()));
    fs::create_directories(dir_.file("out"));
  }
  std::string xpl() const { return dir_.file("DISC/ADV_OBJ/VPLST000.XPL"); }
};

// Every file in a folder, by name.
std::set<std::string> filesIn(const std::string& folder) {
  std::set<std::string> names;
  for (const auto& e : fs::directory_iterator(folder)) names.insert(e.path().filename().string());
  return names;
}

// Demux with the playlist writes the feature's named streams, both parts of each, into files
// named after the playlist's labels, and nothing for the streams it leaves out.
TEST_F(DiscWithTrailer, DemuxWithThePlaylistNamesTheFilesAfterItsLabels) {
  const ProgramRun r =
      trelvix({"demux", "--json", "-o", "out", "--xpl", xpl(), evo(1)}, dir_.path());
  ASSERT_EQ(r.status, 0) << r.err;
  const Lines log = logOf(r.out);
  EXPECT_TRUE(contains(log, "Continue on FEATURE_2.EVO")) << r.out;

  std::set<std::string> want;
  for (const std::uint8_t code : kNamedByThePlaylist) {
    const Track& t = mpeg2Recipe().track(code);
    SCOPED_TRACE(t.xplLabel);
    const std::string ext = t.video() ? ".mpv" : t.subpicture() ? ".sup" : ".mpa";
    const std::string name = "FEATURE_1_2." + t.xplLabel + ext;
    want.insert(name);
    EXPECT_TRUE(contains(log, "Creating out/" + name)) << r.out;
    EXPECT_TRUE(readFile(dir_.file("out/" + name)) == readFile(clipPath(t.clip)));
    if (t.subpicture()) {
      const std::string pts = "FEATURE_1_2." + t.xplLabel + ".pts";
      want.insert(pts);
      EXPECT_EQ(readFile(dir_.file("out/" + pts)).size(), 4u * kSubpictureUnits);
    }
  }
  EXPECT_EQ(filesIn(dir_.file("out")), want);
  const Json j = Json::parse(r.out);
  ASSERT_TRUE(child(j.at("tree"), "Info"));
  EXPECT_EQ(texts(*child(j.at("tree"), "Info")).at(1), "Name: Trelvix test");
}

// Rebuild with the playlist leaves out every stream that the feature title does not name: ffprobe
// finds only the named ones in the rebuilt file, renumbered, and a demux of it gives their bytes.
TEST_F(DiscWithTrailer, RebuildWithThePlaylistLeavesOutTheStreamsItDoesNotName) {
  const ProgramRun r = trelvix({"rebuild", "-o", "out", "--xpl", xpl(), evo(1)}, dir_.path());
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("Continue on FEATURE_2.EVO"), std::string::npos) << r.out;
  const std::string rebuilt = dir_.file("out/FEATURE_1_2.rebuilt.EVO");
  ASSERT_TRUE(fs::exists(rebuilt)) << r.out;

  // audio 0xC2 is the second audio stream kept, subpicture 0x21 the first subpicture stream
  std::string errors;
  EXPECT_EQ(
      ffprobeStreams(rebuilt, &errors),
      (std::map<std::string, std::string>{
          {"0x1e0", "mpeg2video"}, {"0xc0", "ac3"}, {"0xc1", "eac3"}, {"0x20", "dvd_subtitle"}}));
  EXPECT_EQ(errors, "");

  fs::create_directories(dir_.file("again"));
  const ProgramRun again =
      trelvix({"demux", "-o", "again", "out/FEATURE_1_2.rebuilt.EVO"}, dir_.path());
  ASSERT_EQ(again.status, 0) << again.err;
  const std::map<std::string, Clip> want = {
      {"FEATURE_1_2.rebuilt.MPEG-2.stream.0.mpv", Clip::Mpeg2Frames},
      {"FEATURE_1_2.rebuilt.DD+.stream.00.mpa", Clip::Ac3_48k},
      {"FEATURE_1_2.rebuilt.DD+.stream.01.mpa", Clip::Eac3High},
      {"FEATURE_1_2.rebuilt.Subpicture.00.sup", Clip::Subpicture}};
  std::set<std::string> names = {"FEATURE_1_2.rebuilt.Subpicture.00.pts"};
  for (const auto& [name, clip] : want) {
    names.insert(name);
    EXPECT_TRUE(readFile(dir_.file("again/" + name)) == readFile(clipPath(clip))) << name;
  }
  EXPECT_EQ(filesIn(dir_.file("again")), names);
}

}  // namespace
}  // namespace evo
