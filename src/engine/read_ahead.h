// Reading a file front to back on a thread of its own, a few chunks ahead of the pass that
// examines it: the copy out of the page cache (or the wait for the disk) overlaps the work on
// the chunk before.
#pragma once

#include <algorithm>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "engine/files.h"

namespace trelvix {

class ReadAhead {
 public:
  // The bytes read at one position: `size` is what the read returned (fewer than asked at
  // the end of the file), 0 when there is nothing more.
  struct Chunk {
    std::uint8_t* data = nullptr;
    std::size_t size = 0;
    std::int64_t start = 0;
  };
  // How many bytes to ask for at a position; 0 ends the reading.
  using Request = std::function<std::size_t(std::int64_t position)>;

  // Reads `in` from its current position into buffers of its own, 1 + `extra` of `bufferSize`
  // bytes each, each on a page (see kReadAlignment), on a thread of its own; with no extra
  // buffer, next() reads. A request asks for at most `bufferSize` bytes.
  ReadAhead(InputFile& in, std::size_t bufferSize, int extra, Request request);

  // The extra buffers worth a thread for a file of `size` bytes read in chunks of `chunk`:
  // none when one chunk holds it, at most `most`.
  static int extraFor(std::int64_t size, std::size_t chunk, int most) {
    const std::int64_t chunks =
        (size + static_cast<std::int64_t>(chunk) - 1) / static_cast<std::int64_t>(chunk);
    return static_cast<int>(std::clamp<std::int64_t>(chunks - 1, 0, most));
  }
  ~ReadAhead();
  ReadAhead(const ReadAhead&) = delete;
  ReadAhead& operator=(const ReadAhead&) = delete;

  // The next chunk, in file order; the chunk before is given back and may be overwritten.
  // Rethrows a failure of the read that would have produced it.
  Chunk next();

 private:
  struct Result {
    int slot = -1;  // -1: the end, or the failure
    std::size_t size = 0;
    std::int64_t start = 0;
    std::exception_ptr failure;
  };
  Result readInto(int slot);
  void readLoop();

  InputFile& in_;
  const Request request_;
  const std::size_t bufferSize_;
  // The buffers, each on pages of its own (see kReadAlignment).
  struct PageFree {
    void operator()(std::uint8_t* bytes) const;
  };
  std::unique_ptr<std::uint8_t[], PageFree> pages_;
  std::vector<std::uint8_t*> buffers_;

  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<int> free_;     // slots the reader may fill
  std::deque<Result> ready_;  // filled slots, in file order
  int held_ = -1;             // the slot the consumer has
  bool stop_ = false;
  std::thread reader_;  // last: it starts when everything above is in place
};

}  // namespace trelvix
