#include "subs/bdn_writer.h"

#include <png.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "engine/files.h"

namespace trelvix {

namespace {

std::string xmlEscaped(const std::string& text) {
  std::string out;
  for (const char ch : text) {
    switch (ch) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      default:
        out += ch;
    }
  }
  return out;
}

// "23.976", "25", "29.97": the rate as BDN writes it.
std::string rateText(int num, int den) {
  if (den == 1) return std::to_string(num);
  char text[32];
  std::snprintf(text, sizeof text, "%.3f", static_cast<double>(num) / den);
  std::string s = text;
  while (s.back() == '0') s.pop_back();
  if (s.back() == '.') s.pop_back();
  return s;
}

}  // namespace

std::array<std::uint8_t, 4> rgbaColour(const YCrCb& c, std::uint8_t transparency) {
  const double y = 255.0 / 219.0 * (c.y - 16);
  const double pr = c.cr - 128.0, pb = c.cb - 128.0;
  const auto byte = [](double v) {
    return static_cast<std::uint8_t>(std::clamp(std::lround(v), 0L, 255L));
  };
  return {byte(y + 255.0 / 224.0 * 1.402 * pr),
          byte(y - 255.0 / 224.0 * (0.344136 * pb + 0.714136 * pr)),
          byte(y + 255.0 / 224.0 * 1.772 * pb), static_cast<std::uint8_t>(255 - transparency)};
}

std::vector<std::uint8_t> pngOf(const Subpicture& p, const std::string& name) {
  // A picture of palette indexes with an RGBA colour map: a quarter of the bytes to compress,
  // and the same RGBA pixels for every reader.
  std::array<std::uint8_t, 256 * 4> colours{};
  for (std::size_t i = 0; i < 256; ++i) {
    const auto c = rgbaColour(p.palette[i], p.transparency[i]);
    std::copy(c.begin(), c.end(), colours.begin() + static_cast<std::ptrdiff_t>(4 * i));
  }
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = static_cast<png_uint_32>(p.width);
  image.height = static_cast<png_uint_32>(p.height);
  image.format = PNG_FORMAT_RGBA_COLORMAP;
  image.colormap_entries = 256;
  png_alloc_size_t size = 0;
  if (png_image_write_get_memory_size(image, size, 0, p.pixels.data(), 0, colours.data()) == 0)
    throw Error(name, image.message);
  std::vector<std::uint8_t> png(size);
  if (png_image_write_to_memory(&image, png.data(), &size, 0, p.pixels.data(), 0, colours.data()) ==
      0)
    throw Error(name, image.message);
  png.resize(size);
  return png;
}

std::string bdnTimeCode(std::int64_t ticks, int num, int den) {
  const int perSecond = (num + den - 1) / den;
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
