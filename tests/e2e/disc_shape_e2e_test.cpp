// evo-mux's discs in the shape of retail ones (--real and the options that go with it), read by
// peers: xmllint parses the playlist and answers XPath queries on it, ffprobe reads every EVO and
// the presentation times of its video. Each disc is checked against a plain disc that evo-mux
// makes of the same streams: its packs are those packs, but for the HD DVD navigation packs and
// the scrambling flags.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <regex>

#include "e2e/e2e_support.h"

namespace evo {
namespace {

namespace fs = std::filesystem;

enum class Encoding { Utf8, Utf8Bom, Utf16Le, Utf16Be };
enum class Scrambled { None, All, Half };

struct Input {
  std::string option;  // --video, --audio, --sub
  std::string kind;    // KIND[,KEY=VALUE...]
  Clip clip;
};

struct DiscShape {
  const char* name;
  std::vector<Input> streams;
  std::vector<std::string> common;  // options of both discs: parts, split, part names
  std::vector<std::string> shape;   // options beside --real
  std::vector<std::string> parts;   // the feature's EVO base names, in order
  std::vector<std::string> audioLangcodes;
  std::string description;  // of audio track 1
  std::string videoCodec;   // what the attribute list names
  int featureTitle = 1;
  int playlist = 0;
  int selector = -1;  // the selector's playlist number; -1: none
  bool tail = false;
  int rate = 60;
  Encoding encoding = Encoding::Utf8;
  bool crlf = false;
  Scrambled scrambled = Scrambled::None;
  bool chapterNames = true;
};

void PrintTo(const DiscShape& c, std::ostream* os) {
  *os << c.name;
}

// ---------------------------------------------------------------------------------------------
// The playlist through xmllint

std::string el(const std::string& name) {
  return "*[local-name()='" + name + "']";
}

class Xpl {
 public:
  explicit Xpl(std::string path) : path_(std::move(path)) {}
  bool wellFormed() const { return runProgram({"xmllint", "--noout", path_}).status == 0; }
  // XPath's string() of `expr` (xmllint ends it in a line feed)
  std::string text(const std::string& expr) const {
    ProgramRun r = runProgram({"xmllint", "--xpath", "string(" + expr + ")", path_});
    if (r.status != 0) return "";
    if (!r.out.empty() && r.out.back() == '\n') r.out.pop_back();
    return r.out;
  }
  int count(const std::string& expr) const {
    return std::atoi(runProgram({"xmllint", "--xpath", "count(" + expr + ")", path_}).out.c_str());
  }

