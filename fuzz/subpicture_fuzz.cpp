// HD DVD subpicture units from an arbitrary stream: split by their sizes and decoded. A unit
// decodes into a picture of its area's size or gives a reason; the sanitizers watch every read.
// A decoded picture goes through PGS's run-length code and must come back the same.
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "subs/pgs_writer.h"
#include "subs/spu_decoder.h"

namespace {

// PGS's run-length code back into pixels; false when the code does not make the picture.
bool pgsDecodes(const std::vector<std::uint8_t>& code, const trelvix::Subpicture& p) {
  std::size_t at = 0, pixel = 0;
  const auto next = [&](std::uint8_t& b) {
    if (at == code.size()) return false;
    b = code[at++];
    return true;
  };
  for (int line = 0; line < p.height; ++line) {
    const std::size_t lineEnd = pixel + static_cast<std::size_t>(p.width);
    for (;;) {
      std::uint8_t colour = 0, flags = 0, low = 0;
      if (!next(colour)) return false;
      std::size_t n = 1;
      if (colour == 0) {
        if (!next(flags)) return false;
        n = flags & 0x3Fu;
        if ((flags & 0x40) && next(low)) n = n << 8 | low;
        if ((flags & 0x80) && !next(colour)) return false;
        if (n == 0 && (flags & 0xC0) == 0) break;
      }
      if (n > lineEnd - pixel) return false;
      for (std::size_t i = 0; i < n; ++i, ++pixel) {
        if (p.pixels[pixel] != colour) return false;
      }
    }
    if (pixel != lineEnd) return false;
  }
  return at == code.size();
}

}  // namespace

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
    if (!pgsDecodes(trelvix::pgsRunLength(*picture), *picture))
      fuzz::fail("the PGS code does not give the picture back");
  }
  if (rest > size) fuzz::fail("more left over than given");
  // Any bytes as one unit, too.
  std::string why;
  (void)trelvix::decodeSubpictureUnit(stream, 0, why);
  return 0;
}
