#include "engine/scanner.h"

#include <algorithm>
#include <cstring>

#include "engine/files.h"
#include "engine/frames.h"
#include "engine/stream_codes.h"

namespace trelvix {

ScanListeners::ScanListeners(std::span<ScanListener* const> listeners)
    : all_(listeners.begin(), listeners.end()) {
  for (ScanListener* l : all_) {
    const unsigned wants = l->wants();
    if ((wants & ScanListener::Identified) != 0) identified_.push_back(l);
    if ((wants & ScanListener::Timed) != 0) timed_.push_back(l);
    if ((wants & ScanListener::Payload) != 0) payload_.push_back(l);
    if ((wants & ScanListener::Scrambled) != 0) scrambled_.push_back(l);
    writes_ = writes_ || l->writes();
  }
}

void ScanListeners::releaseAfterFailure() const noexcept {
  for (ScanListener* l : all_) {
    try {
      l->release();
    } catch (...) {  // NOLINT(bugprone-empty-catch): the pass throws its first failure
    }
  }
}

namespace {
// What the packet being read carries, as far as its header has told yet.
enum class Kind : std::uint8_t {
  None,
  Video,
  Audio,
  Drop,
  WholeSkip,  // program stream map, padding stream, private stream 2
  MpegAudio,
  Private1,
  Subpicture,
};

// The part of a start code before its stream id: 00 00 01.
constexpr std::uint32_t kStartCodePrefix = 0x00000100;
// The first codes of MLP and LPCM, whose sub-stream headers are longer than the others'.
constexpr std::uint8_t kMlpFirst = rangeOf(Coding::Mlp).first;
constexpr std::uint8_t kLpcmFirst = rangeOf(Coding::Lpcm).first;

// Where a pass stands in the program stream; it goes on from one block to the next. A packet
// of the streams read here is, in this order:
//   00 00 01 and the stream id (the start code),
//   PES_packet_length: two bytes, the count of the bytes after them,
//   the fixed header bytes: two flag bytes and PES_header_data_length,
//   PES_header_data_length bytes of optional fields (PTS, or PTS and DTS; the PES extension
//     with its flag byte, the P-STD buffer and extension 2) and stuffing,
//   in private stream 1, the sub-stream header: the sub-stream id alone for a subpicture;
//     four bytes for audio, to which LPCM adds three and MLP one,
//   the payload.
// Each ...Left counts the bytes of its field still to come.
struct ScannerState {
  std::uint32_t Window = 0;  // the last four bytes examined, newest in the low byte
  Kind PacketKind = Kind::None;
  std::int32_t LengthLeft = 0;
  std::int32_t PacketLeft = 0;  // of the packet after PES_packet_length
  std::int32_t SkipLeft = 0;    // of a packet skipped whole
  std::int32_t FixedLeft = 0;
  std::uint8_t PesFlags = 0;    // the second flag byte
  std::uint8_t HeaderLeft = 0;  // of PES_header_data_length; wraps like the byte it is
  std::int32_t PtsLeft = 0;
  std::int32_t PtsDtsLeft = 0;
  std::uint32_t PendingPts = 0;  // the packet's PTS less bit 32, for a subpicture's time stamps
  std::uint64_t packetPts = 0;   // the packet's PTS, all 33 bits (read so far; whole when hasPts)
  bool hasPts = false;
  std::uint8_t packetCode = 0;  // the stream code of a video packet
  std::int32_t ExtFlagsLeft = 0;
  std::int32_t PstdLeft = 0;
  std::int32_t Ext2Left = 0;
  std::uint8_t ExtFlags = 0;  // the PES extension's flag byte
  std::int32_t SubHeaderLeft = 0;
  std::int32_t LpcmLeft = 0;
  std::int32_t MlpLeft = 0;
  bool InPayload = false;
  std::int32_t VideoSlot = -1;
  std::int32_t AudioSlot = -1;
  std::int32_t SubSlot = -1;
  Coding VideoCoding = Coding::Mpeg2;
  Coding AudioCoding = Coding::DolbyDigital;
  Coding subCoding = Coding::Subpicture;
  std::uint8_t AudioCode = 0;  // the sub-stream id that identified AudioCoding
  std::uint64_t packets = 0;   // the packets whose first flag byte was read
};

// The outputs of a pass that writes payload in place, from the read buffers.
}  // namespace

class Scanner::Walk {
 public:
  Walk(const ScanListeners& listeners, HeaderReading reading)
      : on_(listeners), wholeHeaders_(reading == HeaderReading::Whole) {}

