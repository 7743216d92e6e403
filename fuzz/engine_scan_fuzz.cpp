// The engine pass in scan mode (Read EVO) over arbitrary bytes, as they are and placed across
// a block boundary; headers read whole and byte by byte must give the same scan, scrambled
// packets included (arbitrary bytes have the scrambling bits set in most packets they hold, and
// the count of them costs no allocation per packet).
#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "engine/demux.h"
#include "fuzz_support.h"

namespace {

// What a scan leaves that the two ways of reading headers must agree on.
struct Scanned {
  std::vector<std::string> lines;
  std::array<std::int32_t, 16> video{}, audio{};
  std::array<std::int32_t, 32> sub{};
  std::array<std::int32_t, 2> frames{};
  std::vector<std::tuple<std::uint8_t, int, std::uint64_t, bool, bool>> starts;
  std::uint64_t scrambled = 0, packets = 0;
  bool operator==(const Scanned&) const = default;
};

Scanned scan(fuzz::MemFile& file, trelvix::HeaderReading reading) {
  trelvix::ProgramState* const st = &fuzz::fresh();
  evo::ChosenStreams chosen;
  evo::TestHost win;
  st->InFile = std::make_unique<trelvix::InputFile>(file.path());
  trelvix::demux(*st, win, chosen, trelvix::kScan, nullptr, reading);
  if (st->InFile->position() != st->InFile->size()) fuzz::fail("the scan stopped before the end");
  Scanned result{win.lines, st->VideoIds, st->AudioIds, st->SubIds, st->FrameCounts, {}};
  if (const auto& found = st->scrambledPacks) {
    if (found->scrambled == 0 || found->scrambled > found->packets) {
      fuzz::fail("more scrambled packets than packets");
    }
    if (found->file != st->InFile->identity()) fuzz::fail("scrambled packets of another file");
    result.scrambled = found->scrambled;
    result.packets = found->packets;
  }
  for (const trelvix::StreamStart& start : st->streamStarts) {
    result.starts.emplace_back(start.code, start.slot, start.firstPts.value_or(0),
                               start.firstPts.has_value(), start.open);
  }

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
  return result;
}

void scanBothWays(fuzz::MemFile& file) {
  if (!(scan(file, trelvix::HeaderReading::Whole) == scan(file, trelvix::HeaderReading::ByteWise)))
    fuzz::fail("headers read whole and byte by byte give different scans");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static fuzz::MemFile file("evo");
  file.fill(data, size);
  scanBothWays(file);
  const auto shifted = fuzz::acrossBlockBoundary(data, size);
  if (!shifted.empty()) {
    file.fill(shifted);
    scanBothWays(file);
  }
  return 0;
}
