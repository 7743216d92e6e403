#include "mkv/audio_frames.h"

#include <array>
#include <cstring>
#include <new>

#include "engine/dolby.h"

namespace trelvix {

namespace {

// Whole pages: a read into the buffer past this many bytes starts on a page.
std::size_t pages(std::size_t bytes) {
  return (bytes + kReadAlignment - 1) / kReadAlignment * kReadAlignment;
}

// The bits of a header, first bit first.
class Bits {
 public:
  explicit Bits(const std::uint8_t* p) : p_(p) {}
  std::uint32_t take(int count) {
    std::uint32_t v = 0;
    for (int i = 0; i < count; ++i, ++at_) {
      v = v << 1 | ((p_[at_ / 8] >> (7 - at_ % 8)) & 1u);
    }
    return v;
  }

 private:
  const std::uint8_t* p_;
  std::size_t at_ = 0;
};

constexpr std::size_t kDolbyHeader = 6;  // up to bsid

constexpr std::uint8_t kDtsCore[] = {0x7F, 0xFE, 0x80, 0x01};
constexpr std::uint8_t kDtsExtension[] = {0x64, 0x58, 0x20, 0x25};
// The core's sample rates by SFREQ; 0 for the codes of none.
constexpr std::array<std::uint32_t, 16> kDtsRates = {
    0, 8000, 16000, 32000, 0, 0, 11025, 22050, 44100, 0, 0, 12000, 24000, 48000, 0, 0};
// An extension substream's reference clocks by code; 0 for the reserved one.
constexpr std::array<std::uint32_t, 4> kDtsClocks = {32000, 44100, 48000, 0};
constexpr std::size_t kDtsCoreHeader = 9;        // up to SFREQ
constexpr std::size_t kDtsExtensionHeader = 12;  // up to the frame duration code

bool startsWith(const std::uint8_t* p, const std::uint8_t (&sync)[4]) {
  return std::memcmp(p, sync, sizeof sync) == 0;
}

// ---------------------------------------------------------------------------------------------
// MLP

constexpr std::size_t kMajorSync = 28;  // without its extension
// The sample rate of a major sync's rate code, 0 for none; a unit is 40 samples at 44.1 and
// 48 kHz, twice that at twice the rate and so on.
std::uint32_t mlpRate(unsigned code) {
  if (code > 10 || (code > 2 && code < 8)) return 0;
  return ((code & 8u) != 0 ? 44100u : 48000u) << (code & 7u);
}

bool isMajorSync(const std::uint8_t* p) {
  return p[0] == 0xF8 && p[1] == 0x72 && p[2] == 0x6F && (p[3] == 0xBA || p[3] == 0xBB);
}

// ---------------------------------------------------------------------------------------------
// MPEG audio

// Bit rates in kbit/s by bitrate_index: MPEG-1 layers I, II, III, then MPEG-2 and 2.5 layer I
// and layers II and III.
constexpr std::uint16_t kMpegBitRates[5][15] = {
    {0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448},
    {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384},
    {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320},
    {0, 32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256},
    {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160}};
constexpr std::uint32_t kMpegRates[3] = {44100, 48000, 32000};

}  // namespace

// ---------------------------------------------------------------------------------------------
// The reader

void AudioFrameReader::PageFree::operator()(std::uint8_t* bytes) const {
  ::operator delete[](bytes, std::align_val_t{kReadAlignment});
}

AudioFrameReader::AudioFrameReader(const std::string& path, Coding coding)
    : in_(path),
      coding_(coding),
      buffer_(static_cast<std::uint8_t*>(
          ::operator new[](kBufferSize, std::align_val_t{kReadAlignment}))) {}

bool AudioFrameReader::fill(std::uint64_t until) {
  while (base_ + filled_ < until) {
    if (ended_) return false;
    // The bytes from keep_ go to the front, so that they end on a page and the read after
    // them starts on one.
    const auto kept = static_cast<std::size_t>(base_ + filled_ - keep_);
    const std::size_t start = pages(kept);
    if (start >= kBufferSize) return false;  // a unit larger than the buffer
    std::memmove(buffer_.get() + (start - kept), bytes(keep_), kept);
    head_ = start - kept;
    base_ = keep_;
    filled_ = kept;
    const std::size_t room = kBufferSize - start;
    const std::size_t got = in_.read(buffer_.get() + start, room);
    filled_ += got;
    if (got < room) ended_ = true;
  }
  return true;
}

std::size_t AudioFrameReader::held(std::uint64_t at, std::size_t count) {
  if (have(at, count)) return count;
  const std::uint64_t end = base_ + filled_;
  return at >= end ? 0 : static_cast<std::size_t>(end - at);
}

std::optional<AudioFrame> AudioFrameReader::stop(std::uint64_t at) {
  stopped_ = true;
  stoppedAt_ = at;
  clean_ = held(at, 1) == 0;
  return std::nullopt;
}

bool AudioFrameReader::syncAt(std::uint64_t at) {
  const std::size_t n = held(at, 4);
  if (n == 0) return true;  // the end of the file
  const std::uint8_t* p = bytes(at);
  switch (coding_) {
    case Coding::DolbyDigital:
    case Coding::DolbyDigitalPlus:
      return p[0] == 0x0B && (n < 2 || p[1] == 0x77);
    case Coding::DtsHd:
      return std::memcmp(p, kDtsCore, n) == 0 || std::memcmp(p, kDtsExtension, n) == 0;
    case Coding::MpegAudio:
      return p[0] == 0xFF && (n < 2 || (p[1] & 0xE0) == 0xE0);
    default:
      return true;
  }
}

std::optional<AudioFrameReader::Part> AudioFrameReader::headerAt(std::uint64_t at) {
  switch (coding_) {
    case Coding::DolbyDigital:
    case Coding::DolbyDigitalPlus:
      return dolbyHeader(at);
    case Coding::DtsHd:
      return dtsHeader(at);
    case Coding::MpegAudio:
      return mpegHeader(at);
    default:
      return std::nullopt;
  }
}

std::optional<AudioFrameReader::Part> AudioFrameReader::frameAt(std::uint64_t at) {
  const std::optional<Part> part = headerAt(at);
  if (!part || !have(at, part->size)) return std::nullopt;
  if (syncAt(at + part->size)) return part;
  // Other bytes follow: the frame stands unless one that its next sync word follows begins
  // within it, which makes it a frame cut short (mkvmerge skips it then).
  for (std::uint64_t q = at + 1; q < at + part->size; ++q) {
    const std::optional<Part> inside = headerAt(q);
    if (inside && have(q, inside->size) && syncAt(q + inside->size)) return std::nullopt;
  }
  return part;
}

std::optional<AudioFrame> AudioFrameReader::next() {
  if (stopped_) return std::nullopt;
  switch (coding_) {
    case Coding::DolbyDigital:
    case Coding::DolbyDigitalPlus:
      return nextDolby();
    case Coding::DtsHd:
      return nextDts();
    case Coding::Mlp:
      return nextMlp();
    case Coding::MpegAudio:
      return nextMpeg();
    default:
      return stop(0);
  }
}

// ---------------------------------------------------------------------------------------------
// Dolby: a frame and the dependent frames after it

std::optional<AudioFrameReader::Part> AudioFrameReader::dolbyHeader(std::uint64_t at) {
  if (!have(at, kDolbyHeader)) return std::nullopt;
  const std::uint8_t* p = bytes(at);
  if (p[0] != 0x0B || p[1] != 0x77) return std::nullopt;
  const unsigned bsid = p[5] >> 3;
  const unsigned fscod = p[4] >> 6;
  Part part;
  if (bsid <= 8) {
    // AC-3: the size from fscod and frmsizecod; at 44.1 kHz an odd code adds a word.
    const unsigned frmsizecod = p[4] & 0x3Fu;
    if (fscod == 3 || frmsizecod / 2 >= DolbyBitRates.size()) return std::nullopt;
    part.rate = static_cast<std::uint32_t>(DolbySampleRates[fscod]);
    const auto bitRate = static_cast<std::uint32_t>(DolbyBitRates[frmsizecod / 2]);
    std::uint32_t words = bitRate * 96 / part.rate;
    if (part.rate == 44100) words += frmsizecod & 1u;
    part.size = words * 2;
    part.samples = 1536;
    return part;
  }
  if (bsid < 11 || bsid > 16) return std::nullopt;
  // E-AC-3: strmtyp, substreamid, frmsiz; fscod 3 means half the rate of fscod2, in 6 blocks.
  const unsigned strmtyp = p[2] >> 6;
  if (strmtyp == 3) return std::nullopt;
  const unsigned code = (p[4] >> 4) & 3u;
  if (fscod == 3) {
    if (code == 3) return std::nullopt;
    part.rate = static_cast<std::uint32_t>(DolbySampleRates[code]) / 2;
    part.samples = 6 * 256;
  } else {
    part.rate = static_cast<std::uint32_t>(DolbySampleRates[fscod]);
    part.samples = static_cast<std::uint32_t>(DolbyBlockCounts[code]) * 256;
  }
  part.dependent = strmtyp == 1;
  part.size = ((p[2] & 0x07u) << 8 | p[3]) * 2 + 2;
  if (part.size < kDolbyHeader) return std::nullopt;
  return part;
}

std::optional<AudioFrame> AudioFrameReader::nextDolby() {
  const std::uint64_t at = next_;
  keep_ = at;
  const std::optional<Part> first = frameAt(at);
  if (!first) return stop(at);
  AudioFrame unit{at, first->size, first->samples, first->rate};
  std::uint64_t end = at + first->size;
  for (;;) {
    const std::optional<Part> more = frameAt(end);
    if (!more || !more->dependent) break;
    unit.size += more->size;
    end += more->size;
  }
  next_ = end;
  return unit;
}

// ---------------------------------------------------------------------------------------------
// DTS: a core frame and the extension substreams after it, or extension substreams alone

std::optional<AudioFrameReader::Part> AudioFrameReader::dtsHeader(std::uint64_t at) {
  if (!have(at, 4)) return std::nullopt;
  Part part;
  if (startsWith(bytes(at), kDtsCore)) {
    if (!have(at, kDtsCoreHeader)) return std::nullopt;
    // FTYPE 1, SHORT 5, CPF 1, NBLKS 7, FSIZE 14, AMODE 6, SFREQ 4
    Bits b(bytes(at) + 4);
    b.take(7);
    const std::uint32_t blocks = b.take(7) + 1;
    const std::uint32_t size = b.take(14) + 1;
    b.take(6);
    const std::uint32_t rate = kDtsRates[b.take(4)];
    if (blocks < 6 || size < 96 || rate == 0) return std::nullopt;
    part = {size, blocks * 32, rate, false};
  } else if (startsWith(bytes(at), kDtsExtension)) {
    if (!have(at, kDtsExtensionHeader)) return std::nullopt;
    // user bits 8, substream index 2, then the header's and the substream's sizes less one in
    // 8 and 16 bits, or 12 and 20; the static fields: reference clock 2, frame duration 3
    Bits b(bytes(at) + 4);
    b.take(10);
    const bool wide = b.take(1) != 0;
    const std::uint32_t header = b.take(wide ? 12 : 8) + 1;
    const std::uint32_t size = b.take(wide ? 20 : 16) + 1;
    if (size < header || header < kDtsExtensionHeader) return std::nullopt;
    part = {size, 0, 0, true};
    if (b.take(1) != 0) {
      part.rate = kDtsClocks[b.take(2)];
      part.samples = 512 * (b.take(3) + 1);
      if (part.rate == 0) return std::nullopt;
    }
  } else {
    return std::nullopt;
  }
  return part;
}

std::optional<AudioFrame> AudioFrameReader::nextDts() {
  const std::uint64_t at = next_;
  keep_ = at;
  const std::optional<Part> first = frameAt(at);
  if (!first) return stop(at);
  AudioFrame unit{at, first->size, first->samples, first->rate};
  std::uint64_t end = at + first->size;
  if (first->dependent) {
    // No core: the substream's own duration, or the one before it where its header has none.
    if (first->rate != 0) {
      extensionSamples_ = first->samples;
      extensionRate_ = first->rate;
    }
    if (extensionRate_ == 0) return stop(at);
    extensionsOnly_ = true;
    unit.samples = extensionSamples_;
    unit.rate = extensionRate_;
  } else {
    // A core after substreams alone: mkvmerge's clock goes wrong there.
    if (extensionsOnly_) return stop(at);
    // The extensions of the core; one cut short leaves the whole unit out.
    while (held(end, 4) == 4 && startsWith(bytes(end), kDtsExtension)) {
      const std::optional<Part> more = frameAt(end);
      if (!more) return stop(at);
      unit.size += more->size;
      end += more->size;
    }
  }
  next_ = end;
  return unit;
}

// ---------------------------------------------------------------------------------------------
// MLP and TrueHD: access units from the first major sync on

std::optional<AudioFrameReader::Part> AudioFrameReader::mlpAt(std::uint64_t at,
                                                              bool needMajorSync) {
  // check nibble 4, length in 16-bit words 12, input timing 16
  if (!have(at, 4)) return std::nullopt;
  const std::uint32_t size = ((bytes(at)[0] & 0x0Fu) << 8 | bytes(at)[1]) * 2;
  if (size < 6 || !have(at, size)) return std::nullopt;
  const std::uint8_t* p = bytes(at);
  std::size_t header = 4;
  std::uint32_t rate = mlpRate_;
  std::uint32_t samples = mlpSamples_;
  unsigned substreams = mlpSubstreams_;
  if (size >= 4 + kMajorSync && isMajorSync(p + 4)) {
    const std::uint8_t* m = p + 4;
    if (m[8] != 0xB7 || m[9] != 0x52) return std::nullopt;  // its signature
    // the rate code: TrueHD's first in its format field, MLP's that of its first group
    const unsigned code = m[3] == 0xBA ? m[4] >> 4 : m[5] >> 4;
    rate = mlpRate(code);
    samples = 40u << (code & 7u);
    substreams = m[16] >> 4;
    header += kMajorSync;
    if (m[3] == 0xBA && (m[25] & 1u) != 0) header += 2 + (m[26] >> 4) * 2u;
    if (rate == 0) return std::nullopt;
  } else if (needMajorSync) {
    return std::nullopt;
  }
  if (substreams == 0) return std::nullopt;
  // The check nibble: the bytes of the unit's header and of the substream directory (two
  // bytes a substream, four with its extra word) XORed together, the two halves of that
  // XORed again, give 0xF.
  unsigned parity = p[0] ^ p[1] ^ p[2] ^ p[3];
  std::size_t q = header;
  for (unsigned s = 0; s < substreams; ++s) {
    if (q + 2 > size) return std::nullopt;
    const bool extra = (p[q] & 0x80u) != 0;
    parity ^= p[q] ^ p[q + 1];
    q += 2;
    if (extra) {
      if (q + 2 > size) return std::nullopt;
      parity ^= p[q] ^ p[q + 1];
      q += 2;
    }
  }
  if (((parity >> 4 ^ parity) & 0x0Fu) != 0x0Fu) return std::nullopt;
  mlpRate_ = rate;
  mlpSamples_ = samples;
  mlpSubstreams_ = substreams;
  return Part{size, samples, rate, false};
}

std::optional<AudioFrame> AudioFrameReader::nextMlp() {
  if (mlpRate_ == 0) {
    // The units before the first major sync are passed over, as mkvmerge leaves them out.
    const std::uint64_t from = next_;
    std::uint64_t at = from;
    for (;; ++at) {
      keep_ = at;
      if (!have(at, 8)) return stop(from);
      if (isMajorSync(bytes(at) + 4) && mlpAt(at, true)) break;
    }
    next_ = at;
  }
  const std::uint64_t at = next_;
  keep_ = at;
  const std::optional<Part> unit = mlpAt(at, false);
  if (!unit) return stop(at);
  next_ = at + unit->size;
  return AudioFrame{at, unit->size, unit->samples, unit->rate};
}

// ---------------------------------------------------------------------------------------------
// MPEG audio

std::optional<AudioFrameReader::Part> AudioFrameReader::mpegHeader(std::uint64_t at) {
  if (!have(at, 4)) return std::nullopt;
  const std::uint8_t* p = bytes(at);
  if (p[0] != 0xFF || (p[1] & 0xE0) != 0xE0) return std::nullopt;
  const unsigned version = (p[1] >> 3) & 3u;  // 0 MPEG-2.5, 2 MPEG-2, 3 MPEG-1
  const unsigned layer = 4 - ((p[1] >> 1) & 3u);
  const unsigned index = p[2] >> 4;
  const unsigned rateIndex = (p[2] >> 2) & 3u;
  const unsigned padding = (p[2] >> 1) & 1u;
  // version 1 is reserved, layer code 0 (here 4) too; bit rate 0 is a free format, whose size
  // the header does not give
  if (version == 1 || layer == 4 || index == 0 || index == 15 || rateIndex == 3) {
    return std::nullopt;
  }
  const bool mpeg1 = version == 3;
  const std::uint32_t rate = kMpegRates[rateIndex] >> (mpeg1 ? 0 : version == 2 ? 1 : 2);
  const std::size_t table = mpeg1 ? layer - 1 : layer == 1 ? 3 : 4;
  const std::uint32_t bitRate = kMpegBitRates[table][index] * 1000u;
  Part part;
  part.rate = rate;
  if (layer == 1) {
    part.samples = 384;
    part.size = (12 * bitRate / rate + padding) * 4;
  } else {
    part.samples = layer == 3 && !mpeg1 ? 576 : 1152;
    part.size = (part.samples / 8) * bitRate / rate + padding;
  }
  return part;
}

std::optional<AudioFrame> AudioFrameReader::nextMpeg() {
  const std::uint64_t at = next_;
  keep_ = at;
  const std::optional<Part> frame = frameAt(at);
  if (!frame) return stop(at);
  next_ = at + frame->size;
  return AudioFrame{at, frame->size, frame->samples, frame->rate};
}

bool readsFrames(Coding coding) {
  switch (coding) {
    case Coding::DolbyDigital:
    case Coding::DolbyDigitalPlus:
    case Coding::DtsHd:
    case Coding::Mlp:
    case Coding::MpegAudio:
      return true;
    default:
      return false;
  }
}

}  // namespace trelvix
