#include "engine/frames.h"

namespace trelvix {

std::int32_t countStartCodes(const std::uint8_t* run, std::size_t length, std::uint8_t last) {
  // i is where the 01 of a start code would stand. The run reads as if zeros preceded it, so
  // the first two places need the zeros that are not in the run.
  std::int32_t count = 0;
  if (length >= 2 && run[0] == 0x01 && run[1] == last) ++count;
  if (length >= 3 && run[0] == 0x00 && run[1] == 0x01 && run[2] == last) ++count;
  std::size_t i = 2;
  while (i + 1 < length) {
    const std::uint8_t b = run[i];
    if (b > 0x01) {
      i += 3;  // a 01 at i + 1 or i + 2 would need b to be 00
    } else if (b == 0x00) {
      ++i;
    } else {
      if (run[i - 1] == 0x00 && run[i - 2] == 0x00 && run[i + 1] == last) ++count;
      i += 3;  // the next 01 needs two zeros after this one
    }
  }
  return count;
}

}  // namespace trelvix
