// The stream writer: the listener that writes the payload of the chosen streams into their
// outputs, a subpicture stream's time stamps into a file of their own.
#pragma once

#include <array>
#include <memory>

#include "engine/files.h"
#include "engine/scan_listener.h"

namespace trelvix {

// A Demux's outputs by slot: video slots 0-1, audio and subpicture slots 0-15, and each
// subpicture stream's time stamp file. A slot without an output is not written.
struct StreamOutputs {
  std::array<std::unique_ptr<OutputFile>, 2> video;
  std::array<std::unique_ptr<OutputFile>, 16> audio;
  std::array<std::unique_ptr<OutputFile>, 16> sub;
  std::array<std::unique_ptr<OutputFile>, 16> subStamps;

  // The output of a payload run's slot (none for a slot that has no place here).
  std::unique_ptr<OutputFile>* of(const PayloadRun& run);
  template <class F>
  void each(F f) {
    for (auto& out : video)
      if (out) f(*out);
    for (auto* outputs : {&audio, &sub, &subStamps}) {
      for (auto& out : *outputs)
        if (out) f(*out);
    }
  }
};

class StreamWriter : public ScanListener {
 public:
  StreamWriter(StreamOutputs& outputs, const Selection& chosen);

  unsigned wants() const override { return Payload; }
  bool writes() const override { return true; }
  // Payload is written from the read buffers in place, and handed over at release().
  void payload(const PayloadRun& run) override;
  // Every output hands over what it holds in place, even after one of them failed: nothing
  // points into the read buffers then. The first failure is thrown.
  void release() override;

  // Whether a run of a chosen stream came while its slot had no output.
  bool missedAny() const { return missed_; }

 private:
  [[gnu::noinline]] void writeStamp(OutputFile& stamps, std::uint32_t pts);

  StreamOutputs& out_;
  const Selection& chosen_;
  bool missed_ = false;
};

}  // namespace trelvix