  void examine(const std::uint8_t* block, std::size_t n);
  std::uint64_t packets() const { return scan_.packets; }

 private:
  // Lets the bytes [from, to) of the block pass through the window, as examining them one by
  // one would.
  static void shiftIn(std::uint32_t& window, const std::uint8_t* buf, std::size_t from,
                      std::size_t to) {
    if (to - from >= 4) {
      window = static_cast<std::uint32_t>(buf[to - 4]) << 24 |
               static_cast<std::uint32_t>(buf[to - 3]) << 16 |
               static_cast<std::uint32_t>(buf[to - 2]) << 8 | buf[to - 1];
      return;
    }
    for (std::size_t k = from; k < to; ++k) window = (window << 8) | buf[k];
  }
  bool startCode(std::uint8_t id);
  void takeWholeHeader(std::size_t& i, std::size_t n, std::uint32_t& window);
  std::size_t afterPackHeader(std::size_t i, std::size_t n) const;

  // The header fields, one byte at a time, in the order a packet gives them.
  void takePacketLength(std::uint32_t window);
  void takeFixedHeader(std::uint8_t b);
  void takeFirstFlags(std::uint8_t b);
  void takePts(std::uint8_t b);
  void takePtsDts(std::uint8_t b);
  void takeExtensionFlags(std::uint8_t b);
  void takePstdBuffer();
  void takeExtension2(std::uint8_t b);
  void takeOtherHeaderData();
  void takeSubStreamHeader(std::uint8_t b, std::uint32_t window);
  void takeExtraSubHeader(std::int32_t& left);
  void takeTimeStampByte(std::uint8_t b, std::int32_t fromEnd);
  void headerByte();
  void timeStampsEnd();
  void headerEnd();

  void identifyVideo(const CodeRange& range, std::uint8_t id);
  void identifyVc1(std::uint8_t extension);
  void identifySubpicture(std::uint8_t id);
  void identifyAudio(std::uint8_t id);
  // A packet of the stream `code` with the packet's PTS, if it has one.
  void timed(std::uint8_t code, StreamKind kind, int slot, const ScannerState& s) const {
    on_.timed(kind, slot, code,
              s.hasPts ? std::optional<std::uint64_t>(s.packetPts) : std::nullopt);
  }
  void route(std::size_t start, std::size_t length);

