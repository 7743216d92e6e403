// The engine pass in demux mode with every stream box ticked and every output open, over
// arbitrary bytes, as they are and placed across a block boundary. The outputs are files in
// memory; headers read whole and byte by byte must give the same outputs.
#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "engine/demux.h"
#include "fuzz_support.h"

namespace {

using trelvix::OutputFile;

struct Outputs {
  std::array<std::unique_ptr<fuzz::MemFile>, 2> video;
  std::array<std::unique_ptr<fuzz::MemFile>, 16> audio, sub, pts;
  Outputs() {
    for (auto& f : video) f = std::make_unique<fuzz::MemFile>("video");
    for (auto& f : audio) f = std::make_unique<fuzz::MemFile>("audio");
    for (auto& f : sub) f = std::make_unique<fuzz::MemFile>("sub");
    for (auto& f : pts) f = std::make_unique<fuzz::MemFile>("pts");
  }
};

void demux(fuzz::MemFile& file, std::size_t inputSize, Outputs& out,
           trelvix::HeaderReading reading) {
  trelvix::ProgramState* const st = &fuzz::fresh();
  trelvix::Controls ctl;
  fuzz::tickAll(ctl);
  evo::TestWindow win(ctl);
  st->InFile = std::make_unique<trelvix::InputFile>(file.path());
  const auto open = [](auto& files, auto& outputs) {
    for (std::size_t s = 0; s < files.size(); ++s) {
      outputs[s] = std::make_unique<OutputFile>(files[s]->path());
    }
  };
  open(out.video, st->VideoOut);
  open(out.audio, st->AudioOut);
  open(out.sub, st->SubOut);
  open(out.pts, st->SubPtsOut);

  trelvix::demux(*st, win, ctl, trelvix::kDemux, reading);
  if (st->InFile->position() != st->InFile->size()) fuzz::fail("the pass stopped before the end");
  const auto close = [](auto& outputs) {
    for (auto& o : outputs) o->close();
  };
  close(st->VideoOut);
  close(st->AudioOut);
  close(st->SubOut);
  close(st->SubPtsOut);

  // Each input byte goes to one output at most, and each time stamp entry comes from a 5-byte
  // PTS of the input that is used once: payloads and time stamps together never account for
  // more bytes than the input holds. Time stamp files hold whole 4-byte entries.
  std::size_t used = 0;
  for (const auto& f : out.video) used += f->size();
  for (const auto& f : out.audio) used += f->size();
  for (const auto& f : out.sub) used += f->size();
  for (const auto& f : out.pts) {
    if (f->size() % 4 != 0) fuzz::fail("a time stamp file with a partial entry");
    used += f->size() / 4 * 5;
  }
  if (used > inputSize) fuzz::fail("more written than the input holds");
}

std::vector<std::vector<std::uint8_t>> contents(const Outputs& out) {
  std::vector<std::vector<std::uint8_t>> all;
  for (const auto& f : out.video) all.push_back(f->contents());
  for (const auto* group : {&out.audio, &out.sub, &out.pts}) {
    for (const auto& f : *group) all.push_back(f->contents());
  }
  return all;
}

void demuxBothWays(fuzz::MemFile& file, std::size_t inputSize, Outputs& out) {
  demux(file, inputSize, out, trelvix::HeaderReading::ByteWise);
  const auto byteWise = contents(out);
  demux(file, inputSize, out, trelvix::HeaderReading::Whole);
  if (contents(out) != byteWise) fuzz::fail("headers read whole and byte by byte differ");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static fuzz::MemFile file("evo");
  static Outputs outputs;
  file.fill(data, size);
  demuxBothWays(file, size, outputs);
  const auto shifted = fuzz::acrossBlockBoundary(data, size);
  if (!shifted.empty()) {
    file.fill(shifted);
    demuxBothWays(file, shifted.size(), outputs);
  }
  return 0;
}
