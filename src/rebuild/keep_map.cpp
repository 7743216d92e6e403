#include "rebuild/keep_map.h"

#include <cstddef>
#include <cstdint>

namespace trelvix {
namespace {

constexpr std::uint8_t kNoCode = 0xFF;

// Decides and numbers one code of one kind. Slots 0 to `slots` - 1 of `table` can be chosen;
// `renumber(code, n)` gives the new code for the kind's counter value n.
template <typename Table, typename Renumber>
bool dropped(ProgramState& st, const Selection& chosen, StreamKind kind, int code,
             const Table& table, int slots, std::uint8_t& counter, Renumber renumber) {
  bool drop = false;
  for (int s = 0; s < slots; ++s) {
    if (table[static_cast<std::size_t>(s)] == code) {
      drop = !chosen.chosen(kind, s);
      break;
    }
  }
  std::uint8_t& entry = st.CodeMap[static_cast<std::uint8_t>(code)];
  if (!drop && entry == kNoCode) {
    entry = static_cast<std::uint8_t>(renumber(code, counter));
    ++counter;  // a byte: 255 wraps to 0
  }
  return drop;
}

}  // namespace

bool InRange(int value, int low, int high) {
  return low <= value && value <= high;
}

void ResetCodeMap(ProgramState& st) {
  st.CodeMap.fill(kNoCode);
  st.NextVideoNo = 0;
  st.NextAudioNo = 0;
  st.NextSubNo = 0;
}

// The new codes keep the bits that name the coding and put the number where the stream number
// was. The number is ORed in, not added: a large number can repeat a code or leave the range.

bool VideoDropped(ProgramState& st, const Selection& chosen, int code) {
  return dropped(st, chosen, StreamKind::Video, code, st.VideoIds, 2, st.NextVideoNo,
                 [](int c, int n) {
                   // VC-1 stream id extensions 0x55-0x56; MPEG-2 0xE0-0xE1 and H.264 0xE2-0xE3
                   // stream ids.
                   return c == 0x55 || c == 0x56 ? 0x55 + n : (c & 0xFE) | n;
                 });
}

bool AudioDropped(ProgramState& st, const Selection& chosen, int code) {
  return dropped(st, chosen, StreamKind::Audio, code, st.AudioIds, 16, st.NextAudioNo,
                 [](int c, int n) {
                   // Dolby Digital Plus sub-streams (and MPEG audio stream ids) 0xC0-0xCF: sixteen
                   // numbers.
                   if ((c & 0xF0) == 0xC0) return n < 16 ? 0xC0 | n : c;
                   // Dolby Digital 0x80-0x87, DTS-HD 0x88-0x8F, LPCM 0xA0-0xA7 and MLP 0xB0-0xB7:
                   // eight numbers each. A number that does not fit would turn the code into
                   // another kind's or another stream's, so such a stream keeps its code.
                   if (InRange(c, 0x80, 0x8F) || InRange(c, 0xA0, 0xA7) || InRange(c, 0xB0, 0xB7)) {
                     return n < 8 ? (c & 0xF8) | n : c;
                   }
                   return (c & 0xF8) | n;  // MPEG audio stream ids 0xD0-0xDF
                 });
}

bool SubDropped(ProgramState& st, const Selection& chosen, int code) {
  // Slots 16-31 (codes 0x30-0x3F, 0x70-0x7F) have no box: a code there counts as in no slot.
  return dropped(st, chosen, StreamKind::Subpicture, code, st.SubIds, 16, st.NextSubNo,
                 [](int c, int n) { return (c & 0xE0) | n; });
}

}  // namespace trelvix
