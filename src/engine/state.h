// The engine's state: the open input, what the passes found (the slot tables, frame counts
// and stream starts) and the cancel request. There is one instance, owned by the front end and
// handed to every command.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "engine/blocks.h"
#include "engine/cancel.h"
#include "engine/files.h"
#include "engine/selection.h"

namespace trelvix {

// The slot tables hold stream codes (engine/stream_codes.h says what each range is): a video
// table the stream id (MPEG-2, H.264) or VC-1's extension id, an audio or subpicture table the
// sub-stream id of private stream 1; a code's slot in its table is its place in its range.
// In a slot table -1 is an empty slot and 1 the playlist's mark; 0 only before the first pass.

// When a stream starts: the earliest PTS (all 33 bits, in the order of the clock, which wraps
// at 2^33) among its packets of its first second, that is until a packet's PTS lies a second
// (90000 ticks) or more past the first PTS seen.
struct StreamStart {
  std::uint8_t code = 0;  // the stream code, as above
  StreamKind kind = StreamKind::Video;
  int slot = 0;                           // in its kind's slot table
  std::optional<std::uint64_t> firstPts;  // none while no packet of the stream had a PTS
  bool open = true;                       // still in its first second
};

struct ProgramState {
  std::array<std::int32_t, 16> VideoIds{};
  std::array<std::int32_t, 16> AudioIds{};
  std::array<std::int32_t, 32> SubIds{};
  std::array<std::int32_t, 2> FrameCounts{};
  // What the last scan counted of a whole file, per video slot: a Demux of the same file takes
  // these counts instead of counting the same bytes again.
  struct CountedFile {
    FileIdentity file;
    std::array<std::int32_t, 2> frames{};
  };
  std::optional<CountedFile> countedFrames;
  // What the last scan found scrambled in a file (engine/scrambled_packs.h), none when it found
  // no scrambled packet: Read EVO fails on it, and a Demux or Rebuild of the same file refuses
  // before it makes any output.
  struct ScrambledFile {
    FileIdentity file;
    std::uint64_t scrambled = 0;  // video, audio and subpicture packets not clear
    std::uint64_t packets = 0;    // video, audio and subpicture packets read
    // How far the scan read: the whole file, up to the fast-check limit, or until a Cancel.
    enum class Reach : std::uint8_t { WholeFile, FastCheckLimit, Cancelled };
    Reach reach = Reach::WholeFile;
  };
  std::optional<ScrambledFile> scrambledPacks;
  // The payload bytes of each stream that the last scan read (engine/stream_bytes.h), by slot of
  // its kind, and how many of the file's bytes it read to find them.
  struct ScannedBytes {
    FileIdentity file;
    std::int64_t read = 0;
    std::array<std::int64_t, 2> video{};
    std::array<std::int64_t, 16> audio{};
    std::array<std::int64_t, 32> sub{};
  };
  std::optional<ScannedBytes> scannedBytes;

  std::unique_ptr<InputFile> InFile;

  // The streams that the passes found since Read EVO or Demux began, in order of first
  // appearance; a pass over the second part adds to them.
  std::vector<StreamStart> streamStarts;

  CancelRequest AbortRequest;
  bool WritePass = false;
};

}  // namespace trelvix
