// A demuxed LPCM stream as FLAC, for the Matroska file: mkvmerge reads no raw LPCM.
//
// An HD DVD LPCM packet has, after the four bytes of every audio sub-stream header (the id, the
// frame count, the first access unit pointer), three bytes of its own: emphasis, mute and frame
// number; the sample format; dynamic range control. The sample format byte holds the sample
// size in bits 7-6 (00 16 bits, 01 20 bits, 10 24 bits), the sampling frequency in bits 5-4
// (00 48 kHz, 01 96 kHz, 10 44.1 kHz, 11 32 kHz) and the channels less one in bits 2-0. Demux
// keeps only the samples, so the format is read from the EVO's first packet of the stream.
//
// The samples, big-endian and channel by channel, come in groups: 16-bit samples one by one;
// 20- and 24-bit samples in groups of four (two for one channel), first the high 16 bits of each
// sample of the group, then for 24 bits the low byte of each, for 20 bits the low four bits of
// each, two to a byte, the first in the high half.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "engine/cancel.h"
#include "engine/host.h"

namespace trelvix {

struct LpcmFormat {
  int sampleRate = 48000;
  int channels = 2;  // 1-8
  int bits = 16;     // 16, 20 or 24
  bool operator==(const LpcmFormat&) const = default;
};

// The format that a packet's sample format byte gives; none for the reserved sample size (11).
std::optional<LpcmFormat> lpcmFormat(std::uint8_t sampleFormat);

// "48 kHz, 6 channels, 24 bits"
std::string lpcmFormatText(const LpcmFormat& format);

// The three LPCM header bytes of the first packet of sub-stream `code` in the program stream
// `path`, read from its start; none when the file holds no packet of it that begins within its
// first `within` bytes. Throws Error naming the file when it cannot be read.
std::optional<std::array<std::uint8_t, 3>> firstLpcmHeader(
    const std::string& path, std::uint8_t code,
    std::int64_t within = std::numeric_limits<std::int64_t>::max());

// The samples of one group, and the bytes that hold them.
std::size_t lpcmGroupSamples(const LpcmFormat& format);
std::size_t lpcmGroupBytes(const LpcmFormat& format);

// The samples of `groups` whole groups at `data`, in stream order (interleaved by channel), as
// signed values of format.bits bits, into `out` (groups * lpcmGroupSamples values).
void unpackLpcm(const LpcmFormat& format, const std::uint8_t* data, std::size_t groups,
                std::int32_t* out);

struct FlacConversion {
  std::int64_t frames = 0;    // samples per channel written, silence included
  std::int64_t silence = 0;   // of them, the silence made up before the pieces
  std::int64_t leftOver = 0;  // bytes at the ends that make no whole sample of every channel
  bool cancelled = false;     // stopped on a Cancel; nothing written stays
};

// Writes the raw LPCM stream `lpcm` (as Demux wrote it) of `format` into the FLAC file `flac`,
// which takes its name only when it is whole. Polls `abortRequest` as it goes, after the host's
// turn, with progress on status panel 1. Throws Error naming the file on a failure to read or
// write; nothing written stays then.
FlacConversion convertLpcmToFlac(const std::string& lpcm, const LpcmFormat& format,
                                 const std::string& flac, PassHost& host,
                                 const CancelRequest& abortRequest);

}  // namespace trelvix

namespace trelvix {

// One raw LPCM stream file of several written one after the other into one FLAC file, after
// `silenceBefore` samples (per channel) of silence: mkvmerge appends no FLAC track to another,
// so the parts of a title go into one, a gap at a join made up as silence.
struct LpcmPiece {
  std::string file;
  std::int64_t silenceBefore = 0;
};
FlacConversion convertLpcmToFlac(const std::vector<LpcmPiece>& pieces, const LpcmFormat& format,
                                 const std::string& flac, PassHost& host,
                                 const CancelRequest& abortRequest);

}  // namespace trelvix
