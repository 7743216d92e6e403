#include "engine/frames.h"

#include <bit>
#include <cstring>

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
// Thirty-two positions at a time: the four byte tests are four compares of the run with itself
// shifted, and a count of the positions where all four hold. Coded video seldom holds the last
// two bytes of the code, "01 last", so a round of 64 positions first tests those alone and
// goes on when neither half has them; dense 00 or 01 bytes alone never take the slower way.
[[gnu::target("avx2"), gnu::always_inline]] inline __m256i at32(const std::uint8_t* run,
                                                                std::size_t k) {
  return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(run + k));
}
// "01 last" at positions k .. k+31: the bytes 2 and 3 after each.
[[gnu::target("avx2"), gnu::always_inline]] inline __m256i endsAt(const std::uint8_t* run,
                                                                  std::size_t k, __m256i lastByte) {
  return _mm256_and_si256(_mm256_cmpeq_epi8(at32(run, k + 2), _mm256_set1_epi8(1)),
                          _mm256_cmpeq_epi8(at32(run, k + 3), lastByte));
}
// The positions k .. k+31 where a code begins, one bit each.
[[gnu::target("avx2"), gnu::always_inline]] inline std::uint32_t codesAt(const std::uint8_t* run,
                                                                         std::size_t k,
                                                                         __m256i lastByte) {
  const __m256i zero = _mm256_setzero_si256();
  const __m256i code = _mm256_and_si256(_mm256_and_si256(_mm256_cmpeq_epi8(at32(run, k), zero),
                                                         _mm256_cmpeq_epi8(at32(run, k + 1), zero)),
                                        endsAt(run, k, lastByte));
  return static_cast<std::uint32_t>(_mm256_movemask_epi8(code));
}

__attribute__((target("avx2"))) std::size_t countAvx2(const std::uint8_t* run,
                                                      std::size_t positions, std::uint8_t last,
                                                      std::uint32_t& n) {
  if (positions < 32) return 0;
  const __m256i lastByte = _mm256_set1_epi8(static_cast<char>(last));
  const auto count = [](std::uint32_t bits) {
    return static_cast<std::uint32_t>(__builtin_popcount(bits));
  };
  std::size_t i = 0;
  std::uint32_t found = 0;  // kept apart from n: a store through n could alias the run
  for (; i + 64 <= positions; i += 64) {
    const __m256i either = _mm256_or_si256(endsAt(run, i, lastByte), endsAt(run, i + 32, lastByte));
    if (_mm256_testz_si256(either, either)) continue;
    found += count(codesAt(run, i, lastByte)) + count(codesAt(run, i + 32, lastByte));
  }
  if (i + 32 <= positions) {
    found += count(codesAt(run, i, lastByte));
    i += 32;
  }
  if (i < positions) {
    // The last positions, in a round that ends with the run's last position and leaves out
    // the ones counted before it.
    const std::size_t from = positions - 32;
    found += count(codesAt(run, from, lastByte) >> (i - from));
    i = positions;
  }
  n += found;
  return i;
}

// The four compares sixteen positions at a time, with the SSE2 every x86-64 has.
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

namespace {
#if defined(__x86_64__)
// One bit per byte of sixteen: the 00 bytes and the 01 bytes.
struct Marks {
  std::uint32_t zeros, ones;
};
Marks marksOf(__m128i v) {
  return {static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, _mm_setzero_si128()))),
          static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, _mm_set1_epi8(1))))};
}
// Whether a 00, a 00 and a 01 stand in a row among the marked bytes.
bool holdsIn(Marks m) {
  return (m.zeros & m.zeros >> 1 & m.ones >> 2) != 0;
}
__m128i load16(const std::uint8_t* p) {
  return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}
__m128i load8(const std::uint8_t* p) {
  return _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p));
}

// Up to 32 bytes with two loads, of the first and the last 8 or 16 of them: the marks of the
// last load, moved to where its bytes stand, join those of the first, which agree where the
// two loads overlap. Longer runs go 16 bytes at a time, the loads overlapping by two, so that
// every three bytes in a row lie in one of them.
bool holdsPrefixInWords(const std::uint8_t* p, std::size_t n) {
  if (n <= 16) {
    const Marks m = marksOf(_mm_unpacklo_epi64(load8(p), load8(p + n - 8)));
    const auto at = static_cast<unsigned>(n - 8);
    return holdsIn(
        {(m.zeros & 0xFF) | (m.zeros >> 8) << at, (m.ones & 0xFF) | (m.ones >> 8) << at});
  }
  if (n <= 32) {
    const Marks first = marksOf(load16(p));
    const Marks last = marksOf(load16(p + n - 16));
    const auto at = static_cast<unsigned>(n - 16);
    return holdsIn({first.zeros | last.zeros << at, first.ones | last.ones << at});
  }
  for (std::size_t k = 0; k + 16 < n; k += 14) {
    if (holdsIn(marksOf(load16(p + k)))) return true;
  }
  return holdsIn(marksOf(load16(p + n - 16)));
}
#else
// Eight bytes at a time: each word marks its 00 and its 01 bytes and looks for a 00, a 00 and
// a 01 in a row. The words overlap by two bytes (the last one by more), so that every three
// bytes in a row lie in one of them.
bool holdsPrefixInWords(const std::uint8_t* p, std::size_t n) {
  constexpr std::uint64_t kLow7 = 0x7F7F7F7F7F7F7F7Full;
  constexpr std::uint64_t kOnes = 0x0101010101010101ull;
  // The top bit of each 00 byte of v, and only of those.
  const auto zeros = [](std::uint64_t v) { return ~(((v & kLow7) + kLow7) | v | kLow7); };
  const auto holdsAt = [&](std::size_t k) {
    std::uint64_t word;
    std::memcpy(&word, p + k, 8);
    if constexpr (std::endian::native == std::endian::big) word = __builtin_bswap64(word);
    // byte k + j now in bits 8j .. 8j+7
    const std::uint64_t z = zeros(word);
    return (z & (z >> 8) & (zeros(word ^ kOnes) >> 16)) != 0;
  };
  for (std::size_t k = 0; k + 8 < n; k += 6) {
    if (holdsAt(k)) return true;
  }
  return holdsAt(n - 8);
}
#endif
}  // namespace

bool holdsStartCodePrefix(const std::uint8_t* p, std::size_t n) {
  if (n < 8) {
    for (std::size_t j = 2; j < n; ++j) {
      if (p[j] == 0x01 && p[j - 1] == 0x00 && p[j - 2] == 0x00) return true;
    }
    return false;
  }
  return holdsPrefixInWords(p, n);
}

}  // namespace trelvix
