#include "engine/demux.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "engine/dolby.h"
#include "engine/frames.h"
#include "engine/paths.h"
#include "engine/progress.h"
#include "engine/read_ahead.h"

namespace trelvix {
namespace {

enum class PacketKind : std::uint8_t {
  None,
  Video,
  Audio,
  Drop,
  WholeSkip,  // program stream map, padding stream, private stream 2
  MpegAudio,
  Private1,
  Subpicture,
};

enum class VideoCoding : std::uint8_t { Mpeg2, H264, VC1 };
enum class AudioCoding : std::uint8_t { DolbyDigital, DtsHd, DolbyDigitalPlus, Lpcm, Mlp };

// The part of a start code before its stream id: 00 00 01.
constexpr std::uint32_t kStartCodePrefix = 0x00000100;

class Pass {
 public:
  Pass(ProgramState& st, PassHost& host, const Selection& chosen, int scanMode)
      : st_(st), host_(host), chosen_(chosen), demuxing_(scanMode == kDemux) {}

  void run();

 private:
  void examine(std::size_t n);
  // Lets the bytes [from, to) of the block pass through the window, as examining them one by
  // one would.
  static void shiftIn(std::uint32_t& window, const std::uint8_t* buf, std::size_t from,
                      std::size_t to) {
    for (std::size_t k = to - from > 4 ? to - 4 : from; k < to; ++k)
      window = (window << 8) | buf[k];
  }
  bool startCode(std::uint8_t id);
  void headerEnd();
  void identifyVideo(std::uint8_t id);
  void identifyVc1(std::uint8_t extension);
  void subpictureTest(std::uint8_t id);
  void identifyAudio(std::uint8_t id);
  void registerStream(std::int32_t& entry, bool emptyIfNegative, std::uint8_t code,
                      const char* text, int slot);
  void route(std::size_t start, std::size_t length);
  void countFrames(std::size_t start, std::size_t length);
  void writeSubpicture(std::size_t start, std::size_t length);
  void write(const std::unique_ptr<OutputFile>& out, StreamKind kind, int slot, std::size_t start,
             std::size_t length);

  ProgramState& st_;
  PassHost& host_;
  const Selection& chosen_;
  const bool demuxing_;
  const std::uint8_t* block_ = nullptr;  // the block being examined, within ReadBuf

