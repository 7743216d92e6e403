#include <gtest/gtest.h>

#include "engine/demux.h"
#include "support/evo_builder.h"
#include "support/test_window.h"

using namespace trelvix;
using evo::Bytes;

TEST(Smoke, FindsStreams) {
  evo::TempDir dir;
  evo::Builder b;
  b.firstPack(2, 1, evo::pes(0xE0, evo::payloadBytes(100, 1), {.pts = 90000}));
  b.pack(evo::privateStream1(0xC0, evo::payloadBytes(100, 2), {.pts = 1234}));
  b.pack(evo::privateStream1(0x20, evo::payloadBytes(100, 3), {.pts = 1234}));
  const std::string path = dir.write("A.EVO", b.bytes());
  auto st = std::make_unique<ProgramState>();
  Controls ctl;
  evo::TestWindow win(ctl);
  st->InFile = std::make_unique<InputFile>(path);
  demux(*st, win, kScan);
  for (auto& l : win.lines) std::cout << l << "\n";
  EXPECT_EQ(st->VideoIds[0], 0xE0);
}
