// Output files: bytes written through the buffer and bytes left in place reach the file in
// the order they were given, however they are mixed, split or merged; a file that cannot be
// made names its folder when the folder is the cause. Input files: what is no EVO.
#include "engine/files.h"

#include <gtest/gtest.h>
#include <linux/capability.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "support/evo_builder.h"
#include "support/file_access.h"

using namespace trelvix;
using evo::Bytes;

namespace {

// One write: `count` bytes from `at` in the source, copied or left in place.
struct Step {
  bool inPlace;
  std::size_t at, count;
};

std::vector<Step> many(std::size_t n, bool inPlace, std::size_t count, std::size_t gap) {
  std::vector<Step> steps;
  for (std::size_t i = 0; i < n; ++i) steps.push_back({inPlace, i * (count + gap), count});
  return steps;
}

std::vector<Step> join(std::vector<std::vector<Step>> parts) {
  std::vector<Step> steps;
  for (auto& part : parts) steps.insert(steps.end(), part.begin(), part.end());
  return steps;
}

TEST(OutputFile, WritesEveryByteInTheOrderGiven) {
  constexpr std::size_t kBuffer = OutputFile::kBufferSize;
  struct Case {
    const char* name;
    std::vector<Step> steps;
  };
  const Case cases[] = {
      {"copies around pieces in place",
       {{false, 0, 10}, {true, 100, 20}, {false, 5, 3}, {true, 7, 1}, {false, 300, 40}}},
      // pieces that go on where the one before ends are one piece
      {"pieces that continue each other", many(50, true, 7, 0)},
      {"more pieces than one gathered write takes",
       join({many(2500, true, 3, 1), {{false, 9, 2}}, many(3, true, 5, 2)})},
      {"copies past the buffer between pieces",
       join({many(300, false, 1000, 0), many(10, true, 11, 5), many(200, false, 1000, 3)})},
      {"a copy larger than the buffer", {{true, 0, 9}, {false, 17, kBuffer + 5}, {true, 3, 4}}},
      {"a copy of exactly the buffer", {{false, 1, kBuffer}, {true, 0, 2}, {false, 2, 2}}},
  };
  Bytes source(4 * kBuffer);
  for (std::size_t i = 0; i < source.size(); ++i)
    source[i] = static_cast<std::uint8_t>(i * 7 + i / 251);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    evo::TempDir dir;
    Bytes want;
    {
      OutputFile out(dir.file("out"));
      for (const Step& s : c.steps) {
        ASSERT_LE(s.at + s.count, source.size());
        const std::uint8_t* data = source.data() + s.at;
        if (s.inPlace) {
          out.writeInPlace(data, s.count);
        } else {
          out.write(data, s.count);
        }
        want.insert(want.end(), data, data + s.count);
      }
      out.close();
    }
    EXPECT_EQ(evo::readFile(dir.file("out")), want);
  }
}

// A failed gathered write names the file and lets go of the bytes in place.
TEST(OutputFile, AFailedFlushLetsGoOfTheBytesInPlace) {
  OutputFile out("/dev/full");
  const Bytes bytes(100, 1);
  out.write(bytes.data(), 10);
  out.writeInPlace(bytes.data(), bytes.size());
  EXPECT_TRUE(out.holdsInPlace());
  try {
    out.flush();
    FAIL() << "no error";
  } catch (const Error& e) {
    EXPECT_EQ(e.subject(), "/dev/full");
    EXPECT_EQ(e.reason(), "No space left on device");
  }
  EXPECT_FALSE(out.holdsInPlace());
  EXPECT_NO_THROW(out.close());  // nothing left to write
}

}  // namespace

namespace {

std::optional<Error> creationError(const std::string& path, OutputFile::Creation creation) {
  try {
    OutputFile out(path, creation);
  } catch (const Error& e) {
    return e;
  }
  return std::nullopt;
}

}  // namespace

