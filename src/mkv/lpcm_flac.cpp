#include "mkv/lpcm_flac.h"

#include <FLAC/stream_encoder.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <vector>

#include "engine/files.h"
#include "engine/paths.h"
#include "engine/progress.h"

namespace trelvix {

std::optional<LpcmFormat> lpcmFormat(std::uint8_t sampleFormat) {
  static constexpr int kBits[] = {16, 20, 24, 0};
  static constexpr int kRates[] = {48000, 96000, 44100, 32000};
  const int bits = kBits[sampleFormat >> 6];
  if (bits == 0) return std::nullopt;
  return LpcmFormat{kRates[(sampleFormat >> 4) & 3], (sampleFormat & 7) + 1, bits};
}

std::string lpcmFormatText(const LpcmFormat& format) {
  const int rate = format.sampleRate;
  const std::string khz =
      rate % 1000 == 0 ? std::to_string(rate / 1000)
                       : std::to_string(rate / 1000) + "." + std::to_string(rate % 1000 / 100);
  return khz + " kHz, " + std::to_string(format.channels) +
         (format.channels == 1 ? " channel, " : " channels, ") + std::to_string(format.bits) +
         " bits";
}

namespace {

// The bytes of a file from a position on, read front to back, with the bytes still wanted kept.
class FileWindow {
 public:
  explicit FileWindow(const std::string& path) : in_(path) {}

  // True when the file holds the n bytes at `position`, which is never before the position of
  // the call before; they are then at at(position) until the next call.
  bool has(std::int64_t position, std::size_t n) {
    const std::int64_t want = position + static_cast<std::int64_t>(n);
    for (;;) {
      const std::int64_t end = start_ + static_cast<std::int64_t>(bytes_.size() - from_);
      if (position > start_) {  // what lies before it is never wanted again
        const std::int64_t drop = std::min(position, end) - start_;
        from_ += static_cast<std::size_t>(drop);
        start_ += drop;
      }
      if (want <= start_ + static_cast<std::int64_t>(bytes_.size() - from_)) return true;
      bytes_.erase(bytes_.begin(), bytes_.begin() + static_cast<std::ptrdiff_t>(from_));
      from_ = 0;
      const std::size_t had = bytes_.size();
      bytes_.resize(had + kRead);
      const std::size_t got = in_.read(bytes_.data() + had, kRead);
      bytes_.resize(had + got);
      if (got == 0) return false;
    }
  }
  const std::uint8_t* at(std::int64_t position) const {
    return bytes_.data() + from_ + static_cast<std::size_t>(position - start_);
  }

