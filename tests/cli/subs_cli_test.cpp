// trelvix-cli subs run as a program: its log, the files it writes, and its exit status.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "support/cli_runner.h"
#include "support/evo_builder.h"
#include "support/spu_units.h"

namespace {

using Lines = std::vector<std::string>;
using trelvix::test::encodeUnit;
using trelvix::test::picture;

const trelvix::test::Picture kPicture =
    picture(64, 9, [](int x, int y) { return static_cast<std::uint8_t>((x + y) % 4); });

// A demuxed stream of `units` with one time stamp each.
void writeStream(const evo::TempDir& dir, const std::vector<evo::Bytes>& units) {
  evo::Bytes stream, pts;
  std::uint32_t t = 90000;
  for (const evo::Bytes& u : units) {
    stream.insert(stream.end(), u.begin(), u.end());
    // Time stamps go out as four bytes, lowest first: 90000 is 0x00015F90 and becomes 90 5F 01 00.
    // The next unit gets 180000, one second later on the 90 kHz clock.
    for (int i = 0; i < 4; ++i) pts.push_back(static_cast<std::uint8_t>(t >> (8 * i)));
    t += 90000;
  }
  dir.write("S.sup", stream);
  dir.write("S.pts", pts);
}

TEST(SubsCli, ConvertsAndEndsWithTheCount) {
  struct Case {
    const char* name;
    std::vector<std::string> args;
    Lines log;
    std::set<std::string> files;  // besides S.sup and S.pts
  };
  const std::vector<Case> cases = {
      {"pgs beside the input",
       {"subs", "S.sup"},
       {"Creating S.pgs.sup", "2 subpictures converted."},
       {"S.pgs.sup"}},
      {"png into a folder",
       {"subs", "--png", "-o", "out", "S.sup"},
       {"Creating out/S_0001.png", "Creating out/S_0002.png", "Creating out/S.xml",
        "2 subpictures converted."},
       {"out/", "out/S_0001.png", "out/S_0002.png", "out/S.xml"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    evo::TempDir dir;
    writeStream(dir, {encodeUnit(kPicture), encodeUnit(kPicture)});
    // The folder is made for both cases, so the first one also shows that a run without -o leaves
    // it empty. That is why "out/" is added to the wanted listing below; in the second case the
    // set ignores the duplicate.
    std::filesystem::create_directory(dir.file("out"));
    const evo::ProgramRun run = evo::runCli(dir.path(), c.args);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(evo::linesOf(run.out), c.log);
    EXPECT_EQ(run.err, "");
    std::set<std::string> want = c.files;
    want.insert({"S.sup", "S.pts", "out/"});
    EXPECT_EQ(evo::listing(dir.path()), want);
  }
}

// The two cases share one damaged stream and differ just in whether S.pts exists. Without it the
// log is expected to be empty, so the missing stamps must end the run before the unit is reported
// as skipped.
TEST(SubsCli, FailsWhenNothingConverts) {
  struct Case {
    const char* name;
    bool withPts;
    int status;
    Lines log;
    std::string err;
  };
  evo::Bytes damaged = encodeUnit(picture(20, 4, [](int, int) { return std::uint8_t{1}; }));
  damaged[10] = 0x89;  // a run of 29 pixels, 2-bit colour 0, in a line of 20
  damaged[11] = 0x40;
  const Case cases[] = {
      {"no unit decodes",
       true,
       1,
       {"Subpicture 1 skipped: a run goes past the end of line 0.", "0 subpictures converted."},
       "trelvix-cli: S.sup: no subpicture in it could be converted\n"},
      {"no time stamps", false, 1, {}, "trelvix-cli: S.pts: No such file or directory\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    evo::TempDir dir;
    writeStream(dir, {damaged});
    if (!c.withPts) std::filesystem::remove(dir.file("S.pts"));
    const evo::ProgramRun run = evo::runCli(dir.path(), {"subs", "S.sup"});
    EXPECT_EQ(run.status, c.status);
    EXPECT_EQ(evo::linesOf(run.out), c.log);
    EXPECT_EQ(run.err, c.err);
  }
}

// No S.sup is written here. Status 2 with empty output therefore means the arguments were refused
// before a file was looked for; a missing file gives status 1, as in the test above.
TEST(SubsCli, UsageErrors) {
  for (const std::vector<std::string>& args : {std::vector<std::string>{"subs"},
                                               {"subs", "--png=1", "S.sup"},
                                               {"subs", "--json", "S.sup"}}) {
    evo::TempDir dir;
    const evo::ProgramRun run = evo::runCli(dir.path(), args);
    EXPECT_EQ(run.status, 2) << args.back();
    EXPECT_NE(run.err.find("usage:"), std::string::npos);
    EXPECT_EQ(run.out, "");
  }
}

}  // namespace
