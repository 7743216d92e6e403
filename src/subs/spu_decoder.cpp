/*
 * Splits a demuxed stream into units and decodes each into a full picture with its timing, palette
 * and area. A unit is decoded in two passes: the chain of control sequences is walked first,
 * gathering times, colours, area and the two field offsets into one `Subpicture`, and only then is
 * the picture data read, because its line width comes from the area. The picture data lies between
 * the header and the first control sequence, so that sequence's offset also bounds the run-length
 * reader. Failures return early with a reason in `why`, which success leaves untouched.
 */
#include "subs/spu_decoder.h"

#include <algorithm>

namespace trelvix {

namespace {

// Two bytes that are not checked here, then the 32-bit unit size at offset 2 and the 32-bit offset
// of the first control sequence at 6.
constexpr std::size_t kHeaderSize = 10;
constexpr int kMaxSequences = 64;  // more than any unit needs; a longer chain is damage

// Does no bounds check: the caller must know that four bytes are there.
std::uint32_t be32(std::span<const std::uint8_t> d, std::size_t at) {
  return static_cast<std::uint32_t>(d[at]) << 24 | static_cast<std::uint32_t>(d[at + 1]) << 16 |
         static_cast<std::uint32_t>(d[at + 2]) << 8 | d[at + 3];
}

std::uint32_t be16(std::span<const std::uint8_t> d, std::size_t at) {
  return static_cast<std::uint32_t>(d[at]) << 8 | d[at + 1];
}

// Reads bits, most significant first, from [begin, end) of the unit; reading past the end
// is damage.
class BitReader {
 public:
  BitReader(std::span<const std::uint8_t> d, std::size_t begin, std::size_t end)
      : d_(d), bit_(begin * 8), end_(end * 8) {}

  bool read(int count, std::uint32_t& value) {
    // A read that does not fit consumes nothing and leaves `value` as it was.
    if (bit_ + static_cast<std::size_t>(count) > end_) return false;
    value = 0;
    for (int i = 0; i < count; ++i, ++bit_)
      value = value << 1 | ((d_[bit_ / 8] >> (7 - bit_ % 8)) & 1u);
    return true;
  }
  void toByte() { bit_ = (bit_ + 7) / 8 * 8; }

