/*
 * Turns short attribute texts into values, with no state kept between calls. Two strict helpers,
 * one for entity names and one for bounded runs of digits, give none rather than a partial result.
 * The public functions decide what a bad text becomes: the raw characters, a default, or no time.
 * The frame rate comes from a title set's text and is then passed to the time conversion.
 */
#include "xpl/title_text.h"

#include <array>

#include "engine/utf8_text.h"

namespace trelvix {

namespace {

// The character an entity's name ("amp", "#233", "#xE9") stands for, or none.
std::optional<std::uint32_t> entity(std::string_view name) {
  static constexpr std::pair<std::string_view, char> kNamed[] = {
      {"amp", '&'}, {"lt", '<'}, {"gt", '>'}, {"quot", '"'}, {"apos", '\''}};
  for (const auto& [n, c] : kNamed)
    if (name == n) return static_cast<std::uint32_t>(c);
  if (name.size() < 2 || name[0] != '#') return std::nullopt;
  const bool hex = name[1] == 'x' || name[1] == 'X';
  const std::string_view digits = name.substr(hex ? 2 : 1);
  // Eight digits, even FFFFFFFF, fit in 32 bits, so the sum below cannot wrap round to a valid
  // character.
  if (digits.empty() || digits.size() > 8) return std::nullopt;
  std::uint32_t code = 0;
  for (const char d : digits) {
    int v = -1;
    if (d >= '0' && d <= '9') v = d - '0';
    if (hex && d >= 'a' && d <= 'f') v = d - 'a' + 10;
    if (hex && d >= 'A' && d <= 'F') v = d - 'A' + 10;
    if (v < 0) return std::nullopt;
    code = code * (hex ? 16 : 10) + static_cast<std::uint32_t>(v);
  }
  // No NUL, no surrogates, nothing past Unicode's last character.
  if (code == 0 || (code >= 0xD800 && code <= 0xDFFF) || code > 0x10FFFF) return std::nullopt;
  return code;
}

// Digits only, at most `most` of them; none otherwise.
std::optional<std::uint64_t> number(std::string_view text, std::size_t most) {
  if (text.empty() || text.size() > most) return std::nullopt;
  std::uint64_t v = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    v = v * 10 + static_cast<std::uint64_t>(c - '0');
  }
  return v;
}

}  // namespace

std::string xmlText(std::string_view value) {
  std::string out;
  out.reserve(value.size());
  for (std::size_t i = 0; i < value.size(); ++i) {
    if (value[i] == '&') {
      const std::size_t end = value.find(';', i + 1);
      // The longest reference that resolves, "#x" and eight digits, puts the semicolon 11 past the
      // ampersand.
      if (end != std::string_view::npos && end - i <= 12) {
        if (const auto code = entity(value.substr(i + 1, end - i - 1))) {
          appendUtf8(out, *code);
          // The loop's own step then passes the semicolon. Resolved text is not read again, so
          // "&amp;lt;" gives "&lt;", not "<".
          i = end;
          continue;
        }
      }
    }
    out += value[i];
  }
  return out;
}

std::string languageOf(std::string_view langcode) {
  const std::string_view code = langcode.substr(0, langcode.find(':'));
  if (code.size() < 2 || code.size() > 3) return "und";
  std::string out;
  for (const char c : code) {
    if (c >= 'A' && c <= 'Z') {
      out += static_cast<char>(c - 'A' + 'a');
    } else if (c >= 'a' && c <= 'z') {
      out += c;
    } else {
      return "und";
    }
  }
  return out;
}

int frameRateOf(std::string_view timeBase) {
  std::size_t digits = 0;
  while (digits < timeBase.size() && timeBase[digits] >= '0' && timeBase[digits] <= '9') ++digits;
  // "50fps" gives 50; no leading digits, more than three, or a zero give 60.
  const auto rate = number(timeBase.substr(0, digits), 3);
  return rate && *rate > 0 ? static_cast<int>(*rate) : 60;
}

std::optional<std::uint64_t> titleTimeNs(std::string_view text, int frameRate) {
  std::array<std::uint64_t, 4> parts{};
  std::size_t at = 0;
  for (std::size_t k = 0; k < parts.size(); ++k) {
    // The last part takes the rest of the text, so a fifth field leaves a colon in it, which
    // number() refuses.
    const std::size_t end = k + 1 < parts.size() ? text.find(':', at) : text.size();
    if (end == std::string_view::npos) return std::nullopt;
    const auto v = number(text.substr(at, end - at), k == 0 ? 4 : 2);
    if (!v) return std::nullopt;
    parts[k] = *v;
    at = end + 1;
  }
  const auto rate = static_cast<std::uint64_t>(frameRate);
  if (frameRate <= 0 || parts[1] >= 60 || parts[2] >= 60 || parts[3] >= rate) return std::nullopt;
  constexpr std::uint64_t kSecond = 1000000000;
  const std::uint64_t counts = (parts[0] * 3600 + parts[1] * 60 + parts[2]) * rate + parts[3];
  // counts x 1.001/60 s = counts x 50050000/3 ns (at most 9999 hours: well within 64 bits).
  if (rate == 60) return (counts * 50050000 + 1) / 3;
  // Adding half the divisor rounds to the nearest: at 24, one count is (1000000000 + 12) / 24 =
  // 41666667 ns.
  return (counts * kSecond + rate / 2) / rate;
}

}  // namespace trelvix
