// Texts where UTF-8 is needed (the JSON report, mkvmerge's option file, chapters): UTF-8 stays
// as it is, anything else is read as Latin-1.
#include "engine/utf8_text.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

namespace {

using trelvix::isValidUtf8;
using trelvix::utf8Text;

// One row of the table: the loop over it checks `validUtf8` against isValidUtf8 and `json` against
// utf8Text. Both texts are std::string so that they compare by length and a NUL inside counts as a
// byte.
struct TextCase {
  const char* what;
  std::string bytes;
  bool validUtf8;
  std::string json;  // what utf8Text gives
};

// A string from literal bytes; sizeof keeps embedded NULs.
template <std::size_t N>
std::string raw(const char (&bytes)[N]) {
  // N also counts the NUL that ends the literal, so N - 1 drops just that one: "\xC3\0" has N = 3
  // and gives the two bytes C3 00.
  return std::string(bytes, N - 1);
}

// In the valid rows the result equals the input. In the others each byte from 0x80 up becomes two,
// so E9 gives C3 A9, while ASCII bytes stay single. Many rows sit in pairs on either side of a
// limit, such as ED 9F BF, the last character before the surrogates, and ED A0 80, the first
// surrogate.
const TextCase kTextCases[] = {
    {"empty", "", true, ""},
    {"ASCII", "Opening file FEATURE_1.EVO", true, "Opening file FEATURE_1.EVO"},
    {"control bytes and NUL are ASCII", raw("a\0b\t\x7F"), true, raw("a\0b\t\x7F")},
    {"two-byte character", "F\xC3\x89.EVO", true, "F\xC3\x89.EVO"},
    {"smallest two-byte character", "\xC2\x80", true, "\xC2\x80"},
    {"three-byte character", "\xE2\x82\xAC", true, "\xE2\x82\xAC"},
    {"smallest three-byte character", "\xE0\xA0\x80", true, "\xE0\xA0\x80"},
    {"last character before the surrogates", "\xED\x9F\xBF", true, "\xED\x9F\xBF"},
    {"first character after the surrogates", "\xEE\x80\x80", true, "\xEE\x80\x80"},
    {"U+FFFF", "\xEF\xBF\xBF", true, "\xEF\xBF\xBF"},
    {"four-byte character", "\xF0\x9D\x84\x9E", true, "\xF0\x9D\x84\x9E"},
    {"largest character", "\xF4\x8F\xBF\xBF", true, "\xF4\x8F\xBF\xBF"},
    {"multi-byte characters in a row", "\xC3\xA9\xE2\x82\xAC\xF0\x9D\x84\x9Ex", true,
     "\xC3\xA9\xE2\x82\xAC\xF0\x9D\x84\x9Ex"},

    // Not UTF-8: every byte becomes the Latin-1 character of that value.
    {"Latin-1 text", "\xE9t\xE9", false, "\xC3\xA9t\xC3\xA9"},
    {"Latin-1 file name", "F\xC9.EVO", false, "F\xC3\x89.EVO"},
    {"bytes at the Latin-1 range edges", "\x80\xBF\xC0\xFF", false,
     "\xC2\x80\xC2\xBF\xC3\x80\xC3\xBF"},
    {"valid UTF-8 next to a stray byte is read as Latin-1 throughout", "\xC3\x89\xC9", false,
     "\xC3\x83\xC2\x89\xC3\x89"},
    {"lone continuation byte", "a\x80z", false, "a\xC2\x80z"},
    {"overlong two-byte slash", "\xC0\xAF", false, "\xC3\x80\xC2\xAF"},
    {"overlong two-byte from C1", "\xC1\xBF", false, "\xC3\x81\xC2\xBF"},
    {"overlong three-byte slash", "\xE0\x80\xAF", false, "\xC3\xA0\xC2\x80\xC2\xAF"},
    {"overlong three-byte U+07FF", "\xE0\x9F\xBF", false, "\xC3\xA0\xC2\x9F\xC2\xBF"},
    {"overlong four-byte U+FFFF", "\xF0\x8F\xBF\xBF", false, "\xC3\xB0\xC2\x8F\xC2\xBF\xC2\xBF"},
    {"first surrogate", "\xED\xA0\x80", false, "\xC3\xAD\xC2\xA0\xC2\x80"},
    {"last surrogate", "\xED\xBF\xBF", false, "\xC3\xAD\xC2\xBF\xC2\xBF"},
    {"past U+10FFFF", "\xF4\x90\x80\x80", false, "\xC3\xB4\xC2\x90\xC2\x80\xC2\x80"},
    {"lead byte F5", "\xF5\x80\x80\x80", false, "\xC3\xB5\xC2\x80\xC2\x80\xC2\x80"},
    {"lead byte FF", "x\xFF", false, "x\xC3\xBF"},
    {"two-byte sequence cut at the end", "ab\xC3", false, "ab\xC3\x83"},
    {"three-byte sequence cut at the end", "\xE2\x82", false, "\xC3\xA2\xC2\x82"},
    {"four-byte sequence cut at the end", "\xF0\x9D\x84", false, "\xC3\xB0\xC2\x9D\xC2\x84"},
    {"sequence cut by an ASCII byte", "\xE2\x82x", false, "\xC3\xA2\xC2\x82x"},
    {"sequence cut by a NUL", raw("\xC3\0"), false, raw("\xC3\x83\0")},
};

TEST(JsonText, DecodesUtf8AsItIsAndEverythingElseAsLatin1) {
  for (const TextCase& c : kTextCases) {
    // The checks below don't end the loop when they fail, so the trace is what tells which row a
    // failure belongs to.
    SCOPED_TRACE(c.what);
    EXPECT_EQ(isValidUtf8(c.bytes), c.validUtf8);
    EXPECT_EQ(utf8Text(c.bytes), c.json);
    // The result always goes into a JSON document, which only takes UTF-8.
    EXPECT_TRUE(isValidUtf8(utf8Text(c.bytes)));
    // Building the JSON value doesn't check the string; dump() does, and throws on bytes that are
    // not UTF-8.
    EXPECT_NO_THROW(static_cast<void>(nlohmann::json(utf8Text(c.bytes)).dump()));
  }
}

// A view that ends inside a character is not UTF-8, even when the bytes after the view would
// complete it; only the view's bytes are converted.
TEST(JsonText, ViewCutInsideACharacter) {
  const std::string texts[] = {"\xC3\xA9", "\xE2\x82\xAC", "\xF0\x9D\x84\x9E"};
  for (const std::string& text : texts) {
    // Starts at 1 because an empty view is valid UTF-8, and stops short of the whole character.
    for (std::size_t cut = 1; cut < text.size(); ++cut) {
      SCOPED_TRACE(testing::Message()
                   << "character of " << text.size() << " bytes cut after " << cut);
      // The view points into `text`, so the missing bytes lie right behind it: a check that read
      // past the view's length would find a complete character.
      const std::string_view view(text.data(), cut);
      EXPECT_FALSE(isValidUtf8(view));
      std::string latin1;
      for (const char c : view) {
        const auto byte = static_cast<unsigned char>(c);
        // Two bytes for each one, with no ASCII branch: every byte of these texts is 0x80 or
        // above. C3 gives C3 83.
        latin1 += static_cast<char>(0xC0 | (byte >> 6));
        latin1 += static_cast<char>(0x80 | (byte & 0x3F));
      }
      EXPECT_EQ(utf8Text(view), latin1);
    }
    EXPECT_TRUE(isValidUtf8(text));
  }
}

TEST(JsonText, EachSingleByteIsTheLatin1CharacterOfItsValue) {
  for (int value = 0; value < 256; ++value) {
    SCOPED_TRACE(value);
    // The count makes value 0 a string of one NUL, not an empty one.
    const std::string byte(1, static_cast<char>(value));
    EXPECT_EQ(isValidUtf8(byte), value < 0x80);
    // Read back through the JSON library: one character, code point = byte value.
    const nlohmann::json parsed = nlohmann::json::parse(nlohmann::json(utf8Text(byte)).dump());
    const std::string text = parsed.get<std::string>();
    std::u32string decoded;
    // One- and two-byte sequences are enough here, since the highest value, FF, is written C3 BF.
    for (std::size_t i = 0; i < text.size();) {
      const auto lead = static_cast<unsigned char>(text[i]);
      if (lead < 0x80) {
        decoded += static_cast<char32_t>(lead);
        ++i;
      } else {
        // Fatal, because the next statement reads text[i + 1].
        ASSERT_LT(i + 1, text.size());
        // For E9 the text is C3 A9: 03 << 6 is C0, and with 29 from the second byte that makes E9
        // again.
        decoded += static_cast<char32_t>(((lead & 0x1Fu) << 6) |
                                         (static_cast<unsigned char>(text[i + 1]) & 0x3Fu));
        i += 2;
      }
    }
    // Comparing whole strings also catches a missing or an extra character.
    EXPECT_EQ(decoded, std::u32string(1, static_cast<char32_t>(value)));
  }
}

}  // namespace
