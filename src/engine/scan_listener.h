// What the scanner tells of a program stream as it reads it, and the listeners it tells. A
// pass is the scanner and a list of listeners: the stream registry, the frame counter, the
// Dolby report, the stream writer, or any other that wants the packets of one reading.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

#include "engine/selection.h"
#include "engine/stream_codes.h"

namespace trelvix {

class InputFile;

// A packet's payload, or the part of it that lies in the block being examined. Every packet
// gives at least one run, which may be empty.
struct PayloadRun {
  enum class Kind : std::uint8_t {
    Video,       // of the video slot `slot`, coded as `coding`
    Audio,       // private stream 1 audio after its sub-stream header, coded as `coding`
    MpegAudio,   // MPEG audio: it takes the slot of the last private stream 1 audio packet
    Subpicture,  // after the sub-stream id
  };
  Kind kind;
  int slot;  // -1 while no packet of the kind has named one
  Coding coding;
  const std::uint8_t* data;  // within the read buffer, until the listeners' release()
  std::size_t length;
  // A subpicture run: its packet's PTS less bit 32, 0 for none (the packet had none, or an
  // earlier run of it took the stamp).
  std::uint32_t stamp = 0;
};

class ScanListener {
 public:
  virtual ~ScanListener() = default;

  // Which of the per-packet calls below the listener wants: the pass makes only those.
  enum Wants : unsigned { Identified = 1, Timed = 2, Payload = 4, Scrambled = 8 };
  virtual unsigned wants() const = 0;
  // Whether the listener writes files: a pass with one reads ahead on a thread of its own.
  virtual bool writes() const { return false; }

  // The pass starts reading `in` at its current position (0 for the whole file).
  virtual void begin(const InputFile& /*in*/) {}
  // The system header of the file's first pack: the video_bound and audio_bound it gives.
  virtual void systemHeader(int /*videos*/, int /*audios*/) {}
  // A packet of the stream `code`, which `range` holds, in the slot `slot` of its kind; told
  // for every packet of the stream, as soon as its code is read.
  virtual void identified(StreamKind /*kind*/, int /*slot*/, std::uint8_t /*code*/,
                          const CodeRange& /*range*/) {}
  // The same packet once its PTS is known (none: it has none).
  virtual void timed(StreamKind /*kind*/, int /*slot*/, std::uint8_t /*code*/,
                     std::optional<std::uint64_t> /*pts*/) {}
  virtual void payload(const PayloadRun& /*run*/) {}
  // A video, audio or subpicture packet (stream ids E0-E3, FD, C0-DF, BD) whose
  // PES_scrambling_control (bits 5-4 of its first flag byte) is not 00: its payload is
  // encrypted. Told as soon as that byte is read: before the packet's payload, and before its
  // stream is identified where the code comes later (VC-1's stream_id_extension, a sub-stream
  // id); `packets` counts the packets of those streams that the pass has read so far, this one
  // included. Navigation, padding and private stream 2 packets are never scrambled and never
  // counted.
  virtual void scrambled(std::uint64_t /*packets*/) {}
  // The read buffers that the runs told so far point into are about to be read into again:
  // a listener that kept a pointer into them is done with it when this returns.
  virtual void release() {}
  // Before end(): how many video, audio and subpicture packets the pass read, as scrambled()
  // counts them.
  virtual void counted(std::uint64_t /*packets*/) {}
  // The pass has ended, at the file's end or `stopped` (Cancel, the fast-check limit).
  virtual void end(const InputFile& /*in*/, bool /*stopped*/) {}
};

}  // namespace trelvix
