#include "rebuild/rebuild_pass.h"

#include <algorithm>
#include <cstdint>
#include <string>

#include "engine/paths.h"
#include "engine/progress.h"
#include "engine/read_ahead.h"
#include "engine/scrambled_packs.h"
#include "engine/stream_codes.h"
#include "rebuild/keep_map.h"

namespace trelvix {
namespace {

// Byte offsets in an EVO pack: a 14-byte pack header (no pack stuffing), then the first
// packet's start code prefix and its stream id.
constexpr std::size_t kStreamId = 17;
// The first packet's first flag byte: PES_scrambling_control is its bits 5-4.
constexpr std::size_t kFirstFlags = 20;
constexpr std::size_t kHeaderDataLength = 22;  // PES_header_data_length
// With a system header first: audio_bound is the top 6 bits of byte 23 (then fixed_flag and
// CSPS_flag); byte 24 holds the two lock flags, a marker bit and video_bound in its low 5 bits.
constexpr std::size_t kAudioBound = 23;
constexpr std::size_t kVideoBound = 24;

std::uint8_t chosenCount(const Selection& chosen, StreamKind kind, int slots) {
  int n = 0;
  for (int s = 0; s < slots; ++s) n += chosen.chosen(kind, s) ? 1 : 0;
  return static_cast<std::uint8_t>(n);
}

// Rewrites a stream code to its new one; a code never numbered (0xFF) stays as it is.
void renumber(const CodeMap& map, std::uint8_t& code) {
  const std::uint8_t to = map.codes[code];
  if (to != 0xFF) code = to;
}

// What a pack's first packet is: of no stream (a navigation pack, padding, private stream 2, or
// no packet where the first should be), or a video, audio or subpicture packet (stream ids of
// MPEG-2 and H.264 video, FD, MPEG audio, private stream 1), clear or scrambled.
enum class PackKind { NoStream, Clear, Scrambled };

PackKind kindOf(const std::uint8_t* pack, std::size_t length) {
  if (length <= kFirstFlags || pack[0] != 0x00 || pack[1] != 0x00 || pack[2] != 0x01 ||
      pack[3] != 0xBA || pack[14] != 0x00 || pack[15] != 0x00 || pack[16] != 0x01) {
    return PackKind::NoStream;
  }
  const std::uint8_t id = pack[kStreamId];
  if (codeRange(CodeCarrier::StreamId, id) == nullptr && id != kExtendedStreamId &&
      id != kPrivateStream1) {
    return PackKind::NoStream;
  }
  return (pack[kFirstFlags] & 0x30) != 0 ? PackKind::Scrambled : PackKind::Clear;
}

// Judges one pack of `length` bytes (2048, or fewer at the end of the file), rewrites its
// codes in place and says whether it goes into the rebuilt EVO. Bytes at or past `length`
// are never looked at: a field that lies there counts as absent.
bool judge(CodeMap& map, const ProgramState& st, const Selection& chosen, std::uint8_t* pack,
           std::size_t length) {
  // Only a block that begins with a pack start code is copied at all.
  if (length < 4 || pack[0] != 0x00 || pack[1] != 0x00 || pack[2] != 0x01 || pack[3] != 0xBA) {
    return false;
  }
  if (length <= kStreamId) return true;
  const int streamId = pack[kStreamId];

  // The system header's stream counts become the counts of ticked boxes, whether or not those
  // streams occur in this file. Such a pack is always copied.
  if (streamId == 0xBB && length > kVideoBound) {
    pack[kAudioBound] = static_cast<std::uint8_t>((pack[kAudioBound] & 0x03) +
                                                  4 * chosenCount(chosen, StreamKind::Audio, 16));
    pack[kVideoBound] = static_cast<std::uint8_t>((pack[kVideoBound] & 0xE0) +
                                                  chosenCount(chosen, StreamKind::Video, 2));
  }

  // The stream code: for private stream 1 the sub-stream id, the first payload byte; for
  // stream id 0xFD the stream_id_extension, the last byte of the PES header. Where the header
  // length points past the bytes read, the pack has no such code.
  std::uint8_t* code = nullptr;
  if (length > kHeaderDataLength) {
    const std::size_t at =
        kHeaderDataLength + pack[kHeaderDataLength] + (streamId == kPrivateStream1 ? 1 : 0);
    if (at < length) code = pack + at;
  }
  const int subCode = code ? *code : -1;

  // Audio sub-streams, subpicture sub-streams that have a box (extended subpictures pass
  // untouched), VC-1 extensions, and the video and MPEG audio stream ids.
  const CodeRange* const sub =
      streamId == kPrivateStream1     ? codeRange(CodeCarrier::SubStreamId, subCode)
      : streamId == kExtendedStreamId ? codeRange(CodeCarrier::StreamIdExtension, subCode)
                                      : nullptr;
  const CodeRange* const id = codeRange(CodeCarrier::StreamId, streamId);
  bool keep = true;
  if (sub != nullptr && sub->kind == StreamKind::Audio) {
    keep = !AudioDropped(map, st, chosen, subCode);
  } else if (sub != nullptr && sub->coding == Coding::Subpicture &&
             slotOf(*sub, subCode) < sub->shown) {
    keep = !SubDropped(map, st, chosen, subCode);
  } else if (sub != nullptr && sub->kind == StreamKind::Video) {
    keep = !VideoDropped(map, st, chosen, subCode);
  } else if (id != nullptr && id->kind == StreamKind::Video) {
    keep = !VideoDropped(map, st, chosen, streamId);
  } else if (id != nullptr) {
    keep = !AudioDropped(map, st, chosen, streamId);
  }

  // The code map is one table for all kinds, indexed by the byte's value: a sub-stream id or
  // extension that is never asked about keeps its value unless an asked-about code of the same
  // value was numbered (a sub-stream id 0xD0 after MPEG audio stream id 0xD0).
  if ((streamId == kPrivateStream1 || streamId == kExtendedStreamId) && code) {
    renumber(map, *code);
  } else if (id != nullptr) {
    renumber(map, pack[kStreamId]);
  }
  return keep;
}

}  // namespace

void Rebuild(ProgramState& st, CodeMap& map, OutputFile& out, PassHost& host,
             const Selection& chosen) {
  const CancelWhilePassRuns cancel(host);
  st.WritePass = true;  // Cancel asks before it stops a pass that writes
  st.AbortRequest.clear();
  const PassClock clock;

  InputFile& in = *st.InFile;
  const std::string fileName = fileNameOf(in.name());
  const std::int64_t size = in.size();

  // The input is read in runs of whole packs that end at the latest at the next progress
  // point, so that events are handled, and a Cancel takes effect, right after the pack that
  // ends there. The first run is read even from a file that reports no size.
  const std::int64_t first = in.position();
  ReadAhead reader(in, kReadAhead, ReadAhead::extraFor(size, kReadAhead, kExtraReadBuffers),
                   [size, first](std::int64_t position) {
                     if (position >= size && position != first) return std::size_t{0};
                     return std::min(kReadAhead, static_cast<std::size_t>(
                                                     kProgressStep - position % kProgressStep));
                   });
  std::uint64_t clear = 0;  // video, audio and subpicture packs before the first scrambled one
  bool more = true;
  while (more) {
    const ReadAhead::Chunk chunk = reader.next();
    if (chunk.size == 0) break;  // the end, or the file ended before its reported size
    std::uint8_t* const buf = chunk.data;
    // Packs kept one after the other are written together, straight from the buffer: the run
    // [runStart, runEnd) is written when a pack is left out, before the window gets a turn
    // and at the end of the chunk.
    std::size_t runStart = 0;
    std::size_t runEnd = 0;
    const auto writeRun = [&] {
      if (runEnd > runStart) out.write(buf + runStart, runEnd - runStart);
      runStart = runEnd;
    };
    for (std::size_t at = 0; more && at < chunk.size; at += kPackSize) {
      const std::size_t length = std::min(kPackSize, chunk.size - at);
      const std::int64_t position = chunk.start + static_cast<std::int64_t>(at + length);
      if (position % kProgressStep == 0) {
        writeRun();
        host.progress(position, size);
        host.slog(clock.progress("Rebuilding", fileName, position, size), 1);
        host.processMessages();
      }
      // A scrambled pack stops the pass before it is written: the run fails, and its output
      // goes with it.
      switch (kindOf(buf + at, length)) {
        case PackKind::Scrambled:
          throw Error(in.name(), scrambledPackReason(clear));
        case PackKind::Clear:
          ++clear;
          break;
        case PackKind::NoStream:
          break;
      }
      if (judge(map, st, chosen, buf + at, length)) {
        if (runEnd != at) {
          writeRun();
          runStart = at;
        }
        runEnd = at + length;
      }
      more = position < size && !st.AbortRequest.requested();
    }
    writeRun();
  }
}

}  // namespace trelvix
