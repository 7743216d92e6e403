// The stream registry: the listener that keeps which stream each slot holds, when each stream
// starts, and writes Read EVO's lines about them ("It contains ...", "... found!").
#pragma once

#include <array>
#include <cstdint>

#include "engine/host.h"
#include "engine/scan_listener.h"
#include "engine/state.h"

namespace trelvix {

// A stream's start is the earliest PTS of its first second: takes a packet's `pts` into
// `start` while that second lasts (earliest on the clock, which may wrap inside it).
void takeStartPts(StreamStart& start, std::uint64_t pts);

class StreamRegistry : public ScanListener {
 public:
  // Whether the registry writes a line for each stream it finds (Read EVO), or only fills the
  // slot tables (Demux).
  enum class FoundLines { Written, Silent };
  StreamRegistry(ProgramState& st, PassHost& host, FoundLines found);

  unsigned wants() const override { return Identified | Timed; }
  // Empties the slot tables; the stream starts go on from those of the part before.
  void begin(const InputFile& in) override;
  void systemHeader(int videos, int audios) override;
  void identified(StreamKind kind, int slot, std::uint8_t code, const CodeRange& range) override;
  void timed(StreamKind kind, int slot, std::uint8_t code,
             std::optional<std::uint64_t> pts) override;
  // The first second of a stream lies in the part where the stream began.
  void end(const InputFile& in, bool stopped) override;

 private:
  [[gnu::noinline]] void logFound(const char* text, int slot);

  ProgramState& st_;
  PassHost& host_;
  const bool logsFound_;
  // Where each stream code stands in streamStarts, -1 for none yet.
  std::array<std::int16_t, 256> startIndex_{};
};

// "It contains N video stream(s) and M audio stream(s)." from a system header's bounds.
void logSystemHeader(int videos, int audios, PassHost& host);

}  // namespace trelvix
