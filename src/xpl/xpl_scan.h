// The playlist (VPLST000.XPL) as the reader sees it: one line per tag, indented by nesting
// depth, read without an XML parser; attribute values looked up by name in a tag line.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "commands/tag_lines.h"
#include "engine/files.h"
#include "engine/host.h"
#include "xpl/playlist.h"

namespace trelvix {

// Looks up an attribute in a tag line: the first attribute named `name` in any letter case
// (a whole attribute name, not a part of the element's or another attribute's), then the text
// in double quotes after its "=" within 255 characters. An absent name
// leaves `holder` as it was; a value without its closing quote stores an empty text.
void XPLattr(std::string_view line, std::string_view name, std::string& holder);

// Whether the tag line has the attribute `name` (as XPLattr looks for it).
bool hasAttribute(std::string_view line, std::string_view name);

// The same into a fresh holder, converted to an integer; absent, empty or not a number: 0.
std::int32_t XPLattrInt(std::string_view line, std::string_view name);

// A decimal integer with an optional sign and nothing else; false when the text is not one.
bool toInt32(std::string_view text, std::int32_t& value);

// The largest playlist read: real ones take tens of KB. Anything larger is refused before it is
// read, as the lines and the report made of it grow with it.
constexpr std::int64_t kMaxPlaylistBytes = 4 * 1024 * 1024;

// Turns the bytes of a playlist into tag lines and collects its media attribute items into
// the playlist's attribute tables and the playlist name. The state is carried from one
// block to the next, so a tag may be split between blocks.
class XplScanner {
 public:
  XplScanner(Playlist& playlist, TagLines& lines, std::string fileName)
      : playlist_(playlist), lines_(lines), fileName_(std::move(fileName)) {}

  void feed(const std::uint8_t* bytes, std::size_t n);
  const std::string& PlaylistName() const { return playlistName_; }

 private:
  struct ItemHolders {
    std::string index, codec, channels;
  };

  void lineDone();
  void collect(const std::string& line);
  int itemIndex(const std::string& line, ItemHolders& holders);

  Playlist& playlist_;
  TagLines& lines_;
  std::string fileName_;

  std::string line_;  // the text of the line being read, after its indentation
  int indent_ = 0;    // its indentation, in units of two blanks
  bool inTag_ = false;
  int depth_ = 0;
  int seen_ = 0;  // bytes seen so far, up to 2
  std::uint8_t last_ = 0;
  std::uint8_t beforeLast_ = 0;

  std::string playlistName_;
  ItemHolders video_, audio_, sub_;
};

// Reads the whole of st.InFile in 32768-byte blocks through the scanner, showing the
// position in status panel 1; a UTF-16 playlist (with its byte order mark) as UTF-8. A file larger
// than kMaxPlaylistBytes is refused unread: Error naming it.
void scanXPL(InputFile& in, PassHost& host, XplScanner& scanner);

}  // namespace trelvix
