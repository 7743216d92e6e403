// Output naming of Demux: the output folder, the "_2" mark of a two-part feature and the
// captions as file name parts.
#include "commands/outbase.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cctype>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "support/evo_builder.h"

using namespace trelvix;

namespace {

// Checks how Demux names its outputs and when it goes on to a second part. Files are laid out in a
// temporary folder, planOutputs makes a plan from the output folder, the input's path and the
// Continue choice, and continueWithSecondPart is then asked about that plan. The plan is made
// before the answer is needed, so the tests change the choice or the disk in between and expect
// the later state to count. Captions are tested apart from this, as plain text. The content of the
// files plays no part in the expected results, so they share these few bytes.
const evo::Bytes kSomeBytes = {0x00, 0x00, 0x01, 0xBA};

struct PlanCase {
  // Also becomes the test's name once spaces and punctuation are dropped, so two rows must still
  // differ after that.
  const char* what;
  // Handed to planOutputs as it stands. An empty one gives a bare name such as "FEATURE_1",
  // without the input's folder; "out" and "out/" must both give "out/FEATURE_1".
  const char* workdir;
  const char* evoName;
  std::vector<const char*> besideFiles;    // files written next to the input
  std::vector<const char*> besideFolders;  // folders made next to the input
  bool continueTicked;
  // The mark goes after the whole input name: FEATURE_1.EVO with its second part present gives
  // "FEATURE_1_2", not "FEATURE_2".
  const char* outBase;       // expected
  // Depends on the choice as well as the name: FEATURE_1.EVO counts as a first part only with
  // Continue ticked, whether or not the second part exists. The lower case feature_1.evo and
  // FEATURE_11.EVO do not count even when ticked.
  bool isFirstPart;          // expected
  // Set in the rows that expect a first part, even where no second file exists, since the plan
  // names the path it would look for.
  const char* nextPartName;  // expected name in the input's folder; nullptr: not checked
};

// clang-format off
const PlanCase kPlanCases[] = {
    {"no output folder", "", "FEATURE_1.EVO", {}, {}, true,
     "FEATURE_1", true, "FEATURE_2.EVO"},
    {"output folder", "out", "FEATURE_1.EVO", {}, {}, true,
     "out/FEATURE_1", true, "FEATURE_2.EVO"},
    {"output folder with slash", "out/", "FEATURE_1.EVO", {}, {}, true,
     "out/FEATURE_1", true, "FEATURE_2.EVO"},
    {"absolute output folder", "/data/out/", "FEATURE_1.EVO", {}, {}, false,
     "/data/out/FEATURE_1", false, nullptr},
    {"second part beside", "", "FEATURE_1.EVO", {"FEATURE_2.EVO"}, {}, true,
     "FEATURE_1_2", true, "FEATURE_2.EVO"},
    {"second part beside, output folder", "out/", "FEATURE_1.EVO", {"FEATURE_2.EVO"}, {}, true,
     "out/FEATURE_1_2", true, "FEATURE_2.EVO"},
    {"continue unticked", "out", "FEATURE_1.EVO", {"FEATURE_2.EVO"}, {}, false,
     "out/FEATURE_1", false, nullptr},
    {"second part as input", "", "FEATURE_2.EVO", {"FEATURE_1.EVO", "FEATURE_3.EVO"}, {}, true,
     "FEATURE_2", false, nullptr},
    {"lower case name", "", "feature_1.evo", {"feature_2.evo", "FEATURE_2.EVO"}, {}, true,
     "feature_1", false, nullptr},
    {"a folder named like the second part", "", "FEATURE_1.EVO", {}, {"FEATURE_2.EVO"}, true,
     "FEATURE_1", true, "FEATURE_2.EVO"},
    {"other first part", "x", "MOVIE_1.EVO", {"MOVIE_2.EVO", "FEATURE_2.EVO"}, {}, true,
     "x/MOVIE_1_2", true, "MOVIE_2.EVO"},
    {"eleventh part", "", "FEATURE_11.EVO", {"FEATURE_12.EVO", "FEATURE_2.EVO"}, {}, true,
     "FEATURE_11", false, nullptr},
};
// clang-format on

void PrintTo(const PlanCase& c, std::ostream* os) {
  *os << c.what;
}

class PlanOutputs : public testing::TestWithParam<PlanCase> {};

}  // namespace