  const ScanListeners& on_;
  const bool wholeHeaders_;
  const std::uint8_t* block_ = nullptr;  // the block being examined, within a read buffer
  ScannerState scan_;
};

Scanner::Scanner(const ScanListeners& listeners, HeaderReading reading)
    : walk_(std::make_unique<Walk>(listeners, reading)) {}

Scanner::~Scanner() = default;

void Scanner::examine(const std::uint8_t* block, std::size_t n) {
  walk_->examine(block, n);
}

std::uint64_t Scanner::packets() const {
  return walk_->packets();
}

void Scanner::Walk::examine(const std::uint8_t* block, std::size_t n) {
  block_ = block;
  const std::uint8_t* const buf = block_;
  ScannerState& s = scan_;
  // The window lives in a register while the block is examined (nothing else looks at it).
  std::uint32_t window = s.Window;
  std::size_t i = 0;
  while (i < n) {
    const std::uint8_t b = buf[i];
    window = (window << 8) | b;

    // A payload run: at most one per packet and block, straight from the buffer.
    if (s.InPayload) {
      const std::size_t run =
          s.PacketLeft <= 0 ? 0 : std::min(static_cast<std::size_t>(s.PacketLeft), n - i);
      route(i, run);
      s.PacketLeft -= static_cast<std::int32_t>(run);
      i += run;
      if (s.PacketLeft <= 0) s.InPayload = false;  // an empty run examines the byte again
      continue;
    }

    // A packet skipped whole: its bytes only pass through the window.
    if (s.SkipLeft != 0) {
      const std::size_t run = std::min(static_cast<std::size_t>(s.SkipLeft), n - i);
      shiftIn(window, buf, i + 1, i + run);
      s.SkipLeft -= static_cast<std::int32_t>(run);
      s.PacketLeft -= static_cast<std::int32_t>(run);
      i += run;
      continue;
    }

    if ((window & 0xFFFFFF00) == kStartCodePrefix && startCode(b)) {
      ++i;
      takeWholeHeader(i, n, window);
      continue;
    }

    if (s.LengthLeft != 0) {
      takePacketLength(window);
    } else if (s.FixedLeft != 0) {
      takeFixedHeader(b);
    } else if (s.PtsLeft != 0) {
      takePts(b);
    } else if (s.PtsDtsLeft != 0) {
      takePtsDts(b);
    } else if (s.ExtFlagsLeft != 0) {
      takeExtensionFlags(b);
    } else if (s.PstdLeft != 0) {
      takePstdBuffer();
    } else if (s.Ext2Left != 0) {
      takeExtension2(b);
    } else if (s.HeaderLeft != 0) {
      takeOtherHeaderData();
    } else if (s.SubHeaderLeft != 0) {
      takeSubStreamHeader(b, window);
    } else if (s.LpcmLeft != 0) {
      takeExtraSubHeader(s.LpcmLeft);
    } else if (s.MlpLeft != 0) {
      takeExtraSubHeader(s.MlpLeft);
    } else {
      // Between packets (pack headers, system headers, packets of no interest) only a start
      // code counts, and one can complete only on the byte after a 01: hop there, letting the
      // bytes in between pass through the window, until a start code that takes a packet.
      // A pack header is passed over whole when nothing in it can complete a start code.
      if (const std::size_t id = afterPackHeader(i, n); id != 0) {
        i = id;
        window = kStartCodePrefix | buf[i];
        if (startCode(buf[i])) {
          ++i;
          takeWholeHeader(i, n, window);
          continue;
        }
      }
      for (;;) {
        const auto* one = static_cast<const std::uint8_t*>(std::memchr(buf + i, 0x01, n - i));
        const std::size_t next = one != nullptr ? static_cast<std::size_t>(one - buf) + 1 : n;
        shiftIn(window, buf, i + 1, next);
        i = next;
        if (i == n) break;
        window = (window << 8) | buf[i];
        if ((window & 0xFFFFFF00) == kStartCodePrefix && startCode(buf[i])) {
          ++i;
          takeWholeHeader(i, n, window);
          break;
        }
      }
      continue;
    }
    ++i;
  }
  s.Window = window;
}

// The stream id, the byte after 00 00 01. Takes the packets of interest (returns false for
// the others): MPEG-2 and H.264 video, extended stream id 0xFD (VC-1), MPEG audio, private
// stream 1, and the packets skipped whole.
bool Scanner::Walk::startCode(std::uint8_t id) {
  const CodeRange* const range = codeRange(CodeCarrier::StreamId, id);
  if (range != nullptr && range->kind == StreamKind::Video) {
    identifyVideo(*range, id);
  } else if (id == kExtendedStreamId) {
    // VC-1; the slot comes with the stream_id_extension.
    scan_.PacketKind = Kind::Video;
    scan_.VideoCoding = Coding::Vc1;
  } else if (range != nullptr) {
    scan_.PacketKind = Kind::MpegAudio;
  } else if (id == kPrivateStream1) {
    scan_.PacketKind = Kind::Private1;
  } else if (id == 0xBC || id == 0xBE || id == 0xBF) {
    scan_.PacketKind = Kind::WholeSkip;
  } else {
    return false;
  }
  scan_.LengthLeft = 2;
  scan_.hasPts = false;
  // A time stamp belongs to its own packet: one that a dropped, skipped or MPEG audio packet
  // left behind must never reach the next subpicture's time stamp file.
  scan_.PendingPts = 0;
  return true;
}

// Where the stream id of the start code after an MPEG-2 pack header at i stands (0 for none):
// the pack header 00 00 01 BA, ten bytes and their stuffing bytes, then 00 00 01, all in the
// block, and no start code completing in between, so that the bytes up to the stream id only
// pass through the window.
std::size_t Scanner::Walk::afterPackHeader(std::size_t i, std::size_t n) const {
  if (!wholeHeaders_ || i + 14 > n) return 0;
  const std::uint8_t* const b = block_ + i;
  if (b[0] != 0x00 || b[1] != 0x00 || b[2] != 0x01 || b[3] != 0xBA || (b[4] & 0xC0) != 0x40) {
    return 0;
  }
  const std::size_t id = 14 + (b[13] & 0x07) + 3;  // from i
  if (i + id >= n || b[id - 3] != 0x00 || b[id - 2] != 0x00 || b[id - 1] != 0x01) return 0;
  // Between the pack's own start code and the one found.
  if (holdsStartCodePrefix(b + 1, id - 2)) return 0;
  return i + id;
}

// A packet's header read field by field rather than byte by byte, where that changes nothing:
// the start code has just been taken (`i` is at PES_packet_length), the fields of any packet
// cut short before are closed, the header and the sub-stream header lie wholly in the block,
// no start code completes among their bytes, and the header has room for its time stamps and
// the fields of its PES extension. The fields take the same bytes in the same order as the
// byte-wise loop, which reads every other header.
void Scanner::Walk::takeWholeHeader(std::size_t& i, std::size_t n, std::uint32_t& window) {
  ScannerState& s = scan_;
  if (!wholeHeaders_) return;
  if (s.PacketKind == Kind::WholeSkip) {
    // Skipped by its length: the two bytes of it cannot complete a start code.
    if (i + 2 > n) return;
    window = (window << 16) | static_cast<std::uint32_t>(block_[i] << 8 | block_[i + 1]);
    i += 2;
    s.LengthLeft = 0;
    s.PacketLeft = static_cast<std::int32_t>(window & 0xFFFF);
    s.SkipLeft = s.PacketLeft;
    return;
  }
  if (i + 5 > n) return;
  if ((s.FixedLeft | s.PtsLeft | s.PtsDtsLeft | s.ExtFlagsLeft | s.PstdLeft | s.Ext2Left |
       s.HeaderLeft | s.SubHeaderLeft | s.LpcmLeft | s.MlpLeft) != 0) {
    return;
  }
  const std::uint8_t* const buf = block_;
  const std::uint8_t flags = buf[i + 3];
  const std::size_t stamps = (flags & 0xC0) == 0x80 ? 5 : (flags & 0xC0) == 0xC0 ? 10 : 0;
  const std::size_t headerData = buf[i + 4];
  if (headerData < stamps) return;
  const std::size_t dataEnd = i + 5 + headerData;
  // The PES extension, read where the byte-wise loop reads it: in a packet without time
  // stamps, or after those of a video packet whose header goes on. Its fields must lie within
  // the header data.
  int extension = -1;                 // its flag byte, -1 for none
  std::size_t streamIdExtension = 0;  // where it stands, 0 for none
  if ((flags & 0x01) != 0 &&
      (stamps == 0 ? (flags & 0xC0) == 0 : s.PacketKind == Kind::Video && headerData > stamps)) {
    std::size_t at = i + 5 + stamps;
    if (at + 1 > dataEnd) return;
    extension = buf[at++];
    if ((extension & 0x10) != 0) {
      if (at + 2 > dataEnd) return;
      at += 2;  // the P-STD buffer
    }
    if ((extension & 0x01) != 0) {
      if (at + 2 > dataEnd) return;
      streamIdExtension = at + 1;
    }
  }
  // The sub-stream header of private stream 1: at most 4 bytes, then 3 of LPCM or 1 of MLP.
  const std::size_t end = dataEnd + (s.PacketKind == Kind::Private1 ? 7 : 0);
  if (end > n) return;
  // A start code completes at byte q when q-3 .. q-1 hold 00 00 01; the bytes before i (the
  // start code just taken) cannot begin one that completes in [i, end).
  if (holdsStartCodePrefix(buf + i, end - 1 - i)) return;

  takeFirstFlags(buf[i + 2]);
  // What the byte-wise loop would leave: PES_packet_length less the header bytes, the flags,
  // the PTS (of a PTS and DTS only the PTS), then the header's end.
  s.LengthLeft = 0;
  s.PacketLeft = (buf[i] << 8 | buf[i + 1]) - 3 - static_cast<std::int32_t>(headerData);
  s.PesFlags = flags;
  if (stamps != 0) {
    const std::uint8_t* pts = buf + i + 5;
    s.packetPts = static_cast<std::uint64_t>(pts[0] & 0x0E) << 29 |
                  static_cast<std::uint64_t>(pts[1]) << 22 |
                  static_cast<std::uint64_t>(pts[2] & 0xFE) << 14 |
                  static_cast<std::uint64_t>(pts[3]) << 7 | static_cast<std::uint64_t>(pts[4]) >> 1;
    s.hasPts = true;
    if (stamps == 5) s.PendingPts = static_cast<std::uint32_t>(s.packetPts);
  }
  i = dataEnd;
  shiftIn(window, buf, dataEnd - 4, dataEnd);
  if (extension >= 0) s.ExtFlags = static_cast<std::uint8_t>(extension);
  if (streamIdExtension != 0) identifyVc1(buf[streamIdExtension]);
  headerEnd();
  if (s.PacketKind != Kind::Private1) return;
  const auto next = [&]() {
    const std::uint8_t b = buf[i++];
    window = (window << 8) | b;
    return b;
  };
  // The sub-stream header as the loop takes it, but for the two bytes in its middle, which
  // only pass: the first byte may name a subpicture stream, and else, with the last byte in
  // the window, an audio stream.
  const auto take = [&] {
    const std::uint8_t b = next();
    takeSubStreamHeader(b, window);
  };
  take();
  if (s.SubHeaderLeft != 0) {
    next();
    next();
    s.PacketLeft -= 2;
    s.SubHeaderLeft -= 2;
    take();
  }
  while (s.LpcmLeft != 0) {
    next();
    takeExtraSubHeader(s.LpcmLeft);
  }
  while (s.MlpLeft != 0) {
    next();
    takeExtraSubHeader(s.MlpLeft);
  }
}

// PES_packet_length, two bytes: the count of the packet's bytes after them. A packet skipped
// whole is skipped from here; the others go on with their fixed header bytes.
void Scanner::Walk::takePacketLength(std::uint32_t window) {
  ScannerState& s = scan_;
  if (--s.LengthLeft != 0) return;
  s.PacketLeft = static_cast<std::int32_t>(window & 0xFFFF);
  if (s.PacketKind == Kind::WholeSkip) {
    s.SkipLeft = s.PacketLeft;
  } else {
    s.FixedLeft = 3;
  }
}

// The fixed header bytes: a flag byte (scrambling, priority, alignment, copyright, original),
// a second one whose PTS_DTS_flags (top two bits) and PES_extension_flag (low bit) tell the
// optional fields that come first, and PES_header_data_length, the count of the header bytes
// that follow it.
void Scanner::Walk::takeFixedHeader(std::uint8_t b) {
  ScannerState& s = scan_;
  --s.PacketLeft;
  --s.FixedLeft;
  if (s.FixedLeft == 2) {
    takeFirstFlags(b);
  } else if (s.FixedLeft == 1) {
    s.PesFlags = b;
  } else if (s.FixedLeft == 0) {
    s.HeaderLeft = b;
    if ((s.PesFlags & 0xC0) == 0x80) s.PtsLeft = 5;       // PTS only
    if ((s.PesFlags & 0xC0) == 0xC0) s.PtsDtsLeft = 10;   // PTS and DTS
    if ((s.PesFlags & 0xC1) == 0x01) s.ExtFlagsLeft = 1;  // PES extension, no time stamps
    if (s.HeaderLeft == 0) headerEnd();
  }
}

// The first flag byte: the marker bits 10, PES_scrambling_control (bits 5-4), then priority,
// alignment, copyright and original. A scrambling control of 00 is a clear packet; any other
// (01 on an HD DVD: encrypted with the title key) leaves the payload encrypted, while the pack's
// first 128 bytes, and so the headers, stay clear.
void Scanner::Walk::takeFirstFlags(std::uint8_t b) {
  ++scan_.packets;
  if ((b & 0x30) != 0) [[unlikely]] {
    on_.scrambled(scan_.packets);
  }
}

// A byte of the optional fields, counted off PES_header_data_length.
void Scanner::Walk::headerByte() {
  --scan_.PacketLeft;
  --scan_.HeaderLeft;
}

// PTS, five bytes. A subpicture's time stamp file takes it without bit 32.
void Scanner::Walk::takePts(std::uint8_t b) {
  ScannerState& s = scan_;
  headerByte();
  takeTimeStampByte(b, --s.PtsLeft);
  if (s.PtsLeft != 0) return;
  s.PendingPts = static_cast<std::uint32_t>(s.packetPts);
  timeStampsEnd();
}

// PTS and DTS, ten bytes: only the PTS is kept, and only for the stream's start.
void Scanner::Walk::takePtsDts(std::uint8_t b) {
  headerByte();
  if (scan_.PtsDtsLeft > 5) takeTimeStampByte(b, scan_.PtsDtsLeft - 6);
  if (--scan_.PtsDtsLeft == 0) timeStampsEnd();
}

// One byte of a PTS (`fromEnd` counts the bytes after it): a 4-bit prefix, bits 32-30 and a
// marker bit; bits 29-22; bits 21-15 and a marker; bits 14-7; bits 6-0 and a marker.
void Scanner::Walk::takeTimeStampByte(std::uint8_t b, std::int32_t fromEnd) {
  ScannerState& s = scan_;
  switch (fromEnd) {
    case 4:
      s.packetPts = static_cast<std::uint64_t>(b & 0x0E) << 29;
      break;
    case 3:
      s.packetPts |= static_cast<std::uint64_t>(b) << 22;
      break;
    case 2:
      s.packetPts |= static_cast<std::uint64_t>(b & 0xFE) << 14;
      break;
    case 1:
      s.packetPts |= static_cast<std::uint64_t>(b) << 7;
      break;
    default:
      s.packetPts |= static_cast<std::uint64_t>(b & 0xFE) >> 1;
      s.hasPts = true;
  }
}

// After the time stamps the header may end. Otherwise only a video packet's PES extension is
// read, for the stream_id_extension that tells a VC-1 stream.
void Scanner::Walk::timeStampsEnd() {
  ScannerState& s = scan_;
  if (s.HeaderLeft == 0) {
    headerEnd();
  } else if (s.PacketKind == Kind::Video && (s.PesFlags & 0x01) != 0) {
    s.ExtFlagsLeft = 1;
  }
}

// The PES extension's flag byte: P_STD_buffer_flag (0x10) announces the P-STD buffer, two
// bytes, and PES_extension_flag_2 (0x01) extension 2, which comes after it. The fields of the
// other flags are not looked for.
void Scanner::Walk::takeExtensionFlags(std::uint8_t b) {
  ScannerState& s = scan_;
  headerByte();
  s.ExtFlagsLeft = 0;
  s.ExtFlags = b;
  if ((s.ExtFlags & 0x10) != 0) {
    s.PstdLeft = 2;
  } else if ((s.ExtFlags & 0x01) != 0) {
    s.Ext2Left = 2;
  } else if (s.HeaderLeft == 0) {
    headerEnd();
  }
}

// The P-STD buffer scale and size, two bytes: not kept.
void Scanner::Walk::takePstdBuffer() {
  ScannerState& s = scan_;
  headerByte();
  if (--s.PstdLeft != 0) return;
  if ((s.ExtFlags & 0x01) != 0) {
    s.Ext2Left = 2;
  } else if (s.HeaderLeft == 0) {
    headerEnd();
  }
}

// Extension 2: a marker bit and PES_extension_field_length, then the stream_id_extension
// flag and the stream_id_extension, which names the stream under stream id 0xFD.
void Scanner::Walk::takeExtension2(std::uint8_t b) {
  headerByte();
  if (--scan_.Ext2Left != 0) return;
  identifyVc1(b);
  if (scan_.HeaderLeft == 0) headerEnd();
}

// The header bytes not read above: other optional fields and the stuffing bytes that fill
// PES_header_data_length up.
void Scanner::Walk::takeOtherHeaderData() {
  --scan_.PacketLeft;
  if (--scan_.HeaderLeft == 0) headerEnd();
}

// After the PES header: a private stream 1 payload begins with the sub-stream header, the
// others are payload throughout. A video time stamp is never used.
void Scanner::Walk::headerEnd() {
  if (scan_.PacketKind == Kind::Private1) {
    scan_.SubHeaderLeft = 4;
    return;
  }
  scan_.InPayload = true;
  if (scan_.PacketKind == Kind::Video) {
    scan_.PendingPts = 0;
    if (scan_.packetCode != 0) {
      timed(scan_.packetCode, StreamKind::Video, scan_.VideoSlot, scan_);
    }
  }
}

// The sub-stream header. Its first byte, the sub-stream id, tells a subpicture, whose header
// is that byte alone; an audio header has four bytes (the id, the count of frames that begin
// in the packet and the pointer to the first), and the stream is told when the fourth has
// passed, the id then being the oldest byte of the window.
void Scanner::Walk::takeSubStreamHeader(std::uint8_t b, std::uint32_t window) {
  ScannerState& s = scan_;
  --s.PacketLeft;
  --s.SubHeaderLeft;
  if (s.SubHeaderLeft == 3) {
    identifySubpicture(b);
  } else if (s.SubHeaderLeft == 0) {
    identifyAudio(static_cast<std::uint8_t>(window >> 24));
  }
}

// The header bytes that LPCM (three: its sample format) and MLP (one) have after the four of
// every audio sub-stream: not kept; the audio data follows.
void Scanner::Walk::takeExtraSubHeader(std::int32_t& left) {
  ScannerState& s = scan_;
  --s.PacketLeft;
  if (--left != 0) return;
  s.PacketKind = Kind::Audio;
  s.InPayload = true;
}

// MPEG-2 and H.264 video are told apart by their stream ids.
void Scanner::Walk::identifyVideo(const CodeRange& range, std::uint8_t id) {
  ScannerState& s = scan_;
  s.VideoSlot = slotOf(range, id);
  s.packetCode = id;
  s.VideoCoding = range.coding;
  on_.identified(StreamKind::Video, s.VideoSlot, id, range);
  s.PacketKind = Kind::Video;
}

// VC-1 streams are told apart by the stream_id_extension (its top bit is not part of it); a
// packet of any other extension is dropped.
void Scanner::Walk::identifyVc1(std::uint8_t extension) {
  ScannerState& s = scan_;
  const std::uint8_t c = extension & 0x7F;
  const CodeRange* const range = codeRange(CodeCarrier::StreamIdExtension, c);
  if (range == nullptr) {
    s.PacketKind = Kind::Drop;
    return;
  }
  s.VideoSlot = slotOf(*range, c);
  s.packetCode = c;
  on_.identified(StreamKind::Video, s.VideoSlot, c, *range);
  s.PacketKind = Kind::Video;
}

// A subpicture sub-stream's header is the id byte alone. Other ids are left to the audio test.
void Scanner::Walk::identifySubpicture(std::uint8_t id) {
  ScannerState& s = scan_;
  const CodeRange* const range = codeRange(CodeCarrier::SubStreamId, id);
  if (range == nullptr || range->kind != StreamKind::Subpicture) return;
  s.SubSlot = slotOf(*range, id);
  s.subCoding = range->coding;
  on_.identified(StreamKind::Subpicture, s.SubSlot, id, *range);
  timed(id, StreamKind::Subpicture, s.SubSlot, s);
  s.SubHeaderLeft = 0;
  s.PacketKind = Kind::Subpicture;
  s.InPayload = true;
}

// An audio sub-stream id. After the four-byte sub-stream header LPCM has three more bytes
// and MLP one more.
void Scanner::Walk::identifyAudio(std::uint8_t c) {
  ScannerState& s = scan_;
  s.AudioSlot = c & 0x0F;  // an id of no stream keeps this slot
  const CodeRange* const range = codeRange(CodeCarrier::SubStreamId, c);
  if (range != nullptr && range->kind == StreamKind::Audio) {
    s.AudioSlot = slotOf(*range, c);
    s.AudioCoding = range->coding;
    s.AudioCode = c;
    on_.identified(StreamKind::Audio, s.AudioSlot, c, *range);
    timed(c, StreamKind::Audio, s.AudioSlot, s);
  }
  // An id of no stream keeps the coding of the last identified sub-stream.
  switch (s.AudioCoding) {
    case Coding::Mlp:
      if (c == (s.AudioSlot | kMlpFirst)) {
        s.MlpLeft = 1;
      } else {
        s.PacketKind = Kind::Drop;
        s.InPayload = true;
      }
      break;
    case Coding::Lpcm:
      if (c == (s.AudioSlot | kLpcmFirst)) {
        s.LpcmLeft = 3;
      } else {
        s.PacketKind = Kind::Drop;
        s.InPayload = true;
      }
      break;
    default:
      s.PacketKind = c == (s.AudioSlot | s.AudioCode) ? Kind::Audio : Kind::Drop;
      s.InPayload = true;
  }
  s.PendingPts = 0;  // an audio time stamp is never used
}

void Scanner::Walk::route(std::size_t start, std::size_t length) {
  ScannerState& s = scan_;
  PayloadRun run{PayloadRun::Kind::Video, s.VideoSlot, s.VideoCoding, block_ + start, length};
  switch (s.PacketKind) {
    case Kind::Video:
      break;
    case Kind::Audio:
      run.kind = PayloadRun::Kind::Audio;
      run.slot = s.AudioSlot;
      run.coding = s.AudioCoding;
      break;
    case Kind::MpegAudio:
      // MPEG audio has no slot of its own: it follows the last private stream 1 audio packet,
      // and before the first one it goes nowhere.
      run.kind = PayloadRun::Kind::MpegAudio;
      run.slot = s.AudioSlot;
      run.coding = Coding::MpegAudio;
      break;
    case Kind::Subpicture:
      // The run takes the pending time stamp whether or not its stream is written, so that a
      // stream left out can never lend its stamp to the next packet of a stream written.
      run.kind = PayloadRun::Kind::Subpicture;
      run.slot = s.SubSlot;
      run.coding = s.subCoding;
      run.stamp = s.PendingPts;
      s.PendingPts = 0;
      break;
    default:
      return;  // a dropped packet: consumed, nothing else
  }
  on_.payload(run);
}

}  // namespace trelvix