 private:
  std::span<const std::uint8_t> d_;
  std::size_t bit_;
  std::size_t end_;
};

// The lines first, first + 2, ... of the picture from one field's data.
bool decodeField(std::span<const std::uint8_t> d, std::size_t begin, std::size_t end, int first,
                 Subpicture& p, std::string& why) {
  // One reader serves the whole field, so each line starts where the one before it ended.
  BitReader bits(d, begin, end);
  for (int line = first; line < p.height; line += 2) {
    std::uint8_t* const row =
        p.pixels.data() + static_cast<std::size_t>(line) * static_cast<std::size_t>(p.width);
    int x = 0;
    while (x < p.width) {
      std::uint32_t run = 0, wide = 0, colour = 0, isLong = 0, length = 1;
      // The second flag must be read before the colour, since it sets the colour's size: 8 bits or
      // 2. With the run flag clear the length stays 1, so the bits 0 0 10 are a single pixel of
      // colour 2.
      if (!bits.read(1, run) || !bits.read(1, wide) || !bits.read(wide ? 8 : 2, colour)) {
        why = "the picture data ends in line " + std::to_string(line);
        return false;
      }
      if (run) {
        if (!bits.read(1, isLong) || !bits.read(isLong ? 7 : 3, length)) {
          why = "the picture data ends in line " + std::to_string(line);
          return false;
        }
        if (isLong && length == 0) {
          length = static_cast<std::uint32_t>(p.width - x);  // to the end of the line
        } else {
          // The stored count leaves out lengths that a shorter form covers: 3 bits give 2 to 9,
          // and 7 bits give 10 (1 + 9) to 136 (127 + 9), 0 being taken above.
          length += isLong ? 9 : 2;
        }
      }
      // Must come before the fill, which would otherwise write into the next line or past the end
      // of `pixels`.
      if (length > static_cast<std::uint32_t>(p.width - x)) {
        why = "a run goes past the end of line " + std::to_string(line);
        return false;
      }
      std::fill_n(row + x, length, static_cast<std::uint8_t>(colour));
      x += static_cast<int>(length);
    }
    // Each line's code starts on a whole byte: after 13 bits the reader moves to 16, while at 16
    // it stays.
    bits.toByte();
  }
  return true;
}

}  // namespace

std::optional<Subpicture> decodeSubpictureUnit(std::span<const std::uint8_t> d, std::uint64_t pts,
                                               std::string& why) {
  if (d.size() < kHeaderSize) {
    why = "it is shorter than its header";
    return std::nullopt;
  }
  const std::uint32_t size = be32(d, 2);
  const std::uint32_t first = be32(d, 6);
  if (size > d.size() || size < kHeaderSize) {
    why = "its size (" + std::to_string(size) + ") does not fit";
    return std::nullopt;
  }
  // From here `d.size()` is the unit's own size, so later checks also keep out bytes that follow
  // the unit in the buffer.
  d = d.first(size);
  if (first < kHeaderSize || first >= size) {
    why = "its first control sequence lies outside it";
    return std::nullopt;
  }

  Subpicture p;
  bool haveArea = false, havePicture = false, started = false;
  std::uint32_t top = 0, bottom = 0;
  std::size_t at = first;
  for (int n = 0;; ++n) {
    // Six bytes are the fixed part of a sequence: a 16-bit delay and the 32-bit offset of the next
    // one.
    if (n == kMaxSequences || at + 6 > d.size()) {
      why = "its control sequences do not end";
      return std::nullopt;
    }
    // The delay counts steps of 1024 ticks of the 90 kHz clock, so 88 is 90112 ticks, about one
    // second.
    const std::uint64_t delay = static_cast<std::uint64_t>(be16(d, at)) * 1024;
    const std::uint32_t next = be32(d, at + 2);
    std::size_t c = at + 6;
    for (bool end = false; !end;) {
      if (c >= d.size()) {
        why = "a control sequence runs past its end";
        return std::nullopt;
      }
      const std::uint8_t command = d[c++];
      // `c` is captured by reference, so this measures from the current operand, just after the
      // command byte.
      const auto need = [&](std::size_t bytes) {
        if (c + bytes <= d.size()) return true;
        why = "command " + std::to_string(command) + " is cut short";
        return false;
      };
      switch (command) {
        case 0x01:
          p.start = pts + delay;
          started = true;
          break;
        case 0x02:
          p.stop = pts + delay;
          break;
        case 0x83:
          if (!need(768)) return std::nullopt;
          for (std::size_t i = 0; i < 256; ++i)
            p.palette[i] = {d[c + 3 * i], d[c + 3 * i + 1], d[c + 3 * i + 2]};
          c += 768;
          break;
        case 0x84:
          if (!need(256)) return std::nullopt;
          for (std::size_t i = 0; i < 256; ++i) p.transparency[i] = d[c + i];
          c += 256;
          break;
        // Four 12-bit numbers packed in six bytes, both ends inclusive: 10 01 FF in hex gives x1 =
        // 256 and x2 = 511, a width of 256.
        case 0x85: {
          if (!need(6)) return std::nullopt;
          const int x1 = static_cast<int>(d[c] << 4 | d[c + 1] >> 4);
          const int x2 = static_cast<int>((d[c + 1] & 0x0F) << 8 | d[c + 2]);
          const int y1 = static_cast<int>(d[c + 3] << 4 | d[c + 4] >> 4);
          const int y2 = static_cast<int>((d[c + 4] & 0x0F) << 8 | d[c + 5]);
          if (x2 < x1 || y2 < y1) {
            why = "its area is empty";
            return std::nullopt;
          }
          p.x = x1;
          p.y = y1;
          p.width = x2 - x1 + 1;
          p.height = y2 - y1 + 1;
          haveArea = true;
          c += 6;
          break;
        }
        // The offsets count from the start of the unit and are only checked once the chain has
        // ended, when the height is known.
        case 0x86:
          if (!need(8)) return std::nullopt;
          top = be32(d, c);
          bottom = be32(d, c + 4);
          havePicture = true;
          c += 8;
          break;
        case 0xFF:
          end = true;
          break;
        default:
          why = "it has an unknown command " + std::to_string(command);
          return std::nullopt;
      }
    }
    // The last sequence points to itself. Any other link must lead forward, so the chain cannot
    // loop.
    if (next == at) break;
    if (next < at || next >= d.size()) {
      why = "a control sequence points outside it";
      return std::nullopt;
    }
    at = next;
  }

  if (!started || !haveArea || !havePicture) {
    why = !started    ? "nothing starts its display"
          : !haveArea ? "it has no area"
                      : "it has no picture";
    return std::nullopt;
  }
  // A field with lines has its data in the picture data (a one-line picture's bottom field has
  // none).
  const auto outside = [first](std::uint32_t offset) {
    return offset < kHeaderSize || offset >= first;
  };
  // With a height of 1 the bottom offset may hold anything: the second field then has no line to
  // decode and nothing is read through it.
  if (outside(top) || (p.height > 1 && outside(bottom))) {
    why = "its picture lies outside the picture data";
    return std::nullopt;
  }
  // Sized only after the checks above. Two 12-bit coordinates limit each side to 4096, so this is
  // at most 16 MiB.
  p.pixels.assign(static_cast<std::size_t>(p.width) * static_cast<std::size_t>(p.height), 0);
  // Each field's data runs to the end of the picture data at most.
  if (!decodeField(d, top, first, 0, p, why) || !decodeField(d, bottom, first, 1, p, why))
    return std::nullopt;
  return p;
}

Rgb rgbOf(const YCrCb& c) {
  // The palette is read as BT.709, as HD DVD's high-definition video is; the PGS stream carries
  // it unchanged, and players read PGS at 1080 lines as BT.709, so the PNGs show the colours it
  // does. Limited range: Y 16-235, Cr and Cb 16-240.
  constexpr double kKr = 0.2126, kKb = 0.0722, kKg = 1 - kKr - kKb;
  const double y = (c.y - 16) / 219.0, pb = (c.cb - 128) / 224.0, pr = (c.cr - 128) / 224.0;
  const double r = y + 2 * (1 - kKr) * pr, b = y + 2 * (1 - kKb) * pb;
  // Green is what remains of luma once the red and blue shares are taken out, so it needs `r` and
  // `b` before they are clamped. Y 235 with Cr and Cb 128 gives 1, 1, 1.
  const double g = (y - kKr * r - kKb * b) / kKg;
  const auto unit = [](double v) { return std::clamp(v, 0.0, 1.0); };
  return {unit(r), unit(g), unit(b)};
}

std::vector<std::span<const std::uint8_t>> subpictureUnits(std::span<const std::uint8_t> stream,
                                                           std::size_t& rest) {
  // The spans point into `stream` and copy nothing, so its bytes must outlive them.
  std::vector<std::span<const std::uint8_t>> units;
  std::size_t at = 0;
  while (stream.size() - at >= kHeaderSize) {
    const std::uint32_t size = be32(stream, at + 2);
    // The lower limit also guarantees progress, as a size of 0 would keep the loop in place. In a
    // 25-byte stream whose first unit says 20, the last 5 bytes are too few for a header and end
    // up in `rest`.
    if (size < kHeaderSize || size > stream.size() - at) break;
    units.push_back(stream.subspan(at, size));
    at += size;
  }
  rest = stream.size() - at;
  return units;
}

}  // namespace trelvix
