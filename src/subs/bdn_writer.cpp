/*
 * Turns subpictures into PNG images held in memory, and a list of timed events into the text of a
 * BDN XML document that refers to such images by name. The two halves share no state: pngOf makes
 * one image from one subpicture, with rgbaColour converting its palette, while bdnXml takes
 * finished events and passes every time through bdnTimeCode, so that all of them are counted at
 * the same frame rate. Nothing is written to disk here. On the PNG side, libpng calls back into
 * pngWrite to store bytes and into pngFailed to report an error, and both reach the same PngBytes
 * object.
 */
#include "subs/bdn_writer.h"

#include <png.h>
#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <new>

#include "engine/files.h"
#include "engine/xml_text.h"

namespace trelvix {

namespace {

// "23.976", "25", "29.97": the rate as BDN writes it.
std::string rateText(int num, int den) {
  if (den == 1) return std::to_string(num);
  char text[32];
  std::snprintf(text, sizeof text, "%.3f", static_cast<double>(num) / den);
  // Three decimals are cut back to what is needed: 30000/1001 gives "29.970" and then "29.97",
  // while 50/2 gives "25.000", then "25." and at last "25". The point stops the loop, so zeros of
  // the whole number stay.
  std::string s = text;
  while (s.back() == '0') s.pop_back();
  if (s.back() == '.') s.pop_back();
  return s;
}

// What libpng writes, and why it stopped if it did.
struct PngBytes {
  std::vector<std::uint8_t> bytes;
  // A fixed array, so that noting the failure needs no memory, which may be the very thing that
  // ran out; snprintf cuts a longer message to fit.
  char failure[128] = "";
};

// Appends each block that libpng hands over. A C++ exception must not pass through libpng's C
// code, so it is caught here and turned into a libpng error.
void pngWrite(png_structp png, png_bytep data, std::size_t size) {
  auto* out = static_cast<PngBytes*>(png_get_io_ptr(png));
  bool full = false;
  try {
    out->bytes.insert(out->bytes.end(), data, data + size);
  } catch (const std::bad_alloc&) {
    full = true;
  }
  // Raised only after the catch block has ended, because png_error leaves by a long jump, and that
  // must not jump out of an active handler.
  if (full) png_error(png, "out of memory");
}

// libpng requires that an error handler does not return. The message is saved first, then the jump
// leads back to the setjmp in pngOf, which throws it as an Error.
[[noreturn]] void pngFailed(png_structp png, png_const_charp message) {
  auto* out = static_cast<PngBytes*>(png_get_error_ptr(png));
  std::snprintf(out->failure, sizeof out->failure, "%s", message);
  png_longjmp(png, 1);
}

// Without a handler of its own, libpng would print warnings to standard error.
void pngWarned(png_structp, png_const_charp) {}

}  // namespace

std::array<std::uint8_t, 4> rgbaColour(const YCrCb& c, std::uint8_t transparency) {
  const auto [r, g, b] = rgbOf(c);
  // Expects components from 0 to 1 and rounds to the nearest byte: 0.5 gives 127.5 and so 128.
  const auto byte = [](double v) { return static_cast<std::uint8_t>(std::lround(255 * v)); };
  // Transparency is the reverse of alpha: 0 becomes 255, fully opaque, and 255 becomes 0.
  return {byte(r), byte(g), byte(b), static_cast<std::uint8_t>(255 - transparency)};
}

std::vector<std::uint8_t> pngOf(const Subpicture& p, const std::string& name) {
  // An 8-bit palette picture with one alpha per entry: a quarter of the bytes of RGBA, and the
  // same RGBA pixels for every reader. Subpictures are runs of few colours: no row filters, and
  // zlib's run-length strategy, which packs them as well as its default and many times faster.
  PngBytes out;
  // Only a first estimate to save reallocations, and the vector still grows past it: 1920 x 1080
  // pixels reserve 520448 bytes.
  out.bytes.reserve(p.pixels.size() / 4 + 2048);
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &out, pngFailed, pngWarned);
  png_infop info = png != nullptr ? png_create_info_struct(png) : nullptr;
  if (info == nullptr) {
    png_destroy_write_struct(&png, nullptr);
    throw Error(name, "out of memory");
  }
  // libpng reports a failure by a jump back here; no object with a destructor lives in
  // between.
  if (setjmp(png_jmpbuf(png)) != 0) {
    png_destroy_write_struct(&png, &info);
    throw Error(name, out.failure);
  }
  // The palette is written up to the highest index in use: pixels of 0 and 3 give four entries, 1
  // and 2 included. There must be at least one pixel, since the result of max_element is
  // dereferenced.
  const int entries = 1 + *std::max_element(p.pixels.begin(), p.pixels.end());
  std::array<png_color, 256> palette{};
  std::array<png_byte, 256> alpha{};
  for (int i = 0; i < entries; ++i) {
    const auto c = rgbaColour(p.palette[static_cast<std::size_t>(i)],
                              p.transparency[static_cast<std::size_t>(i)]);
    palette[static_cast<std::size_t>(i)] = {c[0], c[1], c[2]};
    alpha[static_cast<std::size_t>(i)] = c[3];
  }
  png_set_write_fn(png, &out, pngWrite, nullptr);
  png_set_IHDR(png, info, static_cast<png_uint_32>(p.width), static_cast<png_uint_32>(p.height), 8,
               PNG_COLOR_TYPE_PALETTE, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  png_set_PLTE(png, info, palette.data(), entries);
  png_set_tRNS(png, info, alpha.data(), entries, nullptr);
  png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_NONE);
  png_set_compression_strategy(png, Z_RLE);
  png_write_info(png, info);
  for (int y = 0; y < p.height; ++y) {
    // Rows lie one after the other without padding, one byte per pixel, so row y starts at y *
    // width.
    png_write_row(
        png, p.pixels.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(p.width));
  }
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  // A member of a local object is not moved by a plain return, so without std::move the whole
  // image would be copied.
  return std::move(out.bytes);
}