 private:
  static constexpr std::size_t kRead = 65536;
  InputFile in_;
  std::vector<std::uint8_t> bytes_;
  std::size_t from_ = 0;    // where the bytes still wanted begin
  std::int64_t start_ = 0;  // the file position of bytes_[from_]
};

bool isStartCode(const std::uint8_t* b) {
  return b[0] == 0 && b[1] == 0 && b[2] == 1;
}

}  // namespace

// The program stream packet by packet: a pack header, a system header or a PES packet at each
// start code, skipped by its length. Where no start code stands, the walk goes on at the next
// pack header.
std::optional<std::array<std::uint8_t, 3>> firstLpcmHeader(const std::string& path,
                                                           std::uint8_t code, std::int64_t within) {
  FileWindow file(path);
  std::int64_t p = 0;
  bool inStep = true;
  while (p < within && file.has(p, 4)) {
    const std::uint8_t* b = file.at(p);
    if (!isStartCode(b) || b[3] < 0xB9 || (!inStep && b[3] != 0xBA)) {
      inStep = false;
      ++p;
      continue;
    }
    inStep = true;
    if (b[3] == 0xB9) {  // program end
      p += 4;
      continue;
    }
    if (b[3] == 0xBA) {
      if (!file.has(p, 14)) break;
      b = file.at(p);
      p += (b[4] & 0xC0) == 0x40 ? 14 + (b[13] & 7) : 12;  // MPEG-2, or MPEG-1
      continue;
    }
    if (!file.has(p, 6)) break;
    b = file.at(p);
    const std::size_t length = static_cast<std::size_t>(b[4] << 8 | b[5]);
    // Private stream 1 with an MPEG-2 PES header: the sub-stream id after the header data, then
    // the frame count, the first access unit pointer and LPCM's three bytes.
    if (b[3] == 0xBD && length >= 3 && file.has(p, 9)) {
      b = file.at(p);
      const std::size_t sub = 9 + b[8];
      if ((b[6] & 0xC0) == 0x80 && sub + 7 <= 6 + length && file.has(p, sub + 7)) {
        b = file.at(p);
        if (b[sub] == code) return std::array<std::uint8_t, 3>{b[sub + 4], b[sub + 5], b[sub + 6]};
      }
    }
    p += 6 + static_cast<std::int64_t>(length);
  }
  return std::nullopt;
}

std::size_t lpcmGroupSamples(const LpcmFormat& format) {
  if (format.bits == 16) return 1;
  return format.channels == 1 ? 2 : 4;
}

std::size_t lpcmGroupBytes(const LpcmFormat& format) {
  return lpcmGroupSamples(format) * static_cast<std::size_t>(format.bits) / 8;
}

void unpackLpcm(const LpcmFormat& format, const std::uint8_t* data, std::size_t groups,
                std::int32_t* out) {
  if (format.bits == 16) {
    for (std::size_t i = 0; i < groups; ++i, data += 2) {
      *out++ = static_cast<std::int16_t>(data[0] << 8 | data[1]);
    }
    return;
  }
  const std::size_t n = lpcmGroupSamples(format);
  const std::size_t size = lpcmGroupBytes(format);
  for (std::size_t g = 0; g < groups; ++g, data += size) {
    const std::uint8_t* low = data + 2 * n;
    for (std::size_t j = 0; j < n; ++j) {
      const std::int32_t high = static_cast<std::int16_t>(data[2 * j] << 8 | data[2 * j + 1]);
      if (format.bits == 24) {
        *out++ = high * 256 + low[j];
      } else {
        const int nibble = j % 2 == 0 ? low[j / 2] >> 4 : low[j / 2] & 0x0F;
        *out++ = high * 16 + nibble;
      }
    }
  }
}

namespace {

// The FLAC file as libFLAC writes it, through a descriptor of its own on the staged file: it
// seeks back at the end to complete the stream information (sample count, MD5 signature).
struct FlacSink {
  int fd = -1;
  int error = 0;  // the first failure's errno
};

FLAC__StreamEncoderWriteStatus writeFlac(const FLAC__StreamEncoder* /*encoder*/,
                                         const FLAC__byte buffer[], std::size_t bytes,
                                         std::uint32_t /*samples*/, std::uint32_t /*frame*/,
                                         void* client) {
  auto& sink = *static_cast<FlacSink*>(client);
  while (bytes > 0) {
    const ssize_t n = ::write(sink.fd, buffer, bytes);
    if (n < 0) {
      if (errno == EINTR) continue;
      sink.error = errno;
      return FLAC__STREAM_ENCODER_WRITE_STATUS_FATAL_ERROR;
    }
    buffer += n;
    bytes -= static_cast<std::size_t>(n);
  }
  return FLAC__STREAM_ENCODER_WRITE_STATUS_OK;
}

FLAC__StreamEncoderSeekStatus seekFlac(const FLAC__StreamEncoder* /*encoder*/, FLAC__uint64 offset,
                                       void* client) {
  auto& sink = *static_cast<FlacSink*>(client);
  if (::lseek(sink.fd, static_cast<off_t>(offset), SEEK_SET) >= 0) {
    return FLAC__STREAM_ENCODER_SEEK_STATUS_OK;
  }
  sink.error = errno;
  return FLAC__STREAM_ENCODER_SEEK_STATUS_ERROR;
}

FLAC__StreamEncoderTellStatus tellFlac(const FLAC__StreamEncoder* /*encoder*/, FLAC__uint64* offset,
                                       void* client) {
  auto& sink = *static_cast<FlacSink*>(client);
  const off_t at = ::lseek(sink.fd, 0, SEEK_CUR);
  if (at < 0) {
    sink.error = errno;
    return FLAC__STREAM_ENCODER_TELL_STATUS_ERROR;
  }
  *offset = static_cast<FLAC__uint64>(at);
  return FLAC__STREAM_ENCODER_TELL_STATUS_OK;
}

struct EncoderDelete {
  void operator()(FLAC__StreamEncoder* e) const { FLAC__stream_encoder_delete(e); }
};

class Descriptor {
 public:
  explicit Descriptor(int fd) : fd_(fd) {}
  ~Descriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  int get() const { return fd_; }
  // Closes it; the errno of a failure, or 0.
  int close() {
    const int fd = fd_;
    fd_ = -1;
    return ::close(fd) == 0 ? 0 : errno;
  }

