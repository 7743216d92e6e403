// Output files: bytes written through the buffer and bytes left in place reach the file in
// the order they were given, however they are mixed, split or merged.
#include "engine/files.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "support/evo_builder.h"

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
