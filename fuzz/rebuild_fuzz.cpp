// The rebuild pass over arbitrary bytes, as a two-part feature (the same bytes twice, the code
// map going on), with the slot tables of a scan and streams chosen by a value of the input.
// Every pack of the rebuilt EVO must be a pack of the input, in input order, changed at most in
// the bytes that carry stream codes and stream counts. A pass that stops at a scrambled pack
// (arbitrary bytes have many) has written only packs before it.
#include <cstdint>
#include <memory>

#include "engine/demux.h"
#include "fuzz_support.h"
#include "rebuild/keep_map.h"
#include "rebuild/rebuild_pass.h"

namespace {

// The bytes of a pack that the rebuild may rewrite: the stream id (17), the system header's
// stream counts (23, 24) and the stream code after the PES header (22 + H, 23 + H).
bool sameBut(const std::uint8_t* in, const std::uint8_t* out, std::size_t length) {
  const std::size_t h = length > 22 ? in[22] : 0;
  for (std::size_t i = 0; i < length; ++i) {
    if (in[i] == out[i]) continue;
    if (i == 17 || i == 23 || i == 24 || i == 22 + h || i == 23 + h) continue;
    return false;
  }
  return true;
}

// Each output pack is an input pack, in input order; the input's last, shorter block can only
// be the output's last.
void checkPart(const std::uint8_t* data, std::size_t size, const std::vector<std::uint8_t>& out) {
  const std::size_t tail = size % trelvix::kPackSize;
  const std::size_t outTail = out.size() % trelvix::kPackSize;
  if (outTail != 0 && outTail != tail) fuzz::fail("the rebuilt EVO ends in a piece of a pack");
  if (outTail != 0 && !sameBut(data + size - tail, out.data() + out.size() - tail, tail)) {
    fuzz::fail("the rebuilt EVO ends in a block that is not the input's last");
  }
  std::size_t at = 0;
  const std::size_t whole = out.size() - outTail;
  for (std::size_t pack = 0; pack + trelvix::kPackSize <= size && at < whole;
       pack += trelvix::kPackSize) {
    if (sameBut(data + pack, out.data() + at, trelvix::kPackSize)) at += trelvix::kPackSize;
  }
  if (at != whole) fuzz::fail("the rebuilt EVO holds a pack that is not one of the input");
}

}  // namespace

// The two parts are written into outputs of their own here, so that each can be checked alone;
// the code map goes on from the first to the second as in one run.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static fuzz::MemFile input("evo");
  static fuzz::MemFile outputs[2] = {fuzz::MemFile("rebuilt1"), fuzz::MemFile("rebuilt2")};
  input.fill(data, size);

  trelvix::ProgramState* const st = &fuzz::fresh();
  evo::ChosenStreams chosen;
  evo::TestHost win;
  st->InFile = std::make_unique<trelvix::InputFile>(input.path());
  trelvix::demux(*st, win, chosen, trelvix::kScan);  // the slot tables, as Read EVO leaves them

  // A bit of the value for each stream: bits 0-1 for the video slots, 8-23 for the audio slots
  // and 24-39 for the subpicture slots, where the window's panel has their boxes.
  const std::uint64_t ticks = fuzz::hashOf(data, size);
  chosen.chooseIf([ticks](trelvix::StreamKind kind, int slot) {
    const int bit = slot + (kind == trelvix::StreamKind::Audio        ? 8
                            : kind == trelvix::StreamKind::Subpicture ? 24
                                                                      : 0);
    return ((ticks >> bit) & 1) != 0;
  });
  trelvix::CodeMap map;
  trelvix::resetCodeMap(map);
  for (fuzz::MemFile& output : outputs) {
    st->InFile = std::make_unique<trelvix::InputFile>(input.path());
    trelvix::OutputFile out(output.path());
    bool stopped = false;
    try {
      trelvix::Rebuild(*st, map, out, win, chosen);
    } catch (const trelvix::Error& e) {
      if (e.subject() != input.path()) fuzz::fail("the rebuild failed on another file");
      stopped = true;
    }
    out.close();
    checkPart(data, size, output.contents());
    if (stopped) break;  // the second part stops at the same pack
  }
  return 0;
}
