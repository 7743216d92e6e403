#include "engine/demux.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <string>

#include "engine/dolby.h"
#include "engine/frames.h"
#include "engine/paths.h"
#include "engine/progress.h"
#include "engine/pts_clock.h"
#include "engine/read_ahead.h"
#include "engine/stream_codes.h"

namespace trelvix {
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
  std::uint8_t AudioCode = 0;  // the sub-stream id that identified AudioCoding
};

// The outputs of a pass that writes payload in place, from the read buffers.
class OutputsInPlace {
 public:
  explicit OutputsInPlace(ProgramState& st) : st_(st) {}
  // A pass that failed still hands every output what it holds in place (a failure of that is
  // the output's own, after the first): nothing points into the read buffers once they go.
  ~OutputsInPlace() {
    each([](OutputFile& out) {
      try {
        out.flush();
      } catch (const Error&) {
      }
    });
  }
  OutputsInPlace(const OutputsInPlace&) = delete;
  OutputsInPlace& operator=(const OutputsInPlace&) = delete;

  void flush() const {
    each([](OutputFile& out) { out.flush(); });
  }

 private:
  template <class F>
  void each(F f) const {
    for (auto& out : st_.VideoOut)
      if (out && out->holdsInPlace()) f(*out);
    for (auto* outputs : {&st_.AudioOut, &st_.SubOut}) {
      for (auto& out : *outputs)
        if (out && out->holdsInPlace()) f(*out);
    }
  }

  ProgramState& st_;
};

class Pass {
 public:
  Pass(ProgramState& st, PassHost& host, const Selection& chosen, int scanMode,
       HeaderReading reading, DemuxAlong* along = nullptr)
      : st_(st),
        host_(host),
        chosen_(chosen),
        demuxing_(scanMode == kDemux),
        wholeHeaders_(reading == HeaderReading::Whole),
        along_(along),
        countsLater_(along != nullptr) {}

  // Reads the input from its position to its end (or the abort request) and examines it.
  void run();

  // The steps of run(), for a pass that goes along with another one's reading.
  void begin(const InputFile& in);
  // Examines `got` bytes read at `start`, block by block; false once the pass stops.
  bool examineRun(const std::uint8_t* data, std::size_t got, std::int64_t start,
                  const InputFile& in);
  void end(const InputFile& in);

  // A Demux pass along a scan takes the scan's frame counts at its end, as a Demux after the
  // scan would have found them: false when that Demux would have counted for itself.
  bool takeCounts(const std::optional<ProgramState::CountedFile>& counted);

  // Lets a Demux pass (begun, with its own state and host) follow this scan: the packets this
  // pass reads are handed to it as they are read, so that the bytes are parsed once for both.
  // A failure of the follower only drops it.
  void lead(Pass* follower) { follower_ = follower; }
  bool leads() const { return follower_ != nullptr; }

 private:
  void atBlock(std::int64_t position, const InputFile& in);
  void examine(std::size_t n);
  // Hands the follower what this pass has just met; drops it when it fails.
  template <class F>
  void follow(F f) {
    try {
      f(*follower_);
    } catch (const Error&) {
      follower_ = nullptr;
    }
  }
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
  [[gnu::noinline]] void logFound(const char* text, int slot);
  void registerStream(StreamKind kind, int slot, std::uint8_t code, const char* text);
  [[gnu::noinline]] void followRegister(StreamKind kind, int slot, std::uint8_t code,
                                        const char* text);
  void noteStart(std::uint8_t code, StreamKind kind, int slot, const ScannerState& s);
  // The packet state `s` is this pass's own, or that of the scan it follows.
  void route(ScannerState& s, std::size_t start, std::size_t length);
  void countFrames(const ScannerState& s, std::size_t start, std::size_t length);
  void countKnownFrames(const ScannerState& s, std::size_t start, std::size_t length);
  void writeSubpicture(ScannerState& s, std::size_t start, std::size_t length);
  void write(const std::unique_ptr<OutputFile>& out, StreamKind kind, int slot, std::size_t start,
             std::size_t length);
  [[gnu::noinline]] void missed(StreamKind kind, int slot);

