// Counting coded pictures in video payload runs.
#pragma once

#include <cstddef>
#include <cstdint>

namespace trelvix {

// The last byte of the start code that begins each coded picture:
//   MPEG-2 00 00 01 00  picture start code
//   H.264  00 00 01 09  access unit delimiter NAL unit
//   VC-1   00 00 01 0D  frame start code
constexpr std::uint8_t kMpeg2Picture = 0x00;
constexpr std::uint8_t kH264AccessUnit = 0x09;
constexpr std::uint8_t kVc1Frame = 0x0D;

// Counts the start codes 00 00 01 `last` in a run, reading the run as if three zero bytes
// preceded it: a run that begins with "01 00" or "00 01 00" still counts an MPEG-2 picture,
// and a code whose last byte falls into the next run is missed. Nothing carries between runs.
std::int32_t countStartCodes(const std::uint8_t* run, std::size_t length, std::uint8_t last);

// The same count done one byte at a time, or 16 or 32 positions at a time with the x86-64
// vector instructions; countStartCodes takes the widest this CPU has.
enum class CountKernel { Bytes, Sse2, Avx2 };
bool countKernelAvailable(CountKernel kernel);
std::int32_t countStartCodesWith(CountKernel kernel, const std::uint8_t* run, std::size_t length,
                                 std::uint8_t last);

// Whether the n bytes at p hold 00 00 01 anywhere: whether a start code could complete in them.
bool holdsStartCodePrefix(const std::uint8_t* p, std::size_t n);

}  // namespace trelvix
