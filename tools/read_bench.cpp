// How fast the product's read buffers take the bytes of a file, for bench/run: reads FILE
// front to back into a read-ahead's buffer as a scan reads it (runs of kScanRead bytes,
// nothing examined), and says where that buffer starts:
//   trelvix-read-bench FILE
// Prints one line, "read buffer aligned to N bytes", N the largest power of two up to 4096 that
// divides its address. Timed against cat, it shows a CPU whose copy into a buffer is slow.
#include <cstdint>
#include <cstdio>

#include "engine/files.h"
#include "engine/read_ahead.h"
#include "engine/state.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: trelvix-read-bench FILE\n");
    return 2;
  }
  try {
    trelvix::InputFile in(argv[1]);
    const std::int64_t size = in.size();
    trelvix::ReadAhead reader(in, trelvix::kScanRead, 0, [size](std::int64_t position) {
      return position >= size ? std::size_t{0} : trelvix::kScanRead;
    });
    std::uintptr_t at = 0;
    for (trelvix::ReadAhead::Chunk chunk = reader.next(); chunk.size != 0; chunk = reader.next()) {
      at = reinterpret_cast<std::uintptr_t>(chunk.data);
    }
    std::size_t alignment = 1;
    while (alignment < trelvix::kReadAlignment && at % (alignment * 2) == 0) alignment *= 2;
    std::printf("read buffer aligned to %zu bytes\n", alignment);
  } catch (const trelvix::Error& e) {
    std::fprintf(stderr, "trelvix-read-bench: %s\n", e.what());
    return 1;
  }
  return 0;
}
