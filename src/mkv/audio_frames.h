// The frames of a demuxed audio stream, one timing unit at a time, as mkvmerge makes blocks of
// them: how long a part's file plays and where its last frames begin, for the joins.
//
// What mkvmerge (v74) makes one block of, as tried on hand-built streams:
// - Dolby: an AC-3 frame (bsid up to 8) or an E-AC-3 frame (bsid 11 to 16) together with the
//   E-AC-3 dependent frames (strmtyp 1) after it, of whatever substream; the block plays the
//   first frame's samples. An AC-3 frame with dependent frames after it, as an HD DVD's Dolby
//   Digital Plus stream can carry it, is one block too. Every independent frame starts a block,
//   that of substream 1 to 7 as well (with a duration of its own, so that two programs would
//   play one after the other); a dependent frame at the start of the file is a block of its
//   own. Of a block whose dependent frame the end of the file cuts short, the frames before it
//   are kept. bsid 9 and 10 it does not take; CRCs it does not check.
// - DTS: a core frame together with the extension substreams (sync 64 58 20 25) after it,
//   playing the core's samples; where the end of the file cuts the extension short, the whole
//   block is left out. A stream of extension substreams alone (no core) is a block per
//   substream, each playing the frame duration its header's static fields give, at their
//   reference clock; a file whose first header has no static fields it does not take, and a
//   core after such substreams upsets its clock. Here such streams stop where the duration
//   cannot be told.
// - MLP and TrueHD: an access unit; the units before the first major sync are left out.
// - MPEG audio: a frame.
// A last unit that the end of the file cuts short is left out. Bytes in the middle that make no
// frame mkvmerge skips (and says so); the reading here stops at them, and what follows is not
// measured.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "engine/files.h"
#include "engine/stream_codes.h"

namespace trelvix {

// One timing unit: a cut never splits one.
struct AudioFrame {
  std::uint64_t offset;   // of its first byte in the file
  std::uint32_t size;     // bytes, the whole unit
  std::uint32_t samples;  // per channel
  std::uint32_t rate;     // Hz
  bool operator==(const AudioFrame&) const = default;
};

// Reads the frames of a demuxed audio stream one after the other, through a buffer of its own
// (on pages, filled by large reads). A frame counts, as with mkvmerge, when its bytes are all in
// the file and a sync word (or the end of the file) follows it, or else when no frame that a
// sync word follows begins within it: that one would make it a frame cut short, and the reading
// stops at it, where mkvmerge skips it. Throws Error naming the file when it cannot be read.
class AudioFrameReader {
 public:
  AudioFrameReader(const std::string& path, Coding coding);
  AudioFrameReader(const AudioFrameReader&) = delete;
  AudioFrameReader& operator=(const AudioFrameReader&) = delete;

  // The next frame; none at the end of the file, or where the bytes make no frame of the
  // coding (then stoppedAt() says where, and the caller treats the rest as not measured).
  std::optional<AudioFrame> next();
  std::uint64_t stoppedAt() const { return stoppedAt_; }
  // Whether the reading stopped exactly at the end of the file.
  bool clean() const { return clean_; }

  // The bytes of the first read; later reads fill what the unit being read leaves free. A unit
  // larger than this is not read (it is no frame of any coding here).
  static constexpr std::size_t kBufferSize = 2 * 1024 * 1024;

 private:
  // A frame within a unit, as its header gives it.
  struct Part {
    std::uint32_t size = 0;
    std::uint32_t samples = 0;
    std::uint32_t rate = 0;
    bool dependent = false;  // E-AC-3 strmtyp 1; DTS: an extension substream
  };

  std::optional<AudioFrame> nextDolby();
  std::optional<AudioFrame> nextDts();
  std::optional<AudioFrame> nextMlp();
  std::optional<AudioFrame> nextMpeg();

  // The frame whose header is at `at`, as the header gives it (its bytes may not all be there).
  std::optional<Part> headerAt(std::uint64_t at);
  std::optional<Part> dolbyHeader(std::uint64_t at);
  std::optional<Part> dtsHeader(std::uint64_t at);
  std::optional<Part> mpegHeader(std::uint64_t at);
  // The frame at `at` where it counts (see the class).
  std::optional<Part> frameAt(std::uint64_t at);
  // Whether the bytes at `at` begin with a sync word of the coding, as far as the file holds
  // them; true at its end.
  bool syncAt(std::uint64_t at);
  // An access unit; one without a major sync only once one has been read.
  std::optional<Part> mlpAt(std::uint64_t at, bool needMajorSync);

  // Makes the bytes [at, at + count) readable at bytes(at); false when the file ends first. The
  // bytes from keep_ on stay; those before may go.
  bool have(std::uint64_t at, std::size_t count) {
    return at + count <= base_ + filled_ || fill(at + count);
  }
  bool fill(std::uint64_t until);
  const std::uint8_t* bytes(std::uint64_t at) const {
    return buffer_.get() + head_ + static_cast<std::size_t>(at - base_);
  }
  // How many of `count` bytes at `at` the file holds.
  std::size_t held(std::uint64_t at, std::size_t count);

  std::optional<AudioFrame> stop(std::uint64_t at);

  struct PageFree {
    void operator()(std::uint8_t* bytes) const;
  };

  InputFile in_;
  const Coding coding_;
  std::unique_ptr<std::uint8_t[], PageFree> buffer_;
  std::size_t head_ = 0;    // where the byte at base_ is in the buffer
  std::uint64_t base_ = 0;  // the file offset of the first byte held
  std::size_t filled_ = 0;  // the bytes held from there
  std::uint64_t keep_ = 0;  // the first byte still needed: the start of the unit being read
  bool ended_ = false;      // a read came back short: base_ + filled_ is the end of the file
  std::uint64_t next_ = 0;  // where the next unit begins
  bool stopped_ = false;
  std::uint64_t stoppedAt_ = 0;
  bool clean_ = false;

  // DTS: the stream so far is of extension substreams alone, and the duration they gave.
  bool extensionsOnly_ = false;
  std::uint32_t extensionSamples_ = 0;
  std::uint32_t extensionRate_ = 0;
  // MLP: the sample rate, samples per unit and substreams of the last major sync; 0 before one.
  std::uint32_t mlpRate_ = 0;
  std::uint32_t mlpSamples_ = 0;
  unsigned mlpSubstreams_ = 0;
};

// Whether frames of this coding can be read: Dolby Digital (Plus), DTS, MLP, MPEG audio.
bool readsFrames(Coding coding);

}  // namespace trelvix
