// Read EVO and Demux with the first part's Demux going along with the scan: the same log,
// outputs and state as the two commands one after the other, whether Demux takes over what
// was made along or, when the choice, the names or the folder turned out otherwise, runs its
// own pass.
#include "commands/demux_along.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "commands/commands.h"
#include "support/command_rig.h"
#include "support/evo_builder.h"

using namespace trelvix;
using evo::Bytes;

namespace {

// Video 0xE0 and 0xE1, DD+ 0xC0, AC-3 0x81 and subpicture 0x20, over two of the scan's reads.
Bytes partOf(std::uint8_t seed, int packs = 400, const Bytes& straySecond = {}) {
  evo::Builder b;
  b.firstPack(2, 2, evo::privateStream1(0x20, evo::payloadBytes(120, seed), {.pts = 7000u + seed}));
  if (!straySecond.empty()) b.pack(straySecond);
  for (int k = 0; k < packs; ++k) {
    const auto s = static_cast<std::uint8_t>(seed + k);
    const Bytes picture = evo::concat({{0x00, 0x00, 0x01, 0x00, 0x12}, evo::payloadBytes(900, s)});
    switch (k % 4) {
      case 0:
        b.pack(evo::pes(0xE0, picture, {.pts = 90000u + 3003u * static_cast<unsigned>(k)}));
        break;
      case 1:
        b.pack(evo::privateStream1(0xC0, evo::payloadBytes(700, s), {.pts = 1000}));
        break;
      case 2:
        b.pack(evo::pes(0xE1, picture));
        break;
      default:
        b.pack(evo::privateStream1(0x81, evo::payloadBytes(600, s), {.pts = 2000}));
    }
  }
  return b.bytes();
}

struct AlongCase {
  const char* what;
  std::vector<int> expected;                      // the boxes expected before the scan; empty: all
  std::function<void(evo::CommandRig&)> before;   // before Read EVO
  std::function<void(evo::CommandRig&)> between;  // after Read EVO, before Demux
  bool tookOver;
  // Made when the case runs, not when the table is.
  std::function<Bytes()> file = [] { return partOf(10); };
};

void PrintTo(const AlongCase& c, std::ostream* os) {
  *os << c.what;
}

const auto nothing = [](evo::CommandRig&) {};
const auto keepOnly = [](std::vector<int> boxes) {
  return [boxes](evo::CommandRig& r) {
    for (int box = 0; box < kBoxCount; ++box)
      if (std::find(boxes.begin(), boxes.end(), box) == boxes.end()) r.cmd.tick(box, false);
  };
};

const AlongCase kCases[] = {
    {"every stream", {}, nothing, nothing, true},
    {"the boxes kept",
     {videoBox(1), audioBox(1)},
     nothing,
     keepOnly({videoBox(1), audioBox(1)}),
     true},
    {"a second part",
     {},
     [](evo::CommandRig& r) { r.dir.write("FEATURE_2.EVO", partOf(90)); },
     nothing,
     true},
    {"no frame counting",
     {},
     [](evo::CommandRig& r) { r.ctl.options.countFrames = false; },
     nothing,
     true},
    // What Demux would make differs from what was made along: it makes its own.
    {"a box cleared that was expected", {}, nothing, keepOnly({videoBox(0), subBox(0)}), false},
    {"another extension",
     {},
     nothing,
     [](evo::CommandRig& r) { r.ctl.options.audioExt = "ac3"; },
     false},
    {"another caption",
     {},
     nothing,
     [](evo::CommandRig& r) { r.ctl.panel.setCaption(audioBox(0), "English"); },
     false},
    {"the second part appears",
     {},
     nothing,
     [](evo::CommandRig& r) { r.dir.write("FEATURE_2.EVO", partOf(90)); },
     false},
    // A file of an output's name is replaced only when the run ends well, along or not.
    {"an output's name taken",
     {},
     [](evo::CommandRig& r) { r.dir.write("out/FEATURE_1.DD+.stream.00.mpa", Bytes(5000, 0x4A)); },
     nothing,
     true},
    // LPCM 0xA9 after LPCM 0xA0 goes to slot 9 as LPCM, before the first packet of slot 9's
    // stream (DD+ 0xC9): Demux writes it, while along its output was not made yet.
    {"payload before its stream's first packet",
     {},
     nothing,
     nothing,
     false,
     [] {
       const Bytes stray = evo::concat({evo::privateStream1(0xA0, evo::payloadBytes(300, 76)),
                                        evo::privateStream1(0xA9, evo::payloadBytes(300, 77))});
       const Bytes slot9 = evo::privateStream1(0xC9, evo::payloadBytes(300, 78));
       return evo::concat({partOf(10, 400, stray), evo::Builder().pack(slot9).bytes()});
     }},
};

class DemuxAlongCases : public testing::TestWithParam<AlongCase> {};

// Every file below the rig's folder with its bytes.
std::map<std::string, Bytes> contents(const evo::CommandRig& r) {
  std::map<std::string, Bytes> files;
  for (const std::string& name : evo::listing(r.dir.path())) {
    if (name.back() != '/') files[name] = evo::readFile(r.dir.file(name));
  }
  return files;
}

// Lines or names with the rig's folder taken out.
std::vector<std::string> relative(const evo::CommandRig& r, std::vector<std::string> lines) {
  for (std::string& line : lines) {
    const std::size_t at = line.find(r.dir.path());
    if (at != std::string::npos) line.erase(at, r.dir.path().size());
  }
  return lines;
}

}  // namespace

