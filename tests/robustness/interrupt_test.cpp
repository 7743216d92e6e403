// SIGINT and SIGTERM while trelvix-cli works: the command that runs stops as a Cancel stops it,
// the run ends with exit status 1, the log so far on standard output (which is no terminal
// here) and "FILE: cancelled" last on standard error, and nothing of the run is left: no
// output under its name or any other, no temporary folder, the inputs as they were.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "robustness/child.h"
#include "robustness/feature.h"
#include "support/spu_units.h"

namespace {

using evo::ProgramRun;
namespace fs = std::filesystem;

// A two-part feature large enough that each pass over it takes a while: a few MiB of video,
// audio and subpicture packs, repeated.
class BigFeature {
 public:
  BigFeature() {
    evo::Feature f;
    f.opening();
    for (int k = 0; k < 600; ++k) {
      f.video(evo::fullPayload(10, 0)).video(evo::fullPayload(10, 0)).audio(1500);
      if (k % 50 == 0) f.sub(400, 0x3000u + static_cast<std::uint32_t>(k));
    }
    const std::size_t opening = f.packets.front().start - evo::packHeader().size();
    for (const char* name : {"FEATURE_1.EVO", "FEATURE_2.EVO"}) {
      std::ofstream out(dir_.file(name), std::ios::binary);
      out.write(reinterpret_cast<const char*>(f.file.data()),
                static_cast<std::streamsize>(f.file.size()));
      for (int r = 0; r < 40; ++r) {
        out.write(reinterpret_cast<const char*>(f.file.data() + opening),
                  static_cast<std::streamsize>(f.file.size() - opening));
      }
    }
  }
  std::string file(const std::string& name) const { return dir_.file(name); }

