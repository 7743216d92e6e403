// What the fuzz targets share: the program state and files held in memory (memfd) that the
// program's own file classes open by their /proc path. The targets record what the passes
// report with the tests' evo::TestHost (tests/support/test_host.h) and choose streams with
// evo::ChosenStreams (tests/support/chosen_streams.h); a target that runs a command uses the
// tests' window, evo::TestWindow (tests/support/test_window.h).
#pragma once

#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "engine/state.h"
#include "support/chosen_streams.h"
#include "support/test_host.h"

namespace fuzz {

// Stops the run with a message; libFuzzer saves the input that got here.
[[noreturn]] inline void fail(const char* what) {
  std::fprintf(stderr, "fuzz invariant broken: %s\n", what);
  std::abort();
}

// A file in memory with a path that open(2) accepts. It lives for the whole fuzzing process;
// each run truncates and refills it.
class MemFile {
 public:
  explicit MemFile(const char* name) : fd_(::memfd_create(name, MFD_CLOEXEC)) {
    if (fd_ < 0) fail("memfd_create");
    path_ = "/proc/self/fd/" + std::to_string(fd_);
  }
  ~MemFile() { ::close(fd_); }
  MemFile(const MemFile&) = delete;
  MemFile& operator=(const MemFile&) = delete;

  const std::string& path() const { return path_; }

  void fill(const std::uint8_t* data, std::size_t size) {
    if (::ftruncate(fd_, 0) != 0) fail("ftruncate");
    std::size_t done = 0;
    while (done < size) {
      const ssize_t n = ::pwrite(fd_, data + done, size - done, static_cast<off_t>(done));
      if (n <= 0) fail("pwrite");
      done += static_cast<std::size_t>(n);
    }
  }
  void fill(const std::vector<std::uint8_t>& bytes) { fill(bytes.data(), bytes.size()); }

  std::size_t size() const {
    struct stat st {};
    if (::fstat(fd_, &st) != 0) fail("fstat");
    return static_cast<std::size_t>(st.st_size);
  }

  std::vector<std::uint8_t> contents() const {
    std::vector<std::uint8_t> bytes(size());
    std::size_t done = 0;
    while (done < bytes.size()) {
      const ssize_t n =
          ::pread(fd_, bytes.data() + done, bytes.size() - done, static_cast<off_t>(done));
      if (n <= 0) fail("pread");
      done += static_cast<std::size_t>(n);
    }
    return bytes;
  }

 private:
  int fd_;
  std::string path_;
};

// One program state for the whole process, as the program has it: every pass and command sets
// up what it reads. `fresh()` clears what lives longer.
inline trelvix::ProgramState& programState() {
  static auto* const st = new trelvix::ProgramState();
  return *st;
}

inline trelvix::ProgramState& fresh() {
  trelvix::ProgramState& st = programState();
  st.InFile.reset();
  st.FrameCounts = {0, 0};
  return st;
}

// FNV-1a: a stable value of an input, for choices that must repeat when the input is replayed.
inline std::uint64_t hashOf(const std::uint8_t* data, std::size_t size) {
  std::uint64_t h = 1469598103934665603ull;
  for (std::size_t i = 0; i < size; ++i) h = (h ^ data[i]) * 1099511628211ull;
  return h;
}

// The input placed so that its middle byte is the first of the engine's second 32768-byte
// block: headers, start codes and payloads then straddle a block boundary. Before it stand a
// pack header and a system header (whose stream counts are the input's first and last bytes)
// and one padding packet, which the engine skips by count, ending in four zero bytes so that
// the scanner starts on the input as it starts on a fresh file. Empty when the input is too
// long for that.
inline std::vector<std::uint8_t> acrossBlockBoundary(const std::uint8_t* data, std::size_t size) {
  constexpr std::size_t kBlock = 32768;
  const std::uint8_t audioBound = size > 0 ? data[0] : 0;
  const std::uint8_t videoBound = size > 0 ? data[size - 1] : 0;
  std::vector<std::uint8_t> bytes = {0x00,       0x00, 0x01, 0xBA, 0x44, 0x00, 0x04, 0x00,
                                     0x04,       0x01, 0x01, 0x89, 0xC3, 0xF8, 0x00, 0x00,
                                     0x01,       0xBB, 0x00, 0x09, 0x80, 0xC4, 0xE1, audioBound,
                                     videoBound, 0x7F, 0xE0, 0xE0, 0xE8};
  if (size / 2 + bytes.size() + 10 > kBlock) return {};
  const std::size_t lead = kBlock - size / 2;
  const std::size_t length = lead - bytes.size() - 6;  // the padding packet's PES_packet_length
  bytes.insert(bytes.end(), {0x00, 0x00, 0x01, 0xBE, static_cast<std::uint8_t>(length >> 8),
                             static_cast<std::uint8_t>(length)});
  bytes.resize(lead - 4, 0xFF);
  bytes.resize(lead, 0x00);
  bytes.insert(bytes.end(), data, data + size);
  return bytes;
}

}  // namespace fuzz