  ProgramState& st_;
  PassHost& host_;
  const Selection& chosen_;
  const bool demuxing_;
  const bool wholeHeaders_;
  DemuxAlong* const along_;   // a Demux pass along a scan opens its outputs through it
  const bool countsLater_;    // frame counts from the scan that it goes along with
  Pass* follower_ = nullptr;  // a Demux pass that this scan's reading is handed to
  PassClock clock_;
  std::string fileName_;
  bool whole_ = false;                   // from the file's start
  const std::uint8_t* block_ = nullptr;  // the block being examined, within a read buffer
  ScannerState scan_;                    // fresh for every pass
  // Where each stream code stands in streamStarts, -1 for none yet.
  std::array<std::int16_t, 256> startIndex_{};

  // A scan of a whole file keeps what it counted per video slot, if it counted every picture.
  std::array<std::int32_t, 2> counted_{};
  bool countedEvery_ = true;
  // A Demux of a file that a scan counted whole takes the scan's counts. A slot's chunks count
  // as long as its box (and "Count frames") stays as it was at its first chunk; should the user
  // change it during the pass, the chunks from then on are counted here, those before being
  // the scan's count less these.
  std::optional<std::array<std::int32_t, 2>> known_;
  struct KnownSlot {
    bool seen = false;
    bool counts = false;   // at the slot's first chunk
    bool changed = false;  // since then
    std::int32_t countedSince = 0, allSince = 0;
  };
  std::array<KnownSlot, 2> knownSlots_{};
};

void Pass::begin(const InputFile& in) {
  st_.AbortRequest.clear();
  st_.WritePass = demuxing_;
  st_.VideoIds.fill(-1);
  st_.AudioIds.fill(-1);
  st_.SubIds.fill(-1);
  st_.DolbyChecked.fill(0);
  startIndex_.fill(-1);
  for (std::size_t i = 0; i < st_.streamStarts.size(); ++i)
    startIndex_[st_.streamStarts[i].code] = static_cast<std::int16_t>(i);
  clock_ = PassClock();
  fileName_ = fileNameOf(in.name());
  whole_ = in.position() == 0;
  if (!demuxing_) {
    st_.countedFrames.reset();  // this scan's count replaces any before it
  } else if (countsLater_) {
    known_ = std::array<std::int32_t, 2>{};
  } else if (whole_ && st_.countedFrames && st_.countedFrames->file == in.identity()) {
    known_ = st_.countedFrames->frames;
  }
}

// The file is read ahead in runs of whole blocks; each 32768-byte block is then handled as if
// it had been read on its own.
bool Pass::examineRun(const std::uint8_t* data, std::size_t got, std::int64_t start,
                      const InputFile& in) {
  bool more = true;
  for (std::size_t at = 0; more && at < got; at += kBlockSize) {
    const std::size_t n = std::min(kBlockSize, got - at);
    block_ = data + at;
    const std::int64_t position = start + static_cast<std::int64_t>(at + n);
    atBlock(position, in);
    if (follower_ != nullptr) {
      follow([&](Pass& f) {
        f.block_ = block_;
        f.atBlock(position, in);
      });
    }
    examine(n);
    more = !st_.AbortRequest.requested();
  }
  return more;
}

// What a pass does at each block before examining it: progress, the fast-check limit, and
// the line that the first pack's system header gives.
void Pass::atBlock(std::int64_t position, const InputFile& in) {
  if (position % kProgressStep == 0) {
    host_.progress(position, in.size());
    host_.slog(clock_.progress(demuxing_ ? "Demuxing" : "Reading", fileName_, position, in.size()),
               1);
    host_.processMessages();
  }
  if (!demuxing_ && chosen_.option(Option::FastCheck) && position > kFastCheckLimit) {
    st_.AbortRequest.request();
  }
  if (position % kRepaintStep == 0) host_.repaint();

  // The system header of the first pack, at byte 14: its audio_bound (top 6 bits of byte
  // 23) and video_bound (low 5 bits of byte 24).
  if (position == static_cast<std::int64_t>(kBlockSize) && block_[16] == 0x01 &&
      block_[17] == 0xBB) {
    const int videos = block_[24] & 0x1F;
    const int audios = block_[23] >> 2;
    host_.log("It contains " + std::to_string(videos) + " video stream" + (videos > 1 ? "s" : "") +
              " and " + std::to_string(audios) + " audio stream" + (audios > 1 ? "s." : "."));
  }
}

