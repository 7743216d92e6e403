/*
 * Builds the whole document in one string, one atom per chapter in the title's order; names pass
 * through utf8Text and then xmlEscaped before they are put between the tags.
 */
#include "mkv/chapters_xml.h"

#include <cstdio>

#include "engine/utf8_text.h"
#include "engine/xml_text.h"

namespace trelvix {

namespace {

// Whole-number division throughout, so no digit is rounded: 3723000000005 ns is 3723 s and gives
// 01:02:03.000000005. Hours do not wrap at 24, and take a third digit from 100 on.
std::string timeOf(std::uint64_t ns) {
  const std::uint64_t seconds = ns / 1000000000;
  char text[40];
  std::snprintf(text, sizeof text, "%02llu:%02llu:%02llu.%09llu",
                static_cast<unsigned long long>(seconds / 3600),
                static_cast<unsigned long long>(seconds / 60 % 60),
                static_cast<unsigned long long>(seconds % 60),
                static_cast<unsigned long long>(ns % 1000000000));
  return text;
}

}  // namespace

std::string matroskaChaptersXml(const PlaylistTitle& title, std::uint64_t videoAtNs) {
  std::string xml =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      "<!DOCTYPE Chapters SYSTEM \"matroskachapters.dtd\">\n"
      "<Chapters>\n"
      "  <EditionEntry>\n";
  for (const PlaylistChapter& chapter : title.chapters) {
    xml += "    <ChapterAtom>\n      <ChapterTimeStart>" + timeOf(chapter.startNs + videoAtNs) +
           "</ChapterTimeStart>\n      <ChapterDisplay>\n        <ChapterString>" +
           xmlEscaped(utf8Text(chapter.name)) +
           "</ChapterString>\n        <ChapterLanguage>und</ChapterLanguage>\n"
           "      </ChapterDisplay>\n    </ChapterAtom>\n";
  }
  xml += "  </EditionEntry>\n</Chapters>\n";
  return xml;
}

}  // namespace trelvix
