// The engine pass in demux mode with every stream chosen and every output open, over
// arbitrary bytes, as they are and placed across a block boundary. The outputs are files in
// memory; headers read whole and byte by byte must give the same outputs, and so must a stream
// writer that goes along with a scan. A Demux stops at the first scrambled packet (most packets
// of arbitrary bytes are): then both ways stop at the same one, with what came before it
// written, and only a file whose scan found scrambled packets stops.
#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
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

// Returns the reason of a stop at a scrambled packet, empty when the pass read to the end.
std::string demux(fuzz::MemFile& file, std::size_t inputSize, Outputs& out,
                  trelvix::HeaderReading reading) {
  trelvix::StreamOutputs outputs;
  trelvix::ProgramState* const st = &fuzz::fresh();
  evo::ChosenStreams chosen;
  chosen.chooseAll();
  evo::TestHost win;
  st->InFile = std::make_unique<trelvix::InputFile>(file.path());
  const auto open = [](auto& files, auto& outputs) {
    for (std::size_t s = 0; s < files.size(); ++s) {
      outputs[s] = std::make_unique<OutputFile>(files[s]->path());
    }
  };
  open(out.video, outputs.video);
  open(out.audio, outputs.audio);
  open(out.sub, outputs.sub);
  open(out.pts, outputs.subStamps);

  std::string stopped;
  try {
    trelvix::demux(*st, win, chosen, trelvix::kDemux, &outputs, reading);
    if (st->InFile->position() != st->InFile->size()) fuzz::fail("the pass stopped before the end");
  } catch (const trelvix::Error& e) {
    if (e.subject() != file.path()) fuzz::fail("a Demux failed on another file than its input");
    stopped = e.reason();
  }
  outputs.each([](OutputFile& o) { o.close(); });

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
  return stopped;
}

std::vector<std::vector<std::uint8_t>> contents(const Outputs& out) {
  std::vector<std::vector<std::uint8_t>> all;
  for (const auto& f : out.video) all.push_back(f->contents());
  for (const auto* group : {&out.audio, &out.sub, &out.pts}) {
    for (const auto& f : *group) all.push_back(f->contents());
  }
  return all;
}

void emptyAll(Outputs& out) {
  const auto empty = [](auto& files) {
    for (auto& f : files) OutputFile(f->path()).close();
  };
  empty(out.video);
  empty(out.audio);
  empty(out.sub);
  empty(out.pts);
}

// Opens the outputs of one stream, as Demux makes them for a stream that Read EVO found.
void openOutputsOf(trelvix::StreamOutputs& outputs, Outputs& out, trelvix::StreamKind kind,
                   int slot) {
  const auto open = [](const std::unique_ptr<fuzz::MemFile>& f) {
    return std::make_unique<OutputFile>(f->path());
  };
  const auto s = static_cast<std::size_t>(slot);
  if (kind == trelvix::StreamKind::Video && slot < 2) outputs.video[s] = open(out.video[s]);
  if (kind == trelvix::StreamKind::Audio && slot < 16) outputs.audio[s] = open(out.audio[s]);
  if (kind == trelvix::StreamKind::Subpicture && slot < 16) {
    outputs.sub[s] = open(out.sub[s]);
    outputs.subStamps[s] = open(out.pts[s]);
  }
}

// Read EVO and then Demux of every stream found, against a second scan that takes a stream
// writer along with the same choice and outputs: the same lines of the scan, the same outputs.
void demuxAlong(fuzz::MemFile& file, Outputs& out) {
  using trelvix::StreamKind;
  // After the scan: the streams found chosen, and their outputs.
  emptyAll(out);
  trelvix::ProgramState* st = &fuzz::fresh();
  evo::ChosenStreams chosen;
  evo::TestHost win;
  st->InFile = std::make_unique<trelvix::InputFile>(file.path());
  trelvix::demux(*st, win, chosen, trelvix::kScan);
  const std::vector<std::string> scanLines = win.lines;
  const bool scrambled = st->scrambledPacks.has_value();
  std::vector<std::pair<StreamKind, int>> found;
  for (int s = 0; s < 2; ++s)
    if (st->VideoIds[static_cast<std::size_t>(s)] != -1) found.emplace_back(StreamKind::Video, s);
  for (int s = 0; s < 16; ++s) {
    if (st->AudioIds[static_cast<std::size_t>(s)] >= 0) found.emplace_back(StreamKind::Audio, s);
    if (st->SubIds[static_cast<std::size_t>(s)] != -1)
      found.emplace_back(StreamKind::Subpicture, s);
  }
  {
    trelvix::StreamOutputs outputs;
    for (const auto& [kind, slot] : found) {
      chosen.choose(kind, slot);
      openOutputsOf(outputs, out, kind, slot);
    }
    st->InFile = std::make_unique<trelvix::InputFile>(file.path());
    st->FrameCounts = {0, 0};
    st->streamStarts.clear();
    bool stopped = false;
    try {
      trelvix::demux(*st, win, chosen, trelvix::kDemux, &outputs);
    } catch (const trelvix::Error&) {
      stopped = true;
    }
    outputs.each([](OutputFile& o) { o.close(); });
    if (stopped != scrambled)
      fuzz::fail("a Demux stopped where the scan found no scrambled packet");
  }
  const auto after = contents(out);

  emptyAll(out);
  st = &fuzz::fresh();
  evo::ChosenStreams none;
  evo::TestHost scanWin;
  trelvix::StreamOutputs outputs;
  for (const auto& [kind, slot] : found) openOutputsOf(outputs, out, kind, slot);
  trelvix::StreamWriter writer(outputs, chosen);
  trelvix::ScanListener* const also[] = {&writer};
  st->InFile = std::make_unique<trelvix::InputFile>(file.path());
  trelvix::demux(*st, scanWin, none, trelvix::kScan, nullptr, trelvix::HeaderReading::Whole, also);
  outputs.each([](OutputFile& o) { o.close(); });
  if (scanWin.lines != scanLines) fuzz::fail("the scan with a writer along logged otherwise");
  // A writer along a scan goes on past a scrambled packet; a Demux does not.
  if (!scrambled && contents(out) != after) fuzz::fail("the writer along the scan wrote otherwise");
}

void demuxEveryWay(fuzz::MemFile& file, std::size_t inputSize, Outputs& out) {
  const std::string byteWiseStop = demux(file, inputSize, out, trelvix::HeaderReading::ByteWise);
  const auto byteWise = contents(out);
  const std::string wholeStop = demux(file, inputSize, out, trelvix::HeaderReading::Whole);
  if (contents(out) != byteWise) fuzz::fail("headers read whole and byte by byte differ");
  if (wholeStop != byteWiseStop) fuzz::fail("headers read whole and byte by byte stop otherwise");
  demuxAlong(file, out);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static fuzz::MemFile file("evo");
  static Outputs outputs;
  file.fill(data, size);
  demuxEveryWay(file, size, outputs);
  const auto shifted = fuzz::acrossBlockBoundary(data, size);
  if (!shifted.empty()) {
    file.fill(shifted);
    demuxEveryWay(file, shifted.size(), outputs);
  }
  return 0;
}