 private:
  std::string path_;
};

// HH:MM:SS:FF as counts of the time base; -1 when it is not such a time.
std::int64_t counts(const std::string& time, int rate) {
  static const std::regex form(R"((\d\d):([0-5]\d):([0-5]\d):(\d\d))");
  std::smatch m;
  if (!std::regex_match(time, m, form) || std::stoi(m[4]) >= rate) return -1;
  return ((std::stoll(m[1]) * 60 + std::stoll(m[2])) * 60 + std::stoll(m[3])) * rate +
         std::stoll(m[4]);
}

struct ClipTimes {
  std::string src;
  std::int64_t begin = 0, end = 0, clipBegin = 0;
};

ClipTimes clipAt(const Xpl& xpl, const std::string& clip, int rate) {
  ClipTimes c;
  c.src = xpl.text(clip + "/@src");
  c.begin = counts(xpl.text(clip + "/@titleTimeBegin"), rate);
  c.end = counts(xpl.text(clip + "/@titleTimeEnd"), rate);
  c.clipBegin = counts(xpl.text(clip + "/@clipTimeBegin"), rate);
  EXPECT_GE(c.begin, 0) << clip;
  EXPECT_GT(c.end, c.begin) << clip;
  EXPECT_GE(c.clipBegin, 0) << clip;
  return c;
}

std::string mapOf(const std::string& base) {
  return "file:///dvddisc/HVDVD_TS/" + base + ".MAP";
}

// The sub-stream a streamNumber names: base + (n - 1) of the codec's range.
int audioCode(const std::string& codec, int n) {
  static const std::map<std::string, int> kBase = {
      {"DD+", 0xC0}, {"DTS-HD", 0x88}, {"LPCM", 0xA0}, {"MLP", 0xB0}, {"AC-3", 0x80}};
  const auto found = kBase.find(codec);
  return found == kBase.end() ? -1 : found->second + n - 1;
}

std::string hexId(int code) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%x", code);
  return text;
}

// The file's text as code units (UTF-8 bytes, or UTF-16 units past the byte order mark), units
// above 0x7F as '?': enough to look at line ends.
std::string units(const Bytes& file, Encoding encoding) {
  std::string out;
  if (encoding == Encoding::Utf8 || encoding == Encoding::Utf8Bom) {
    for (const std::uint8_t b : file) out += static_cast<char>(b < 0x80 ? b : '?');
    return out;
  }
  for (std::size_t i = 2; i + 1 < file.size(); i += 2) {
    const unsigned u =
        encoding == Encoding::Utf16Le ? file[i] | file[i + 1] << 8 : file[i] << 8 | file[i + 1];
    out += static_cast<char>(u < 0x80 ? u : '?');
  }
  return out;
}

// ---------------------------------------------------------------------------------------------
// The EVOs through ffprobe

// The presentation of the first video stream: from its first picture shown to the end of its
// last, and one picture's length, in 90 kHz ticks.
struct VideoSpan {
  std::int64_t length = 0;
  std::int64_t picture = 0;
};

VideoSpan ffprobeVideoSpan(const std::string& evo) {
  const ProgramRun r = runProgram({"ffprobe", "-v", "error", "-select_streams", "v:0",
                                   "-show_entries", "packet=pts", "-of", "csv=p=0", evo});
  EXPECT_EQ(r.status, 0) << r.err;
  std::vector<std::int64_t> pts;
  for (const std::string& line : linesOf(r.out)) {
    if (!line.empty() && std::isdigit(static_cast<unsigned char>(line[0])))
      pts.push_back(std::stoll(line));
  }
  std::sort(pts.begin(), pts.end());
  pts.erase(std::unique(pts.begin(), pts.end()), pts.end());
  VideoSpan span;
  if (pts.size() < 2) {
    ADD_FAILURE() << evo << ": ffprobe finds " << pts.size() << " video time stamps";
    return span;
  }
  span.picture = pts[1] - pts[0];
  for (std::size_t i = 2; i < pts.size(); ++i)
    span.picture = std::min(span.picture, pts[i] - pts[i - 1]);
  span.length = pts.back() - pts.front() + span.picture;
  return span;
}

// A clip of `length` counts from `clipBegin` to the end of its EVO is as long as the EVO's video,
// the length rounded to whole counts: within half a count, which on ten seconds tells 1501.5
// ticks a count from 1500.
void expectPlaysItsEvo(std::int64_t clipBegin, std::int64_t length, int rate,
                       const std::string& evo) {
  const VideoSpan span = ffprobeVideoSpan(evo);
  const double tick = rate == 60 ? 1501.5 : 1800;
  ASSERT_GT(span.picture, tick / 2) << evo;
  EXPECT_NEAR(static_cast<double>(clipBegin + length) * tick, static_cast<double>(span.length),
              tick / 2)
      << evo;
}

// ffprobe's ids of an EVO's streams, of video ("0x1e0", "0xfd55") or the others ("0xc0").
std::set<std::string> probedIds(const std::string& evo, bool video) {
  std::set<std::string> ids;
  for (const auto& [id, codec] : ffprobeStreams(evo, nullptr)) {
    if ((id.size() > 4) == video) ids.insert(id);
  }
  return ids;
}

// ---------------------------------------------------------------------------------------------
// Packs

constexpr std::size_t kPack = 2048;

// The EVO of the shaped disc against the plain one, pack by pack: where the plain disc has a
// navigation pack, the system header stays and HD DVD's private stream 2 packets follow (general
// control information 04 of 257 bytes, a reserved area of 983 beside a system header of three
// entries, data search information 01 of 755 bytes), its copy protection information marking a
// scrambled file; every other pack is the plain one's, with PES_scrambling_control 01 where the
// disc is scrambled.
void expectShapedPacks(const Bytes& shaped, const Bytes& plain, Scrambled scrambled) {
  ASSERT_EQ(shaped.size(), plain.size());
  int streamPacks = 0;
  int navigationPacks = 0;
  for (std::size_t at = 0; at + kPack <= shaped.size(); at += kPack) {
    SCOPED_TRACE("pack at byte " + std::to_string(at));
    const std::uint8_t* s = &shaped[at];
    const std::uint8_t* p = &plain[at];
    if (p[17] == 0xBB) {
      ++navigationPacks;
      const std::size_t system = 20 + (std::size_t{p[18]} << 8 | p[19]);
      ASSERT_TRUE(std::equal(s, s + system, p));
      EXPECT_EQ(system, 14 + 6 + 6 + 3 * 3u);
      std::vector<std::pair<std::size_t, int>> packets;
      std::size_t q = system;
      while (q + 7 <= kPack && s[q] == 0 && s[q + 1] == 0 && s[q + 2] == 1 && s[q + 3] == 0xBF) {
        const std::size_t length = std::size_t{s[q + 4]} << 8 | s[q + 5];
        packets.emplace_back(length, s[q + 6]);
        q += 6 + length;
      }
      EXPECT_EQ(q, kPack);
      const std::vector<std::pair<std::size_t, int>> hd = {{257, 0x04}, {983, 0x00}, {755, 0x01}};
      EXPECT_EQ(packets, hd);
      EXPECT_EQ(s[0x3C] >> 6, scrambled == Scrambled::None ? 0 : 2) << "KEY_VF";
      continue;
    }
    const bool flagged =
        scrambled == Scrambled::All || (scrambled == Scrambled::Half && streamPacks % 2 == 0);
    ++streamPacks;
    EXPECT_EQ((s[20] >> 4) & 3, flagged ? 1 : 0);
    EXPECT_EQ((p[20] >> 4) & 3, 0);
    EXPECT_TRUE(std::equal(s, s + 20, p) && s[20] == (p[20] | (flagged ? 0x10 : 0)) &&
                std::equal(s + 21, s + kPack, p + 21));
  }
  EXPECT_GT(navigationPacks, 0);
  EXPECT_GT(streamPacks, 0);
}

std::set<std::string> scanCaptions(const std::string& evo) {
  const ProgramRun r = trelvix({"scan", "--json", evo});
  EXPECT_EQ(r.status, 0) << r.err;
  std::set<std::string> out;
  const nlohmann::json report = nlohmann::json::parse(r.out);
  for (const auto& box : report.at("boxes")) {
    if (box.at("enabled").get<bool>()) out.insert(box.at("caption").get<std::string>());
  }
  return out;
}

// ---------------------------------------------------------------------------------------------

class DiscShapes : public testing::TestWithParam<DiscShape> {
 protected:
  void SetUp() override {
    for (const char* tool : {"ffmpeg", "ffprobe", "xmllint"}) {
      if (!installed(tool))
        GTEST_SKIP() << tool << " not installed (apt-get install ffmpeg libxml2-utils): a peer";
    }
  }
};

TEST_P(DiscShapes, PeersReadThemAsRetailDiscs) {
  const DiscShape& c = GetParam();
  TempDir dir;
  std::vector<std::string> streams;
  for (const Input& s : c.streams) {
    streams.push_back(s.option);
    streams.push_back(s.kind + ":" + clipPath(s.clip));
  }
  auto build = [&](const std::string& folder, const std::vector<std::string>& shape) {
    std::vector<std::string> args = {"--disc", dir.file(folder)};
    args.insert(args.end(), c.common.begin(), c.common.end());
    args.insert(args.end(), shape.begin(), shape.end());
    args.insert(args.end(), streams.begin(), streams.end());
    const ProgramRun r = evoMux(args);
    EXPECT_EQ(r.status, 0) << r.err;
    return r.status == 0;
  };
  std::vector<std::string> shape = {"--real"};
  shape.insert(shape.end(), c.shape.begin(), c.shape.end());
  ASSERT_TRUE(build("PLAIN", {}));
  ASSERT_TRUE(build("DISC", shape));
  const std::string evos = dir.file("DISC/HVDVD_TS/");
  auto evo = [&](const std::string& base) { return evos + base + ".EVO"; };

  // the files: an EVO and its time map per clip, the playlists
  std::vector<std::string> bases = c.parts;
  bases.push_back("LOGO");
  if (c.tail) bases.push_back("WARNING");
  std::set<std::string> files;
  for (const auto& f : fs::directory_iterator(evos)) files.insert(f.path().filename().string());
  std::set<std::string> expected;
  for (const std::string& b : bases) expected.insert({b + ".EVO", b + ".MAP"});
  EXPECT_EQ(files, expected);
  for (const std::string& b : bases) {
    const Bytes map = readFile(evos + b + ".MAP");
    EXPECT_EQ(std::string(map.begin(), map.end()).substr(0, 12), "HDDVD_TMAP00");
  }
  char name[32];
  std::snprintf(name, sizeof name, "VPLST%03d.XPL", c.playlist);
  std::set<std::string> playlists = {name};
  std::string selectorName;
  if (c.selector >= 0) {
    std::snprintf(name, sizeof name, "VPLST%03d.XPL", c.selector);
    selectorName = name;
    playlists.insert(selectorName);
  }
  std::set<std::string> written;
  for (const auto& f : fs::directory_iterator(dir.file("DISC/ADV_OBJ")))
    written.insert(f.path().filename().string());
  ASSERT_EQ(written, playlists);

  // packs: HD DVD navigation, scrambling flags, the plain disc's packets; streams as ffprobe and
  // trelvix-cli see them on the plain disc
  for (const std::string& part : c.parts) {
    SCOPED_TRACE(part);
    const std::string plainEvo = dir.file("PLAIN/HVDVD_TS/" + part + ".EVO");
    expectShapedPacks(readFile(evo(part)), readFile(plainEvo), c.scrambled);
    std::string errors;
    const auto probed = ffprobeStreams(evo(part), &errors);
    EXPECT_EQ(errors, "");
    EXPECT_EQ(probed, ffprobeStreams(plainEvo, nullptr));
    if (c.scrambled == Scrambled::None) {
      EXPECT_EQ(scanCaptions(evo(part)), scanCaptions(plainEvo));
    }
  }

  // the playlist: well-formed, in the elements of a disc's
  const std::string path = dir.file("DISC/ADV_OBJ/" + *playlists.begin());
  const Xpl xpl(path);
  ASSERT_TRUE(xpl.wellFormed());
  const Bytes raw = readFile(path);
  const std::map<Encoding, Bytes> kMarks = {{Encoding::Utf8, {'<', '?'}},
                                            {Encoding::Utf8Bom, {0xEF, 0xBB, 0xBF, '<'}},
                                            {Encoding::Utf16Le, {0xFF, 0xFE, '<', 0}},
                                            {Encoding::Utf16Be, {0xFE, 0xFF, 0, '<'}}};
  const Bytes& mark = kMarks.at(c.encoding);
  EXPECT_TRUE(raw.size() > mark.size() && std::equal(mark.begin(), mark.end(), raw.begin()));
  const std::string text = units(raw, c.encoding);
  const bool utf16 = c.encoding == Encoding::Utf16Le || c.encoding == Encoding::Utf16Be;
  EXPECT_NE(text.find(utf16 ? "encoding=\"UTF-16\"" : "encoding=\"UTF-8\""), std::string::npos);
  const auto lineEnds = std::count(text.begin(), text.end(), '\n');
  EXPECT_GT(lineEnds, 10);
  EXPECT_EQ(std::count(text.begin(), text.end(), '\r'), c.crlf ? lineEnds : 0);
  for (const char* element :
       {"Playlist", "Configuration", "MainVideoDefaultColor", "MediaAttributeList",
        "VideoAttributeItem", "AudioAttributeItem", "TitleSet", "FirstPlayTitle", "Title",
        "PrimaryAudioVideoClip", "Video", "Audio", "TrackNavigationList", "VideoTrack",
        "AudioTrack", "ChapterList", "Chapter"}) {
    EXPECT_GT(xpl.count("//" + el(element)), 0) << element;
  }
  EXPECT_EQ(xpl.text("/" + el("Playlist") + "/" + el("TitleSet") + "/@timeBase"),
            std::to_string(c.rate) + "fps");
  const std::string items = "//" + el("MediaAttributeList") + "/";
  EXPECT_EQ(xpl.text(items + el("VideoAttributeItem") + "/@codec"), c.videoCodec);
  EXPECT_EQ(xpl.text(items + el("VideoAttributeItem") + "/@size"), "1920x1080");
  for (int i = 1; i <= xpl.count(items + el("SubpictureAttributeItem")); ++i) {
    EXPECT_EQ(xpl.text("(" + items + el("SubpictureAttributeItem") + ")[" + std::to_string(i) +
                       "]/@codec"),
              "8bitRLC");
  }

  // the feature: its parts, then the tail clip, abutting; each as long as its EVO's video
  const std::string feature = "//" + el("TitleSet") + "/" + el("Title") + "[@titleNumber='" +
                              std::to_string(c.featureTitle) + "']";
  const std::string clips = feature + "/" + el("PrimaryAudioVideoClip");
  ASSERT_EQ(xpl.count(clips), static_cast<int>(c.parts.size() + (c.tail ? 1 : 0)));
  std::vector<ClipTimes> times;
  for (std::size_t i = 0; i < c.parts.size() + (c.tail ? 1 : 0); ++i) {
    const std::string clip = "(" + clips + ")[" + std::to_string(i + 1) + "]";
    const std::string base = i < c.parts.size() ? c.parts[i] : "WARNING";
    SCOPED_TRACE(base);
    times.push_back(clipAt(xpl, clip, c.rate));
    const ClipTimes& t = times.back();
    EXPECT_EQ(t.src, mapOf(base));
    EXPECT_EQ(t.begin, i == 0 ? 0 : times[i - 1].end);
    EXPECT_EQ(t.clipBegin, 0);
    expectPlaysItsEvo(0, t.end - t.begin, c.rate, evo(base));
    if (i == c.parts.size()) {
      EXPECT_EQ(xpl.count(clip + "/" + el("Video")), 1);
      EXPECT_EQ(xpl.count(clip + "/" + el("Audio") + "|" + clip + "/" + el("Subtitle")), 0);
      EXPECT_EQ(probedIds(evo(base), true), probedIds(evo(c.parts[0]), true));
      EXPECT_EQ(probedIds(evo(base), false), std::set<std::string>{});
      continue;
    }
    // streamNumber n of an audio codec names sub-stream base + (n - 1), of a subtitle 0x20 +
    // (n - 1): together the audio and subpicture streams that ffprobe finds in the EVO
    std::set<std::string> named;
    for (int a = 1; a <= xpl.count(clip + "/" + el("Audio")); ++a) {
      const std::string track = "(" + clip + "/" + el("Audio") + ")[" + std::to_string(a) + "]";
      const std::string codec =
          xpl.text(items + el("AudioAttributeItem") + "[@index=" + track + "/@mediaAttr]/@codec");
      named.insert(hexId(audioCode(codec, std::stoi(xpl.text(track + "/@streamNumber")))));
    }
    for (int n = 1; n <= xpl.count(clip + "/" + el("Subtitle")); ++n) {
      named.insert(hexId(0x20 - 1 +
                         std::stoi(xpl.text("(" + clip + "/" + el("Subtitle") + ")[" +
                                            std::to_string(n) + "]/@streamNumber"))));
    }
    EXPECT_EQ(named, probedIds(evo(base), false));
    EXPECT_EQ(xpl.text("(" + clip + "/" + el("Audio") + ")[1]/@description"), c.description);
  }
  EXPECT_EQ(counts(xpl.text(feature + "/@titleDuration"), c.rate), times.back().end);

  // a chapter at the start of each part, named or with an id only
  const std::string chapters = feature + "/" + el("ChapterList") + "/" + el("Chapter");
  ASSERT_EQ(xpl.count(chapters), static_cast<int>(c.parts.size()));
  for (std::size_t i = 0; i < c.parts.size(); ++i) {
    const std::string chapter = "(" + chapters + ")[" + std::to_string(i + 1) + "]";
    EXPECT_EQ(counts(xpl.text(chapter + "/@titleTimeBegin"), c.rate), times[i].begin);
    EXPECT_EQ(xpl.count(chapter + "/@displayName"), c.chapterNames ? 1 : 0);
  }

  // the navigation list: a langcode xx:NN per track
  const std::string navigation = feature + "/" + el("TrackNavigationList");
  std::vector<std::string> langcodes;
  for (int a = 1; a <= xpl.count(navigation + "/" + el("AudioTrack")); ++a) {
    langcodes.push_back(xpl.text("(" + navigation + "/" + el("AudioTrack") + ")[" +
                                 std::to_string(a) + "]/@langcode"));
  }
  EXPECT_EQ(langcodes, c.audioLangcodes);
  EXPECT_EQ(xpl.count(navigation + "/*[not(@langcode)]"), 0);

  // titles before the feature play part 1 from inside it to its end
  for (int n = 1; n < c.featureTitle; ++n) {
    const std::string preview = "//" + el("Title") + "[@titleNumber='" + std::to_string(n) + "']";
    SCOPED_TRACE(preview);
    ASSERT_EQ(xpl.count(preview + "/" + el("PrimaryAudioVideoClip")), 1);
    const ClipTimes t = clipAt(xpl, preview + "/" + el("PrimaryAudioVideoClip"), c.rate);
    EXPECT_EQ(t.src, mapOf(c.parts[0]));
    EXPECT_EQ(t.begin, 0);
    EXPECT_GT(t.clipBegin, 0);
    EXPECT_EQ(t.clipBegin + t.end, times[0].end);
  }
  EXPECT_EQ(xpl.count("//" + el("Title")), c.featureTitle);

  // the first play title: the logo, its own EVO of video and audio track 1
  const std::string firstPlay = "//" + el("FirstPlayTitle");
  EXPECT_EQ(xpl.count(firstPlay + "/@titleNumber"), 0);
  const std::string logo = firstPlay + "/" + el("PrimaryAudioVideoClip");
  ASSERT_EQ(xpl.count(logo), 1);
  const ClipTimes l = clipAt(xpl, logo, c.rate);
  EXPECT_EQ(l.src, mapOf("LOGO"));
  expectPlaysItsEvo(0, l.end - l.begin, c.rate, evo("LOGO"));
  EXPECT_EQ(xpl.count(logo + "/" + el("Video")), 1);
  EXPECT_EQ(xpl.text(logo + "/" + el("Audio") + "[@track='1']/@streamNumber"),
            xpl.text("(" + clips + ")[1]/" + el("Audio") + "[@track='1']/@streamNumber"));
  EXPECT_EQ(xpl.count(logo + "/*"), 2);
  EXPECT_EQ(probedIds(evo("LOGO"), true), probedIds(evo(c.parts[0]), true));
  EXPECT_EQ(probedIds(evo("LOGO"), false).size(), 1u);

  // the selector: the highest-numbered playlist, with no clip
  if (!selectorName.empty()) {
    const Xpl selector(dir.file("DISC/ADV_OBJ/" + selectorName));
    ASSERT_TRUE(selector.wellFormed());
    EXPECT_EQ(selector.count("//" + el("PrimaryAudioVideoClip")), 0);
    EXPECT_EQ(selector.count("//" + el("Title")), 1);
  }
}

const DiscShape kShapes[] = {
    {.name = "Mpeg2TwoParts",
     .streams = {{"--video", "mpeg2", Clip::Mpeg2Frames},
                 {"--audio", "eac3,lang=English", Clip::Eac3High},
                 {"--audio", "ac3,id=0x81,langcode=fr-03", Clip::Ac3_48k},
                 {"--sub", "spu,langcode=en-09", Clip::Subpicture}},
     .common = {"--split", "0.4", "--repeat-until", "1M"},  // repetitions of 4 s, the subpictures
     .parts = {"FEATURE_1", "FEATURE_2"},
     .audioLangcodes = {"en:01", "fr:03"},
     .description = "English",
     .videoCodec = "MPEG-2"},
    // DD+ 1, TrueHD 2, DD+ 3 as a disc numbers them; previews make the feature title 3
    {.name = "AvcPreviewsTailSelector",
     .streams = {{"--video", "h264,fps=25", Clip::H264Aud},
                 {"--audio", "eac3", Clip::Eac3Low},
                 {"--audio", "truehd,id=0xB1,langcode=de-01", Clip::TrueHd},
                 {"--audio", "eac3,id=0xC2,langcode=en-03", Clip::Eac3Low},
                 {"--sub", "spu", Clip::Subpicture}},
     .common = {"--parts", "1", "--part-names", "feature_l0"},
     .shape = {"--preview-title", "--preview-title", "--tail-clip", "--playlist-number", "1",
               "--selector", "3", "--utf16", "le", "--scrambled", "all"},
     .parts = {"feature_l0"},
     .audioLangcodes = {"en:01", "de:01", "en:03"},
     .description = "Track 1",
     .videoCodec = "AVC",
     .featureTitle = 3,
     .playlist = 1,
     .selector = 3,
     .tail = true,
     .encoding = Encoding::Utf16Le,
     .scrambled = Scrambled::All},
    {.name = "Vc1FiftyFields",
     .streams = {{"--video", "vc1", Clip::Vc1},
                 {"--audio",
                  "eac3,lang=Fran\xC3\xA7"
                  "ais",
                  Clip::Eac3Low}},
     .common = {"--split", "0.4", "--part-names", "L0_mainMovie,L1_mainMovie"},
     .shape = {"--timebase", "50fps", "--utf16", "be", "--crlf", "--no-chapter-names",
               "--wrong-video-codec"},
     .parts = {"L0_mainMovie", "L1_mainMovie"},
     .audioLangcodes = {"en:01"},
     .description = "Fran\xC3\xA7"
                    "ais",
     .videoCodec = "MPEG-2",
     .rate = 50,
     .encoding = Encoding::Utf16Be,
     .crlf = true,
     .chapterNames = false},
    // every picture a place to start
    {.name = "FieldsHalfScrambled",
     .streams = {{"--video", "mpeg2", Clip::Mpeg2Fields},
                 {"--audio", "lpcm", Clip::Lpcm16},
                 {"--audio", "dts", Clip::Dts},
                 {"--sub", "spu", Clip::Subpicture}},
     .common = {"--split", "0.5"},
     .shape = {"--bom", "--crlf", "--scrambled", "half", "--tail-clip"},
     .parts = {"FEATURE_1", "FEATURE_2"},
     .audioLangcodes = {"en:01", "en:01"},
     .description = "Track 1",
     .videoCodec = "MPEG-2",
     .tail = true,
     .encoding = Encoding::Utf8Bom,
     .crlf = true,
     .scrambled = Scrambled::Half},
};

INSTANTIATE_TEST_SUITE_P(E2e, DiscShapes, testing::ValuesIn(kShapes),
                         [](const auto& p) { return std::string(p.param.name); });

}  // namespace
}  // namespace evo
