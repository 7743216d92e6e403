#include "engine/frames.h"

namespace trelvix {

std::int32_t countStartCodes(const std::uint8_t* run, std::size_t length, std::uint8_t last) {
  // The run reads as if zeros preceded it: a code whose first bytes would lie before the run
  // counts when the run begins with "01 last" or "00 01 last".
  std::int32_t count = 0;
  if (length >= 2 && run[0] == 0x01 && run[1] == last) ++count;
  if (length >= 3 && run[0] == 0x00 && run[1] == 0x01 && run[2] == last) ++count;
  if (length < 4) return count;
  // Codes wholly inside the run. Written without branches, the compiler turns it into vector
  // compares (this file is built with -O3).
  std::uint32_t inside = 0;
  for (std::size_t i = 0; i + 3 < length; ++i) {
    inside += static_cast<std::uint32_t>((run[i] == 0x00) & (run[i + 1] == 0x00) &
                                         (run[i + 2] == 0x01) & (run[i + 3] == last));
  }
  return count + static_cast<std::int32_t>(inside);
}

}  // namespace trelvix
