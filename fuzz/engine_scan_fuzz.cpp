// The engine pass in scan mode (Read EVO) over arbitrary bytes, as they are and placed across
// a block boundary.
#include <cstdint>
#include <memory>

#include "engine/demux.h"
#include "fuzz_support.h"

namespace {

void scan(fuzz::MemFile& file) {
  trelvix::ProgramState* const st = &fuzz::fresh();
  trelvix::Controls ctl;
  evo::TestWindow win(ctl);
  st->InFile = std::make_unique<trelvix::InputFile>(file.path());
  trelvix::demux(*st, win, ctl, trelvix::kScan);
  if (st->InFile->position() != st->InFile->size()) fuzz::fail("the scan stopped before the end");

  // Every slot holds a code of its family, or nothing.
  for (const std::int32_t code : st->VideoIds) {
    if (code != -1 && code != 0x55 && code != 0x56 && (code < 0xE0 || code > 0xE3)) {
      fuzz::fail("video slot with a foreign code");
    }
  }
  for (const std::int32_t code : st->AudioIds) {
    if (code != -1 && (code < 0x80 || code > 0xCF)) fuzz::fail("audio slot with a foreign code");
  }
  for (const std::int32_t code : st->SubIds) {
    if (code != -1 && (code & 0xE0) != 0x20 && (code & 0xE0) != 0x60) {
      fuzz::fail("subpicture slot with a foreign code");
    }
  }
  for (const std::int32_t count : st->FrameCounts) {
    if (count < 0) fuzz::fail("negative frame count");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static fuzz::MemFile file("evo");
  file.fill(data, size);
  scan(file);
  const auto shifted = fuzz::acrossBlockBoundary(data, size);
  if (!shifted.empty()) {
    file.fill(shifted);
    scan(file);
  }
  return 0;
}
