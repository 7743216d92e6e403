// The sizes in which the passes read: blocks of 32768 bytes, several at a time.
#pragma once

#include <cstddef>

namespace trelvix {

// The passes work in blocks of 32768 bytes; the engine reads several blocks at a time.
constexpr std::size_t kBlockSize = 32768;
constexpr std::size_t kReadAhead = 32 * kBlockSize;
// A scan reads less at a time, so that the bytes just read are still in the CPU's cache (its
// L2, commonly 512 KiB to 2 MiB a core) when frame counting goes over them.
constexpr std::size_t kScanRead = 16 * kBlockSize;
// Buffers of kReadAhead bytes besides the one it works on that a pass that writes fills ahead.
constexpr int kExtraReadBuffers = 3;

}  // namespace trelvix
