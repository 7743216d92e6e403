// Failures of the system while a command runs: files that cannot be opened, created, read or
// written, colliding output names, a second part that vanished, a playlist value that is not a
// number. Each ends with exit status 1 and one error line naming the file and the reason, after
// a line for each unfinished output removed; no output is left (only a device that stood in
// for one), the inputs are untouched and nothing lands outside the run's folder.
//
// A settings value of the wrong kind is the window's affair: tests/app/settings_test.cpp
// (aValueOfTheWrongKindStopsTheLoad) covers it.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "robustness/child.h"
#include "robustness/feature.h"

namespace {

using evo::Bytes;
using evo::ProgramRun;
using evo::Sandbox;
namespace fs = std::filesystem;

const std::string kEvo = "FEATURE_1.EVO";
const std::string kFirst = "FEATURE_1";
const std::string kBoth = "FEATURE_1_2";  // the output base when FEATURE_2.EVO is there

std::string out(const std::string& base, evo::Stream s) {
  return evo::outputName(base, s);
}

// A file name that stays, with nothing behind it that can be opened for reading.
void bindSocket(const std::string& path) {
  const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_GE(fd, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  ASSERT_LT(path.size(), sizeof addr.sun_path);
  path.copy(addr.sun_path, path.size());
  ASSERT_EQ(::bind(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr), 0) << path;
  ::close(fd);
}

void linkToFullDevice(const Sandbox& box, const std::string& name) {
  fs::create_symlink("/dev/full", box.file(name));
}

// The run's common ending after a failure.
void expectFailure(const ProgramRun& run, const std::vector<std::string>& mentions) {
  ASSERT_FALSE(run.hung) << "still running at the limit";
  EXPECT_EQ(run.status, 1) << run.err;
  const auto err = evo::linesOf(run.err);
  ASSERT_FALSE(err.empty());
  for (std::size_t i = 0; i + 1 < err.size(); ++i) {
    EXPECT_EQ(err[i].rfind("trelvix-cli: Removed unfinished ", 0), 0u) << run.err;
  }
  for (const auto& m : mentions) EXPECT_NE(err.back().find(m), std::string::npos) << err.back();
  const auto log = evo::linesOf(run.out);
  // The failed command does not end normally.
  if (!log.empty()) {
    EXPECT_NE(log.back(), "Done.") << run.out;
  }
}

struct FailureCase {
  const char* what;
  std::function<void(Sandbox&)> setUp;
  std::vector<std::string> args;
  std::vector<std::string> mentions;  // in the error line
  std::set<std::string> files;        // everything in the sandbox afterwards
  std::map<std::string, Bytes> contents = {};
};

const evo::Feature& feature() {
  static const evo::Feature f = evo::smallFeature(4);
  return f;
}

std::vector<FailureCase> failureCases() {
  const auto evo = [](Sandbox& box) { box.input(kEvo, feature().file); };
  const auto folder = [](Sandbox& box) { fs::create_directory(box.file(kEvo)); };
  const auto none = [](Sandbox&) {};
  const std::vector<std::string> missing = {kEvo, "No such file or directory"};

  return {
      {"scan of a missing EVO", none, {"scan", kEvo}, missing, {}},
      {"demux of a missing EVO", none, {"demux", kEvo}, missing, {}},
      {"rebuild of a missing EVO", none, {"rebuild", kEvo}, missing, {}},
      {"a missing playlist",
       none,
       {"xpl", "ADV_OBJ/VPLST000.XPL"},
       {"ADV_OBJ/VPLST000.XPL", "No such file or directory"},
       {}},
      // A folder is no EVO: the open fails, before any output is made.
      {"demux of a folder", folder, {"demux", kEvo}, {kEvo, "Is a directory"}, {}},
      {"rebuild of a folder", folder, {"rebuild", kEvo}, {kEvo, "Is a directory"}, {}},
      {"demux into a missing folder",
       evo,
       {"demux", "-o", "nodir", kEvo},
       {"nodir/: No such file or directory"},
       {kEvo}},
      {"rebuild into a missing folder",
       evo,
       {"rebuild", "-o", "nodir/", kEvo},
       {"nodir/: No such file or directory"},
       {kEvo}},
      // The subpicture payload takes the name of the time stamp file: the outputs created
      // before the collision go.
      {"two outputs under one name",
       evo,
       {"demux", "--sub-ext", "pts", kEvo},
       {out(kFirst, evo::kPts)},
       {kEvo}},
      // Buffered writes fail at the end of the part; the other outputs, complete or not, go.
      {"a time stamp file on a full device",
       [](Sandbox& box) {
         box.input(kEvo, feature().file);
         linkToFullDevice(box, out(kFirst, evo::kPts));
       },
       {"demux", kEvo},
       {out(kFirst, evo::kPts), "No space left on device"},
       {kEvo, out(kFirst, evo::kPts)}},
      {"a rebuilt EVO on a full device",
       [](Sandbox& box) {
         box.input(kEvo, feature().file);
         linkToFullDevice(box, "FEATURE_1.rebuilt.EVO");
       },
       {"rebuild", kEvo},
       {"FEATURE_1.rebuilt.EVO", "No space left on device"},
       {kEvo, "FEATURE_1.rebuilt.EVO"}},
      {"a playlist whose attribute item index is no number",
       [](Sandbox& box) {
         const std::string xpl =
             "<Playlist displayName=\"P\">\n"
             "  <AudioAttributeItem index=\"1\" codec=\"DD+\"/>\n"
             "  <AudioAttributeItem index=\"two\" codec=\"LPCM\"/>\n"
             "</Playlist>\n";
         box.input("VPLST000.XPL", Bytes(xpl.begin(), xpl.end()));
       },
       {"xpl", "VPLST000.XPL"},
       {"VPLST000.XPL", "two"},
       {"VPLST000.XPL"}},
  };
}

TEST(FaultInjection, FailureEndsWithOneErrorLineAndClosedOutputs) {
  for (const FailureCase& c : failureCases()) {
    SCOPED_TRACE(c.what);
    Sandbox box;
    c.setUp(box);
    const ProgramRun run = evo::runCli(box.work(), c.args);
    expectFailure(run, c.mentions);
    EXPECT_EQ(box.files(), c.files);
    for (const auto& [name, bytes] : c.contents) {
      SCOPED_TRACE(name);
      EXPECT_EQ(evo::readFile(box.file(name)), bytes);
    }
    EXPECT_TRUE(box.changedInputs().empty());
  }
}

// The video output on a full device fails while the pass runs (its data is far larger than any
// write buffer). The other outputs, cut short there, are removed.
TEST(FaultInjection, FullDeviceInTheMiddleOfThePass) {
  evo::Feature f;
  f.opening();
  for (int k = 0; k < 20; ++k) f.audio(900).sub(200, 0x2000u + static_cast<std::uint32_t>(k));
  for (int k = 0; k < 150; ++k) f.video(evo::fullPayload(10, 0)).audio(900);

  Sandbox box;
  box.input(kEvo, f.file);
  linkToFullDevice(box, out(kFirst, evo::kVideo));
  const ProgramRun run = evo::runCli(box.work(), {"demux", kEvo});
  expectFailure(run, {out(kFirst, evo::kVideo), "No space left on device"});
  EXPECT_EQ(box.files(), (std::set<std::string>{kEvo, out(kFirst, evo::kVideo)}));
  const std::vector<std::string> err = evo::linesOf(run.err);
  for (const evo::Stream s : {evo::kAudio, evo::kSub, evo::kPts}) {
    EXPECT_EQ(
        std::count(err.begin(), err.end(), "trelvix-cli: Removed unfinished " + out(kFirst, s)), 1)
        << run.err;
  }
  EXPECT_TRUE(box.changedInputs().empty());
}

// A disk that fills up, in the first part or in the second: the run fails naming the file and
// the reason, and no output is left, under its name or any other; an output of that name that
// was there before is as it was. (The file size limit stands in for a full disk: a write past
// it fails as one on a full disk does.)
TEST(FaultInjection, FullDiskInEitherPartLeavesNoOutput) {
  evo::Feature f;
  f.opening();
  for (int k = 0; k < 300; ++k) {
    f.video(evo::fullPayload(10, 0)).audio(1200);
    if (k % 30 == 0) f.sub(300, 0x2000u + static_cast<std::uint32_t>(k));
  }
  const std::uint64_t video = f.outputs()[evo::kVideo].size();  // of one part
  const std::uint64_t part = f.file.size();
  struct Case {
    const char* what;
    std::vector<std::string> args;
    std::uint64_t limit;
    std::string failing;  // the output that outgrows the limit
    bool secondPart;      // the failure comes after "Continue on FEATURE_2.EVO"
  };
  const std::string rebuilt = kBoth + ".rebuilt.EVO";
  const Case cases[] = {
      {"demux, first part", {"demux", kEvo}, video / 2, out(kBoth, evo::kVideo), false},
      {"demux, second part", {"demux", kEvo}, video * 3 / 2, out(kBoth, evo::kVideo), true},
      {"rebuild, first part", {"rebuild", kEvo}, part / 2, rebuilt, false},
      {"rebuild, second part", {"rebuild", kEvo}, part * 3 / 2, rebuilt, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Sandbox box;
    box.input(kEvo, f.file);
    box.input("FEATURE_2.EVO", f.file);
    box.input(c.failing, Bytes{'o', 'l', 'd'});  // from an earlier run
    const ProgramRun run = evo::runCli(box.work(), c.args, {.fileSizeLimit = c.limit});
    expectFailure(run, {c.failing, "File too large"});
    const auto log = evo::linesOf(run.out);
    EXPECT_EQ(std::count(log.begin(), log.end(), "Continue on FEATURE_2.EVO"), c.secondPart ? 1 : 0)
        << run.out;
    EXPECT_EQ(box.files(), (std::set<std::string>{kEvo, "FEATURE_2.EVO", c.failing}));
    EXPECT_TRUE(box.changedInputs().empty());
  }
}

// Only a regular file (or a link to one) is a second part. A dangling link, a named pipe
// nobody writes to, a socket, a folder or a device of that name is none: the run neither marks
// its outputs "_2" nor waits, fails or reads after the first part.
TEST(FaultInjection, SecondPartThatIsNoRegularFile) {
  struct Case {
    const char* what;
    std::function<void(Sandbox&)> make;
  };
  const Case cases[] = {
      {"a dangling link",
       [](Sandbox& box) { fs::create_symlink("gone/FEATURE_2.EVO", box.file("FEATURE_2.EVO")); }},
      {"a named pipe without writer",
       [](Sandbox& box) { ASSERT_EQ(::mkfifo(box.file("FEATURE_2.EVO").c_str(), 0600), 0); }},
      {"a socket", [](Sandbox& box) { bindSocket(box.file("FEATURE_2.EVO")); }},
      {"a folder", [](Sandbox& box) { fs::create_directory(box.file("FEATURE_2.EVO")); }},
      {"a link to /dev/null",
       [](Sandbox& box) { fs::create_symlink("/dev/null", box.file("FEATURE_2.EVO")); }},
  };
  const evo::Outputs all = feature().outputs();
  for (const Case& c : cases) {
    for (const std::string command : {"demux", "rebuild"}) {
      SCOPED_TRACE(std::string(c.what) + ", " + command);
      Sandbox box;
      box.input(kEvo, feature().file);
      c.make(box);
      const ProgramRun run = evo::runCli(box.work(), {command, kEvo}, {.limitSeconds = 60});
      ASSERT_FALSE(run.hung) << "waits on FEATURE_2.EVO";
      EXPECT_EQ(run.status, 0) << run.err;
      const auto log = evo::linesOf(run.out);
      ASSERT_FALSE(log.empty());
      EXPECT_EQ(log.back(), "Done.");
      EXPECT_EQ(std::count(log.begin(), log.end(), "Continue on FEATURE_2.EVO"), 0);
      if (command == "demux") {
        for (const evo::Stream s : {evo::kVideo, evo::kAudio, evo::kSub, evo::kPts}) {
          EXPECT_EQ(evo::readFile(box.file(out(kFirst, s))), all[s]) << out(kFirst, s);
        }
      } else {
        // Every stream kept and first of its kind: the rebuilt EVO is the input itself.
        EXPECT_EQ(evo::readFile(box.file("FEATURE_1.rebuilt.EVO")), feature().file);
      }
      EXPECT_TRUE(box.changedInputs().empty());
    }
  }
}

}  // namespace
