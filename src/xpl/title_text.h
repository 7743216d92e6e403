// Texts of the playlist as a Matroska file takes them: attribute values with their XML
// entities resolved, languages, and chapter times.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace trelvix {

// An attribute value with its entities resolved: &amp; &lt; &gt; &quot; &apos; and character
// references (&#233; &#xE9;) in UTF-8. Anything else stays as it is.
std::string xmlText(std::string_view value);

// The ISO 639 code of a langcode ("en:01" -> "en", "fra" -> "fra"); "und" when there is none.
std::string languageOf(std::string_view langcode);

// Frames per second of a title set's timeBase ("60fps", "50fps"); 60 when it gives none.
int frameRateOf(std::string_view timeBase);

// "HH:MM:SS:FF" in nanoseconds, to the nearest: the time counts HH:MM:SS at `frameRate` counts a
// second plus FF counts, and at 60 (the title set's "60fps", which every disc has) one count is
// 1.001/60 s, 1501.5 ticks of 90 kHz, as a clip's length in counts matches its EVO's length in
// PTS; at any other rate ("50fps") one count is 1/rate s. None when the text is not such a
// time.
std::optional<std::uint64_t> titleTimeNs(std::string_view text, int frameRate);

}  // namespace trelvix
