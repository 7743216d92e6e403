// trelvix-cli mkv over a two-part feature whose audio streams stop before the video's end at the
// join (a gap) or run on past it (an overlap), read back by ffprobe and mkvextract: every audio
// frame of the second part plays at its EVO time, a gap stays a gap, an overlap loses the first
// part's late frames and nothing else.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <regex>
#include <sstream>

#include "e2e/e2e_support.h"

namespace evo {
namespace {

using Json = nlohmann::json;

// One audio stream of the disc: how it meets the cut, and what it is made of.
struct JoinedStream {
  std::uint8_t code;
  std::string kind;  // evo-mux's
  Clip clip;
  int joinMs;
  std::string extract;  // mkvextract's output name
  // how evo-mux's summary says the stream meets the cut
  int firstUnits = 0, secondUnits = 0;
  long long secondFirstPts = 0, firstEnd = 0;
};

// The frames of a raw audio file as ffprobe reads them: their sizes, in order.
std::vector<std::size_t> frameSizes(const std::string& file) {
  const ProgramRun r = runProgram(
      {"ffprobe", "-v", "error", "-show_entries", "packet=size", "-of", "csv=p=0", file});
  EXPECT_EQ(r.status, 0) << r.err;
  std::vector<std::size_t> sizes;
  std::istringstream lines(r.out);
  for (std::string line; std::getline(lines, line);)
    if (!line.empty()) sizes.push_back(std::stoul(line));
  return sizes;
}

// The packets' times of each stream of a Matroska file, in seconds, by stream index.
std::map<int, std::vector<double>> packetTimes(const std::string& mkv) {
  const ProgramRun r = runProgram({"ffprobe", "-v", "error", "-show_entries",
                                   "packet=stream_index,pts_time", "-of", "csv=p=0", mkv});
  EXPECT_EQ(r.status, 0) << r.err;
  std::map<int, std::vector<double>> times;
  std::istringstream lines(r.out);
  for (std::string line; std::getline(lines, line);) {
    const std::size_t comma = line.find(',');
    if (comma == std::string::npos) continue;
    times[std::stoi(line.substr(0, comma))].push_back(std::stod(line.substr(comma + 1)));
  }
  for (auto& [index, t] : times) std::sort(t.begin(), t.end());
  return times;
}

TEST(MkvJoins, EveryAudioFrameOfTheSecondPartPlaysAtItsTime) {
  for (const char* tool : {"ffmpeg", "ffprobe", "mkvmerge", "mkvextract"}) {
    if (!installed(tool))
      GTEST_SKIP() << tool << " not installed (apt-get install ffmpeg mkvtoolnix)";
  }
  TempDir dir;
  // One stream per audio slot, so that no two share a demuxed file.
  std::vector<JoinedStream> streams = {
      {0x80, "ac3", Clip::Ac3_48k, -40, "a0.ac3"}, {0xC1, "eac3", Clip::Eac3Low, -10, "a1.eac3"},
      {0x8A, "dts", Clip::Dts, 0, "a2.dts"},       {0xC3, "eac3", Clip::Eac3Low, 15, "a3.eac3"},
      {0x84, "ac3", Clip::Ac3_48k, 60, "a4.ac3"},  {0xB5, "truehd", Clip::TrueHd, -10, "a5.thd"},
  };
  std::vector<std::string> args = {"--disc",  dir.file("DISC"),
                                   "--split", "0.4",
                                   "--video", "mpeg2:" + clipPath(Clip::Mpeg2Frames)};
  for (const JoinedStream& s : streams) {
    char key[64];
    std::snprintf(key, sizeof key, ",id=0x%02X,join=%d:", s.code, s.joinMs);
    args.insert(args.end(), {"--audio", s.kind + key + clipPath(s.clip)});
  }
  const ProgramRun mux = evoMux(args);
  ASSERT_EQ(mux.status, 0) << mux.err;
  // "stream 0x80 join -40 ms at cut PTS X: part 1 N units, last PTS A ending B; part 2 M units,
  // first PTS C"
  const std::regex summary(
      "stream 0x([0-9A-F]{2}) join -?[0-9]+ ms at cut PTS -?[0-9]+: part 1 ([0-9]+) units, last "
      "PTS -?[0-9]+ ending ([0-9]+); part 2 ([0-9]+) units, first PTS ([0-9]+)");
  for (std::sregex_iterator m(mux.out.begin(), mux.out.end(), summary), none; m != none; ++m) {
    for (JoinedStream& s : streams) {
      if (std::stoi((*m)[1].str(), nullptr, 16) != s.code) continue;
      s.firstUnits = std::stoi((*m)[2].str());
      s.firstEnd = std::stoll((*m)[3].str());
      s.secondUnits = std::stoi((*m)[4].str());
      s.secondFirstPts = std::stoll((*m)[5].str());
    }
  }

  const std::string first = "DISC/HVDVD_TS/FEATURE_1.EVO";
  const ProgramRun r = trelvix({"mkv", "--json", "-o", "film.mkv", first}, dir.path());
  ASSERT_EQ(r.status, 0) << r.err << r.out;
  const Json report = Json::parse(r.out);
  const ProgramRun scan = trelvix({"scan", "--json", first}, dir.path());
  ASSERT_EQ(scan.status, 0) << scan.err;
  const Json scanned = Json::parse(scan.out).at("streams");
  const auto firstPts = [&](int code) {
    for (const Json& s : scanned)
      if (s.at("code") == code) return s.at("first_pts").get<long long>();
    ADD_FAILURE() << "no stream " << code;
    return 0LL;
  };
  const long long video = firstPts(0xE0);
  const std::map<int, std::vector<double>> times = packetTimes(dir.file("film.mkv"));
  ASSERT_EQ(times.size(), 1 + streams.size()) << r.out;
  const double videoAt = times.at(0).front();
  // The video: every frame of both parts, one after the other, the file as long as the two.
  const auto frames = static_cast<std::size_t>(decodedFrames(Clip::Mpeg2Frames));
  EXPECT_EQ(times.at(0).size(), frames);
  EXPECT_NEAR(times.at(0).back() + 0.04 - videoAt, static_cast<double>(frames) * 0.04, 0.001);

  for (std::size_t i = 0; i < streams.size(); ++i) {
    const JoinedStream& s = streams[i];
    SCOPED_TRACE(s.extract + " join " + std::to_string(s.joinMs) + " ms");
    ASSERT_GT(s.firstUnits, 0) << mux.out;
    ASSERT_GT(s.secondUnits, 0) << mux.out;
    // What the log and the report say of the join.
    const Json* join = nullptr;
    for (const Json& j : report.at("joins"))
      if (j.at("box") == "cbAudio0" + std::to_string(i)) join = &j;
    ASSERT_NE(join, nullptr) << r.out;
    const double gapMs = static_cast<double>(s.secondFirstPts - s.firstEnd) / 90;
    EXPECT_NEAR(join->at("gap_ms").get<double>(), gapMs, 1) << join->dump();
    const int dropped = join->value("dropped_frames", 0);
    EXPECT_EQ(dropped > 0, gapMs <= -1) << join->dump();

    // The bytes: the source's frames, less those that evo-mux left out of a gap; an overlap
    // loses exactly the frames that the second part carries again.
    const std::vector<std::size_t> sizes = frameSizes(clipPath(s.clip));
    const std::size_t total = sizes.size();
    const std::size_t kept = static_cast<std::size_t>(s.firstUnits - dropped);
    const std::size_t from = total - static_cast<std::size_t>(s.secondUnits);
    if (gapMs <= 0) {
      EXPECT_EQ(kept, from);
    }
    const Bytes source = readFile(clipPath(s.clip));
    std::vector<std::size_t> offsets = {0};
    for (const std::size_t size : sizes) offsets.push_back(offsets.back() + size);
    Bytes want(source.begin(), source.begin() + static_cast<std::ptrdiff_t>(offsets[kept]));
    want.insert(want.end(), source.begin() + static_cast<std::ptrdiff_t>(offsets[from]),
                source.begin() + static_cast<std::ptrdiff_t>(offsets[total]));
    const ProgramRun extract = runProgram(
        {"mkvextract", "film.mkv", "tracks", std::to_string(i + 1) + ":" + s.extract}, dir.path());
    ASSERT_EQ(extract.status, 0) << extract.out;
    EXPECT_TRUE(readFile(dir.file(s.extract)) == want);

    // Each frame of the second part at its EVO time less the video's, as far from the video
    // in the file: the frames after the join, counted back from the last.
    const std::vector<double>& own = times.at(static_cast<int>(i + 1));
    const double frame = static_cast<double>(s.firstEnd - firstPts(s.code)) / 90000 /
                         static_cast<double>(s.firstUnits);
    ASSERT_GE(own.size(), static_cast<std::size_t>(s.secondUnits));
    std::size_t late = 0;
    for (std::size_t k = 0; k < static_cast<std::size_t>(s.secondUnits); ++k) {
      const double evoTime =
          static_cast<double>(s.secondFirstPts - video) / 90000 + static_cast<double>(k) * frame;
      const double inFile = own[own.size() - static_cast<std::size_t>(s.secondUnits) + k] - videoAt;
      if (std::abs(inFile - evoTime) > 0.0015) ++late;
    }
    EXPECT_EQ(late, 0u) << "of " << s.secondUnits << " frames";
  }
}

}  // namespace
}  // namespace evo