void Pass::end(const InputFile& in) {
  if (!st_.AbortRequest.requested() && !demuxing_ && whole_ && countedEvery_)
    st_.countedFrames = ProgramState::CountedFile{in.identity(), counted_};
  if (!st_.AbortRequest.requested() && known_) {
    for (std::size_t slot = 0; slot < 2; ++slot) {
      const KnownSlot& k = knownSlots_[slot];
      st_.FrameCounts[slot] += (k.counts ? (*known_)[slot] - k.allSince : 0) + k.countedSince;
    }
  }
  if (st_.AbortRequest.requested()) st_.FrameCounts = {0, 0};
  // The first second of a stream lies in the part where the stream began.
  for (StreamStart& start : st_.streamStarts) start.open = false;
}

// The request of a pass's reading: whole blocks, `chunk` bytes at most.
ReadAhead::Request blockRequest(std::int64_t size, std::size_t chunk) {
  return [size, chunk](std::int64_t position) {
    if (position >= size) return std::size_t{0};
    const auto left = static_cast<std::size_t>(
        std::min<std::int64_t>(size - position, static_cast<std::int64_t>(chunk)));
    return (left + kBlockSize - 1) / kBlockSize * kBlockSize;
  };
}

void Pass::run() {
  const CancelWhilePassRuns cancel(host_);
  InputFile& in = *st_.InFile;
  begin(in);
  // A pass that writes reads on a thread of its own, while it writes (unless one read takes
  // in the whole file); a scan reads here, kScanRead at a time (a reader thread would only
  // move the bytes from one core's cache to the other's).
  const std::int64_t size = in.size();
  const std::size_t chunk = demuxing_ ? kReadAhead : kScanRead;
  ReadAhead reader(in, chunk,
                   demuxing_ ? ReadAhead::extraFor(size, kReadAhead, kExtraReadBuffers) : 0,
                   blockRequest(size, chunk));
  // Payload is written from the read buffers in place: every output has it before its buffer
  // goes back to the reader, and before the buffers go, however the pass ends.
  const OutputsInPlace inPlace(st_);
  for (;;) {
    inPlace.flush();
    const ReadAhead::Chunk run = reader.next();
    if (run.size == 0) break;  // the end, or the file ended before its reported size
    if (!examineRun(run.data, run.size, run.start, in)) break;
  }
  inPlace.flush();
  end(in);
}