  // Scanner state, fresh for every pass.
  std::uint32_t Window_ = 0;  // the last four bytes examined, newest in the low byte
  PacketKind kind_ = PacketKind::None;
  int LengthLeft = 0;
  std::int32_t PacketLeft = 0;
  std::int32_t SkipLeft = 0;
  int FixedLeft = 0;
  std::uint8_t PesFlags = 0;
  std::uint8_t HeaderLeft = 0;  // wraps like the byte it is
  std::int32_t PtsLeft = 0;
  std::int32_t PtsDtsLeft = 0;
  std::uint32_t PtsAcc = 0;
  std::uint32_t PendingPts = 0;
  std::int32_t ExtFlagsLeft = 0;
  std::int32_t PstdLeft = 0;
  std::int32_t Ext2Left = 0;
  std::uint8_t ExtFlags = 0;
  int SubHeaderLeft = 0;
  int LpcmLeft = 0;
  int MlpLeft = 0;
  bool InPayload = false;
  std::int32_t VideoSlot = -1;
  std::int32_t AudioSlot = -1;
  std::int32_t SubSlot = -1;
  VideoCoding VideoCoding_ = VideoCoding::Mpeg2;
  AudioCoding AudioCoding_ = AudioCoding::DolbyDigital;
  std::uint8_t AudioCode = 0;
};

void Pass::run() {
  host_.setCancelEnabled(true);
  st_.AbortRequest = 0;
  st_.WritePass = demuxing_;
  st_.VideoIds.fill(-1);
  st_.AudioIds.fill(-1);
  st_.SubIds.fill(-1);
  st_.DolbyChecked.fill(0);
  const PassClock clock;

  InputFile& in = *st_.InFile;
  const std::string fileName = fileNameOf(in.name());
  // The file is read ahead in runs of whole blocks; each 32768-byte block is then handled as
  // if it had been read on its own.
  const std::int64_t size = in.size();
  // A pass that writes reads on a thread of its own, while it writes (unless one read takes
  // in the whole file); a scan reads here, as its work on a block takes far less time than
  // the read.
  ReadAhead reader(in, st_.ReadBuf,
                   demuxing_ ? ReadAhead::extraFor(size, kReadAhead, kExtraReadBuffers) : 0,
                   [size](std::int64_t position) {
                     if (position >= size) return std::size_t{0};
                     const auto left = static_cast<std::size_t>(std::min<std::int64_t>(
                         size - position, static_cast<std::int64_t>(kReadAhead)));
                     return (left + kBlockSize - 1) / kBlockSize * kBlockSize;
                   });
  bool more = true;
  while (more) {
    const ReadAhead::Chunk run = reader.next();
    if (run.size == 0) break;  // the end, or the file ended before its reported size
    const std::size_t got = run.size;
    for (std::size_t at = 0; more && at < got; at += kBlockSize) {
      const std::size_t n = std::min(kBlockSize, got - at);
      block_ = run.data + at;
      const std::int64_t position = run.start + static_cast<std::int64_t>(at + n);

      if (position % kProgressStep == 0) {
        host_.progress(position, in.size());
        host_.slog(
            clock.progress(demuxing_ ? "Demuxing" : "Reading", fileName, position, in.size()), 1);
        host_.processMessages();
      }
      if (!demuxing_ && chosen_.option(Option::FastCheck) && position > kFastCheckLimit) {
        st_.AbortRequest = 1;
      }
      if (position % kRepaintStep == 0) host_.repaint();

      // The system header of the first pack, at byte 14: its audio_bound (top 6 bits of byte
      // 23) and video_bound (low 5 bits of byte 24).
      if (position == static_cast<std::int64_t>(kBlockSize) && block_[16] == 0x01 &&
          block_[17] == 0xBB) {
        const int videos = block_[24] & 0x1F;
        const int audios = block_[23] >> 2;
        host_.log("It contains " + std::to_string(videos) + " video stream" +
                  (videos > 1 ? "s" : "") + " and " + std::to_string(audios) + " audio stream" +
                  (audios > 1 ? "s." : "."));
      }

      examine(n);
      more = st_.AbortRequest == 0;
    }
  }

  if (st_.AbortRequest != 0) st_.FrameCounts = {0, 0};
  host_.setCancelEnabled(false);
}

void Pass::examine(std::size_t n) {
  const std::uint8_t* const buf = block_;
  // The window lives in a register while the block is examined (nothing else looks at it).
  std::uint32_t window = Window_;
  std::size_t i = 0;
  while (i < n) {
    const std::uint8_t b = buf[i];
    window = (window << 8) | b;

    // A payload run: at most one per packet and block, straight from the buffer.
    if (InPayload) {
      const std::size_t run =
          PacketLeft <= 0 ? 0 : std::min(static_cast<std::size_t>(PacketLeft), n - i);
      route(i, run);
      PacketLeft -= static_cast<std::int32_t>(run);
      i += run;
      if (PacketLeft <= 0) InPayload = false;  // an empty run examines the byte again
      continue;
    }

    // A packet skipped whole: its bytes only pass through the window.
    if (SkipLeft != 0) {
      const std::size_t run = std::min(static_cast<std::size_t>(SkipLeft), n - i);
      shiftIn(window, buf, i + 1, i + run);
      SkipLeft -= static_cast<std::int32_t>(run);
      PacketLeft -= static_cast<std::int32_t>(run);
      i += run;
      continue;
    }

    if ((window & 0xFFFFFF00) == kStartCodePrefix && startCode(static_cast<std::uint8_t>(b))) {
      ++i;
      continue;
    }

    if (LengthLeft == 2) {
      LengthLeft = 1;
    } else if (LengthLeft == 1) {
      LengthLeft = 0;
      PacketLeft = static_cast<std::int32_t>(window & 0xFFFF);  // PES_packet_length
      if (kind_ == PacketKind::WholeSkip) {
        SkipLeft = PacketLeft;
      } else {
        FixedLeft = 3;
      }
    } else if (FixedLeft != 0) {
      // Two flag bytes and PES_header_data_length.
      --PacketLeft;
      --FixedLeft;
      if (FixedLeft == 1) {
        PesFlags = b;
      } else if (FixedLeft == 0) {
        HeaderLeft = b;
        if ((PesFlags & 0xC0) == 0x80) PtsLeft = 5;       // PTS only
        if ((PesFlags & 0xC0) == 0xC0) PtsDtsLeft = 10;   // PTS and DTS
        if ((PesFlags & 0xC1) == 0x01) ExtFlagsLeft = 1;  // PES extension, no time stamps
        if (HeaderLeft == 0) headerEnd();
      }
    } else if (PtsLeft != 0) {
      // PTS: 4-bit prefix, bits 32-30, marker; 29-22; 21-15, marker; 14-7; 6-0, marker.
      // Bit 32 is dropped.
      --PacketLeft;
      --HeaderLeft;
      --PtsLeft;
      switch (PtsLeft) {
        case 4:
          PtsAcc = static_cast<std::uint32_t>(b & 0x06) << 29;
          break;
        case 3:
          PtsAcc |= static_cast<std::uint32_t>(b) << 22;
          break;
        case 2:
          PtsAcc |= static_cast<std::uint32_t>(b & 0xFE) << 14;
          break;
        case 1:
          PtsAcc |= static_cast<std::uint32_t>(b) << 7;
          break;
        default:
          PtsAcc |= static_cast<std::uint32_t>(b & 0xFE) >> 1;
          PendingPts = PtsAcc;
          if (HeaderLeft == 0) {
            headerEnd();
          } else if (kind_ == PacketKind::Video && (PesFlags & 0x01) != 0) {
            ExtFlagsLeft = 1;
          }
      }
    } else if (PtsDtsLeft != 0) {
      // PTS and DTS: neither is kept.
      --PacketLeft;
      --HeaderLeft;
      if (--PtsDtsLeft == 0) {
        if (HeaderLeft == 0) {
          headerEnd();
        } else if (kind_ == PacketKind::Video && (PesFlags & 0x01) != 0) {
          ExtFlagsLeft = 1;
        }
      }
    } else if (ExtFlagsLeft != 0) {
      // PES extension flags: 0x10 P-STD buffer (2 bytes), 0x01 extension 2 (2 bytes).
      --PacketLeft;
      --HeaderLeft;
      ExtFlagsLeft = 0;
      ExtFlags = b;
      if ((ExtFlags & 0x10) != 0) {
        PstdLeft = 2;
      } else if ((ExtFlags & 0x01) != 0) {
        Ext2Left = 2;
      } else if (HeaderLeft == 0) {
        headerEnd();
      }
    } else if (PstdLeft != 0) {
      --PacketLeft;
      --HeaderLeft;
      if (--PstdLeft == 0) {
        if ((ExtFlags & 0x01) != 0) {
          Ext2Left = 2;
        } else if (HeaderLeft == 0) {
          headerEnd();
        }
      }
    } else if (Ext2Left != 0) {
      // PES_extension_field_length, then the stream_id_extension.
      --PacketLeft;
      --HeaderLeft;
      if (--Ext2Left == 0) {
        identifyVc1(b);
        if (HeaderLeft == 0) headerEnd();
      }
    } else if (HeaderLeft != 0) {
      // Stuffing and header fields not read above.
      --PacketLeft;
      if (--HeaderLeft == 0) headerEnd();
    } else if (SubHeaderLeft != 0) {
      --PacketLeft;
      --SubHeaderLeft;
      if (SubHeaderLeft == 3) {
        subpictureTest(b);
      } else if (SubHeaderLeft == 0) {
        identifyAudio(static_cast<std::uint8_t>(window >> 24));
      }
    } else if (LpcmLeft != 0) {
      --PacketLeft;
      if (--LpcmLeft == 0) {
        kind_ = PacketKind::Audio;
        InPayload = true;
      }
    } else if (MlpLeft != 0) {
      --PacketLeft;
      if (--MlpLeft == 0) {
        kind_ = PacketKind::Audio;
        InPayload = true;
      }
    } else {
      // Anything else (pack headers, system headers, unknown packets) is ignored. Between
      // packets only a start code changes anything, and one can complete only on the byte
      // after a 01: hop there, letting the bytes in between pass through the window.
      const auto* one = static_cast<const std::uint8_t*>(std::memchr(buf + i, 0x01, n - i));
      const std::size_t next = one != nullptr ? static_cast<std::size_t>(one - buf) + 1 : n;
      shiftIn(window, buf, i + 1, next);
      i = next;
      continue;
    }
    ++i;
  }
  Window_ = window;
}

// Takes the byte after 00 00 01 when it is a stream id of interest; returns false otherwise.
bool Pass::startCode(std::uint8_t id) {
  if (id >= 0xE0 && id <= 0xE3) {
    identifyVideo(id);
  } else if (id == 0xFD) {
    // Extended stream id: VC-1; the slot comes with the stream_id_extension.
    kind_ = PacketKind::Video;
    VideoCoding_ = VideoCoding::VC1;
  } else if (id >= 0xC0 && id <= 0xCF) {
    kind_ = PacketKind::MpegAudio;
  } else if (id == 0xBD) {
    kind_ = PacketKind::Private1;
  } else if (id == 0xBC || id == 0xBE || id == 0xBF) {
    kind_ = PacketKind::WholeSkip;
  } else {
    return false;
  }
  LengthLeft = 2;
  // A time stamp belongs to its own packet: one that a dropped, skipped or MPEG audio packet
  // left behind must never reach the next subpicture's time stamp file.
  PendingPts = 0;
  return true;
}

void Pass::headerEnd() {
  if (kind_ == PacketKind::Private1) {
    SubHeaderLeft = 4;  // the sub-stream header follows
    return;
  }
  InPayload = true;
  if (kind_ == PacketKind::Video) PendingPts = 0;  // a video time stamp is never used
}

void Pass::registerStream(std::int32_t& entry, bool emptyIfNegative, std::uint8_t code,
                          const char* text, int slot) {
  const bool empty = emptyIfNegative ? entry < 0 : entry == -1;
  if (!empty) return;
  entry = code;
  if (!demuxing_) host_.log(std::string(text) + std::to_string(slot) + " found!");
}

// MPEG-2 video is E0 and E1, H.264 is E2 and E3; the low bit is the slot.
void Pass::identifyVideo(std::uint8_t id) {
  VideoSlot = id & 1;
  const bool mpeg2 = id <= 0xE1;
  VideoCoding_ = mpeg2 ? VideoCoding::Mpeg2 : VideoCoding::H264;
  registerStream(st_.VideoIds[static_cast<std::size_t>(VideoSlot)], false, id,
                 mpeg2 ? "MPEG-2 video stream " : "H.264 video stream ", VideoSlot);
  kind_ = PacketKind::Video;
}

// VC-1 carries stream_id_extension 0x55 (slot 0) or 0x56 (slot 1); anything else is dropped.
void Pass::identifyVc1(std::uint8_t extension) {
  const std::uint8_t c = extension & 0x7F;
  if (c != 0x55 && c != 0x56) {
    kind_ = PacketKind::Drop;
    return;
  }
  VideoSlot = c - 0x55;
  registerStream(st_.VideoIds[static_cast<std::size_t>(VideoSlot)], false, c, "VC-1 video stream ",
                 VideoSlot);
  kind_ = PacketKind::Video;
}

// Sub-stream ids 0x20-0x3F are subpictures, 0x60-0x7F extended subpictures; their header is
// the id byte alone.
void Pass::subpictureTest(std::uint8_t id) {
  const int family = id & 0xE0;
  if (family != 0x20 && family != 0x60) return;
  SubSlot = id & 0x1F;
  registerStream(st_.SubIds[static_cast<std::size_t>(SubSlot)], false, id,
                 family == 0x20 ? "Subpicture stream " : "Extended subpicture stream ", SubSlot);
  SubHeaderLeft = 0;
  kind_ = PacketKind::Subpicture;
  InPayload = true;
}

// The fourth byte of an audio sub-stream header. Audio sub-streams have a 4-byte header;
// LPCM adds 3 more bytes and MLP 1 more.
void Pass::identifyAudio(std::uint8_t c) {
  AudioSlot = c & 0x0F;
  struct Row {
    std::uint8_t mask, value, slotMask;
    AudioCoding coding;
    const char* text;
  };
  static constexpr Row kRows[] = {
      {0xF8, 0x80, 0x07, AudioCoding::DolbyDigital, "DD audio stream "},
      {0xF8, 0x88, 0x07, AudioCoding::DtsHd, "DTS HD audio stream "},
      {0xF0, 0xC0, 0x0F, AudioCoding::DolbyDigitalPlus, "DD+ audio stream "},
      {0xF8, 0xA0, 0x0F, AudioCoding::Lpcm, "LPCM audio stream "},
      {0xF8, 0xB0, 0x07, AudioCoding::Mlp, "MLP audio stream "},
  };
  for (const Row& row : kRows) {
    if ((c & row.mask) != row.value) continue;
    AudioSlot = c & row.slotMask;
    AudioCoding_ = row.coding;
    AudioCode = c;
    registerStream(st_.AudioIds[static_cast<std::size_t>(AudioSlot)], true, c, row.text, AudioSlot);
    break;
  }
  // An id that matches no row keeps the coding of the last identified sub-stream.
  switch (AudioCoding_) {
    case AudioCoding::Mlp:
      if (c == (AudioSlot | 0xB0)) {
        MlpLeft = 1;
      } else {
        kind_ = PacketKind::Drop;
        InPayload = true;
      }
      break;
    case AudioCoding::Lpcm:
      if (c == (AudioSlot | 0xA0)) {
        LpcmLeft = 3;
      } else {
        kind_ = PacketKind::Drop;
        InPayload = true;
      }
      break;
    default:
      kind_ = c == (AudioSlot | AudioCode) ? PacketKind::Audio : PacketKind::Drop;
      InPayload = true;
  }
  PendingPts = 0;  // an audio time stamp is never used
}

void Pass::write(const std::unique_ptr<OutputFile>& out, StreamKind kind, int slot,
                 std::size_t start, std::size_t length) {
  if (out && chosen_.chosen(kind, slot)) out->write(block_ + start, length);
}

void Pass::countFrames(std::size_t start, std::size_t length) {
  if (VideoSlot != 0 && VideoSlot != 1) return;
  if (demuxing_ && !chosen_.chosen(StreamKind::Video, VideoSlot))
    return;  // only streams being written
  const std::uint8_t last = VideoCoding_ == VideoCoding::Mpeg2  ? kMpeg2Picture
                            : VideoCoding_ == VideoCoding::H264 ? kH264AccessUnit
                                                                : kVc1Frame;
  st_.FrameCounts[static_cast<std::size_t>(VideoSlot)] +=
      countStartCodes(block_ + start, length, last);
}

void Pass::writeSubpicture(std::size_t start, std::size_t length) {
  // The packet takes the pending time stamp whether or not its stream is written, so that a
  // stream left out can never lend its stamp to the next packet of a stream written.
  const std::uint32_t pts = PendingPts;
  PendingPts = 0;
  if (SubSlot < 0 || SubSlot >= 16) return;
  const auto s = static_cast<std::size_t>(SubSlot);
  if (!st_.SubOut[s] || !chosen_.chosen(StreamKind::Subpicture, SubSlot)) return;
  st_.SubOut[s]->write(block_ + start, length);
  if (pts != 0 && st_.SubPtsOut[s]) {
    // The time stamp file: one little-endian 32-bit PTS per entry.
    const std::uint8_t entry[4] = {
        static_cast<std::uint8_t>(pts), static_cast<std::uint8_t>(pts >> 8),
        static_cast<std::uint8_t>(pts >> 16), static_cast<std::uint8_t>(pts >> 24)};
    st_.SubPtsOut[s]->write(entry, sizeof entry);
  }
}

void Pass::route(std::size_t start, std::size_t length) {
  // Frame counting and the Dolby report look at the run in both modes.
  if (kind_ == PacketKind::Video && chosen_.option(Option::CountFrames)) countFrames(start, length);
  if (kind_ == PacketKind::Audio && AudioCoding_ == AudioCoding::DolbyDigitalPlus &&
      st_.DolbyChecked[static_cast<std::size_t>(AudioSlot)] == 0) {
    st_.DolbyChecked[static_cast<std::size_t>(AudioSlot)] = 1;
    ReportDolbyHeader(block_ + start, static_cast<std::ptrdiff_t>(length), AudioSlot, host_);
  }

  switch (kind_) {
    case PacketKind::Video:
      if (demuxing_ && (VideoSlot == 0 || VideoSlot == 1)) {
        write(st_.VideoOut[static_cast<std::size_t>(VideoSlot)], StreamKind::Video, VideoSlot,
              start, length);
      }
      break;
    case PacketKind::Audio:
    case PacketKind::MpegAudio:
      // MPEG audio has no slot of its own: it follows the last private stream 1 audio packet,
      // and before the first one it goes nowhere.
      if (demuxing_ && AudioSlot >= 0 && AudioSlot < 16) {
        write(st_.AudioOut[static_cast<std::size_t>(AudioSlot)], StreamKind::Audio, AudioSlot,
              start, length);
      }
      break;
    case PacketKind::Subpicture:
      if (demuxing_) writeSubpicture(start, length);
      break;
    default:
      break;  // a dropped packet: consumed, nothing else
  }
}

}  // namespace

void demux(ProgramState& st, PassHost& host, const Selection& chosen, int ScanMode) {
  Pass(st, host, chosen, ScanMode).run();
}

}  // namespace trelvix
