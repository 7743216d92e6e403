#include "rebuild/keep_map.h"

#include <cstddef>
#include <cstdint>

#include "engine/stream_codes.h"

namespace trelvix {
namespace {

constexpr std::uint8_t kNoCode = 0xFF;

// Decides and numbers one code of one kind. Slots 0 to `slots` - 1 of `table` can be chosen;
// `renumber(code, n)` gives the new code for the kind's counter value n.
template <typename Table, typename Renumber>
bool dropped(CodeMap& map, const Selection& chosen, StreamKind kind, int code, const Table& table,
             int slots, std::uint8_t& counter, Renumber renumber) {
  bool drop = false;
  for (int s = 0; s < slots; ++s) {
    if (table[static_cast<std::size_t>(s)] == code) {
      drop = !chosen.chosen(kind, s);
      break;
    }
  }
  std::uint8_t& entry = map.codes[static_cast<std::uint8_t>(code)];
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

void resetCodeMap(CodeMap& map) {
  map.codes.fill(kNoCode);
  map.NextVideoNo = 0;
  map.NextAudioNo = 0;
  map.NextSubNo = 0;
}

// The new codes keep the bits that name the coding and put the number where the stream number
// was: the range's first code ORed with the number (VC-1's extension ids, which start at an odd
// value, take it added). The number is ORed in, not added: a large number can repeat a code or
// leave the range.

bool VideoDropped(CodeMap& map, const ProgramState& st, const Selection& chosen, int code) {
  return dropped(map, chosen, StreamKind::Video, code, st.VideoIds, 2, map.NextVideoNo,
                 [](int c, int n) {
                   const CodeRange& r = *slotCodeRange(StreamKind::Video, c);
                   return r.coding == Coding::Vc1 ? r.first + n : r.first | n;
                 });
}

bool AudioDropped(CodeMap& map, const ProgramState& st, const Selection& chosen, int code) {
  return dropped(map, chosen, StreamKind::Audio, code, st.AudioIds, 16, map.NextAudioNo,
                 [](int c, int n) {
                   // A sub-stream (or an MPEG audio stream id of the same value) has as many
                   // numbers as its range has boxes. A number that does not fit would turn the
                   // code into another kind's or another stream's, so such a stream keeps its
                   // code.
                   if (const CodeRange* r = slotCodeRange(StreamKind::Audio, c)) {
                     return n < r->shown ? r->first | n : c;
                   }
                   return (c & 0xF8) | n;  // the other MPEG audio stream ids keep their top bits
                 });
}

bool SubDropped(CodeMap& map, const ProgramState& st, const Selection& chosen, int code) {
  // Slots 16-31 have no box: a code there counts as in no slot.
  return dropped(map, chosen, StreamKind::Subpicture, code, st.SubIds, 16, map.NextSubNo,
                 [](int c, int n) { return slotCodeRange(StreamKind::Subpicture, c)->first | n; });
}

}  // namespace trelvix