void Pass::examine(std::size_t n) {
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
      route(s, i, run);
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
bool Pass::startCode(std::uint8_t id) {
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
std::size_t Pass::afterPackHeader(std::size_t i, std::size_t n) const {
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
void Pass::takeWholeHeader(std::size_t& i, std::size_t n, std::uint32_t& window) {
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
void Pass::takePacketLength(std::uint32_t window) {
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
void Pass::takeFixedHeader(std::uint8_t b) {
  ScannerState& s = scan_;
  --s.PacketLeft;
  --s.FixedLeft;
  if (s.FixedLeft == 1) {
    s.PesFlags = b;
  } else if (s.FixedLeft == 0) {
    s.HeaderLeft = b;
    if ((s.PesFlags & 0xC0) == 0x80) s.PtsLeft = 5;       // PTS only
    if ((s.PesFlags & 0xC0) == 0xC0) s.PtsDtsLeft = 10;   // PTS and DTS
    if ((s.PesFlags & 0xC1) == 0x01) s.ExtFlagsLeft = 1;  // PES extension, no time stamps
    if (s.HeaderLeft == 0) headerEnd();
  }
}

// A byte of the optional fields, counted off PES_header_data_length.
void Pass::headerByte() {
  --scan_.PacketLeft;
  --scan_.HeaderLeft;
}

// PTS, five bytes. A subpicture's time stamp file takes it without bit 32.
void Pass::takePts(std::uint8_t b) {
  ScannerState& s = scan_;
  headerByte();
  takeTimeStampByte(b, --s.PtsLeft);
  if (s.PtsLeft != 0) return;
  s.PendingPts = static_cast<std::uint32_t>(s.packetPts);
  timeStampsEnd();
}

// PTS and DTS, ten bytes: only the PTS is kept, and only for the stream's start.
void Pass::takePtsDts(std::uint8_t b) {
  headerByte();
  if (scan_.PtsDtsLeft > 5) takeTimeStampByte(b, scan_.PtsDtsLeft - 6);
  if (--scan_.PtsDtsLeft == 0) timeStampsEnd();
}

// One byte of a PTS (`fromEnd` counts the bytes after it): a 4-bit prefix, bits 32-30 and a
// marker bit; bits 29-22; bits 21-15 and a marker; bits 14-7; bits 6-0 and a marker.
void Pass::takeTimeStampByte(std::uint8_t b, std::int32_t fromEnd) {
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

// A packet of the stream `code` with the packet's PTS, if it has one: the stream's start is
// the earliest PTS of its first second. Earliest on the clock, which may wrap inside that
// second: a PTS just below 2^33 comes before one just above 0.
void Pass::noteStart(std::uint8_t code, StreamKind kind, int slot, const ScannerState& s) {
  if (follower_ != nullptr) follower_->noteStart(code, kind, slot, s);
  std::int16_t& index = startIndex_[code];
  if (index < 0) {
    index = static_cast<std::int16_t>(st_.streamStarts.size());
    st_.streamStarts.push_back({code, kind, slot, std::nullopt, true});
  }
  StreamStart& start = st_.streamStarts[static_cast<std::size_t>(index)];
  if (!start.open || !s.hasPts) return;
  const std::uint64_t pts = s.packetPts;
  if (!start.firstPts) {
    start.firstPts = pts;
    return;
  }
  const std::int64_t after = ptsDifference(pts, *start.firstPts);
  if (after >= 90000) {
    start.open = false;
  } else if (after < 0) {
    start.firstPts = pts;
  }
}

// After the time stamps the header may end. Otherwise only a video packet's PES extension is
// read, for the stream_id_extension that tells a VC-1 stream.
void Pass::timeStampsEnd() {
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
void Pass::takeExtensionFlags(std::uint8_t b) {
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
void Pass::takePstdBuffer() {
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
void Pass::takeExtension2(std::uint8_t b) {
  headerByte();
  if (--scan_.Ext2Left != 0) return;
  identifyVc1(b);
  if (scan_.HeaderLeft == 0) headerEnd();
}

// The header bytes not read above: other optional fields and the stuffing bytes that fill
// PES_header_data_length up.
void Pass::takeOtherHeaderData() {
  --scan_.PacketLeft;
  if (--scan_.HeaderLeft == 0) headerEnd();
}

// After the PES header: a private stream 1 payload begins with the sub-stream header, the
// others are payload throughout. A video time stamp is never used.
void Pass::headerEnd() {
  if (scan_.PacketKind == Kind::Private1) {
    scan_.SubHeaderLeft = 4;
    return;
  }
  scan_.InPayload = true;
  if (scan_.PacketKind == Kind::Video) {
    scan_.PendingPts = 0;
    if (scan_.packetCode != 0) {
      noteStart(scan_.packetCode, StreamKind::Video, scan_.VideoSlot, scan_);
    }
  }
}

// The sub-stream header. Its first byte, the sub-stream id, tells a subpicture, whose header
// is that byte alone; an audio header has four bytes (the id, the count of frames that begin
// in the packet and the pointer to the first), and the stream is told when the fourth has
// passed, the id then being the oldest byte of the window.
void Pass::takeSubStreamHeader(std::uint8_t b, std::uint32_t window) {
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
void Pass::takeExtraSubHeader(std::int32_t& left) {
  ScannerState& s = scan_;
  --s.PacketLeft;
  if (--left != 0) return;
  s.PacketKind = Kind::Audio;
  s.InPayload = true;
}

inline void Pass::registerStream(StreamKind kind, int slot, std::uint8_t code, const char* text) {
  const auto at = static_cast<std::size_t>(slot);
  std::int32_t& entry = kind == StreamKind::Video   ? st_.VideoIds[at]
                        : kind == StreamKind::Audio ? st_.AudioIds[at]
                                                    : st_.SubIds[at];
  const bool empty = kind == StreamKind::Audio ? entry < 0 : entry == -1;
  if (!empty) return;  // every packet of a stream but its first
  entry = code;
  if (!demuxing_) {
    logFound(text, slot);
  } else if (along_ != nullptr) {
    along_->found(kind, slot, code);
  }
  if (follower_ != nullptr) followRegister(kind, slot, code, text);
}

void Pass::followRegister(StreamKind kind, int slot, std::uint8_t code, const char* text) {
  follow([&](Pass& f) { f.registerStream(kind, slot, code, text); });
}

void Pass::logFound(const char* text, int slot) {
  host_.log(std::string(text) + std::to_string(slot) + " found!");
}

// MPEG-2 and H.264 video are told apart by their stream ids.
void Pass::identifyVideo(const CodeRange& range, std::uint8_t id) {
  ScannerState& s = scan_;
  s.VideoSlot = slotOf(range, id);
  s.packetCode = id;
  s.VideoCoding = range.coding;
  registerStream(StreamKind::Video, s.VideoSlot, id, range.logLabel);
  s.PacketKind = Kind::Video;
}

// VC-1 streams are told apart by the stream_id_extension (its top bit is not part of it); a
// packet of any other extension is dropped.
void Pass::identifyVc1(std::uint8_t extension) {
  ScannerState& s = scan_;
  const std::uint8_t c = extension & 0x7F;
  const CodeRange* const range = codeRange(CodeCarrier::StreamIdExtension, c);
  if (range == nullptr) {
    s.PacketKind = Kind::Drop;
    return;
  }
  s.VideoSlot = slotOf(*range, c);
  s.packetCode = c;
  registerStream(StreamKind::Video, s.VideoSlot, c, range->logLabel);
  s.PacketKind = Kind::Video;
}

// A subpicture sub-stream's header is the id byte alone. Other ids are left to the audio test.
void Pass::identifySubpicture(std::uint8_t id) {
  ScannerState& s = scan_;
  const CodeRange* const range = codeRange(CodeCarrier::SubStreamId, id);
  if (range == nullptr || range->kind != StreamKind::Subpicture) return;
  s.SubSlot = slotOf(*range, id);
  registerStream(StreamKind::Subpicture, s.SubSlot, id, range->logLabel);
  noteStart(id, StreamKind::Subpicture, s.SubSlot, s);
  s.SubHeaderLeft = 0;
  s.PacketKind = Kind::Subpicture;
  s.InPayload = true;
}

// An audio sub-stream id. After the four-byte sub-stream header LPCM has three more bytes
// and MLP one more.
void Pass::identifyAudio(std::uint8_t c) {
  ScannerState& s = scan_;
  s.AudioSlot = c & 0x0F;  // an id of no stream keeps this slot
  const CodeRange* const range = codeRange(CodeCarrier::SubStreamId, c);
  if (range != nullptr && range->kind == StreamKind::Audio) {
    s.AudioSlot = slotOf(*range, c);
    s.AudioCoding = range->coding;
    s.AudioCode = c;
    registerStream(StreamKind::Audio, s.AudioSlot, c, range->logLabel);
    noteStart(c, StreamKind::Audio, s.AudioSlot, s);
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

void Pass::write(const std::unique_ptr<OutputFile>& out, StreamKind kind, int slot,
                 std::size_t start, std::size_t length) {
  if (out) {
    if (chosen_.chosen(kind, slot)) out->writeInPlace(block_ + start, length);
  } else if (along_ != nullptr && chosen_.chosen(kind, slot)) {
    missed(kind, slot);
  }
}

void Pass::missed(StreamKind kind, int slot) {
  const auto s = static_cast<std::size_t>(slot);
  if (kind == StreamKind::Video) along_->missedVideo[s] = true;
  if (kind == StreamKind::Audio) along_->missedAudio[s] = true;
  if (kind == StreamKind::Subpicture) along_->missedSub[s] = true;
}

// The last byte of the start code of each coded picture.
std::uint8_t pictureCode(Coding coding) {
  return coding == Coding::Mpeg2  ? kMpeg2Picture
         : coding == Coding::H264 ? kH264AccessUnit
                                  : kVc1Frame;
}

void Pass::countFrames(const ScannerState& s, std::size_t start, std::size_t length) {
  if (s.VideoSlot != 0 && s.VideoSlot != 1) return;
  if (demuxing_ && !chosen_.chosen(StreamKind::Video, s.VideoSlot))
    return;  // only streams being written
  const std::int32_t n = countStartCodes(block_ + start, length, pictureCode(s.VideoCoding));
  st_.FrameCounts[static_cast<std::size_t>(s.VideoSlot)] += n;
  counted_[static_cast<std::size_t>(s.VideoSlot)] += n;
}

void Pass::countKnownFrames(const ScannerState& s, std::size_t start, std::size_t length) {
  if (s.VideoSlot != 0 && s.VideoSlot != 1) return;
  const bool counts =
      chosen_.option(Option::CountFrames) && chosen_.chosen(StreamKind::Video, s.VideoSlot);
  KnownSlot& k = knownSlots_[static_cast<std::size_t>(s.VideoSlot)];
  if (!k.seen) {
    k.seen = true;
    k.counts = counts;
  }
  if (!k.changed && counts == k.counts) return;  // the scan counted these bytes
  k.changed = true;
  const std::int32_t n = countStartCodes(block_ + start, length, pictureCode(s.VideoCoding));
  k.allSince += n;
  if (counts) k.countedSince += n;
}

void Pass::writeSubpicture(ScannerState& s, std::size_t start, std::size_t length) {
  // The packet takes the pending time stamp whether or not its stream is written, so that a
  // stream left out can never lend its stamp to the next packet of a stream written.
  const std::uint32_t pts = s.PendingPts;
  s.PendingPts = 0;
  const std::int32_t slot = s.SubSlot;
  if (slot < 0 || slot >= 16) return;
  const auto at = static_cast<std::size_t>(slot);
  if (!st_.SubOut[at]) {
    if (along_ != nullptr && chosen_.chosen(StreamKind::Subpicture, slot))
      missed(StreamKind::Subpicture, slot);
    return;
  }
  if (!chosen_.chosen(StreamKind::Subpicture, slot)) return;
  st_.SubOut[at]->writeInPlace(block_ + start, length);
  if (pts != 0 && st_.SubPtsOut[at]) {
    // The time stamp file: one little-endian 32-bit PTS per entry.
    const std::uint8_t entry[4] = {
        static_cast<std::uint8_t>(pts), static_cast<std::uint8_t>(pts >> 8),
        static_cast<std::uint8_t>(pts >> 16), static_cast<std::uint8_t>(pts >> 24)};
    st_.SubPtsOut[at]->write(entry, sizeof entry);
  }
}

void Pass::route(ScannerState& s, std::size_t start, std::size_t length) {
  // Frame counting and the Dolby report look at the run in both modes.
  if (s.PacketKind == Kind::Video) {
    if (known_) {
      countKnownFrames(s, start, length);
    } else if (chosen_.option(Option::CountFrames)) {
      countFrames(s, start, length);
    } else {
      countedEvery_ = false;
    }
  }
  if (s.PacketKind == Kind::Audio && s.AudioCoding == Coding::DolbyDigitalPlus &&
      st_.DolbyChecked[static_cast<std::size_t>(s.AudioSlot)] == 0) {
    st_.DolbyChecked[static_cast<std::size_t>(s.AudioSlot)] = 1;
    ReportDolbyHeader(block_ + start, static_cast<std::ptrdiff_t>(length), s.AudioSlot, host_);
  }

  switch (s.PacketKind) {
    case Kind::Video:
      if (demuxing_ && (s.VideoSlot == 0 || s.VideoSlot == 1)) {
        write(st_.VideoOut[static_cast<std::size_t>(s.VideoSlot)], StreamKind::Video, s.VideoSlot,
              start, length);
      }
      break;
    case Kind::Audio:
    case Kind::MpegAudio:
      // MPEG audio has no slot of its own: it follows the last private stream 1 audio packet,
      // and before the first one it goes nowhere.
      if (demuxing_ && s.AudioSlot >= 0 && s.AudioSlot < 16) {
        write(st_.AudioOut[static_cast<std::size_t>(s.AudioSlot)], StreamKind::Audio, s.AudioSlot,
              start, length);
      }
      break;
    case Kind::Subpicture:
      if (demuxing_) writeSubpicture(s, start, length);
      break;
    default:
      break;  // a dropped packet: consumed, nothing else
  }
  if (follower_ != nullptr) follow([&](Pass& f) { f.route(s, start, length); });
}

}  // namespace

bool Pass::takeCounts(const std::optional<ProgramState::CountedFile>& counted) {
  if (counted) {
    known_ = counted->frames;
    return true;
  }
  // Without the scan's counts the Demux would have counted the slots it counts; none here.
  return !knownSlots_[0].counts && !knownSlots_[1].counts;
}

void demux(ProgramState& st, PassHost& host, const Selection& chosen, int ScanMode,
           HeaderReading reading) {
  Pass(st, host, chosen, ScanMode, reading).run();
}

void scanWithDemux(ProgramState& st, PassHost& host, const Selection& chosen, DemuxAlong& along,
                   HeaderReading reading) {
  along.complete = false;
  const CancelWhilePassRuns cancel(host);
  InputFile& in = *st.InFile;
  Pass scan(st, host, chosen, kScan, reading);
  scan.begin(in);
  // The Demux goes along from the file's start while nothing has gone wrong with it; from its
  // first failure on it is dropped (the Demux that runs after the scan meets it again). It
  // follows the scan, which hands it each packet as it reads it.
  std::optional<Pass> demuxing;
  std::optional<OutputsInPlace> demuxInPlace;
  const auto drop = [&] {
    scan.lead(nullptr);
    demuxing.reset();
    demuxInPlace.reset();
  };
  if (in.position() == 0) {
    demuxing.emplace(along.st, along.host, along.chosen, kDemux, reading, &along);
    demuxInPlace.emplace(along.st);
    demuxing->begin(in);
    scan.lead(&*demuxing);
  }
  ReadAhead reader(in, kScanRead, 0, blockRequest(in.size(), kScanRead));
  for (;;) {
    if (demuxing) {
      try {
        demuxInPlace->flush();
      } catch (const Error&) {
        drop();
      }
    }
    const ReadAhead::Chunk run = reader.next();
    if (run.size == 0) break;
    const bool more = scan.examineRun(run.data, run.size, run.start, in);
    if (demuxing && (!more || !scan.leads())) drop();
    if (!more) break;
  }
  scan.end(in);
  if (!demuxing) return;
  try {
    demuxInPlace->flush();
    if (st.AbortRequest.requested() || !demuxing->takeCounts(st.countedFrames)) return drop();
    demuxing->end(in);
    along.complete = true;
  } catch (const Error&) {
    drop();
  }
}

}  // namespace trelvix
