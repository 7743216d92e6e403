// Reading ahead on a thread: the chunks come in file order and make up the file, the request
// decides where reading ends, a failed read reaches the consumer, and giving up early neither
// hangs nor loses the failure.
#include "engine/read_ahead.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "support/evo_builder.h"

using namespace trelvix;
using evo::Bytes;

namespace {

constexpr std::size_t kBuffer = 4096;

Bytes numbered(std::size_t size) {
  Bytes bytes(size);
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<std::uint8_t>(i * 7 + i / 251);
  return bytes;
}

// Reads the whole of what the reader hands out, checking each chunk's start.
Bytes drain(ReadAhead& reader) {
  Bytes got;
  for (;;) {
    const ReadAhead::Chunk chunk = reader.next();
    if (chunk.size == 0) break;
    EXPECT_EQ(chunk.start, static_cast<std::int64_t>(got.size()));
    got.insert(got.end(), chunk.data, chunk.data + chunk.size);
  }
  EXPECT_EQ(reader.next().size, 0u) << "the end is given again";
  return got;
}

struct Case {
  const char* name;
  std::size_t fileSize;
  std::size_t stopAt;  // the request asks for nothing from here on
  std::size_t ask;     // bytes asked for at each position
  int extra;           // buffers besides the first; 0 reads in next()
};

void PrintTo(const Case& c, std::ostream* os) {
  *os << c.name;
}

class ReadAheadCases : public testing::TestWithParam<Case> {};

TEST_P(ReadAheadCases, HandsOutTheFileInOrder) {
  const Case& c = GetParam();
  evo::TempDir dir;
  const Bytes file = numbered(c.fileSize);
  InputFile in(dir.write("in.EVO", file));
  const std::size_t stopAt = c.stopAt;
  const std::size_t ask = c.ask;
  ReadAhead reader(in, kBuffer, c.extra, [stopAt, ask](std::int64_t position) {
    return static_cast<std::size_t>(position) >= stopAt ? std::size_t{0} : ask;
  });
  const Bytes got = drain(reader);
  // Reading ends at the first position at or past stopAt, or at the end of the file.
  std::size_t expected = 0;
  while (expected < stopAt && expected < c.fileSize)
    expected = std::min(expected + ask, c.fileSize);
  ASSERT_EQ(got.size(), expected);
  EXPECT_TRUE(std::equal(got.begin(), got.end(), file.begin()));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ReadAheadCases,
    testing::Values(Case{"WholeFileOnAThread", 100000, SIZE_MAX, kBuffer, 3},
                    Case{"WholeFileInNext", 100000, SIZE_MAX, kBuffer, 0},
                    Case{"EmptyFile", 0, SIZE_MAX, kBuffer, 3},
                    Case{"ShortReadsOnAThread", 50000, SIZE_MAX, 1000, 1},
                    Case{"RequestEndsReadingEarly", 100000, 10000, kBuffer, 3},
                    Case{"RequestEndsReadingEarlyInNext", 100000, 10000, kBuffer, 0},
                    Case{"AskingForMoreThanABufferGetsABuffer", 20000, SIZE_MAX, 1 << 20, 2}),
    [](const auto& p) { return std::string(p.param.name); });

TEST(ReadAhead, AFailedReadReachesTheConsumerWithTheFileName) {
  evo::TempDir dir;
  const std::string path = dir.write("in.EVO", numbered(3 * kBuffer));
  for (const int extra : {0, 3}) {
    SCOPED_TRACE(extra);
    InputFile in(path);
    evo::failReadsOf(path);
    ReadAhead reader(in, kBuffer, extra, [](std::int64_t) { return kBuffer; });
    for (int again = 0; again < 2; ++again) {
      try {
        reader.next();
        ADD_FAILURE() << "no failure";
      } catch (const Error& e) {
        EXPECT_EQ(e.subject(), path);
        EXPECT_EQ(e.reason(), "Is a directory");
      }
    }
  }
}

TEST(ReadAhead, StoppingBeforeTheEndReturnsPromptly) {
  evo::TempDir dir;
  InputFile in(dir.write("in.EVO", numbered(1 << 20)));
  {
    ReadAhead reader(in, kBuffer, 3, [](std::int64_t) { return kBuffer; });
    EXPECT_EQ(reader.next().size, kBuffer);
  }  // the reader has filled every free buffer and waits; it must end here
  EXPECT_LE(in.position(), static_cast<std::int64_t>(5 * kBuffer));
}

}  // namespace

// Every buffer a pass reads into starts on a page, also for a size that is not a whole number
// of pages: on some CPUs the kernel's copy into a buffer that is not 32-byte aligned runs at a
// quarter of its speed.
TEST(ReadAhead, EveryBufferStartsOnAPage) {
  evo::TempDir dir;
  for (const int extra : {0, 3}) {
    SCOPED_TRACE(extra);
    InputFile in(dir.write("in.EVO", numbered(200000)));
    ReadAhead reader(in, kBuffer - 100, extra, [](std::int64_t) { return kBuffer - 100; });
    int chunks = 0;
    for (ReadAhead::Chunk chunk = reader.next(); chunk.size != 0; chunk = reader.next()) {
      EXPECT_EQ(reinterpret_cast<std::uintptr_t>(chunk.data) % kReadAlignment, 0u) << chunk.start;
      ++chunks;
    }
    EXPECT_GT(chunks, 4);
  }
}