// Where the folder is what keeps a file from being made, the failure names the folder, as the
// file is not the user's to mend: a missing folder, a file where the folder should be, a folder
// that may not be written in; the current folder by its path.
TEST(OutputFile, AFolderThatCannotTakeTheFileIsNamed) {
  namespace fs = std::filesystem;
  for (const auto creation : {OutputFile::Creation::Truncate, OutputFile::Creation::Staged}) {
    SCOPED_TRACE(creation == OutputFile::Creation::Staged ? "staged" : "truncated");
    evo::TempDir dir;
    dir.write("FEATURE_1.EVO", {0x00, 0x00, 0x01, 0xBA});
    fs::create_directory(dir.file("disc"));
    struct Case {
      std::string output, folder, reason;
    };
    const Case cases[] = {
        {dir.file("gone/FEATURE_1.DD+.stream.00.mpa"), dir.file("gone/"),
         "No such file or directory"},
        {dir.file("gone/deeper/FEATURE_1.rebuilt.EVO"), dir.file("gone/deeper/"),
         "No such file or directory"},
        {dir.file("FEATURE_1.EVO/FEATURE_1.mkv"), dir.file("FEATURE_1.EVO/"), "Not a directory"},
        {dir.file("disc/FEATURE_1.rebuilt.EVO"), dir.file("disc/"),
         "the folder is read-only (Permission denied)"},
    };
    ASSERT_EQ(::chmod(dir.file("disc").c_str(), 0555), 0);
    const WithoutFileAccessOverride readOnly;
    for (const Case& c : cases) {
      SCOPED_TRACE(c.output);
      const std::optional<Error> e = creationError(c.output, creation);
      ASSERT_TRUE(e.has_value());
      EXPECT_EQ(e->subject(), c.folder);
      EXPECT_EQ(e->reason(), c.reason);
    }
    // A name without a folder is made in the current folder.
    const fs::path back = fs::current_path();
    fs::current_path(dir.file("disc"));
    const std::optional<Error> e = creationError("FEATURE_1.rebuilt.EVO", creation);
    fs::current_path(back);
    ASSERT_TRUE(e.has_value());
    EXPECT_EQ(e->subject(), dir.file("disc/"));
    EXPECT_EQ(e->reason(), "the folder is read-only (Permission denied)");
    EXPECT_TRUE(fs::is_empty(dir.file("disc")));
  }
}

// What is no EVO: an empty file, or one with no pack header in its first MiB. A header after
// junk within that MiB makes an EVO, and looking leaves the position where it was.
TEST(InputFile, NoPackHeaderInTheFirstMiBIsNoEvo) {
  const Bytes pack = {0x00, 0x00, 0x01, 0xBA, 0x44};
  struct Case {
    const char* what;
    Bytes file;
    std::optional<std::string> refused;
  };
  const std::string noEvo = "not an EVO file (no pack header in its first MiB)";
  const Case cases[] = {
      {"empty", {}, "empty file"},
      {"a pack header first", evo::concat({pack, Bytes(3000, 0x11)}), std::nullopt},
      {"junk, then a header that ends the first MiB",
       evo::concat({Bytes(kEvoHeaderWindow - 4, 0x00), pack}), std::nullopt},
      {"junk, then a header one byte past the first MiB",
       evo::concat({Bytes(kEvoHeaderWindow - 3, 0x00), pack}), noEvo},
      {"a header cut by the end of a short file", {0x00, 0x00, 0x01}, noEvo},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    evo::TempDir dir;
    const InputFile in(dir.write("X.EVO", c.file));
    std::optional<Error> e;
    try {
      requireEvo(in);
    } catch (const Error& failure) {
      e = failure;
    }
    EXPECT_EQ(in.position(), 0);
    ASSERT_EQ(e.has_value(), c.refused.has_value());
    if (!e) continue;
    EXPECT_EQ(e->subject(), dir.file("X.EVO"));
    EXPECT_EQ(e->reason(), *c.refused);
  }
}