 private:
  int fd_;
};

}  // namespace

FlacConversion convertLpcmToFlac(const std::string& lpcm, const LpcmFormat& format,
                                 const std::string& flac, PassHost& host,
                                 const CancelRequest& abortRequest) {
  return convertLpcmToFlac(std::vector<LpcmPiece>{{lpcm, 0}}, format, flac, host, abortRequest);
}

FlacConversion convertLpcmToFlac(const std::vector<LpcmPiece>& pieces, const LpcmFormat& format,
                                 const std::string& flac, PassHost& host,
                                 const CancelRequest& abortRequest) {
  std::vector<std::unique_ptr<InputFile>> inputs;
  std::int64_t total = 0;
  std::int64_t silence = 0;
  for (const LpcmPiece& piece : pieces) {
    inputs.push_back(std::make_unique<InputFile>(piece.file));
    total += inputs.back()->size();
    silence += piece.silenceBefore;
  }
  OutputFile staged(flac, OutputFile::Creation::Staged);
  Descriptor fd(::open(staged.writtenPath().c_str(), O_WRONLY | O_CLOEXEC));
  if (fd.get() < 0) throwSystemError(flac, errno);
  FlacSink sink{fd.get()};

  const auto channels = static_cast<std::size_t>(format.channels);
  const std::size_t groupBytes = lpcmGroupBytes(format);
  const std::size_t groupSamples = lpcmGroupSamples(format);
  const std::int64_t frameBits = static_cast<std::int64_t>(channels) * format.bits;
  const std::int64_t frames = total * 8 / frameBits + silence;

  const std::unique_ptr<FLAC__StreamEncoder, EncoderDelete> encoder(FLAC__stream_encoder_new());
  if (!encoder) throw Error(flac, "the FLAC encoder cannot be made");
  FLAC__StreamEncoder* const e = encoder.get();
  FLAC__stream_encoder_set_channels(e, static_cast<std::uint32_t>(format.channels));
  FLAC__stream_encoder_set_bits_per_sample(e, static_cast<std::uint32_t>(format.bits));
  FLAC__stream_encoder_set_sample_rate(e, static_cast<std::uint32_t>(format.sampleRate));
  FLAC__stream_encoder_set_compression_level(e, 5);
  FLAC__stream_encoder_set_total_samples_estimate(e, static_cast<FLAC__uint64>(frames));
  if (FLAC__stream_encoder_init_stream(e, writeFlac, seekFlac, tellFlac, nullptr, &sink) !=
      FLAC__STREAM_ENCODER_INIT_STATUS_OK) {
    throw Error(flac, FLAC__stream_encoder_get_resolved_state_string(e));
  }
  const auto failed = [&]() -> Error {
    if (sink.error != 0) return Error(flac, std::strerror(sink.error));
    return Error(flac, FLAC__stream_encoder_get_resolved_state_string(e));
  };

  // Whole groups of every channel at a time, so that a full read ends on a whole frame.
  const std::size_t chunkGroups = channels * ((1u << 20) / (groupBytes * channels));
  std::vector<std::uint8_t> bytes(chunkGroups * groupBytes);
  std::vector<std::int32_t> samples(chunkGroups * groupSamples);
  const std::size_t chunkFrames = chunkGroups * groupSamples / channels;
  const PassClock clock;
  FlacConversion done;
  std::int64_t read = 0;
  std::int64_t shown = 0;
  for (std::size_t p = 0; p < pieces.size(); ++p) {
    InputFile& in = *inputs[p];
    const std::string name = fileNameOf(in.name());
    // A gap before the piece: digital silence, as many samples as it lasts.
    std::fill(samples.begin(), samples.end(), 0);
    for (std::int64_t left = pieces[p].silenceBefore; left > 0;) {
      const auto n = static_cast<std::size_t>(
          std::min<std::int64_t>(left, static_cast<std::int64_t>(chunkFrames)));
      if (!FLAC__stream_encoder_process_interleaved(e, samples.data(),
                                                    static_cast<std::uint32_t>(n))) {
        throw failed();
      }
      left -= static_cast<std::int64_t>(n);
      done.frames += static_cast<std::int64_t>(n);
      done.silence += static_cast<std::int64_t>(n);
    }
    std::int64_t pieceFrames = 0;
    for (;;) {
      const std::size_t got = in.read(bytes.data(), bytes.size());
      const std::size_t groups = got / groupBytes;
      unpackLpcm(format, bytes.data(), groups, samples.data());
      const std::size_t whole = groups * groupSamples / channels;
      if (whole > 0 && !FLAC__stream_encoder_process_interleaved(
                           e, samples.data(), static_cast<std::uint32_t>(whole))) {
        throw failed();
      }
      pieceFrames += static_cast<std::int64_t>(whole);
      read += static_cast<std::int64_t>(got);
      if (got < bytes.size()) break;  // the end of the stream
      if (read - shown >= kProgressStep) {
        shown = read;
        host.progress(read, total);
        host.slog(clock.progress("Converting", name, read, total), 1);
        host.processMessages();
        if (abortRequest.requested()) {
          done.cancelled = true;
          return done;  // the staged file goes
        }
      }
    }
    done.frames += pieceFrames;
    done.leftOver += in.size() - pieceFrames * frameBits / 8;
  }
  if (!FLAC__stream_encoder_finish(e)) throw failed();
  if (const int error = fd.close(); error != 0) throwSystemError(flac, error);
  staged.commit();
  return done;
}

}  // namespace trelvix
