// trelvix-cli rebuild, checked with the program's own scan and demux of the rebuilt file.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <vector>

#include "support/cli_runner.h"
#include "support/evo_builder.h"

namespace {

using evo::Bytes;
using Json = nlohmann::json;
namespace fs = std::filesystem;

using evo::ProgramRun;

// Runs trelvix-cli in the test's folder.
ProgramRun runCli(const evo::TempDir& dir, const std::vector<std::string>& args) {
  return evo::runCli(dir.path(), args);
}

Json jsonOf(const ProgramRun& run) {
  EXPECT_EQ(run.status, 0) << run.err;
  return Json::parse(run.out);
}

// Three rounds of: subpicture 0x20, 0x22, DTS-HD 0x89, DD+ 0xC0, MPEG-2 video 0xE0 and 0xE1,
// DD+ 0xC3, Dolby Digital 0x82 and subpicture 0x25, after a first pack with the system header
// and a private stream 2 packet, as an HD DVD EVO begins.
Bytes feature() {
  evo::Builder b;
  b.firstPack(4, 2, evo::skipPacket(0xBF, 1000));
  for (std::uint8_t round = 0; round < 3; ++round) {
    const auto seed = static_cast<std::uint8_t>(round * 16);
    const std::uint32_t t = 90000u * round;
    b.pack(evo::privateStream1(0x20, evo::payloadBytes(150, seed), {.pts = t + 1}));
    b.pack(evo::privateStream1(0x22, evo::payloadBytes(160, seed + 1), {.pts = t + 2}));
    b.pack(evo::privateStream1(0x89, evo::payloadBytes(400, seed + 2), {.pts = t}));
    b.pack(evo::privateStream1(0xC0, evo::payloadBytes(300, seed + 3), {.pts = t}));
    b.pack(evo::pes(0xE0, evo::payloadBytes(1500, seed + 4), {.pts = t, .dts = t}));
    b.pack(evo::pes(0xE1, evo::payloadBytes(1600, seed + 5), {.pts = t, .dts = t}));
    b.pack(evo::privateStream1(0xC3, evo::payloadBytes(310, seed + 6), {.pts = t}));
    b.pack(evo::privateStream1(0x82, evo::payloadBytes(320, seed + 7), {.pts = t}));
    b.pack(evo::privateStream1(0x25, evo::payloadBytes(170, seed + 8), {.pts = t + 3}));
  }
  return b.bytes();
}

// Keeps v1, a01, a03, s02 and s05; v0, a00, a02 (Dolby Digital), s00 are left out.
const std::vector<std::string> kRebuild = {"rebuild",      "--no-continue", "-o",
                                           "rebuilt",      "--streams",     "v1,a01,a03,s02,s05",
                                           "FEATURE_1.EVO"};

std::vector<std::string> linesWith(const Json& report, const std::string& part) {
  std::vector<std::string> lines;
  for (const auto& line : report["log"]) {
    const std::string text = line.get<std::string>();
    if (text.find(part) != std::string::npos) lines.push_back(text);
  }
  return lines;
}

TEST(CliRebuild, ScanOfTheResultListsTheKeptStreamsUnderNewCodes) {
  evo::TempDir dir;
  dir.write("FEATURE_1.EVO", feature());
  fs::create_directory(dir.file("rebuilt"));
  std::vector<std::string> args = kRebuild;
  args.insert(args.begin() + 1, "--json");
  const Json rebuild = jsonOf(runCli(dir, args));
  EXPECT_EQ(rebuild["outputs"], Json::array({"rebuilt/FEATURE_1.rebuilt.EVO"}));
  const std::vector<std::string> tail = {"Creating rebuilt/FEATURE_1.rebuilt.EVO", "Done."};
  const auto& log = rebuild["log"];
  ASSERT_GE(log.size(), 2u);
  EXPECT_EQ((std::vector<std::string>{log[log.size() - 2], log[log.size() - 1]}), tail);

  const Json scan = jsonOf(runCli(dir, {"scan", "--json", "rebuilt/FEATURE_1.rebuilt.EVO"}));
  // 0x22 -> 0x20, 0x89 -> 0x88, 0xE1 -> 0xE0, 0xC3 -> 0xC1, 0x25 -> 0x21.
  EXPECT_EQ(linesWith(scan, " found!"),
            (std::vector<std::string>{"Subpicture stream 0 found!", "DTS HD audio stream 0 found!",
                                      "MPEG-2 video stream 0 found!", "DD+ audio stream 1 found!",
                                      "Subpicture stream 1 found!"}));
  // The system header counts the boxes ticked during the rebuild: v1; a01 and a03.
  EXPECT_EQ(linesWith(scan, "It contains"),
            std::vector<std::string>{"It contains 1 video stream and 2 audio streams."});
  std::set<std::string> enabled;
  for (const auto& box : scan["boxes"]) {
    if (box["enabled"].get<bool>()) enabled.insert(box["box"].get<std::string>());
  }
  EXPECT_EQ(enabled,
            (std::set<std::string>{"cbVideo0", "cbAudio00", "cbAudio01", "cbSub00", "cbSub01"}));
}

// Demux of the rebuilt file gives, byte for byte, the files that demux of the original gives
// for the kept streams.
TEST(CliRebuild, DemuxOfTheResultGivesTheKeptStreamsBytes) {
  evo::TempDir dir;
  dir.write("FEATURE_1.EVO", feature());
  for (const char* folder : {"rebuilt", "original", "again"})
    fs::create_directory(dir.file(folder));
  ASSERT_EQ(runCli(dir, kRebuild).status, 0);
  const Json original =
      jsonOf(runCli(dir, {"demux", "--json", "--no-continue", "-o", "original", "FEATURE_1.EVO"}));
  const Json again =
      jsonOf(runCli(dir, {"demux", "--json", "-o", "again", "rebuilt/FEATURE_1.rebuilt.EVO"}));

  // Rebuilt output name -> the original's output of the same stream.
  const std::map<std::string, std::string> sameStream = {
      {"MPEG-2.stream.0.mpv", "MPEG-2.stream.1.mpv"},
      {"DTSHD.stream.00.mpa", "DTSHD.stream.01.mpa"},
      {"DD+.stream.01.mpa", "DD+.stream.03.mpa"},
      {"Subpicture.00.sup", "Subpicture.02.sup"},
      {"Subpicture.00.pts", "Subpicture.02.pts"},
      {"Subpicture.01.sup", "Subpicture.05.sup"},
      {"Subpicture.01.pts", "Subpicture.05.pts"},
  };
  std::set<std::string> made;
  for (const auto& name : again["outputs"]) made.insert(name.get<std::string>());
  std::set<std::string> want;
  for (const auto& [rebuilt, from] : sameStream) {
    want.insert("again/FEATURE_1.rebuilt." + rebuilt);
  }
  ASSERT_EQ(made, want);
  ASSERT_EQ(original["outputs"].size(), 12u);  // 2 video, 5 audio, 3 subpicture with .pts
  for (const auto& [rebuilt, from] : sameStream) {
    SCOPED_TRACE(rebuilt);
    const Bytes expected = evo::readFile(dir.file("original/FEATURE_1." + from));
    EXPECT_FALSE(expected.empty());
    EXPECT_EQ(evo::readFile(dir.file("again/FEATURE_1.rebuilt." + rebuilt)), expected);
  }
}

TEST(CliRebuild, UncreatableOutputExitsOneNamingIt) {
  evo::TempDir dir;
  dir.write("FEATURE_1.EVO", feature());
  const ProgramRun run = runCli(dir, {"rebuild", "-o", "nowhere", "FEATURE_1.EVO"});
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.err.find("trelvix-cli: nowhere/: No such file or directory"), std::string::npos)
      << run.err;
  EXPECT_EQ(run.err.find('\n'), run.err.size() - 1) << "not one line: " << run.err;
  EXPECT_EQ(run.out.find("Creating"), std::string::npos);
  EXPECT_EQ(run.out.rfind("File size: 0 Mbytes.\n"), run.out.size() - 21) << run.out;
  EXPECT_FALSE(fs::exists(dir.file("nowhere")));
}

// Keeping only a box whose slot the scan found empty keeps no stream: the rebuilt EVO would be
// navigation packs only, and the run fails after Read EVO, before it opens anything again.
TEST(CliRebuild, NoStreamKeptIsRefused) {
  evo::TempDir dir;
  dir.write("FEATURE_1.EVO", feature());
  for (const char* keep : {"s09", ""}) {
    SCOPED_TRACE(keep);
    const ProgramRun run = runCli(dir, {"rebuild", "--streams", keep, "FEATURE_1.EVO"});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, "trelvix-cli: FEATURE_1.EVO: no stream is ticked\n");
    const std::vector<std::string> log = evo::linesOf(run.out);
    ASSERT_FALSE(log.empty());
    EXPECT_EQ(log.back(), "Done.");  // Read EVO's
    EXPECT_EQ(std::count(log.begin(), log.end(), "Opening file FEATURE_1.EVO"), 1);
    EXPECT_EQ(evo::listing(dir.path()), std::set<std::string>{"FEATURE_1.EVO"});
  }
}

}  // namespace
