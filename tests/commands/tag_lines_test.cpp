// The playlist's tag lines kept as indentation and text: each line as shown, a search in it
// that takes in the blanks of its indentation, and the narrowing to a run of lines.
#include "commands/tag_lines.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace trelvix;

namespace {

using Lines = std::vector<std::string>;

Lines shown(const TagLines& lines) {
  return Lines(lines.begin(), lines.end());
}

}  // namespace

TEST(TagLines, ALineIsShownAndSearchedWithTheBlanksOfItsIndentation) {
  TagLines lines;
  lines.add(2, "<Title id=\"t\">");
  lines.add(0, "ab");
  lines.add(300, "<a>");  // deeper than shown: 255 units
  EXPECT_EQ(shown(lines), (Lines{"    <Title id=\"t\">", "ab", std::string(510, ' ') + "<a>"}));

  struct Case {
    std::size_t line;
    std::string part;
    bool found;
  };
  const Case cases[] = {
      {0, "<Title", true},
      {0, " <Title", true},
      {0, "    <Title id", true},
      {0, "     <Title", false},  // more blanks than the indentation has
      {0, "   ", true},
      {0, "    ", true},
      {0, "\"> ", false},
      {0, "", true},
      {1, " ab", false},
      {1, "ab", true},
      {2, std::string(510, ' ') + "<a>", true},
      {2, std::string(511, ' ') + "<a>", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("line " + std::to_string(c.line) + ": \"" + c.part + "\"");
    EXPECT_EQ(lines.contains(c.line, c.part), c.found);
    EXPECT_EQ(lines.line(c.line).find(c.part) != std::string::npos, c.found);
  }
}

TEST(TagLines, KeepsARunOfLinesAndGoesOnFromThere) {
  TagLines lines;
  for (int k = 0; k < 5; ++k) lines.add(k, "<t" + std::to_string(k) + ">");
  lines.keep(1, 3);
  EXPECT_EQ(shown(lines), (Lines{"  <t1>", "    <t2>"}));
  lines.add(0, "<after>");
  EXPECT_EQ(shown(lines), (Lines{"  <t1>", "    <t2>", "<after>"}));
  EXPECT_EQ(lines.text(2), "<after>");

  lines.keep(2, 2);
  EXPECT_TRUE(lines.empty());
  lines.add(1, "<again>");
  EXPECT_EQ(shown(lines), Lines{"  <again>"});

  // Lines are the same when they show the same.
  TagLines same;
  same.add(0, "  <again>");
  EXPECT_EQ(lines, same);
  TagLines other;
  other.add(1, "<Again>");
  EXPECT_FALSE(lines == other);
}
