// The stream codes: the one byte by which the slot tables, the box captions, the output names,
// Rebuild's renumbering and the timing report know a stream. What each range of codes is comes
// from this table alone.
#pragma once

#include <array>
#include <cstdint>

#include "engine/selection.h"

namespace trelvix {

enum class Coding : std::uint8_t {
  Mpeg2,
  H264,
  Vc1,
  DolbyDigital,
  DtsHd,
  Lpcm,
  Mlp,
  DolbyDigitalPlus,
  Subpicture,
  ExtendedSubpicture,
  MpegAudio,
};

// Where a packet carries its stream's code.
enum class CodeCarrier : std::uint8_t {
  StreamId,           // the byte after 00 00 01
  StreamIdExtension,  // the last byte of the PES header under stream id 0xFD
  SubStreamId,        // the first payload byte of private stream 1 (0xBD)
};

// One range of codes, first to last. A code's slot is its distance from `first`; the slots
// below `shown` have a box (and a caption), the others are recorded but not shown.
struct CodeRange {
  std::uint8_t first, last;
  CodeCarrier carrier;
  StreamKind kind;
  Coding coding;
  int shown;
  const char* logLabel;   // Read EVO's line: logLabel, the slot, " found!"; none: not identified
  const char* fileLabel;  // the caption, before the slot suffix; none: no caption
};

inline constexpr std::uint8_t kPrivateStream1 = 0xBD;
inline constexpr std::uint8_t kExtendedStreamId = 0xFD;

inline constexpr CodeRange kStreamCodes[] = {
    {0xE0, 0xE1, CodeCarrier::StreamId, StreamKind::Video, Coding::Mpeg2, 2, "MPEG-2 video stream ",
     "MPEG-2.stream"},
    {0xE2, 0xE3, CodeCarrier::StreamId, StreamKind::Video, Coding::H264, 2, "H.264 video stream ",
     "H.264.stream"},
    // VC-1 is stream id 0xFD with the extension id as the last header byte.
    {0x55, 0x56, CodeCarrier::StreamIdExtension, StreamKind::Video, Coding::Vc1, 2,
     "VC-1 video stream ", "VC-1.stream"},
    {0x80, 0x87, CodeCarrier::SubStreamId, StreamKind::Audio, Coding::DolbyDigital, 8,
     "DD audio stream ", "DD.stream"},
    {0x88, 0x8F, CodeCarrier::SubStreamId, StreamKind::Audio, Coding::DtsHd, 8,
     "DTS HD audio stream ", "DTSHD.stream"},
    {0xA0, 0xA7, CodeCarrier::SubStreamId, StreamKind::Audio, Coding::Lpcm, 8, "LPCM audio stream ",
     "LPCM.stream"},
    {0xB0, 0xB7, CodeCarrier::SubStreamId, StreamKind::Audio, Coding::Mlp, 8, "MLP audio stream ",
     "MLP.stream"},
    {0xC0, 0xCF, CodeCarrier::SubStreamId, StreamKind::Audio, Coding::DolbyDigitalPlus, 16,
     "DD+ audio stream ", "DD+.stream"},
    // Subpicture slots 16-31 have no box.
    {0x20, 0x3F, CodeCarrier::SubStreamId, StreamKind::Subpicture, Coding::Subpicture, 16,
     "Subpicture stream ", "Subpicture"},
    {0x60, 0x7F, CodeCarrier::SubStreamId, StreamKind::Subpicture, Coding::ExtendedSubpicture, 16,
     "Extended subpicture stream ", "Ext.Subpicture"},
    // MPEG audio, stream ids 110x xxxx: no HD DVD stream. The scanner passes its packets over
    // whole; Rebuild numbers them with the audio, in their stream id byte.
    {0xC0, 0xDF, CodeCarrier::StreamId, StreamKind::Audio, Coding::MpegAudio, 0, nullptr, nullptr},
};

constexpr bool holds(const CodeRange& range, int code) {
  return range.first <= code && code <= range.last;
}

// Each carrier's 256 codes, at once: the index into kStreamCodes plus one, 0 for none.
struct CodeLookup {
  std::array<std::uint8_t, 256> index{};
};
constexpr CodeLookup lookupFor(CodeCarrier carrier) {
  CodeLookup lookup;
  for (int code = 0; code < 256; ++code) {
    for (std::size_t i = 0; i < std::size(kStreamCodes); ++i) {
      if (kStreamCodes[i].carrier == carrier && holds(kStreamCodes[i], code)) {
        lookup.index[static_cast<std::size_t>(code)] = static_cast<std::uint8_t>(i + 1);
        break;
      }
    }
  }
  return lookup;
}
// In the order of CodeCarrier.
inline constexpr CodeLookup kCodeLookups[] = {lookupFor(CodeCarrier::StreamId),
                                              lookupFor(CodeCarrier::StreamIdExtension),
                                              lookupFor(CodeCarrier::SubStreamId)};

// The range that holds `code` as `carrier` carries it; none for a code of no stream.
constexpr const CodeRange* codeRange(CodeCarrier carrier, int code) {
  if (code < 0 || code > 255) return nullptr;
  const std::uint8_t i =
      kCodeLookups[static_cast<std::size_t>(carrier)].index[static_cast<std::size_t>(code)];
  return i == 0 ? nullptr : &kStreamCodes[i - 1];
}

// The range of a code as a slot table of `kind` holds it (an audio table holds sub-stream ids,
// video tables stream ids and VC-1's extension ids); none for a code of no stream of that kind.
constexpr const CodeRange* slotCodeRange(StreamKind kind, int code) {
  for (const CodeRange& r : kStreamCodes) {
    if (r.kind == kind && r.coding != Coding::MpegAudio && holds(r, code)) return &r;
  }
  return nullptr;
}

// The range of a coding's codes.
constexpr const CodeRange& rangeOf(Coding coding) {
  for (const CodeRange& r : kStreamCodes) {
    if (r.coding == coding) return r;
  }
  return kStreamCodes[0];  // every coding has its range
}

constexpr int slotOf(const CodeRange& range, int code) {
  return code - range.first;
}

// The coding of a code of a slot table of `kind`; none for a code of no stream.
constexpr bool isCoding(StreamKind kind, int code, Coding coding) {
  const CodeRange* r = slotCodeRange(kind, code);
  return r != nullptr && r->coding == coding;
}

// One stream's identity in one value: the stream id, with the extension or sub-stream id in
// the low byte where it has one (VC-1 0xFD55, a DD+ sub-stream 0xBDC0, MPEG-2 video 0xE000).
struct StreamId {
  std::uint16_t value = 0;
  bool operator==(const StreamId&) const = default;
};

constexpr StreamId streamIdOf(const CodeRange& range, std::uint8_t code) {
  switch (range.carrier) {
    case CodeCarrier::StreamIdExtension:
      return {static_cast<std::uint16_t>(kExtendedStreamId << 8 | code)};
    case CodeCarrier::SubStreamId:
      return {static_cast<std::uint16_t>(kPrivateStream1 << 8 | code)};
    default:
      return {static_cast<std::uint16_t>(code << 8)};
  }
}

}  // namespace trelvix
