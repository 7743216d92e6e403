// Kind labels of streams and the slot suffixes of the boxes.
#include "commands/names.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <string>
#include <vector>

using namespace trelvix;

namespace {

// Checks which label a stream code gets in its family, and how slot numbers become suffixes. The
// expected label comes from a table of code ranges; the actual one from running the family's
// naming function on a string that already holds a marker, so that "left alone" can be told from
// "labelled". A sweep compares the two over many codes. A second list spells out the range edges
// without using the table, so a wrong row there cannot go unnoticed.
enum class Family { Video, Audio, Sub };

// Both ends belong to the range. Ranges of one family do not overlap, so the order of the rows
// does not matter.
struct LabelRange {
  Family family;
  std::int32_t first;
  std::int32_t last;
  const char* label;
};

// Every code that gets a label; any code outside these rows leaves the label as it was.
constexpr LabelRange kLabelled[] = {
    {Family::Video, 0x55, 0x56, "VC-1.stream"},  {Family::Video, 0xE0, 0xE1, "MPEG-2.stream"},
    {Family::Video, 0xE2, 0xE3, "H.264.stream"}, {Family::Audio, 0x80, 0x87, "DD.stream"},
    {Family::Audio, 0x88, 0x8F, "DTSHD.stream"}, {Family::Audio, 0xA0, 0xA7, "LPCM.stream"},
    {Family::Audio, 0xB0, 0xB7, "MLP.stream"},   {Family::Audio, 0xC0, 0xCF, "DD+.stream"},
    {Family::Sub, 0x20, 0x2F, "Subpicture"},     {Family::Sub, 0x60, 0x6F, "Ext.Subpicture"},
};

// Must differ from the labels in the table, or a code labelled by mistake could pass as left
// alone.
const char* kUntouched = "previous label";

std::string expectedLabel(Family family, std::int32_t code) {
  for (const LabelRange& r : kLabelled) {
    // The family has to match too: 0x80 is "DD.stream" as audio, but as video it passes all rows
    // and gives the marker.
    if (r.family == family && code >= r.first && code <= r.last) return r.label;
  }
  return kUntouched;
}

std::string nameOf(Family family, std::int32_t code) {
  // The marker goes in before the call: for a code without a label the naming function must not
  // write to the string, and getting the marker back shows that.
  std::string label = kUntouched;
  switch (family) {
    case Family::Video:
      VideoStreamName(code, label);
      break;
    case Family::Audio:
      AudioStreamName(code, label);
      break;
    case Family::Sub:
      SubStreamName(code, label);
      break;
  }
  return label;
}

const char* familyName(Family f) {
  return f == Family::Video ? "video" : f == Family::Audio ? "audio" : "sub";
}

// Codes every family must be tried with: the empty slot, the playlist mark, every byte value
// and values that only agree with a labelled code in their low byte.
std::vector<std::int32_t> codesToTry() {
  // 0x155 ends in the byte 0x55 and 0x1E0 in 0xE0, so a lookup that cut the code to one byte would
  // label them and fail here.
  std::vector<std::int32_t> codes = {INT32_MIN, -256,  -1,    0x155, 0x1E0,
                                     0x180,     0x1C0, 0x120, 0x160, INT32_MAX};
  for (std::int32_t c = 0; c <= 0xFF; ++c) codes.push_back(c);
  return codes;
}

}  // namespace

TEST(StreamNames, LabelExactlyTheRangesOfTheirFamily) {
  for (Family f : {Family::Video, Family::Audio, Family::Sub}) {
    for (std::int32_t code : codesToTry()) {
      // In a failure message std::hex shows a negative code as its 32-bit pattern, -1 as
      // 0xffffffff.
      EXPECT_EQ(nameOf(f, code), expectedLabel(f, code))
          << familyName(f) << " code 0x" << std::hex << code;
    }
  }
}

// The edges named one by one, so that a shifted range reads plainly in a failure.
TEST(StreamNames, RangeEdges) {
  struct Case {
    Family family;
    std::int32_t code;
    const char* label;
  };
  // Ranges are tried at both ends and just outside, such as 0x54 to 0x57 around VC-1. Where two
  // ranges touch, as at 0xE1 and 0xE2, the label must change between neighbours.
  const Case cases[] = {
      {Family::Video, 0x54, kUntouched},      {Family::Video, 0x55, "VC-1.stream"},
      {Family::Video, 0x56, "VC-1.stream"},   {Family::Video, 0x57, kUntouched},
      {Family::Video, 0xDF, kUntouched},      {Family::Video, 0xE0, "MPEG-2.stream"},
      {Family::Video, 0xE1, "MPEG-2.stream"}, {Family::Video, 0xE2, "H.264.stream"},
      {Family::Video, 0xE3, "H.264.stream"},  {Family::Video, 0xE4, kUntouched},
      {Family::Video, -1, kUntouched},        {Family::Audio, 0x7F, kUntouched},
      {Family::Audio, 0x80, "DD.stream"},     {Family::Audio, 0x87, "DD.stream"},
      {Family::Audio, 0x88, "DTSHD.stream"},  {Family::Audio, 0x8F, "DTSHD.stream"},
      {Family::Audio, 0x90, kUntouched},      {Family::Audio, 0x9F, kUntouched},
      {Family::Audio, 0xA0, "LPCM.stream"},   {Family::Audio, 0xA7, "LPCM.stream"},
      {Family::Audio, 0xA8, kUntouched},      {Family::Audio, 0xAF, kUntouched},
      {Family::Audio, 0xB0, "MLP.stream"},    {Family::Audio, 0xB7, "MLP.stream"},
      {Family::Audio, 0xB8, kUntouched},      {Family::Audio, 0xBF, kUntouched},
      {Family::Audio, 0xC0, "DD+.stream"},    {Family::Audio, 0xCF, "DD+.stream"},
      {Family::Audio, 0xD0, kUntouched},      {Family::Audio, -1, kUntouched},
      {Family::Audio, 1, kUntouched},         {Family::Sub, 0x1F, kUntouched},
      {Family::Sub, 0x20, "Subpicture"},      {Family::Sub, 0x2F, "Subpicture"},
      {Family::Sub, 0x30, kUntouched},        {Family::Sub, 0x3F, kUntouched},
      {Family::Sub, 0x5F, kUntouched},        {Family::Sub, 0x60, "Ext.Subpicture"},
      {Family::Sub, 0x6F, "Ext.Subpicture"},  {Family::Sub, 0x70, kUntouched},
      {Family::Sub, 0x7F, kUntouched},        {Family::Sub, -1, kUntouched},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(nameOf(c.family, c.code), c.label)
        << familyName(c.family) << " code 0x" << std::hex << c.code;
  }
}

TEST(StreamNames, SlotSuffixes) {
  EXPECT_EQ(videoSuffix(0), ".0");
  EXPECT_EQ(videoSuffix(1), ".1");
  // The number is decimal and padded to two digits: slot 9 gives ".09" and slot 10 gives ".10".
  const char* const twoDigits[] = {".00", ".01", ".02", ".03", ".04", ".05", ".06", ".07",
                                   ".08", ".09", ".10", ".11", ".12", ".13", ".14", ".15"};
  for (int slot = 0; slot < 16; ++slot) {
    EXPECT_EQ(twoDigitSuffix(slot), twoDigits[slot]) << "slot " << slot;
  }
}
