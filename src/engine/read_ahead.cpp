#include "engine/read_ahead.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <system_error>

namespace trelvix {

namespace {

// Whole pages, so that each buffer of a whole number of pages starts on one.
std::size_t pages(std::size_t bytes) {
  return (bytes + kReadAlignment - 1) / kReadAlignment * kReadAlignment;
}

}  // namespace

void ReadAhead::PageFree::operator()(std::uint8_t* bytes) const {
  ::operator delete[](bytes, std::align_val_t{kReadAlignment});
}

ReadAhead::ReadAhead(InputFile& in, std::size_t bufferSize, int extra, Request request)
    : in_(in), request_(std::move(request)), bufferSize_(bufferSize) {
  const std::size_t stride = pages(bufferSize_);
  const auto count = static_cast<std::size_t>(extra) + 1;
  const std::size_t bytes = count * stride;
  // A pass looks only at the bytes it read, but the pages are touched once here, so that the
  // memory a pass takes is the same whatever its reading reaches (a few milliseconds' worth
  // less of reading ahead would leave pages untouched, and the peak would depend on timing).
  pages_.reset(
      static_cast<std::uint8_t*>(::operator new[](bytes, std::align_val_t{kReadAlignment})));
  std::memset(pages_.get(), 0, bytes);
  for (std::size_t i = 0; i < count; ++i) buffers_.push_back(pages_.get() + i * stride);
  for (int slot = static_cast<int>(buffers_.size()) - 1; slot >= 0; --slot) free_.push_back(slot);
  if (extra > 0) {
    try {
      reader_ = std::thread(&ReadAhead::readLoop, this);
    } catch (const std::system_error&) {
      // No thread to be had: next() reads, into the first buffer, as without extra buffers.
    }
  }
}

ReadAhead::~ReadAhead() {
  if (!reader_.joinable()) return;
  {
    const std::lock_guard lock(mutex_);
    // Set under the mutex, so the reader cannot miss it between testing its condition and going to
    // sleep. A read already under way still finishes before join() returns.
    stop_ = true;
  }
  changed_.notify_all();
  reader_.join();
}

// The end of the file and an exception both come back as slot -1, told apart only by `failure`.
// The reader calls this without holding the mutex, so a slow read does not keep next() from taking
// chunks that are ready.
ReadAhead::Result ReadAhead::readInto(int slot) {
  Result result;
  try {
    const std::int64_t start = in_.position();
    const std::size_t want = std::min(request_(start), bufferSize_);
    const std::size_t got =
        want == 0 ? 0 : in_.read(buffers_[static_cast<std::size_t>(slot)], want);
    if (got != 0) result = Result{slot, got, start, nullptr};
  } catch (...) {
    result.failure = std::current_exception();
  }
  return result;
}

void ReadAhead::readLoop() {
  for (;;) {
    int slot = -1;
    {
      std::unique_lock lock(mutex_);
      changed_.wait(lock, [this] { return stop_ || !free_.empty(); });
      if (stop_) return;
      slot = free_.back();
      free_.pop_back();
    }
    Result result = readInto(slot);
    const bool last = result.slot < 0;
    {
      const std::lock_guard lock(mutex_);
      if (last) free_.push_back(slot);
      ready_.push_back(std::move(result));
    }
    changed_.notify_all();
    // The finished thread stays joinable until the destructor joins it, so next() keeps to the
    // queue and finds the final entry there.
    if (last) return;
  }
}

ReadAhead::Chunk ReadAhead::next() {
  if (!reader_.joinable()) {
    // No reader of its own: read here, into the one buffer, until the end or a failure.
    if (ready_.empty()) {
      Result result = readInto(0);
      if (result.slot < 0) {
        ready_.push_back(std::move(result));
      } else {
        return {buffers_[0], result.size, result.start};
      }
    }
    if (ready_.front().failure) std::rethrow_exception(ready_.front().failure);
    return {};
  }
  std::unique_lock lock(mutex_);
  if (held_ >= 0) {
    // From here the reader may overwrite the previous chunk, so the caller must be done with its
    // bytes before asking for another.
    free_.push_back(held_);
    held_ = -1;
    changed_.notify_all();
  }
  changed_.wait(lock, [this] { return !ready_.empty(); });
  Result& result = ready_.front();
  if (result.slot < 0) {
    // The end or a failure stays at the front: asking again gives the same answer.
    if (result.failure) std::rethrow_exception(result.failure);
    return {};
  }
  held_ = result.slot;
  const Chunk chunk{buffers_[static_cast<std::size_t>(held_)], result.size, result.start};
  // `result` refers into the queue, so the chunk is built before its entry is removed.
  ready_.pop_front();
  return chunk;
}

}  // namespace trelvix