TEST_P(DemuxAlongCases, GivesWhatReadEvoThenDemuxGive) {
  const AlongCase& c = GetParam();
  evo::CommandRig plain, with;
  for (evo::CommandRig* r : {&plain, &with}) {
    c.before(*r);
    r->cmd.chooseEVO(r->dir.write("FEATURE_1.EVO", c.file()));
  }
  bCheckClick(plain.cmd);
  c.between(plain);
  bDemuxClick(plain.cmd);

  std::optional<DemuxAlongScan> along;
  along.emplace(with.cmd, [&](int box) {
    return c.expected.empty() ||
           std::find(c.expected.begin(), c.expected.end(), box) != c.expected.end();
  });
  bCheckClick(with.cmd, *along);
  c.between(with);
  bDemuxClick(with.cmd, *along);
  EXPECT_EQ(along->tookOver(), c.tookOver);
  along.reset();

  EXPECT_EQ(relative(with, with.win.lines), relative(plain, plain.win.lines));
  EXPECT_EQ(relative(with, with.cmd.createdFiles()), relative(plain, plain.cmd.createdFiles()));
  EXPECT_EQ(contents(with), contents(plain));
  EXPECT_EQ(with.st->FrameCounts, plain.st->FrameCounts);
  EXPECT_EQ(with.st->AudioIds, plain.st->AudioIds);
  ASSERT_EQ(with.st->streamStarts.size(), plain.st->streamStarts.size());
  for (std::size_t k = 0; k < plain.st->streamStarts.size(); ++k) {
    EXPECT_EQ(with.st->streamStarts[k].firstPts, plain.st->streamStarts[k].firstPts) << k;
    EXPECT_EQ(with.st->streamStarts[k].code, plain.st->streamStarts[k].code) << k;
  }
  EXPECT_EQ(with.st->InFile, nullptr);
}

INSTANTIATE_TEST_SUITE_P(Cases, DemuxAlongCases, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<AlongCase>& p) {
                           std::string n;
                           for (const char* s = p.param.what; *s; ++s)
                             if (std::isalnum(static_cast<unsigned char>(*s))) n += *s;
                           return n;
                         });

// A Read EVO that fails after the outputs were made along leaves none of them.
TEST(DemuxAlongScan, AFailedScanLeavesNoFileMadeAlong) {
  evo::CommandRig r;
  // Past the first progress point, at 4 MiB, by more than the reader reads ahead.
  const std::string path = r.dir.write("FEATURE_1.EVO", partOf(10, 6000));
  r.cmd.chooseEVO(path);
  {
    DemuxAlongScan along(r.cmd, [](int) { return true; });
    r.win.onMessages = [&] {
      EXPECT_EQ(evo::listing(r.out).size(), 6u);  // five streams, a subpicture's time stamps
      evo::failReadsOf(path);
    };
    EXPECT_THROW(bCheckClick(r.cmd, along), Error);
  }
  EXPECT_EQ(evo::listing(r.dir.path()), (std::set<std::string>{"FEATURE_1.EVO", "out/"}));
}
