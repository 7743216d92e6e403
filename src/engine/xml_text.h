// Text written into XML files (chapters, subtitle indexes).
#pragma once

#include <string>
#include <string_view>

namespace trelvix {

// Text for XML content and attribute values: & < > " ' as entities, control characters other
// than tab, line feed and carriage return dropped.
std::string xmlEscaped(std::string_view text);

}  // namespace trelvix
