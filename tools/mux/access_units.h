// Splitting elementary streams into access units, with their decode and presentation times.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace evomux {

using Bytes = std::vector<std::uint8_t>;

// Time stamps are in 90 kHz units from the start of the stream.
constexpr std::int64_t kClock = 90000;

// A frame or sample rate as a fraction, num / den per second.
struct Rate {
  std::int64_t num = 25;
  std::int64_t den = 1;
};

struct AccessUnit {
  std::size_t offset = 0;
  std::size_t size = 0;
  std::int64_t dts = 0;
  std::int64_t pts = 0;
  bool key = false;  // a place where decoding can start: sequence header, IDR, entry point
};

struct UnitList {
  std::vector<AccessUnit> units;
  std::int64_t duration = 0;  // of the whole stream, 90 kHz
  int channels = 0;           // audio: channel count as the headers tell it (0: unknown)
  int sampleRate = 0;         // audio: Hz
  std::size_t granule = 1;    // packets carry whole multiples of this many bytes (LPCM)
  int pictures = 0;           // video: coded pictures (a field picture counts one)
};

// MPEG-2 video: a unit begins at the sequence header, GOP header or picture header that comes
// before a frame picture or the first field of a field pair; the second field stays in the unit
// of the first. Presentation order comes from temporal_reference.
UnitList splitMpeg2Video(const Bytes& es);

// H.264 Annex B: a unit begins at an access unit delimiter, at SPS/PPS/SEI after a picture, or at
// the first slice of a new picture. Presentation order comes from pic_order_cnt_lsb (POC type 0);
// other POC types are taken in decode order.
UnitList splitH264(const Bytes& es, Rate fps);

// VC-1 advanced profile: a unit begins at a sequence header, entry point or frame start code that
// follows frame data. Taken in decode order (no B-frame reordering).
UnitList splitVc1(const Bytes& es, Rate fps);

// AC-3 and E-AC-3 sync frames (0B 77); an E-AC-3 dependent substream stays in the unit of the
// independent frame before it.
UnitList splitDolby(const Bytes& es);

// DTS core frames (7F FE 80 01), each with any DTS-HD extension substream (64 58 20 25) after it.
UnitList splitDts(const Bytes& es);

// MLP and TrueHD access units (length in the first 16 bits), 40 samples at 44.1/48 kHz.
UnitList splitMlp(const Bytes& es);

// Big-endian PCM in units of `samplesPerUnit` samples; packets carry whole sample pairs.
UnitList splitLpcm(const Bytes& es, int sampleRate, int channels, int bits);

// Subpicture units, one every `interval` ticks: DVD-style (each starts with its 16-bit size) or
// HD DVD (two zero bytes, then its 32-bit size), both kinds in one stream if need be.
UnitList splitSubpicture(const Bytes& es, std::int64_t interval);

// The time of `count` periods of `rate`, in 90 kHz units, rounded down.
std::int64_t ticks(std::int64_t count, Rate rate);

}  // namespace evomux
