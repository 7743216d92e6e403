// trelvix-cli on EVOs that are still encrypted, wholly or in part: every command that reads an
// EVO ends with exit status 1 and one line on standard error that names the EVO and says what
// to do, prints the log so far (or the JSON report with it), and leaves no output behind.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <vector>

#include "support/cli_runner.h"
#include "support/evo_builder.h"

namespace {

using evo::Bytes;
using evo::Lines;
using Json = nlohmann::json;
namespace fs = std::filesystem;

// A navigation pack, then nine packs of MPEG-2 video 0xE0, DD+ 0xC0 and subpicture 0x20 in
// turn; the packets from `firstScrambled` on are encrypted with the title key
// (PES_scrambling_control 01).
Bytes evoScrambledFrom(int firstScrambled) {
  evo::Builder b;
  b.firstPack(2, 1, evo::concat({evo::skipPacket(0xBF, 300), evo::skipPacket(0xBF, 600)}));
  for (int k = 0; k < 9; ++k) {
    const evo::PesOptions o = {.pts = 90000u + 3003u * static_cast<unsigned>(k),
                               .scrambling = static_cast<std::uint8_t>(k >= firstScrambled)};
    const Bytes payload = evo::payloadBytes(400, static_cast<std::uint8_t>(k));
    const Bytes packet = k % 3 == 0   ? evo::pes(0xE0, payload, o)
                         : k % 3 == 1 ? evo::privateStream1(0xC0, payload, o)
                                      : evo::privateStream1(0x20, payload, o);
    b.pack(packet);
  }
  return b.bytes();
}

// Every file and folder below `root`.
std::set<std::string> filesBelow(const std::string& root) {
  std::set<std::string> files;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    files.insert(entry.path().lexically_relative(root).string());
  }
  return files;
}

// A stand-in mkvmerge, first on the PATH, that would leave the Matroska file if it ran.
std::string fakeMkvmerge(const evo::TempDir& dir) {
  fs::create_directory(dir.file("bin"));
  const std::string path = dir.file("bin/mkvmerge");
  const std::string text = "#!/bin/sh\ntouch \"$3\"\n";
  evo::writeFile(path, Bytes(text.begin(), text.end()));
  fs::permissions(path, fs::perms::owner_all);
  return dir.file("bin");
}

// What Read EVO logs before it fails: its streams are found, the headers being clear.
const Lines kScanLog = {"Opening file FEATURE_1.EVO", "File size: 0 Mbytes.",
                        "MPEG-2 video stream 0 found!", "DD+ audio stream 0 found!",
                        "Subpicture stream 0 found!"};

}  // namespace

// scan, demux, rebuild and mkv all stop at Read EVO's failure: the scan's log, the reason with
// the counts of the whole file, exit status 1, and only the inputs left.
TEST(CliScrambled, EveryCommandFailsWithTheReasonAndLeavesNoOutput) {
  struct Case {
    const char* name;
    int firstScrambled;
    const char* reason;
  } const evos[] = {
      {"encrypted", 0, "9 of 9 packs are scrambled: the EVO is encrypted; decrypt the disc first"},
      {"partly decrypted", 6,
       "3 of 9 packs are still scrambled: the rip is only partly decrypted; decrypt the disc "
       "first"},
  };
  const std::vector<std::string> commands[] = {
      {"scan"}, {"demux", "-o", "out"}, {"rebuild", "-o", "out"}, {"mkv", "-o", "out/film.mkv"}};
  for (const Case& c : evos) {
    for (const std::vector<std::string>& command : commands) {
      for (const bool json : {false, true}) {
        SCOPED_TRACE(std::string(c.name) + ", " + command[0] + (json ? ", --json" : ""));
        evo::TempDir dir;
        dir.write("FEATURE_1.EVO", evoScrambledFrom(c.firstScrambled));
        fs::create_directory(dir.file("out"));
        const std::string bin = fakeMkvmerge(dir);
        std::vector<std::string> args = command;
        if (json) args.emplace_back("--json");
        args.emplace_back("FEATURE_1.EVO");
        const evo::ProgramRun run = evo::runCli(dir.path(), args, {.pathFirst = bin});
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.err, "trelvix-cli: FEATURE_1.EVO: " + std::string(c.reason) + "\n");
        if (json) {
          const Json report = Json::parse(run.out);
          EXPECT_EQ(report.value("log", Json()), Json(kScanLog));
          EXPECT_EQ(report.value("outputs", Json()), Json::array());
          for (const Json& box : report.value("boxes", Json::array())) {
            EXPECT_FALSE(box.value("enabled", true)) << box;
          }
        } else {
          EXPECT_EQ(evo::linesOf(run.out), kScanLog);
        }
        EXPECT_EQ(filesBelow(dir.path()),
                  (std::set<std::string>{"FEATURE_1.EVO", "bin", "bin/mkvmerge", "out"}));
      }
    }
  }
}

// With the fast check on, the counts are those of the part read, and the reason says so;
// --full counts the whole file. The file is sparse: a scrambled packet at its start, a clear
// one past the fast-check limit.
TEST(CliScrambled, TheFastCheckCountsThePartRead) {
  evo::TempDir dir;
  const std::string path = dir.write("FEATURE_1.EVO", evoScrambledFrom(0));
  constexpr std::uintmax_t kLate = 310ull * 1048576;
  fs::resize_file(path, kLate + evo::kPackSize);
  {
    const Bytes late =
        evo::Builder().pack(evo::privateStream1(0xC0, evo::payloadBytes(100, 1))).bytes();
    std::fstream f(path, std::ios::in | std::ios::out | std::ios::binary);
    f.seekp(static_cast<std::streamoff>(kLate));
    f.write(reinterpret_cast<const char*>(late.data()), static_cast<std::streamsize>(late.size()));
    ASSERT_TRUE(f.good());
  }
  struct Case {
    std::vector<std::string> args;
    const char* reason;
  } const cases[] = {
      {{"scan", "FEATURE_1.EVO"},
       "9 of the 9 packs read are scrambled (the fast check read only the first 300,000,000 "
       "bytes): the EVO is encrypted; decrypt the disc first"},
      {{"scan", "--full", "FEATURE_1.EVO"},
       "9 of 10 packs are still scrambled: the rip is only partly decrypted; decrypt the disc "
       "first"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[1]);
    const evo::ProgramRun run = evo::runCli(dir.path(), c.args);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, "trelvix-cli: FEATURE_1.EVO: " + std::string(c.reason) + "\n");
  }
}
