#include "xpl/xpl_scan.h"

#include <algorithm>
#include <charconv>
#include <memory>
#include <string>

#include "engine/blocks.h"
#include "engine/utf8_text.h"

namespace trelvix {
namespace {

char upper(char c) {
  return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

bool blank(char c) {
  return c == ' ' || c == '\t';
}

// Where the attribute `name` stands in a tag line, in any letter case: a whole attribute name,
// after a blank and before its "=" (blanks may come between), never a part of the element's
// name or of another attribute's (the "track" of <SubtitleTrack ... track="1">, the "Begin" of
// titleTimeBegin).
std::size_t findAttribute(std::string_view text, std::string_view name) {
  if (name.empty() || name.size() > text.size()) return std::string_view::npos;
  for (std::size_t i = 1; i + name.size() <= text.size(); ++i) {
    if (!blank(text[i - 1])) continue;
    std::size_t k = 0;
    while (k < name.size() && upper(text[i + k]) == upper(name[k])) ++k;
    if (k != name.size()) continue;
    std::size_t after = i + k;
    while (after < text.size() && blank(text[after])) ++after;
    if (after < text.size() && text[after] == '=') return i;
  }
  return std::string_view::npos;
}

// Real playlists nest less than 30 deep. The indentation stops growing at 255 units, so that a
// small file of nested "<" cannot make shown lines (the report's, the text view's) whose total
// size grows with the square of it.
constexpr int kMaxIndent = TagLines::kMaxIndent;

}  // namespace

void XPLattr(std::string_view line, std::string_view name, std::string& holder) {
  const std::size_t at = findAttribute(line, name);
  if (at == std::string_view::npos) return;
  std::string_view rest = line.substr(at + name.size(), 255);
  if (const auto eq = rest.find('='); eq != std::string_view::npos) rest.remove_prefix(eq + 1);
  if (const auto q = rest.find('"'); q != std::string_view::npos) rest.remove_prefix(q + 1);
  const auto close = rest.find('"');
  holder = close == std::string_view::npos ? std::string() : std::string(rest.substr(0, close));
}

bool hasAttribute(std::string_view line, std::string_view name) {
  return findAttribute(line, name) != std::string_view::npos;
}

bool toInt32(std::string_view text, std::int32_t& value) {
  if (!text.empty() && text.front() == '+') {
    // from_chars takes a minus but no plus. The digit check after it refuses "+-5".
    text.remove_prefix(1);
    if (text.empty() || text.front() < '0' || text.front() > '9') return false;
  }
  const char* const end = text.data() + text.size();
  const auto [ptr, ec] = std::from_chars(text.data(), end, value);
  return ec == std::errc() && ptr == end;
}

std::int32_t XPLattrInt(std::string_view line, std::string_view name) {
  std::string holder;
  XPLattr(line, name, holder);
  std::int32_t value = 0;
  // "12a" leaves 12 in value although toInt32 fails, hence the explicit 0.
  return toInt32(holder, value) ? value : 0;
}

void XplScanner::feed(const std::uint8_t* bytes, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i) {
    const std::uint8_t b = bytes[i];
    if (b == '<') {
      inTag_ = true;
      ++depth_;
    }
    if (inTag_) {
      if (b >= 32) {
        line_ += static_cast<char>(b);
      } else if (line_.empty() ? indent_ == 0 : line_.back() != ' ') {
        line_ += ' ';  // a run of control bytes (line breaks, tabs) becomes one blank
      }
    }
    if (b == '/' && seen_ >= 1 && last_ == '<') {  // an end tag: back one level
      depth_ -= 2;
      // The line loses its first two characters: a unit of indentation while it has one.
      if (indent_ > 0) {
        --indent_;
      } else {
        line_.erase(0, 2);
      }
    }
    if (b == '>') {
      inTag_ = false;
      lineDone();
      if (seen_ >= 1 && last_ == '/') --depth_;                        // empty-element tag
      if (seen_ >= 1 && last_ == '?') --depth_;                        // processing instruction
      if (seen_ >= 2 && last_ == '-' && beforeLast_ == '-') --depth_;  // end of a comment
      indent_ = std::clamp(depth_, 0, kMaxIndent);
    }
    beforeLast_ = last_;
    last_ = b;
    if (seen_ < 2) ++seen_;
  }
}

void XplScanner::lineDone() {
  lines_.add(indent_, line_);
  collect(line_);
  line_.clear();
  indent_ = 0;
}

// An item without an index takes that of the previous item of its kind, because the holder keeps
// its text. With none before it, the empty text throws.
int XplScanner::itemIndex(const std::string& line, ItemHolders& holders) {
  XPLattr(line, "index", holders.index);
  std::int32_t index = 0;
  if (!toInt32(holders.index, index)) {
    throw Error(fileName_, "'" + holders.index + "' is not a valid integer value");
  }
  return index;
}

// The media attribute items give the codec of each attribute index; the Playlist tag the
// playlist's name.
void XplScanner::collect(const std::string& line) {
  if (line.find("Playlist") != std::string::npos) XPLattr(line, "displayName", playlistName_);
  if (line.find("VideoAttributeItem") != std::string::npos) {
    const int index = itemIndex(line, video_);
    XPLattr(line, "codec", video_.codec);
    if (index >= 1 && index <= 8)
      playlist_.VideoAttrs[static_cast<std::size_t>(index)] = video_.codec;
  }
  if (line.find("AudioAttributeItem") != std::string::npos) {
    const int index = itemIndex(line, audio_);
    XPLattr(line, "codec", audio_.codec);
    XPLattr(line, "channels", audio_.channels);
    if (index >= 1 && index <= 8) {
      playlist_.AudioAttrs[static_cast<std::size_t>(index)] =
          audio_.codec + (audio_.channels.empty() ? "" : "." + audio_.channels + "ch");
    }
  }
  if (line.find("SubpictureAttributeItem") != std::string::npos) {
    const int index = itemIndex(line, sub_);
    XPLattr(line, "codec", sub_.codec);
    if (index >= 1 && index <= 8) playlist_.SubAttrs[static_cast<std::size_t>(index)] = sub_.codec;
  }
}

namespace {

// A playlist may be UTF-16 (with its byte order mark, FF FE or FE FF): its text reaches the
// scanner as UTF-8, as any other playlist's. A surrogate without its other half becomes
// U+FFFD; an odd last byte is dropped.
class Utf16Text {
 public:
  void setBigEndian(bool bigEndian) { bigEndian_ = bigEndian; }

