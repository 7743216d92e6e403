#include "engine/demux.h"

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "engine/dolby_report.h"
#include "engine/frame_counter.h"
#include "engine/paths.h"
#include "engine/progress.h"
#include "engine/read_ahead.h"
#include "engine/scrambled_packs.h"
#include "engine/stream_bytes.h"
#include "engine/stream_registry.h"

namespace trelvix {
namespace {

// The request of a pass's reading: whole blocks, `chunk` bytes at most.
ReadAhead::Request blockRequest(std::int64_t size, std::size_t chunk) {
  return [size, chunk](std::int64_t position) {
    if (position >= size) return std::size_t{0};
    const auto left = static_cast<std::size_t>(
        std::min<std::int64_t>(size - position, static_cast<std::int64_t>(chunk)));
    return (left + kBlockSize - 1) / kBlockSize * kBlockSize;
  };
}

// However a pass ends, its listeners are done with the read buffers before the buffers go; a
// failure then is one after the first, which the pass throws.
class ReleaseAtEnd {
 public:
  explicit ReleaseAtEnd(const ScanListeners& listeners) : listeners_(listeners) {}
  ~ReleaseAtEnd() { listeners_.releaseAfterFailure(); }
  ReleaseAtEnd(const ReleaseAtEnd&) = delete;
  ReleaseAtEnd& operator=(const ReleaseAtEnd&) = delete;

 private:
  const ScanListeners& listeners_;
};

class Pass {
 public:
  Pass(ProgramState& st, PassHost& host, const Selection& chosen, bool demuxing,
       const ScanListeners& listeners, HeaderReading reading)
      : st_(st),
        host_(host),
        chosen_(chosen),
        demuxing_(demuxing),
        listeners_(listeners),
        scanner_(listeners, reading) {}

  // Reads the input from its position to its end (or the abort request) and examines it.
  void run();

 private:
  void atBlock(const std::uint8_t* block, std::int64_t position, const InputFile& in);

  ProgramState& st_;
  PassHost& host_;
  const Selection& chosen_;
  const bool demuxing_;
  const ScanListeners& listeners_;
  Scanner scanner_;
  PassClock clock_;
  std::string fileName_;
};

void Pass::run() {
  const CancelWhilePassRuns cancel(host_);
  InputFile& in = *st_.InFile;
  st_.AbortRequest.clear();
  st_.WritePass = demuxing_;
  fileName_ = fileNameOf(in.name());
  listeners_.begin(in);
  // A pass that writes (a Demux, or a scan with a listener that writes) reads on a thread of
  // its own, while it writes (unless one read takes in the whole file); a scan reads here,
  // kScanRead at a time (a reader thread would only move the bytes from one core's cache to
  // the other's).
  const bool writes = demuxing_ || listeners_.anyWrites();
  const std::int64_t size = in.size();
  const std::size_t chunk = writes ? kReadAhead : kScanRead;
  {
    ReadAhead reader(in, chunk,
                     writes ? ReadAhead::extraFor(size, kReadAhead, kExtraReadBuffers) : 0,
                     blockRequest(size, chunk));
    const ReleaseAtEnd release(listeners_);
    // The file is read ahead in runs of whole blocks; each 32768-byte block is then handled as
    // if it had been read on its own.
    for (bool more = true; more;) {
      listeners_.release();
      const ReadAhead::Chunk run = reader.next();
      if (run.size == 0) break;  // the end, or the file ended before its reported size
      for (std::size_t at = 0; more && at < run.size; at += kBlockSize) {
        const std::size_t n = std::min(kBlockSize, run.size - at);
        const std::uint8_t* const block = run.data + at;
        atBlock(block, run.start + static_cast<std::int64_t>(at + n), in);
        scanner_.examine(block, n);
        more = !st_.AbortRequest.requested();
      }
    }
    listeners_.release();
  }
  // The reading thread has ended: the input is the listeners' to look at again.
  listeners_.counted(scanner_.packets());
  listeners_.end(in, st_.AbortRequest.requested());
}

// What a pass does at each block before examining it: progress, the fast-check limit, and
// the system header of the first pack.
void Pass::atBlock(const std::uint8_t* block, std::int64_t position, const InputFile& in) {
  // A fast check reads no further than its limit: its progress and remaining time are
  // against that.
  const bool fastCheck = !demuxing_ && chosen_.option(Option::FastCheck);
  if (position % kProgressStep == 0) {
    const std::int64_t reach = fastCheck ? std::min(in.size(), kFastCheckLimit) : in.size();
    host_.progress(position, reach);
    host_.slog(clock_.progress(demuxing_ ? "Demuxing" : "Reading", fileName_, position, reach), 1);
    host_.processMessages();
  }
  if (fastCheck && position > kFastCheckLimit) st_.AbortRequest.request();
  if (position % kRepaintStep == 0) host_.repaint();

  // The system header of the first pack, at byte 14: its audio_bound (top 6 bits of byte
  // 23) and video_bound (low 5 bits of byte 24).
  if (position == static_cast<std::int64_t>(kBlockSize) && block[16] == 0x01 && block[17] == 0xBB) {
    listeners_.systemHeader(block[24] & 0x1F, block[23] >> 2);
  }
}

}  // namespace

void runPass(ProgramState& st, PassHost& host, const Selection& chosen, int ScanMode,
             std::span<ScanListener* const> listeners, HeaderReading reading) {
  const ScanListeners on(listeners);
  Pass(st, host, chosen, ScanMode == kDemux, on, reading).run();
}

void demux(ProgramState& st, PassHost& host, const Selection& chosen, int ScanMode,
           StreamOutputs* outputs, HeaderReading reading, std::span<ScanListener* const> also) {
  const bool demuxing = ScanMode == kDemux;
  StreamRegistry registry(
      st, host,
      demuxing ? StreamRegistry::FoundLines::Silent : StreamRegistry::FoundLines::Written);
  FrameCounter counter(
      st, chosen,
      demuxing ? FrameCounter::Counts::StreamsWritten : FrameCounter::Counts::EveryStream);
  DolbyReport dolby(host);
  // A scan counts the scrambled packets for Read EVO; a Demux stops at the first, before its
  // payload reaches an output.
  ScrambledPacks scrambled(
      st, chosen, demuxing ? ScrambledPacks::Finding::Refused : ScrambledPacks::Finding::Recorded);
  std::optional<StreamWriter> writer;
  std::vector<ScanListener*> listeners = {&registry, &counter, &dolby, &scrambled};
  // A scan counts each stream's bytes, for a command that needs room for them.
  StreamBytes bytes(st);
  if (!demuxing) listeners.push_back(&bytes);
  if (demuxing && outputs != nullptr) listeners.push_back(&writer.emplace(*outputs, chosen));
  listeners.insert(listeners.end(), also.begin(), also.end());
  runPass(st, host, chosen, ScanMode, listeners, reading);
}

}  // namespace trelvix
