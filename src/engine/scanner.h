// The program stream scanner: a byte-wise walk over the blocks of a file that finds the
// packets of the video, audio and subpicture streams, reads their headers and tells the
// listeners what each packet is and carries. It keeps where it stands from one block to the
// next and writes nothing itself.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "engine/scan_listener.h"

namespace trelvix {

// How the scanner reads the packet headers that lie whole in a block: field by field (the
// quick way), or byte by byte as every other header. Both give the same results; tests
// compare them.
enum class HeaderReading { Whole, ByteWise };

// The listeners of one pass, each call made to those that want it.
class ScanListeners {
 public:
  explicit ScanListeners(std::span<ScanListener* const> listeners);

  void begin(const InputFile& in) const {
    for (ScanListener* l : all_) l->begin(in);
  }
  void systemHeader(int videos, int audios) const {
    for (ScanListener* l : all_) l->systemHeader(videos, audios);
  }
  void identified(StreamKind kind, int slot, std::uint8_t code, const CodeRange& range) const {
    for (ScanListener* l : identified_) l->identified(kind, slot, code, range);
  }
  void timed(StreamKind kind, int slot, std::uint8_t code, std::optional<std::uint64_t> pts) const {
    for (ScanListener* l : timed_) l->timed(kind, slot, code, pts);
  }
  void payload(const PayloadRun& run) const {
    for (ScanListener* l : payload_) l->payload(run);
  }
  void scrambled(std::uint64_t packets) const {
    for (ScanListener* l : scrambled_) l->scrambled(packets);
  }
  void counted(std::uint64_t packets) const {
    for (ScanListener* l : all_) l->counted(packets);
  }
  void release() const {
    for (ScanListener* l : all_) l->release();
  }
  // The same when the pass is ending after a failure: every listener is released, and what
  // they throw then is dropped (the pass throws its first failure).
  void releaseAfterFailure() const noexcept;
  void end(const InputFile& in, bool stopped) const {
    for (ScanListener* l : all_) l->end(in, stopped);
  }
  bool anyWrites() const { return writes_; }

 private:
  std::vector<ScanListener*> all_, identified_, timed_, payload_, scrambled_;
  bool writes_ = false;
};

class Scanner {
 public:
  Scanner(const ScanListeners& listeners, HeaderReading reading);
  ~Scanner();
  Scanner(const Scanner&) = delete;
  Scanner& operator=(const Scanner&) = delete;

  // Examines the next block of the file, n bytes (32768 but for the last).
  void examine(const std::uint8_t* block, std::size_t n);
  // The video, audio and subpicture packets examined so far (ScanListener::scrambled).
  std::uint64_t packets() const;

 private:
  class Walk;
  std::unique_ptr<Walk> walk_;
};

}  // namespace trelvix
