// The playlist scanner: tag lines and their indentation, attribute lookups in a tag line, the
// attribute-item tables, and the block loop over a file.
#include "xpl/xpl_scan.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/state.h"
#include "support/evo_builder.h"
#include "support/test_window.h"

using namespace trelvix;

namespace {

using Lines = std::vector<std::string>;
using Status = std::vector<std::pair<int, std::string>>;

// Turns text into the byte container that the temp directory's write() takes, so that file content
// can be composed as a string.
evo::Bytes bytesOf(std::string_view text) {
  return evo::Bytes(text.begin(), text.end());
}

// Feeds the characters as unsigned bytes, which keeps those from 128 up as they are. It may be
// called repeatedly on one scanner, which goes on from where the last call stopped, and also with
// an empty view, as the split test does at both ends.
void feedText(XplScanner& scanner, std::string_view text) {
  scanner.feed(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
}

// A scanner over a fresh playlist, with the lines it produced.
struct Scan {
  // The scanner fills tags and playlist while it is fed, so both are declared before it: members
  // are built in declaration order, and the scanner's initialiser uses these two.
  TagLines tags;
  Playlist playlist;
  // The path is only a label here and no file is opened. It comes back as the subject of the Error
  // for a bad index.
  XplScanner scanner{playlist, tags, "/disc/ADV_OBJ/VPLST000.XPL"};

  // The empty default lets a test build the rig first and feed it piece by piece, or catch an
  // Error while the lines gathered so far can still be read.
  explicit Scan(std::string_view text = {}) { feedText(scanner, text); }
  // The lines as shown.
  Lines lines() const { return Lines(tags.begin(), tags.end()); }
};

// Gives the Error that scanning the text raises, or nullopt when the whole text goes through.
// Another kind of exception is not caught and so fails the calling test.
std::optional<Error> errorOf(std::string_view text) {
  Scan s;
  try {
    feedText(s.scanner, text);
  } catch (const Error& e) {
    return e;
  }
  return std::nullopt;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Tag lines

TEST(XplLines, OneLinePerTagIndentedByNesting) {
  struct Case {
    const char* what;
    std::string text;
    Lines lines;
  };
  // The rows pin how depth moves: "<" raises it, while "/>", "?>" and "-->" lower it again, and an
  // end tag lowers it by one in all. A plain ">" only ends the line, which is why a DOCTYPE stays
  // counted. Depth may go below 0: in "/><A><B/>" the "/>" takes it to -1 and <A> brings it back
  // to 0, so <B/> is not indented.
  const Case cases[] = {
      {"declaration, playlist, title, empty video, title end, playlist end",
       "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n"
       "<Playlist xmlns=\"http://www.dvdforum.org/2005/HDDVDVideo/Playlist\" "
       "majorVersion=\"1\">\r\n"
       "  <Title id=\"t1\" titleNumber=\"1\">\r\n"
       "    <Video track=\"1\" mediaAttr=\"1\"/>\r\n"
       "  </Title>\r\n"
       "</Playlist>\r\n",
       {"<?xml version=\"1.0\" encoding=\"UTF-8\"?>",
        "<Playlist xmlns=\"http://www.dvdforum.org/2005/HDDVDVideo/Playlist\" majorVersion=\"1\">",
        "  <Title id=\"t1\" titleNumber=\"1\">", "    <Video track=\"1\" mediaAttr=\"1\"/>",
        "  </Title>", "</Playlist>"}},
      {"the same without any text between the tags",
       "<?xml version=\"1.0\"?><Playlist><Title><Video/></Title></Playlist>",
       {"<?xml version=\"1.0\"?>", "<Playlist>", "  <Title>", "    <Video/>", "  </Title>",
        "</Playlist>"}},
      {"a tag over several text lines: each control-byte run one blank, real blanks kept",
       "<Title\n\tid=\"a\"\r\n\t\ttitleDuration=\"00:01:00:00\"  displayName=\"x y\"\n>",
       {"<Title id=\"a\" titleDuration=\"00:01:00:00\"  displayName=\"x y\" >"}},
      {"a control-byte run after a real blank adds nothing",
       "<Video \r\n\ttrack=\"1\" \t/>",
       {"<Video track=\"1\" />"}},
      {"an end tag at depth 0 loses its first two characters",
       "<A></A></B><C/>",
       {"<A>", "</A>", "B>", "<C/>"}},
      {"below depth 0 nothing is indented",
       "</X></Y><A><B/></A>",
       {"X>", "Y>", "<A>", "<B/>", "A>"}},
      {"comments and processing instructions leave depth alone",
       "<A><!-- a note --><?pi data?><B/><!----></A><C/>",
       {"<A>", "  <!-- a note -->", "  <?pi data?>", "  <B/>", "  <!---->", "</A>", "<C/>"}},
      {"a declaration raises depth for good",
       "<!DOCTYPE Playlist><A/><B></B>",
       {"<!DOCTYPE Playlist>", "  <A/>", "  <B>", "  </B>"}},
      {"a \">\" outside any tag gives a line of indentation only",
       "<A>text > more<B/></A>",
       {"<A>", "  ", "  <B/>", "</A>"}},
      {"the same at depth 0 gives an empty line", "<A/> > <B/>", {"<A/>", "", "<B/>"}},
      {"a \">\" inside a quoted value ends the tag there",
       "<A x=\"1>2\" y=\"3\"><B/></A>",
       {"<A x=\"1>", "  ", "  <B/>", "</A>"}},
      {"a \"<\" inside a tag raises depth once more", "<A <B><C/>", {"<A <B>", "    <C/>"}},
      {"text between tags is dropped, bytes from 128 up are kept",
       "<T d=\"Caf\xC3\xA9\x7F\">caf\xC3\xA9</T>",
       {"<T d=\"Caf\xC3\xA9\x7F\">", "</T>"}},
      {"a \"/\" as the very first byte is no end tag", "/><A><B/>", {"", "<A>", "<B/>"}},
      {"nothing but text", "just text\r\n", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Scan s(c.text);
    // Compares the complete list, so a surplus line, such as one made of blanks only, fails just
    // as a missing one does.
    EXPECT_EQ(s.lines(), c.lines);
  }
}

// A tag split between two feeds gives the same lines and tables as the whole text in one feed;
// the byte history ("</", "/>", "?>", "-->") carries over too.
// Indentation stops growing at 255 units (510 blanks), so that 40 KB of nested "<" cannot make
// lines of some 800 MB in all; depth itself is still counted exactly.
TEST(XplLines, IndentationIsCappedButDepthIsCountedExactly) {
  // Large enough to pass the cap many times over: each "<" raises depth by one and no ">" here
  // lowers it, so depth stays at 20000 while the lines are written.
  const std::size_t n = 20000;
  const Lines flood = Scan(std::string(n, '<') + std::string(n, '>')).lines();
  ASSERT_EQ(flood.size(), n);
  std::size_t total = 0;
  for (const std::string& line : flood) total += line.size();
  // The first ">" ends a line holding all the "<" plus itself, n + 1 characters without
  // indentation since it began at depth 0. The other n - 1 lines are indentation only, 510 blanks
  // each: 20001 + 19999 * 510 = 10219491 characters.
  EXPECT_EQ(total, (n + 1) + (n - 1) * 510);
  EXPECT_EQ(flood.back(), std::string(510, ' '));

  // 300 nested elements and their end tags, then one at the top again.
  std::string text;
  // Goes past the cap of 255 on purpose. If depth itself stopped there, 255 end tags would bring
  // it back to 0 and the remaining 45 would be treated as end tags at the top, losing their "</".
  for (int k = 0; k < 300; ++k) text += "<a>";
  for (int k = 0; k < 300; ++k) text += "</a>";
  const Lines nested = Scan(text + "<b/>").lines();
  // 300 start tags, 300 end tags and the closing <b/>. The indexes below rely on this count, so a
  // wrong one stops the test here.
  ASSERT_EQ(nested.size(), 601u);
  EXPECT_EQ(nested[200], std::string(400, ' ') + "<a>");
  // Element 299 has 299 others around it, which would be 598 blanks without the cap. Element 200
  // above is still under it and gets its exact 2 * 200.
  EXPECT_EQ(nested[299], std::string(510, ' ') + "<a>");
  // An end tag's line starts with the indentation of the content it closes, and one unit is then
  // taken off. Here that start is already capped, so the result is 510 - 2 = 508 blanks, although
  // the matching start tag was shown with 510.
  EXPECT_EQ(nested[300], std::string(508, ' ') + "</a>");
  // The last end tag is back at depth 0 with its "</" intact, which shows that the levels above
  // the cap were counted too.
  EXPECT_EQ(nested[599], "</a>");
  EXPECT_EQ(nested[600], "<b/>");
}

TEST(XplLines, ATagSplitBetweenFeedsGivesOneLine) {
  // The text has a spot for each kind of state that must survive a split: a declaration, a
  // comment, an item running over two text lines, and an item with a separate end tag.
  const std::string text =
      "<?xml version=\"1.0\"?>\n<Playlist displayName=\"Split\">\n"
      "<!-- media -->\n<MediaAttributeList>\n"
      "\t<AudioAttributeItem index=\"2\"\n\t\tcodec=\"DD+\" channels=\"6\"/>\n"
      "\t<VideoAttributeItem index=\"1\" codec=\"VC-1\"></VideoAttributeItem>\n"
      "</MediaAttributeList>\n</Playlist>\n";
  // The scan in one feed is the reference for the splits. Its line count and two of its lines are
  // checked first, so that the comparisons below cannot agree on a wrong result.
  const Scan whole(text);
  ASSERT_EQ(whole.lines().size(), 9u);
  EXPECT_EQ(whole.lines()[4], "    <AudioAttributeItem index=\"2\" codec=\"DD+\" channels=\"6\"/>");
  EXPECT_EQ(whole.lines()[8], "</Playlist>");

  // Both ends are included: at 0 and at text.size() one of the two feeds is empty and must change
  // nothing.
  for (std::size_t k = 0; k <= text.size(); ++k) {
    SCOPED_TRACE("split after " + std::to_string(k) + " bytes");
    Scan s;
    feedText(s.scanner, std::string_view(text).substr(0, k));
    feedText(s.scanner, std::string_view(text).substr(k));
    EXPECT_EQ(s.lines(), whole.lines());
    // The table entry is built from three attributes of one line, so a split within any of them
    // would show here even if the line itself came out right.
    EXPECT_EQ(s.playlist.AudioAttrs[2], "DD+.6ch");
    EXPECT_EQ(s.playlist.VideoAttrs[1], "VC-1");
    EXPECT_EQ(s.scanner.PlaylistName(), "Split");
  }

  // With one byte per feed, a sequence such as "-->" is spread over three feeds, which no single
  // split can do. The scanner therefore has to remember more than the last byte of the feed
  // before.
  Scan bytewise;
  for (const char c : text) feedText(bytewise.scanner, std::string_view(&c, 1));
  EXPECT_EQ(bytewise.lines(), whole.lines());
}

// ---------------------------------------------------------------------------------------------
// Attribute lookups

TEST(XplAttr, TakesTheDoubleQuotedValueOfTheFirstAttributeOfTheName) {
  // The value is looked for in the 255 characters after the name. The =" takes two of them, so 252
  // characters put the closing quote at 2 + 252 + 1 = 255, just inside, and 253 put it at 256,
  // outside.
  const std::string x252(252, 'x');
  const std::string x253(253, 'x');
  struct Case {
    const char* what;
    std::string line;
    std::string name;
    std::string after;  // the holder, which held "old" before
  };
  // Two outcomes without a value must be told apart. If the line has no such attribute, or no "="
  // follows the name, the holder keeps "old". If the attribute is there but no complete quoted
  // value lies within the window, the holder becomes empty. With single quotes the lookup runs on
  // to the next pair of double quotes, so description='English' mediaAttr="1" gives 1.
  const Case cases[] = {
      {"plain", "<Audio streamNumber=\"2\" description=\"English\">", "description", "English"},
      {"name in another letter case, value as written",
       "<Audio streamNumber=\"2\" description=\"English\">", "DESCRIPTION", "English"},
      {"lower-case line, mixed-case name", "<audio description=\"fr\">", "Description", "fr"},
      // Only a whole attribute name counts: not a part of another's, of a value or of the
      // element's name (<SubtitleTrack langcode="en:01" track="1">).
      {"inside another attribute's name", "<AudioAttributeItem subindex=\"9\" index=\"3\">",
       "index", "3"},
      {"inside a value", "<A note=\"track\" other=\"5\"/>", "track", "old"},
      {"inside the element name", "<SubtitleTrack langcode=\"en:01\" track=\"1\">", "track", "1"},
      {"the start of another attribute's name", "<Title titleDuration=\"00:10:00:00\">", "title",
       "old"},
      {"the first of two", "<A description=\"one\" description=\"two\">", "description", "one"},
      {"single quotes: the text up to the next double quote",
       "<Audio description='English' mediaAttr=\"1\">", "description", "1"},
      {"blanks around the \"=\"", "<Audio description = \"English\">", "description", "English"},
      {"no \"=\" after the name", "<A description \"x\">", "description", "old"},
      {"no quote at all", "<A track=2>", "track", ""},
      {"no closing quote", "<A track=\"2>", "track", ""},
      {"an empty value is stored", "<Audio description=\"\" mediaAttr=\"1\">", "description", ""},
      {"a \"=\" inside the value", "<A b=\"x=y\">", "b", "x=y"},
      {"closing quote the 255th character after the name", "<A description=\"" + x252 + "\">",
       "description", x252},
      {"closing quote the 256th character after the name", "<A description=\"" + x253 + "\">",
       "description", ""},
      {"opening quote beyond the window", "<A description" + std::string(300, ' ') + "=\"v\">",
       "description", ""},
      {"absent: the holder keeps its value", "<Audio streamNumber=\"2\">", "description", "old"},
      {"only ASCII letters are folded", "<A \xC3\x89t\xC3\x89=\"1\">", "\xC3\xA9t\xC3\xA9", "old"},
      {"an empty line", "", "description", "old"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Set anew for each case, since a value left from the previous row would hide whether this
    // lookup wrote anything.
    std::string holder = "old";
    XPLattr(c.line, c.name, holder);
    EXPECT_EQ(holder, c.after);
  }
}

// The memory between lines lies with the caller, not in XPLattr: the third call finds no
// description and leaves "English", while the fourth finds an empty codec and clears "DD+". The
// scanner's attribute items depend on this difference.
TEST(XplAttr, EachUseKeepsItsOwnHolderBetweenLines) {
  std::string description = "";
  std::string codec = "";
  XPLattr("<Audio description=\"English\" codec=\"DD+\">", "description", description);
  XPLattr("<Audio description=\"English\" codec=\"DD+\">", "codec", codec);
  XPLattr("<Audio streamNumber=\"3\">", "description", description);
  XPLattr("<Audio codec=\"\">", "codec", codec);
  EXPECT_EQ(description, "English");
  EXPECT_EQ(codec, "");
}

TEST(XplAttrInt, ConvertsTheValueOrGivesZero) {
  struct Case {
    const char* line;
    std::int32_t value;
  };
  // The lookup follows the same rules as XPLattr, hence the 7 that is taken from mediaAttr after a
  // single-quoted track. Conversion is all or nothing: "2x" gives 0 and not 2. A result of 0 can
  // thus mean a written zero, a missing attribute or an unreadable value.
  const Case cases[] = {
      {"<Video track=\"2\" mediaAttr=\"1\"/>", 2},
      {"<Video TRACK=\"16\"/>", 16},
      {"<Video track=\"-3\"/>", -3},
      {"<Video mediaAttr=\"1\"/>", 0},                // missing
      {"<Video track=\"\" mediaAttr=\"1\"/>", 0},     // empty
      {"<Video track=\"two\" mediaAttr=\"1\"/>", 0},  // a word
      {"<Video track=\"2x\"/>", 0},                   // a number followed by more
      {"<Video track=\"1.5\"/>", 0},                  // not an integer
      {"<Video track=\"99999999999\"/>", 0},          // beyond 32 bits
      {"<Video track='4' mediaAttr=\"7\"/>", 7},      // single quotes
      {"<Video subtrack=\"9\" track=\"1\"/>", 1},     // not the one inside another name
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    EXPECT_EQ(XPLattrInt(c.line, "track"), c.value);
  }
  // A fresh holder for every call: a missing value never repeats the one before.
  EXPECT_EQ(XPLattrInt("<Video track=\"5\"/>", "track"), 5);
  EXPECT_EQ(XPLattrInt("<Video/>", "track"), 0);
}

TEST(XplToInt32, AcceptsOnlyADecimalIntegerAndNothingMore) {
  struct Case {
    const char* text;
    // nullopt stands for text that must be refused.
    std::optional<std::int32_t> value;
  };
  // Both ends of the 32-bit range are accepted and 2147483648, one past the upper end, is refused.
  // The lowest value is written as -2147483647 - 1 because 2147483648 by itself does not fit a
  // 32-bit int.
  const Case cases[] = {
      {"0", 0},
      {"8", 8},
      {"-1", -1},
      {"2147483647", 2147483647},
      {"-2147483648", -2147483647 - 1},
      {"", std::nullopt},
      {"x", std::nullopt},
      {"3x", std::nullopt},
      {"1.5", std::nullopt},
      {"0x10", std::nullopt},
      {"-", std::nullopt},
      {"+", std::nullopt},
      {"2147483648", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("\"") + c.text + "\"");
    std::int32_t value = 12345;
    const bool ok = toInt32(c.text, value);
    EXPECT_EQ(ok, c.value.has_value());
    // Needs both, so that a wrongly accepted text is reported by the check above without reading
    // an empty optional. What a refused text leaves in value is not checked.
    if (ok && c.value) {
      EXPECT_EQ(value, *c.value);
    }
  }
}

// ---------------------------------------------------------------------------------------------
// Attribute items and the playlist name

TEST(XplItems, FillTheAttributeTablesByIndex) {
  using Table = std::array<std::string, 9>;
  struct Case {
    const char* what;
    std::string text;
    // Nine entries, of which 1 to 8 can be filled and 0 stays empty. A short initialiser such as
    // {"", "VC-1"} leaves the rest as empty strings, so comparing whole tables also shows that no
    // other entry was written.
    Table video, audio, sub;
  };
  // Each kind of item keeps its index, codec and, for audio, channels from one line to the next,
  // and an attribute that is absent leaves the old value in force. After index 4, DD+ and 2
  // channels, an item with only codec="AC-3" therefore overwrites entry 4 with "AC-3.2ch". The end
  // tag names the element as well and has no attributes, so it stores the same entry again.
  const Case cases[] = {
      {"one item of each kind",
       "<VideoAttributeItem index=\"1\" codec=\"VC-1\"/>"
       "<AudioAttributeItem index=\"2\" codec=\"DD+\" channels=\"6\"/>"
       "<SubpictureAttributeItem index=\"3\" codec=\"2bitRLE\"/>",
       {"", "VC-1"},
       {"", "", "DD+.6ch"},
       {"", "", "", "2bitRLE"}},
      {"indexes 1 and 8 are the ends of the tables",
       "<AudioAttributeItem index=\"1\" codec=\"LPCM\" channels=\"2\"/>"
       "<AudioAttributeItem index=\"8\" codec=\"DTS-HD\" channels=\"8\"/>",
       {},
       {"", "LPCM.2ch", "", "", "", "", "", "", "DTS-HD.8ch"},
       {}},
      {"indexes outside 1-8 have no entry",
       "<VideoAttributeItem index=\"0\" codec=\"V0\"/>"
       "<VideoAttributeItem index=\"9\" codec=\"V9\"/>"
       "<AudioAttributeItem index=\"-1\" codec=\"A\" channels=\"2\"/>"
       "<SubpictureAttributeItem index=\"2147483647\" codec=\"S\"/>",
       {},
       {},
       {}},
      {"no channels before: no suffix",
       "<AudioAttributeItem index=\"1\" codec=\"MLP\"/>",
       {},
       {"", "MLP"},
       {}},
      {"no channels after an item that had them: their suffix again",
       "<AudioAttributeItem index=\"1\" codec=\"DD+\" channels=\"6\"/>"
       "<AudioAttributeItem index=\"2\" codec=\"AC-3\"/>",
       {},
       {"", "DD+.6ch", "AC-3.6ch"},
       {}},
      {"an empty channels value stores no suffix",
       "<AudioAttributeItem index=\"1\" codec=\"DD+\" channels=\"6\"/>"
       "<AudioAttributeItem index=\"2\" codec=\"AC-3\" channels=\"\"/>",
       {},
       {"", "DD+.6ch", "AC-3"},
       {}},
      {"each kind has its own holders",
       "<VideoAttributeItem index=\"3\" codec=\"VC-1\"/>"
       "<AudioAttributeItem index=\"3\" channels=\"2\"/>"
       "<SubpictureAttributeItem index=\"3\"/>",
       {"", "", "", "VC-1"},
       {"", "", "", ".2ch"},
       {}},
      {"a missing index repeats the one before of the same kind",
       "<AudioAttributeItem index=\"4\" codec=\"DD+\" channels=\"2\"/>"
       "<AudioAttributeItem codec=\"AC-3\"/>",
       {},
       {"", "", "", "", "AC-3.2ch"},
       {}},
      {"an item's end tag rewrites the same entry",
       "<VideoAttributeItem index=\"2\" codec=\"MPEG-2\"></VideoAttributeItem>",
       {"", "", "MPEG-2"},
       {},
       {}},
      {"\"index\" is the attribute of that name, not the end of \"subindex\"",
       "<AudioAttributeItem subindex=\"5\" index=\"3\" codec=\"DD+\" channels=\"6\"/>",
       {},
       {"", "", "", "DD+.6ch"},
       {}},
      {"element names are matched in their exact case",
       "<audioattributeitem index=\"1\" codec=\"x\"/><VIDEOATTRIBUTEITEM index=\"1\" codec=\"y\"/>",
       {},
       {},
       {}},
      {"items split over text lines",
       "<SubpictureAttributeItem\r\n\tindex=\"2\"\r\n\tcodec=\"2bitRLE\"\r\n/>",
       {},
       {},
       {"", "", "2bitRLE"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Scan s(c.text);
    EXPECT_EQ(s.playlist.VideoAttrs, c.video);
    EXPECT_EQ(s.playlist.AudioAttrs, c.audio);
    EXPECT_EQ(s.playlist.SubAttrs, c.sub);
  }
}

// A number outside 1-8 is passed over, but a value that is no number at all raises an Error. A
// missing index fails only while its kind has had none yet, because the holder is then still
// empty; an index seen on an item of another kind does not help.
TEST(XplItems, AnIndexThatIsNotANumberEndsTheScanNamingTheValue) {
  struct Case {
    const char* what;
    const char* text;
    const char* value;
  };
  // 4294967297 is 2^32 + 1: cut down to 32 bits it would become 1 and land in a valid entry, so it
  // has to be refused instead.
  const Case cases[] = {
      {"a word", "<VideoAttributeItem index=\"one\" codec=\"VC-1\"/>", "one"},
      {"a number with more after it", "<AudioAttributeItem index=\"2a\" codec=\"DD+\"/>", "2a"},
      {"empty", "<SubpictureAttributeItem index=\"\" codec=\"2bitRLE\"/>", ""},
      {"missing on the first item", "<AudioAttributeItem codec=\"DD+\"/>", ""},
      {"missing after an item of another kind",
       "<VideoAttributeItem index=\"1\" codec=\"VC-1\"/><SubpictureAttributeItem codec=\"x\"/>",
       ""},
      {"beyond 32 bits", "<VideoAttributeItem index=\"4294967297\"/>", "4294967297"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::optional<Error> e = errorOf(c.text);
    // Stops the test when nothing was thrown, since the lines below dereference e.
    ASSERT_TRUE(e.has_value());
    EXPECT_EQ(e->subject(), "/disc/ADV_OBJ/VPLST000.XPL");
    const std::string v = c.value;
    const std::string& reason = e->reason();
    // Either style of quotes is accepted, but the quotes themselves are required: they make an
    // empty value visible in the message, as '' or "".
    EXPECT_TRUE(reason.find("'" + v + "'") != std::string::npos ||
                reason.find("\"" + v + "\"") != std::string::npos)
        << reason;
  }
}

// A line is stored before its index is read, so the failing item is the last one shown. The
// exception leaves feed() at that point and the <Title> behind it is not scanned.
TEST(XplItems, TheLinesUpToTheFailingItemAreKept) {
  Scan s;
  EXPECT_THROW(feedText(s.scanner,
                        "<Playlist><AudioAttributeItem index=\"1\" codec=\"DD+\"/>"
                        "<AudioAttributeItem index=\"x\" codec=\"AC-3\"/><Title>"),
               Error);
  EXPECT_EQ(s.lines(), (Lines{"<Playlist>", "  <AudioAttributeItem index=\"1\" codec=\"DD+\"/>",
                              "  <AudioAttributeItem index=\"x\" codec=\"AC-3\"/>"}));
  // No channels value came before this item, so the codec stands without a suffix.
  EXPECT_EQ(s.playlist.AudioAttrs[1], "DD+");
}

TEST(XplItems, ThePlaylistNameComesFromLinesNamingAPlaylist) {
  struct Case {
    const char* what;
    const char* text;
    const char* name;
  };
  // A line counts when it contains "Playlist" in exactly this case, wherever that stands;
  // PlaylistApplication therefore replaces the name "A" with "B". An end tag matches too, but has
  // no displayName and so leaves the name as it is.
  const Case cases[] = {
      {"the start tag", "<Playlist displayName=\"Feature\" majorVersion=\"1\">", "Feature"},
      {"the end tag keeps it", "<Playlist displayName=\"Feature\"></Playlist>", "Feature"},
      {"no displayName", "<Playlist majorVersion=\"1\"></Playlist>", ""},
      {"an empty displayName", "<Playlist displayName=\"\">", ""},
      {"any line naming a playlist, later ones win",
       "<Playlist displayName=\"A\"><PlaylistApplication displayName=\"B\"/>", "B"},
      {"not in another letter case", "<playlist displayName=\"A\"><PLAYLIST displayName=\"B\">",
       ""},
      {"other lines are not looked at", "<Title displayName=\"T\"><Chapter displayName=\"C\"/>",
       ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Scan s(c.text);
    EXPECT_EQ(s.scanner.PlaylistName(), c.name);
  }
}

// ---------------------------------------------------------------------------------------------
// The block loop over a file

namespace {

// Scans a file through scanXPL as Read XPL does.
struct FileScan {
  // Kept as a member so that a test can ask for the read position once the scan is over. It stays
  // null until the constructor's body opens the file.
  std::unique_ptr<InputFile> in;
  // Must stay above win, whose initialiser takes it.
  Controls ctl;
  evo::TestWindow win{ctl};
  TagLines lines;
  Playlist playlist;

  // The scanner lives only as long as the constructor, while the lines and the playlist it fills
  // are members and remain for the checks.
  explicit FileScan(const std::string& path) {
    XplScanner scanner(playlist, lines, path);
    in = std::make_unique<InputFile>(path);
    scanXPL(*in, win, scanner);
  }
};

}  // namespace

TEST(XplFile, ShowsTheReadPositionAfterEveryBlock) {
  struct Case {
    std::size_t size;
    std::vector<std::string> texts;
  };
  // Sizes around the block of 32768 bytes: an empty file reports nothing, and a file of exactly
  // one block reports once, with no second report for an empty read at its end. One byte more
  // gives a second block of a single byte.
  const Case cases[] = {
      {0, {}},
      {1, {"1/1 bytes"}},
      {32768, {"32768/32768 bytes"}},
      {32769, {"32768/32769 bytes", "32769/32769 bytes"}},
      {70000, {"32768/70000 bytes", "65536/70000 bytes", "70000/70000 bytes"}},
  };
  evo::TempDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.size);
    // Blanks hold no ">", so no tag line can arise and only the reading is observed. Each size
    // overwrites the same file.
    const std::string path = dir.write("VPLST000.XPL", evo::Bytes(c.size, ' '));
    const FileScan f(path);
    Status expected;
    // The first member of each pair is the number under which the window records the text; the
    // scan uses 1 for all its reports.
    for (const auto& t : c.texts) expected.emplace_back(1, t);
    EXPECT_EQ(f.win.status, expected);
    EXPECT_TRUE(f.lines.empty());
    EXPECT_EQ(f.in->position(), static_cast<std::int64_t>(c.size));
  }
}

// The 32768-byte block boundary falls at every offset of a run of tags.
TEST(XplFile, ATagAcrossTheBlockBoundaryGivesOneLine) {
  const std::string head = "<Playlist displayName=\"Big\">\n";
  const std::string piece =
      "<AudioAttributeItem index=\"2\"\n\tcodec=\"DD+\" channels=\"6\"/><!-- c --></Playlist>";
  const Lines expected = {"<Playlist displayName=\"Big\">",
                          "  <AudioAttributeItem index=\"2\" codec=\"DD+\" channels=\"6\"/>",
                          "  <!-- c -->", "</Playlist>"};
  evo::TempDir dir;
  // Starts at 1 and stops before piece.size(), so that the boundary falls inside the piece and
  // both blocks get a part of it.
  for (std::size_t inPiece = 1; inPiece < piece.size(); ++inPiece) {
    SCOPED_TRACE("boundary after " + std::to_string(inPiece) + " bytes of the piece");
    // The blanks move the piece to offset kBlockSize - inPiece. With the 29 bytes of head and
    // inPiece = 10 that is 32768 - 10 - 29 = 32729 blanks, and the piece starts at 32758 with ten
    // bytes in the first block. The subtraction is unsigned, so head and inPiece together must not
    // exceed the block size.
    const std::string text =
        head + std::string(kBlockSize - inPiece - head.size(), ' ') + piece + "\r\n";
    // Confirms the padding arithmetic first; with the piece elsewhere the checks below could pass
    // without a tag ever crossing the boundary.
    ASSERT_EQ(text.substr(kBlockSize - inPiece, piece.size()), piece);
    const FileScan f(dir.write("VPLST000.XPL", bytesOf(text)));
    EXPECT_EQ(Lines(f.lines.begin(), f.lines.end()), expected);
    EXPECT_EQ(f.playlist.AudioAttrs[2], "DD+.6ch");
    // The total changes with inPiece but stays between one and two blocks, which is why exactly
    // two reports are expected.
    const std::string size = std::to_string(text.size());
    EXPECT_EQ(f.win.status,
              (Status{{1, "32768/" + size + " bytes"}, {1, size + "/" + size + " bytes"}}));
  }
}