std::string bdnTimeCode(std::int64_t ticks, int num, int den) {
  // The rate rounded up to whole frames, 24 for 24000/1001, is the base of the time code's last
  // field.
  const int perSecond = (num + den - 1) / den;
  // Rounds 90 kHz ticks to the nearest frame by adding half a divisor; negative times become frame
  // 0. No frame numbers are skipped, so at 24000/1001 the code falls behind the clock: one hour,
  // 324000000 ticks, is frame 86314 and reads 00:59:56:10.
  const std::int64_t frames =
      std::max<std::int64_t>(0, (ticks * num + static_cast<std::int64_t>(den) * 45000) /
                                    (static_cast<std::int64_t>(den) * 90000));
  char text[96];
  std::snprintf(text, sizeof text, "%02lld:%02lld:%02lld:%02lld",
                static_cast<long long>(frames / perSecond / 3600),
                static_cast<long long>(frames / perSecond / 60 % 60),
                static_cast<long long>(frames / perSecond % 60),
                static_cast<long long>(frames % perSecond));
  return text;
}

// The events must be in time order, because the first and last time codes of the header come from
// the front and back of the list. An empty list gives 00:00:00:00 for both and a count of 0.
std::string bdnXml(const std::string& title, int num, int den,
                   const std::vector<BdnEvent>& events) {
  const auto tc = [&](std::int64_t ticks) { return bdnTimeCode(ticks, num, den); };
  std::string x =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      "<BDN Version=\"0.93\" xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" "
      "xsi:noNamespaceSchemaLocation=\"BD-03-006-0093b BDN File Format.xsd\">\n"
      "  <Description>\n"
      "    <Name Title=\"" +
      xmlEscaped(title) +
      "\" Content=\"\"/>\n"
      "    <Language Code=\"und\"/>\n"
      "    <Format VideoFormat=\"1080p\" FrameRate=\"" +
      rateText(num, den) +
      "\" DropFrame=\"False\"/>\n"
      "    <Events Type=\"Graphic\" FirstEventInTC=\"" +
      tc(events.empty() ? 0 : events.front().in) + "\" LastEventOutTC=\"" +
      tc(events.empty() ? 0 : events.back().out) + "\" NumberofEvents=\"" +
      std::to_string(events.size()) +
      "\"/>\n"
      "  </Description>\n"
      "  <Events>\n";
  for (const BdnEvent& e : events) {
    x += "    <Event Forced=\"False\" InTC=\"" + tc(e.in) + "\" OutTC=\"" + tc(e.out) + "\">\n";
    x += "      <Graphic Width=\"" + std::to_string(e.width) + "\" Height=\"" +
         std::to_string(e.height) + "\" X=\"" + std::to_string(e.x) + "\" Y=\"" +
         std::to_string(e.y) + "\">" + xmlEscaped(e.png) + "</Graphic>\n";
    x += "    </Event>\n";
  }
  x += "  </Events>\n</BDN>\n";
  return x;
}

}  // namespace trelvix