TEST_P(PlanOutputs, NamesAndSecondPart) {
  const PlanCase& c = GetParam();
  evo::TempDir dir;
  // The neighbours have to exist before planOutputs runs, because the "_2" mark depends on what is
  // on disk at that moment.
  for (const char* f : c.besideFiles) dir.write(f, kSomeBytes);
  for (const char* d : c.besideFolders) std::filesystem::create_directory(dir.file(d));
  const EvoPath evo(dir.write(c.evoName, kSomeBytes));
  const OutputPlan plan = planOutputs(c.workdir, evo, c.continueTicked);
  EXPECT_EQ(plan.OutBase, c.outBase);
  EXPECT_EQ(plan.IsFirstPart, c.isFirstPart);
  if (c.nextPartName) {
    EXPECT_EQ(plan.NextPartPath, dir.file(c.nextPartName));
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, PlanOutputs, testing::ValuesIn(kPlanCases),
                         [](const testing::TestParamInfo<PlanCase>& p) {
                           // GoogleTest does not accept spaces or commas in a test name, so
                           // "second part beside, output folder" becomes
                           // "secondpartbesideoutputfolder".
                           std::string n;
                           for (const char* s = p.param.what; *s; ++s) {
                             if (std::isalnum(static_cast<unsigned char>(*s))) n += *s;
                           }
                           return n;
                         });

TEST(ContinueWithSecondPart, OnlyForAFirstPartWhoseSecondPartIsStillThere) {
  evo::TempDir dir;
  const std::string first = dir.write("FEATURE_1.EVO", kSomeBytes);
  const std::string second = dir.write("FEATURE_2.EVO", kSomeBytes);
  const OutputPlan plan = planOutputs("", EvoPath(first), true);
  ASSERT_TRUE(plan.IsFirstPart);
  ASSERT_EQ(plan.NextPartPath, second);

  struct Case {
    const char* what;
    bool continueTicked;
    bool aborted;
    bool expected;
  };
  const Case cases[] = {
      {"ticked, not aborted", true, false, true},
      {"aborted", true, true, false},
      {"unticked meanwhile", false, false, false},
      {"unticked and aborted", false, true, false},
  };
  // The second part stays in place through this loop, so the two flags alone decide the answer.
  for (const Case& c : cases) {
    EXPECT_EQ(continueWithSecondPart(plan, c.continueTicked, c.aborted), c.expected) << c.what;
  }

  // Same plan and flags as the passing case, so a false answer here shows that the disk is looked
  // at again and the plan's finding is not reused.
  std::filesystem::remove(second);
  EXPECT_FALSE(continueWithSecondPart(plan, true, false)) << "second part removed meanwhile";
  std::filesystem::create_directory(second);
  EXPECT_FALSE(continueWithSecondPart(plan, true, false)) << "a folder in its place";
}

TEST(ContinueWithSecondPart, NeverForAnInputThatIsNoFirstPart) {
  evo::TempDir dir;
  dir.write("FEATURE_1.EVO", kSomeBytes);
  const std::string second = dir.write("FEATURE_2.EVO", kSomeBytes);
  dir.write("FEATURE_3.EVO", kSomeBytes);
  // FEATURE_3.EVO is there so that a rule of "take the next number" would find a file and fail; a
  // feature has two parts at most.
  const OutputPlan plan = planOutputs("", EvoPath(second), true);
  EXPECT_FALSE(continueWithSecondPart(plan, true, false));

  const OutputPlan unticked = planOutputs("", EvoPath(dir.file("FEATURE_1.EVO")), false);
  EXPECT_FALSE(continueWithSecondPart(unticked, true, false))
      << "a plan made with Continue unticked does not continue when it is ticked later";
}

// Only a regular file, or a link to one, is a second part: a folder, a named pipe, a socket or
// a device of that name neither marks the outputs "_2" nor is read after the first part.
TEST(ContinueWithSecondPart, OnlyARegularFileIsASecondPart) {
  using Dir = const evo::TempDir&;
  struct Case {
    const char* what;
    // Gets the folder, for cases that need a further file, and the full path where the second part
    // would be.
    std::function<void(Dir, const std::string&)> make;  // makes FEATURE_2.EVO
    bool isPart;
  };
  // Links are judged by what they lead to, so a link to a file counts while one to a device or to
  // nothing does not. The ASSERT_EQ in the pipe case leaves just its lambda, and the loop body
  // goes on after it.
  const Case cases[] = {
      {"a regular file", [](Dir d, const std::string&) { d.write("FEATURE_2.EVO", kSomeBytes); },
       true},
      {"a link to a regular file",
       [](Dir d, const std::string& p) {
         // The target is written while the arguments are evaluated, so it exists before the link
         // to it is made.
         std::filesystem::create_symlink(d.write("real.EVO", kSomeBytes), p);
       },
       true},
      {"a folder", [](Dir, const std::string& p) { std::filesystem::create_directory(p); }, false},
      {"a named pipe", [](Dir, const std::string& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); },
       false},
      {"a link to /dev/null",
       [](Dir, const std::string& p) { std::filesystem::create_symlink("/dev/null", p); }, false},
      {"a dangling link",
       [](Dir, const std::string& p) { std::filesystem::create_symlink("gone/FEATURE_2.EVO", p); },
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    evo::TempDir dir;
    const std::string first = dir.write("FEATURE_1.EVO", kSomeBytes);
    c.make(dir, dir.file("FEATURE_2.EVO"));
    const OutputPlan plan = planOutputs("", EvoPath(first), true);
    // Naming and continuing must agree: a "_2" name for a part that is not read, or the reverse,
    // would mislabel the outputs.
    EXPECT_EQ(plan.OutBase, c.isPart ? "FEATURE_1_2" : "FEATURE_1");
    EXPECT_EQ(continueWithSecondPart(plan, true, false), c.isPart);
  }
}

TEST(FileNameSafe, ReplacesSlashesAndControlBytesOnly) {
  struct Case {
    // A std::string rather than a char pointer, since one case holds a zero byte and needs its
    // length given.
    std::string caption;
    std::string expected;
  };
  // Slashes, backslashes and bytes below 0x20 turn into one underscore each, so "../../etc/passwd"
  // becomes ".._.._etc_passwd" and stays a single name part. Bytes from 0x80 up must survive, or
  // UTF-8 captions would break; where char is signed they are negative, and a plain "less than
  // 0x20" test would replace them. "Fran\xC3\xA7" is split from "ais" because the hex escape would
  // otherwise take in the "a".
  const Case cases[] = {
      {"DD+.stream.00", "DD+.stream.00"},
      {"..", ".."},
      {"", ""},
      {"/", "_"},
      {"\\", "_"},
      {"../../etc/passwd", ".._.._etc_passwd"},
      {"a\\b/c", "a_b_c"},
      {std::string("a\0b", 3), "a_b"},
      {"\x01\x1F", "__"},
      {"tab\there\nnew\rline", "tab_here_new_line"},
      {" ", " "},
      {"!~\x7F", "!~\x7F"},
      {"Fran\xC3\xA7"
       "ais 5.1",
       "Fran\xC3\xA7"
       "ais 5.1"},
      {"\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E", "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E"},
      {"\x80\xFF", "\x80\xFF"},
      {"Audio: English (DTS-HD) *?<>|\"", "Audio: English (DTS-HD) *?<>|\""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(fileNameSafe(c.caption), c.expected) << '"' << c.caption << '"';
  }
}
