// HD DVD subpicture units from an arbitrary stream: split by their sizes and decoded. A unit
// decodes into a picture of its area's size or gives a reason; the sanitizers watch every read.
#include <cstdint>
#include <span>
#include <string>

#include "fuzz_support.h"
#include "subs/spu_decoder.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> stream(data, size);
  std::size_t rest = 0;
  for (const auto unit : trelvix::subpictureUnits(stream, rest)) {
    std::string why;
    const auto picture = trelvix::decodeSubpictureUnit(unit, 90000, why);
    if (!picture) {
      if (why.empty()) fuzz::fail("a refused unit without a reason");
      continue;
    }
    if (picture->pixels.size() !=
        static_cast<std::size_t>(picture->width) * static_cast<std::size_t>(picture->height))
      fuzz::fail("pixels out of the area's size");
    if (picture->stop && *picture->stop < 90000) fuzz::fail("a stop before the unit's time");
  }
  if (rest > size) fuzz::fail("more left over than given");
  // Any bytes as one unit, too.
  std::string why;
  (void)trelvix::decodeSubpictureUnit(stream, 0, why);
  return 0;
}
