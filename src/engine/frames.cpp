#include "engine/frames.h"

#include <cstring>

namespace trelvix {

std::int32_t countStartCodes(const std::uint8_t* run, std::size_t length, std::uint8_t last) {
  // The run reads as if zeros preceded it: a code whose first bytes would lie before the run
  // counts when the run begins with "01 last" or "00 01 last".
  std::int32_t count = 0;
  if (length >= 2 && run[0] == 0x01 && run[1] == last) ++count;
  if (length >= 3 && run[0] == 0x00 && run[1] == 0x01 && run[2] == last) ++count;
  if (length < 4) return count;
  // Codes wholly inside the run: hop from one 01 byte to the next among the third bytes of
  // the codes (offsets 2 to length-2) and look at its neighbours. A 01 byte is rare in coded
  // video, and memchr passes over the bytes between faster than any loop of ours.
  const std::uint8_t* p = run + 2;
  const std::uint8_t* const end = run + length - 1;
  while ((p = static_cast<const std::uint8_t*>(
              std::memchr(p, 0x01, static_cast<std::size_t>(end - p)))) != nullptr) {
    if (p[-2] == 0x00 && p[-1] == 0x00 && p[1] == last) ++count;
    ++p;
  }
  return count;
}

}  // namespace trelvix