 private:
  evo::TempDir dir_;
};

const BigFeature& bigFeature() {
  static const BigFeature f;
  return f;
}

// Which file a path is and how it stood: the same after the run means untouched.
struct Stamp {
  ino_t inode;
  off_t size;
  std::int64_t modifiedNs;
  bool operator==(const Stamp&) const = default;
};
Stamp stampOf(const std::string& path) {
  struct stat st {};
  EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
  return {st.st_ino, st.st_size, st.st_mtim.tv_sec * 1000000000LL + st.st_mtim.tv_nsec};
}

bool logHas(const ProgramRun& run, const std::string& text) {
  return run.out.find(text) != std::string::npos;
}

// True once some file below `folder` whose name ends in ".part" holds more than 4 MiB: an
// output is being written.
bool writing(const std::string& folder) {
  std::error_code ec;
  for (fs::recursive_directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    std::error_code sizeError;
    if (name.ends_with(".part") && fs::file_size(it->path(), sizeError) > 4u << 20 && !sizeError) {
      return true;
    }
  }
  return false;
}

struct Moment {
  const char* what;
  std::vector<std::string> args;
  std::string subject;  // the file that the error line names
  // When to send the signal, from the log so far and the work folder.
  std::function<bool(const ProgramRun&, const std::string& work)> when;
};

TEST(Interrupt, StopsTheRunAsCancelDoesAndLeavesNothing) {
  const auto reading = [](const ProgramRun& run, const std::string&) {
    return logHas(run, "File size: ") && !logHas(run, "Done.");
  };
  const auto writingPart1 = [](const ProgramRun& run, const std::string& work) {
    return !logHas(run, "Continue on") && writing(work);
  };
  const auto inPart2 = [](const ProgramRun& run, const std::string&) {
    return logHas(run, "Continue on FEATURE_2.EVO");
  };
  const auto muxing = [](const ProgramRun& run, const std::string&) {
    return logHas(run, "Muxing ");
  };
  const std::vector<Moment> moments = {
      {"demux, during Read EVO", {"demux", "--full", "FEATURE_1.EVO"}, "FEATURE_1.EVO", reading},
      {"demux, writing the first part", {"demux", "FEATURE_1.EVO"}, "FEATURE_1.EVO", writingPart1},
      {"demux, in the second part", {"demux", "FEATURE_1.EVO"}, "FEATURE_1.EVO", inPart2},
      {"demux --json, writing the first part",
       {"demux", "--json", "FEATURE_1.EVO"},
       "FEATURE_1.EVO",
       writingPart1},
      {"rebuild, writing the first part",
       {"rebuild", "FEATURE_1.EVO"},
       "FEATURE_1.EVO",
       writingPart1},
      {"rebuild, in the second part", {"rebuild", "FEATURE_1.EVO"}, "FEATURE_1.EVO", inPart2},
      {"mkv, during Read EVO", {"mkv", "--full", "FEATURE_1.EVO"}, "FEATURE_1.mkv", reading},
      {"mkv, demuxing", {"mkv", "FEATURE_1.EVO"}, "FEATURE_1.mkv", writingPart1},
      {"mkv, while mkvmerge runs", {"mkv", "-o", "film.mkv", "FEATURE_1.EVO"}, "film.mkv", muxing},
  };
  // A stand-in for mkvmerge that takes its time, as it does on a whole feature.
  const evo::TempDir tools;
  tools.write("mkvmerge", {});
  {
    std::ofstream script(tools.file("mkvmerge"));
    script << "#!/bin/sh\necho '#GUI#progress 1%'\nexec sleep 60\n";
  }
  fs::permissions(tools.file("mkvmerge"), fs::perms::owner_all);

  for (const Moment& m : moments) {
    for (const int signal : {SIGINT, SIGTERM}) {
      SCOPED_TRACE(std::string(m.what) + (signal == SIGINT ? ", SIGINT" : ", SIGTERM"));
      evo::Sandbox box;
      for (const char* part : {"FEATURE_1.EVO", "FEATURE_2.EVO"}) {
        fs::create_hard_link(bigFeature().file(part), box.file(part));
      }
      const Stamp part1 = stampOf(box.file("FEATURE_1.EVO"));
      const Stamp part2 = stampOf(box.file("FEATURE_2.EVO"));
      const std::string work = box.work();
      evo::RunOptions options;
      options.pathFirst = tools.path();
      options.signal = signal;
      options.signalWhen = [&](const ProgramRun& soFar) { return m.when(soFar, work); };
      const ProgramRun run = evo::runCli(work, m.args, options);

      ASSERT_FALSE(run.hung);
      EXPECT_EQ(run.status, 1) << run.out << run.err;
      const std::vector<std::string> err = evo::linesOf(run.err);
      ASSERT_FALSE(err.empty());
      EXPECT_EQ(err.back(), "trelvix-cli: " + m.subject + ": cancelled");
      for (std::size_t i = 0; i + 1 < err.size(); ++i) {
        EXPECT_EQ(err[i].rfind("trelvix-cli: Removed unfinished ", 0), 0u) << run.err;
      }
      // The log so far, and the cancelled command's own ending.
      if (std::find(m.args.begin(), m.args.end(), "--json") != m.args.end()) {
        EXPECT_NE(run.out.find("\"Cancelled.\""), std::string::npos) << run.out;
      } else {
        const std::vector<std::string> log = evo::linesOf(run.out);
        ASSERT_GE(log.size(), 3u) << run.out;
        EXPECT_EQ(log.front(), "Opening file FEATURE_1.EVO");
        EXPECT_EQ(log[log.size() - 2], "Cancelled.");
        EXPECT_EQ(log.back(), "Done.");
      }
      EXPECT_EQ(box.files(), (std::set<std::string>{"FEATURE_1.EVO", "FEATURE_2.EVO"}));
      EXPECT_EQ(stampOf(box.file("FEATURE_1.EVO")), part1);
      EXPECT_EQ(stampOf(box.file("FEATURE_2.EVO")), part2);
    }
  }
}

// A subtitle conversion interrupted while it writes ends as the passes do: exit 1, "SUP:
// cancelled", no PGS stream or PNG left under its name or any other, the inputs as they were.
TEST(Interrupt, StopsASubtitleConversionAndLeavesNothing) {
  evo::TempDir dir;
  const trelvix::test::Picture p = trelvix::test::picture(
      600, 80, [](int x, int y) { return static_cast<std::uint8_t>((x / 7 + y / 5) % 4); });
  const evo::Bytes unit = trelvix::test::encodeUnit(p);
  evo::Bytes sup;
  evo::Bytes pts;
  for (std::uint32_t i = 0; i < 20000; ++i) {
    sup.insert(sup.end(), unit.begin(), unit.end());
    const std::uint32_t t = 45000 + i * 45000;
    for (int k = 0; k < 4; ++k) pts.push_back(static_cast<std::uint8_t>(t >> (8 * k)));
  }
  for (const bool png : {false, true}) {
    SCOPED_TRACE(png ? "--png" : "PGS");
    evo::Sandbox box;
    box.input("S.sup", sup);
    box.input("S.pts", pts);
    const std::set<std::string> before = box.files();
    std::vector<std::string> args = {"subs", "S.sup"};
    if (png) args.insert(args.begin() + 1, "--png");
    evo::RunOptions options;
    options.signal = SIGINT;
    options.signalWhen = [](const ProgramRun& soFar) { return logHas(soFar, "Creating "); };
    const ProgramRun run = evo::runCli(box.work(), args, options);
    ASSERT_FALSE(run.hung);
    EXPECT_EQ(run.status, 1) << run.out << run.err;
    const std::vector<std::string> err = evo::linesOf(run.err);
    ASSERT_FALSE(err.empty());
    EXPECT_EQ(err.back(), "trelvix-cli: S.sup: cancelled");
    EXPECT_EQ(box.files(), before);
    EXPECT_TRUE(box.changedInputs().empty());
  }
}

}  // namespace
