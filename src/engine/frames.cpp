#include "engine/frames.h"

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace trelvix {
namespace {

// Codes wholly inside the run at positions [from, to), to + 3 <= length, one byte at a time.
std::uint32_t countInside(const std::uint8_t* run, std::size_t from, std::size_t to,
                          std::uint8_t last) {
  std::uint32_t n = 0;
  for (std::size_t i = from; i < to; ++i) {
    n += static_cast<std::uint32_t>((run[i] == 0x00) & (run[i + 1] == 0x00) & (run[i + 2] == 0x01) &
                                    (run[i + 3] == last));
  }
  return n;
}

#if defined(__x86_64__)
// Sixteen or thirty-two positions at a time: the four byte tests are four compares of the
// run with itself shifted, and a count of the positions where all four hold. No branch
// depends on the bytes, so dense 01 or 00 bytes in coded video cost nothing extra.
__attribute__((target("avx2"))) std::size_t countAvx2(const std::uint8_t* run,
                                                      std::size_t positions, std::uint8_t last,
                                                      std::uint32_t& n) {
  const __m256i zero = _mm256_setzero_si256();
  const __m256i one = _mm256_set1_epi8(1);
  const __m256i lastByte = _mm256_set1_epi8(static_cast<char>(last));
  std::size_t i = 0;
  std::uint32_t found = 0;  // kept apart from n: a store through n could alias the run
  for (; i + 32 <= positions; i += 32) {
    const __m256i b0 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(run + i));
    const __m256i b1 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(run + i + 1));
    const __m256i b2 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(run + i + 2));
    const __m256i b3 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(run + i + 3));
    const __m256i code = _mm256_and_si256(
        _mm256_and_si256(_mm256_cmpeq_epi8(b0, zero), _mm256_cmpeq_epi8(b1, zero)),
        _mm256_and_si256(_mm256_cmpeq_epi8(b2, one), _mm256_cmpeq_epi8(b3, lastByte)));
    found += static_cast<std::uint32_t>(
        __builtin_popcount(static_cast<unsigned>(_mm256_movemask_epi8(code))));
  }
  n += found;
  return i;
}

std::size_t countSse2(const std::uint8_t* run, std::size_t positions, std::uint8_t last,
                      std::uint32_t& n) {
  const __m128i zero = _mm_setzero_si128();
  const __m128i one = _mm_set1_epi8(1);
  const __m128i lastByte = _mm_set1_epi8(static_cast<char>(last));
  const auto at = [run](std::size_t k) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(run + k));
  };
  std::size_t i = 0;
  std::uint32_t found = 0;  // kept apart from n: a store through n could alias the run
  for (; i + 16 <= positions; i += 16) {
    const __m128i code = _mm_and_si128(
        _mm_and_si128(_mm_cmpeq_epi8(at(i), zero), _mm_cmpeq_epi8(at(i + 1), zero)),
        _mm_and_si128(_mm_cmpeq_epi8(at(i + 2), one), _mm_cmpeq_epi8(at(i + 3), lastByte)));
    found += static_cast<std::uint32_t>(
        __builtin_popcount(static_cast<unsigned>(_mm_movemask_epi8(code))));
  }
  n += found;
  return i;
}

#endif

}  // namespace

bool countKernelAvailable(CountKernel kernel) {
#if defined(__x86_64__)
  return kernel != CountKernel::Avx2 || __builtin_cpu_supports("avx2");
#else
  return kernel == CountKernel::Bytes;
#endif
}

std::int32_t countStartCodes(const std::uint8_t* run, std::size_t length, std::uint8_t last) {
  static const CountKernel best = countKernelAvailable(CountKernel::Avx2)   ? CountKernel::Avx2
                                  : countKernelAvailable(CountKernel::Sse2) ? CountKernel::Sse2
                                                                            : CountKernel::Bytes;
  return countStartCodesWith(best, run, length, last);
}

std::int32_t countStartCodesWith(CountKernel kernel, const std::uint8_t* run, std::size_t length,
                                 std::uint8_t last) {
  // The run reads as if zeros preceded it: a code whose first bytes would lie before the run
  // counts when the run begins with "01 last" or "00 01 last".
  std::int32_t count = 0;
  if (length >= 2 && run[0] == 0x01 && run[1] == last) ++count;
  if (length >= 3 && run[0] == 0x00 && run[1] == 0x01 && run[2] == last) ++count;
  if (length < 4) return count;

  // Codes wholly inside the run, at positions 0 .. length-4.
  const std::size_t positions = length - 3;
  std::uint32_t inside = 0;
  std::size_t done = 0;
#if defined(__x86_64__)
  if (kernel == CountKernel::Avx2) done = countAvx2(run, positions, last, inside);
  if (kernel == CountKernel::Sse2) done = countSse2(run, positions, last, inside);
#else
  (void)kernel;
#endif
  inside += countInside(run, done, positions, last);
  return count + static_cast<std::int32_t>(inside);
}

}  // namespace trelvix