  // Appends the UTF-8 of the code units in `bytes` to `out`, a unit cut by the end of the
  // block finished with the next one.
  void decode(const std::uint8_t* bytes, std::size_t n, std::string& out) {
    for (std::size_t i = 0; i < n; ++i) {
      if (!hasFirst_) {
        first_ = bytes[i];
        hasFirst_ = true;
        continue;
      }
      hasFirst_ = false;
      const auto hi = static_cast<std::uint32_t>(bigEndian_ ? first_ : bytes[i]);
      const auto lo = static_cast<std::uint32_t>(bigEndian_ ? bytes[i] : first_);
      unit(hi << 8 | lo, out);
    }
  }

 private:
  void unit(std::uint32_t u, std::string& out) {
    const bool low = u >= 0xDC00 && u <= 0xDFFF;
    if (hasHigh_ && low) {
      hasHigh_ = false;
      appendUtf8(out, 0x10000 + ((high_ - 0xD800) << 10) + (u - 0xDC00));
      return;
    }
    if (hasHigh_) {
      hasHigh_ = false;
      appendUtf8(out, 0xFFFD);
    }
    if (u >= 0xD800 && u <= 0xDBFF) {
      high_ = u;
      hasHigh_ = true;
    } else {
      appendUtf8(out, low ? 0xFFFD : u);
    }
  }

  bool bigEndian_ = false;
  std::uint32_t first_ = 0;  // the first byte of a unit, while hasFirst_
  bool hasFirst_ = false;
  std::uint32_t high_ = 0;  // a high surrogate waiting for its low one, while hasHigh_
  bool hasHigh_ = false;
};

}  // namespace

void scanXPL(InputFile& in, PassHost& host, XplScanner& scanner) {
  if (in.size() > kMaxPlaylistBytes) {
    throw Error(in.name(), "larger than the 4 MiB a playlist may have");
  }
  const auto block = std::make_unique_for_overwrite<std::uint8_t[]>(kBlockSize);
  Utf16Text utf16;
  bool isUtf16 = false;
  std::string text;
  bool first = true;
  while (in.position() < in.size()) {
    const std::size_t n = in.read(block.get(), kBlockSize);
    if (n == 0) break;  // the file ended before its reported size
    host.slog(std::to_string(in.position()) + "/" + std::to_string(in.size()) + " bytes", 1);
    std::size_t from = 0;
    if (first && n >= 2 &&
        ((block[0] == 0xFF && block[1] == 0xFE) || (block[0] == 0xFE && block[1] == 0xFF))) {
      isUtf16 = true;
      utf16.setBigEndian(block[0] == 0xFE);
      from = 2;
    }
    first = false;
    if (!isUtf16) {
      scanner.feed(block.get(), n);
      continue;
    }
    text.clear();
    utf16.decode(block.get() + from, n - from, text);
    scanner.feed(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
  }
}

}  // namespace trelvix
