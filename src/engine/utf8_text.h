#pragma once

#include <string>
#include <string_view>

namespace trelvix {

// Texts of the system are byte strings. Where UTF-8 is needed (JSON, mkvmerge's option file,
// Matroska chapters XML) they are taken as UTF-8 when they are valid UTF-8 and as Latin-1 (one
// character per byte) otherwise; the result is always UTF-8.
std::string utf8Text(std::string_view bytes);

bool isValidUtf8(std::string_view bytes);

// Appends the UTF-8 of one code point.
void appendUtf8(std::string& out, char32_t code);

}  // namespace trelvix
