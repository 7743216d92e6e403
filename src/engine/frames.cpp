#include "engine/frames.h"

#include <cstring>

namespace trelvix {

std::int32_t countStartCodes(const std::uint8_t* run, std::size_t length, std::uint8_t last) {
  // Hop from one 01 byte to the next: the bytes around it decide.
  std::int32_t count = 0;
  const std::uint8_t* const end = run + length;
  const std::uint8_t* one = run;
  while (one < end) {
    one = static_cast<const std::uint8_t*>(
        std::memchr(one, 0x01, static_cast<std::size_t>(end - one)));
    if (one == nullptr) break;
    const std::size_t i = static_cast<std::size_t>(one - run);
    if (i + 1 < length && run[i + 1] == last && (i < 1 || run[i - 1] == 0) &&
        (i < 2 || run[i - 2] == 0)) {
      ++count;
    }
    ++one;
  }
  return count;
}

}  // namespace trelvix
