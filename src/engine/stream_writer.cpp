/*
 * Routes payload runs of chosen streams to the outputs of their slots. payload() looks up the
 * output, asks the selection and writes in place, so an output may refer to the read buffers until
 * release() flushes it. The buffers must therefore stay unchanged until release() has run.
 */
#include "engine/stream_writer.h"

#include <exception>

namespace trelvix {

// Two kinds of "none" reach the caller: a null result for a slot outside the arrays, and a pointer
// to an empty unique_ptr for a slot without an output.
std::unique_ptr<OutputFile>* StreamOutputs::of(const PayloadRun& run) {
  // A negative slot wraps here, but the value is used as an index only after the range check.
  const auto slot = static_cast<std::size_t>(run.slot);
  switch (run.kind) {
    case PayloadRun::Kind::Video:
      return run.slot == 0 || run.slot == 1 ? &video[slot] : nullptr;
    case PayloadRun::Kind::Audio:
    case PayloadRun::Kind::MpegAudio:
      return run.slot >= 0 && run.slot < 16 ? &audio[slot] : nullptr;
    default:
      return run.slot >= 0 && run.slot < 16 ? &sub[slot] : nullptr;
  }
}

StreamWriter::StreamWriter(StreamOutputs& outputs, const Selection& chosen)
    : out_(outputs), chosen_(chosen) {}

namespace {

StreamKind kindOf(PayloadRun::Kind kind) {
  switch (kind) {
    case PayloadRun::Kind::Video:
      return StreamKind::Video;
    case PayloadRun::Kind::Subpicture:
      return StreamKind::Subpicture;
    default:
      return StreamKind::Audio;
  }
}

}  // namespace

void StreamWriter::payload(const PayloadRun& run) {
  std::unique_ptr<OutputFile>* const out = out_.of(run);
  if (out == nullptr) return;
  const bool chosen = chosen_.chosen(kindOf(run.kind), run.slot);
  if (!*out) {
    if (chosen) missed_ = true;
    return;
  }
  if (!chosen) return;
  (*out)->writeInPlace(run.data, run.length);
  // A stamp of 0 counts as no stamp and adds no entry.
  if (run.kind != PayloadRun::Kind::Subpicture || run.stamp == 0) return;
  if (auto& stamps = out_.subStamps[static_cast<std::size_t>(run.slot)])
    writeStamp(*stamps, run.stamp);
}

// The time stamp file: one little-endian 32-bit PTS per entry.
void StreamWriter::writeStamp(OutputFile& stamps, std::uint32_t pts) {
  // A PTS of 90000 (0x15F90) is written as 90 5F 01 00.
  const std::uint8_t entry[4] = {
      static_cast<std::uint8_t>(pts), static_cast<std::uint8_t>(pts >> 8),
      static_cast<std::uint8_t>(pts >> 16), static_cast<std::uint8_t>(pts >> 24)};
  stamps.write(entry, sizeof entry);
}

void StreamWriter::release() {
  std::exception_ptr first;
  out_.each([&first](OutputFile& out) {
    try {
      if (out.holdsInPlace()) out.flush();
    } catch (const Error&) {
      if (!first) first = std::current_exception();
    }
  });
  if (first) std::rethrow_exception(first);
}

}  // namespace trelvix
