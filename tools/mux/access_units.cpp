/*
 * Cuts an elementary stream held in memory into units given by byte offset and size, and gives
 * each a decode and a presentation time in 90 kHz ticks. The video splitters look for start codes,
 * open units in stream order, let closeUnits derive the sizes once the offsets are known, and then
 * pass one display index per unit to timesFromDisplayOrder. The audio splitters walk from frame to
 * frame by the length in each header, or by a fixed step for LPCM, and collect sample counts that
 * audioTimes sums into times. Subpictures are walked by length too, but timed by a fixed interval.
 * Damaged input that cannot be walked ends in a runtime_error, in most walkers with the byte
 * position.
 */
#include "mux/access_units.h"

#include <algorithm>
#include <array>
#include <map>
#include <stdexcept>

namespace evomux {

namespace {

std::string at(std::size_t pos) {
  return " at byte " + std::to_string(pos);
}

// Positions of the 00 00 01 prefixes in `es`.
std::vector<std::size_t> startCodes(const Bytes& es) {
  std::vector<std::size_t> codes;
  // The bound leaves out a prefix with no byte after it, so callers can read the code at es[pos +
  // 3] without a check of their own.
  for (std::size_t i = 0; i + 3 < es.size(); ++i) {
    // A third byte above 1 cannot be part of a prefix, so none starts at i, i + 1 or i + 2. With
    // the loop's own step this moves on three bytes.
    if (es[i + 2] > 1) {
      i += 2;
    } else if (es[i] == 0 && es[i + 1] == 0 && es[i + 2] == 1) {
      codes.push_back(i);
      i += 2;
    }
  }
  return codes;
}

// Reads bits from the front of a byte range, most significant bit first; past the end it reads 0.
class BitReader {
 public:
  BitReader(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
  std::uint32_t bits(int n) {
    std::uint32_t v = 0;
    for (int i = 0; i < n; ++i) {
      const std::size_t byte = pos_ >> 3;
      // Reads past the end still advance pos_ and give 0, so a truncated header yields zero fields
      // instead of an error.
      const unsigned bit = byte < size_ ? (data_[byte] >> (7 - (pos_ & 7))) & 1u : 0u;
      v = (v << 1) | bit;
      ++pos_;
    }
    return v;
  }
  bool flag() { return bits(1) != 0; }
  // Exp-Golomb codes of H.264.
  std::uint32_t ue() {
    // The count of leading zeros tells how many bits follow the first 1. For 00101 it is 2, the
    // two bits after the 1 hold 1, and the result is 3 + 1 = 4.
    int zeros = 0;
    while (!flag() && zeros < 32) ++zeros;
    return zeros == 0 ? 0 : (1u << zeros) - 1 + bits(zeros);
  }
  std::int32_t se() {
    // Unsigned codes alternate in sign, odd ones positive: 1, 2, 3, 4 become 1, -1, 2, -2.
    const std::uint32_t k = ue();
    const auto half = static_cast<std::int32_t>((k + 1) / 2);
    return (k & 1) ? half : -half;
  }
  void skip(std::size_t n) { pos_ += n; }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t pos_ = 0;
};

// Presentation times from a display index per unit (decode order = index in the list): the
// stream is delayed by the largest reordering, so that DTS never passes PTS.
void timesFromDisplayOrder(UnitList& list, const std::vector<std::int64_t>& display, Rate fps) {
  // For decode order I P B B the display indexes are 0, 3, 1, 2 and the largest lag is 1. At 25
  // fps the DTS are then -3600, 0, 3600, 7200 and the PTS 0, 10800, 3600, 7200. Starting from 0
  // keeps the delay from going negative when nothing is reordered.
  std::int64_t delay = 0;
  for (std::size_t i = 0; i < display.size(); ++i) {
    delay = std::max(delay, static_cast<std::int64_t>(i) - display[i]);
  }
  // Needs one display entry per unit. Each time is computed from its index rather than added to
  // the one before, so rounding does not build up.
  for (std::size_t i = 0; i < list.units.size(); ++i) {
    list.units[i].pts = ticks(display[i], fps);
    list.units[i].dts = ticks(static_cast<std::int64_t>(i) - delay, fps);
  }
  list.duration = ticks(static_cast<std::int64_t>(list.units.size()), fps);
}

// Closes the units: each one runs up to the start of the next.
void closeUnits(UnitList& list, std::size_t end) {
  // Relies on ascending offsets. The units then lie end to end, and bytes between two recognised
  // headers belong to the earlier unit.
  for (std::size_t i = 0; i < list.units.size(); ++i) {
    const std::size_t next = i + 1 < list.units.size() ? list.units[i + 1].offset : end;
    list.units[i].size = next - list.units[i].offset;
  }
}

}  // namespace

std::int64_t ticks(std::int64_t count, Rate rate) {
  // Multiplying first keeps the fraction until the end: one frame at 24000/1001 is 3753.75 ticks
  // and gives 3753, while four give exactly 15015. rate.num must not be zero.
  return count * kClock * rate.den / rate.num;
}

// ---------------------------------------------------------------------------------------------
// MPEG-2 video

UnitList splitMpeg2Video(const Bytes& es) {
  // frame_rate_code of the sequence header
  static const std::array<Rate, 9> kRates = {{{25, 1},
                                              {24000, 1001},
                                              {24, 1},
                                              {25, 1},
                                              {30000, 1001},
                                              {30, 1},
                                              {50, 1},
                                              {60000, 1001},
                                              {60, 1}}};
  const std::vector<std::size_t> codes = startCodes(es);
  UnitList list;
  // Stays at the default 25/1 unless the first readable sequence header carries a code from 1 to
  // 8.
  Rate fps;
  bool rateKnown = false;
  std::vector<std::int64_t> display;
  bool unitHasPicture = false;
  bool openField = false;     // a first field waits for its second
  std::int64_t gopBase = 0;   // display index of the first picture of the current GOP
  std::int64_t lastBase = 0;  // the same, for the unit being built

  // Keeps units and display the same length. The -1 marks a unit whose temporal reference has not
  // been read, and is replaced after the scan.
  auto beginUnit = [&](std::size_t pos) {
    list.units.push_back({pos, 0, 0, 0, false});
    display.push_back(-1);
    unitHasPicture = false;
  };
  if (codes.empty()) throw std::runtime_error("MPEG-2 video: no start code");
  // Starting at byte 0 rather than at the first code puts any leading bytes, such as the extra
  // zero of a four-byte start code, into the first unit.
  beginUnit(0);
  for (std::size_t k = 0; k < codes.size(); ++k) {
    const std::size_t pos = codes[k];
    const std::uint8_t code = es[pos + 3];
    if (code == 0xB3 || code == 0xB8) {  // sequence header, group of pictures header
      // A GOP header right after a sequence header finds no picture in the unit and joins it.
      // While a second field is awaited, headers stay in the unit too, so the pair is not torn
      // apart.
      if (unitHasPicture && !openField) beginUnit(pos);
      if (code == 0xB3) {
        list.units.back().key = true;
        // Only the first sequence header long enough to hold the rate byte sets the rate, since a
        // single rate is used to time the whole list.
        if (!rateKnown && pos + 7 < es.size()) {
          const unsigned rc = es[pos + 7] & 0x0F;
          if (rc >= 1 && rc <= 8) fps = kRates[rc];
          rateKnown = true;
        }
      } else {
        // Temporal references restart with each GOP, so the base is the index of the unit that
        // will hold its first picture. That is the current unit if it has only headers so far, or
        // the next one if it already holds a first field.
        gopBase = static_cast<std::int64_t>(list.units.size()) - (unitHasPicture ? 0 : 1);
      }
    } else if (code == 0x00) {  // picture header
      // picture_structure from the picture coding extension (B5, extension id 8) that follows
      unsigned structure = 3;
      // Looks ahead without moving k. If another picture, sequence or GOP header or the end of the
      // data comes first, structure stays 3, a frame picture.
      for (std::size_t j = k + 1; j < codes.size(); ++j) {
        const std::size_t e = codes[j];
        if (e + 6 >= es.size()) break;
        const std::uint8_t c = es[e + 3];
        if (c == 0xB5 && (es[e + 4] >> 4) == 8) {
          structure = es[e + 6] & 3;
          break;
        }
        if (c == 0x00 || c == 0xB3 || c == 0xB8) break;
      }
      const bool field = structure == 1 || structure == 2;
      // A field picture counts as the second only while a first one waits. A frame picture in that
      // position opens a unit of its own.
      const bool secondField = field && openField;
      if (unitHasPicture && !secondField) beginUnit(pos);
      // Only the first field sets the display index, so the pair keeps one time.
      if (!secondField && pos + 5 < es.size()) {
        // The ten bits are spread over two bytes: 01 40 gives 4 + 1 = 5, and with a GOP base of 12
        // the display index is 17.
        const std::int64_t temporalReference = (es[pos + 4] << 2) | (es[pos + 5] >> 6);
        lastBase = gopBase;
        display.back() = lastBase + temporalReference;
      }
      openField = field && !secondField;
      unitHasPicture = true;
      ++list.pictures;
    }
  }
  closeUnits(list, es.size());
  if (!unitHasPicture && list.units.size() > 1) {
    // trailing headers without a picture (a sequence end code) stay with the last picture
    list.units.pop_back();
    display.pop_back();
    list.units.back().size = es.size() - list.units.back().offset;
  }
  // Units without a readable temporal reference fall back to their decode position; a -1 left in
  // place would give a negative PTS and a false delay.
  for (std::size_t i = 0; i < display.size(); ++i) {
    if (display[i] < 0) display[i] = static_cast<std::int64_t>(i);
  }
  timesFromDisplayOrder(list, display, fps);
  return list;
}

// ---------------------------------------------------------------------------------------------
// H.264

namespace {

// NAL unit payload without emulation prevention bytes (00 00 03).
Bytes rbsp(const Bytes& es, std::size_t begin, std::size_t end, std::size_t limit) {
  Bytes out;
  // The limit counts bytes of the stream before the removal, so the result can be shorter. Callers
  // need only the first fields and avoid copying a whole slice.
  end = std::min(end, begin + limit);
  int zeros = 0;
  for (std::size_t i = begin; i < end; ++i) {
    // Only a 3 after at least two zeros is dropped: 00 00 03 01 becomes 00 00 01. The count
    // restarts so that zeros before the dropped byte do not join those after it.
    if (zeros >= 2 && es[i] == 3) {
      zeros = 0;
      continue;
    }
    zeros = es[i] == 0 ? zeros + 1 : 0;
    out.push_back(es[i]);
  }
  return out;
}

// Holds just what splitH264 needs to find and interpret the picture order count in a slice header.
// The two log2 values are also the bit widths of the fields there.
struct Sps {
  bool valid = false;
  bool separateColourPlane = false;
  bool frameMbsOnly = true;
  int log2MaxFrameNum = 4;
  int pocType = 0;
  int log2MaxPocLsb = 4;
};

// Expects the payload after the NAL header byte. Most fields have variable length, so values of no
// interest must still be read, in this order, to reach the later ones.
Sps parseSps(const Bytes& data) {
  BitReader r(data.data(), data.size());
  Sps sps;
  const std::uint32_t profile = r.bits(8);
  r.skip(16);  // constraint flags, level_idc
  r.ue();      // seq_parameter_set_id
  static const std::array<std::uint32_t, 12> kHigh = {100, 110, 122, 244, 44,  83,
                                                      86,  118, 128, 138, 139, 134};
  // These profiles insert chroma, bit depth and scaling fields here. Reading them for another
  // profile, or missing them for these, would shift every field that follows.
  if (std::find(kHigh.begin(), kHigh.end(), profile) != kHigh.end()) {
    const std::uint32_t chroma = r.ue();
    if (chroma == 3) sps.separateColourPlane = r.flag();
    r.ue();  // bit_depth_luma_minus8
    r.ue();  // bit_depth_chroma_minus8
    r.flag();
    if (r.flag()) {  // seq_scaling_matrix_present_flag
      for (int i = 0; i < (chroma == 3 ? 12 : 8); ++i) {
        // An absent list has no further bits. The values of a present list are thrown away; it is
        // decoded only to find where it ends.
        if (!r.flag()) continue;
        const int size = i < 6 ? 16 : 64;
        std::int32_t last = 8;
        std::int32_t next = 8;
        for (int j = 0; j < size; ++j) {
          // Once next is 0 no more deltas are stored for this list, so reading must stop although
          // the loop runs on. A first delta of -8 does this at once: (8 - 8 + 256) % 256 = 0.
          if (next != 0) next = (last + r.se() + 256) % 256;
          if (next != 0) last = next;
        }
      }
    }
  }
  sps.log2MaxFrameNum = static_cast<int>(r.ue()) + 4;
  sps.pocType = static_cast<int>(r.ue());
  if (sps.pocType == 0) {
    sps.log2MaxPocLsb = static_cast<int>(r.ue()) + 4;
  } else if (sps.pocType == 1) {
    r.flag();
    r.se();
    r.se();
    const std::uint32_t n = r.ue();
    // Only moves the reader forward; the cap bounds the loop when a damaged header gives a huge
    // count.
    for (std::uint32_t i = 0; i < n && i < 256; ++i) r.se();
  }
  r.ue();    // max_num_ref_frames
  r.flag();  // gaps_in_frame_num_value_allowed_flag
  r.ue();    // pic_width_in_mbs_minus1
  r.ue();    // pic_height_in_map_units_minus1
  // When this is false, slice headers carry field_pic_flag ahead of the order count, so splitH264
  // has to step over it.
  sps.frameMbsOnly = r.flag();
  sps.valid = true;
  return sps;
}

}  // namespace

UnitList splitH264(const Bytes& es, Rate fps) {
  const std::vector<std::size_t> codes = startCodes(es);
  if (codes.empty()) throw std::runtime_error("H.264: no start code");
  UnitList list;
  Sps sps;
  bool unitHasSlice = false;
  // picture order count per unit, and where each IDR period begins
  std::vector<std::int64_t> poc;
  std::vector<bool> periodStart;
  // High and low parts of the order count of the last reference picture, against which the next
  // low part is unwrapped.
  std::int64_t prevMsb = 0;
  std::int64_t prevLsb = 0;

  for (std::size_t k = 0; k < codes.size(); ++k) {
    const std::size_t header = codes[k] + 3;
    const std::size_t end = k + 1 < codes.size() ? codes[k + 1] : es.size();
    // The NAL header byte packs both values: 0x65 gives type 5, an IDR slice, and refIdc 3.
    const unsigned type = es[header] & 0x1F;
    const unsigned refIdc = (es[header] >> 5) & 3;
    const bool vcl = type == 1 || type == 5;
    bool begins = list.units.empty();
    if (unitHasSlice) {
      // after a picture: an access unit delimiter, SEI, SPS, PPS or a slice with
      // first_mb_in_slice = 0 opens the next unit
      const bool prefix =
          type == 9 || type == 6 || type == 7 || type == 8 || (type >= 14 && type <= 18);
      // A first_mb_in_slice of 0 is coded as a single 1 bit, so the top bit of the byte after the
      // NAL header answers the question without a reader.
      const bool firstSlice = vcl && header + 1 < es.size() && (es[header + 1] & 0x80);
      begins = prefix || firstSlice;
    }
    if (begins) {
      std::size_t pos = codes[k];
      // a four-byte start code: its leading zero byte goes with the unit
      if (list.units.empty()) {
        // The first unit takes in whatever precedes the first start code, so no byte of the stream
        // is left outside the units.
        pos = 0;
      } else if (pos > list.units.back().offset + 1 && es[pos - 1] == 0) {
        --pos;
      }
      list.units.push_back({pos, 0, 0, 0, false});
      // The decode index stands in until a slice supplies a real order count.
      poc.push_back(static_cast<std::int64_t>(list.units.size()) - 1);
      periodStart.push_back(false);
      unitHasSlice = false;
    }
    // The newly parsed set replaces the one before it and applies to the slices that follow.
    if (type == 7) sps = parseSps(rbsp(es, header + 1, end, 512));
    // Only the first slice of a unit is parsed and counted; later slices belong to the same
    // picture.
    if (vcl && !unitHasSlice) {
      unitHasSlice = true;
      ++list.pictures;
      if (type == 5) {
        list.units.back().key = true;
        periodStart.back() = true;
      }
      if (sps.valid && sps.pocType == 0) {
        const Bytes slice = rbsp(es, header + 1, end, 64);
        BitReader r(slice.data(), slice.size());
        r.ue();  // first_mb_in_slice
        r.ue();  // slice_type
        r.ue();  // pic_parameter_set_id
        if (sps.separateColourPlane) r.bits(2);
        r.bits(sps.log2MaxFrameNum);
        // The second flag is present only if the first is set, which the short-circuit respects.
        if (!sps.frameMbsOnly && r.flag()) r.flag();  // field_pic_flag, bottom_field_flag
        if (type == 5) r.ue();                        // idr_pic_id
        const std::int64_t lsb = r.bits(sps.log2MaxPocLsb);
        const std::int64_t max = std::int64_t{1} << sps.log2MaxPocLsb;
        // An IDR picture restarts the count, so this must come before msb is worked out from the
        // previous values.
        if (type == 5) prevMsb = prevLsb = 0;
        std::int64_t msb = prevMsb;
        // Only the low bits are sent, so a jump of half the range or more means a wrap. With max
        // 16, going from 14 to 2 raises msb by 16 and gives 18. The next line handles the reverse:
        // from 18 (16 + 2), a low part of 14 lowers msb to 0 and gives 14.
        if (lsb < prevLsb && prevLsb - lsb >= max / 2) msb = prevMsb + max;
        if (lsb > prevLsb && lsb - prevLsb > max / 2) msb = prevMsb - max;
        poc.back() = msb + lsb;
        // Pictures not used for reference leave the prediction state alone, as the next picture's
        // count is relative to the last reference picture.
        if (refIdc != 0) {
          prevMsb = msb;
          prevLsb = lsb;
        }
      }
    }
  }
  closeUnits(list, es.size());
  if (!list.units.empty()) periodStart.front() = true;

  // display index: rank of the picture order count within its IDR period
  std::vector<std::int64_t> display(list.units.size());
  // Counts restart at each IDR picture, so sorting across periods would mix pictures from
  // different ones. Each pass handles one period and ends at the next start.
  for (std::size_t begin = 0; begin < list.units.size();) {
    std::size_t end = begin + 1;
    while (end < list.units.size() && !periodStart[end]) ++end;
    std::vector<std::size_t> order;
    for (std::size_t i = begin; i < end; ++i) order.push_back(i);
    // Stable, so units with equal counts keep their decode order.
    std::stable_sort(order.begin(), order.end(),
                     [&](std::size_t a, std::size_t b) { return poc[a] < poc[b]; });
    for (std::size_t r = 0; r < order.size(); ++r) {
      // Ranks close the gaps in the counts: 0, 8, 4, 6 in a period starting at unit 10 become
      // display indexes 10, 13, 11, 12.
      display[order[r]] = static_cast<std::int64_t>(begin + r);
    }
    begin = end;
  }
  if (!sps.valid || sps.pocType != 0) {
    for (std::size_t i = 0; i < display.size(); ++i) display[i] = static_cast<std::int64_t>(i);
  }
  timesFromDisplayOrder(list, display, fps);
  return list;
}

// ---------------------------------------------------------------------------------------------
// VC-1

UnitList splitVc1(const Bytes& es, Rate fps) {
  const std::vector<std::size_t> codes = startCodes(es);
  if (codes.empty()) throw std::runtime_error("VC-1: no start code");
  UnitList list;
  // As in the other video splitters, the first unit starts at byte 0 whatever comes before the
  // first code.
  list.units.push_back({0, 0, 0, 0, false});
  bool unitHasFrame = false;
  for (const std::size_t pos : codes) {
    const std::uint8_t code = es[pos + 3];
    // 0F sequence header, 0E entry point, 0D frame; fields (0C) and slices (0B) stay in the frame
    if (code != 0x0F && code != 0x0E && code != 0x0D) continue;
    // Headers gather in a unit until its frame arrives, so a sequence header, entry point and
    // frame in a row make one unit.
    if (unitHasFrame) {
      list.units.push_back({pos, 0, 0, 0, false});
      unitHasFrame = false;
    }
    if (code == 0x0D) {
      unitHasFrame = true;
      ++list.pictures;
    } else {
      list.units.back().key = true;
    }
  }
  closeUnits(list, es.size());
  std::vector<std::int64_t> display(list.units.size());
  // With display equal to decode order the delay comes out as 0, and PTS equals DTS throughout.
  for (std::size_t i = 0; i < display.size(); ++i) display[i] = static_cast<std::int64_t>(i);
  timesFromDisplayOrder(list, display, fps);
  return list;
}

// ---------------------------------------------------------------------------------------------
// Audio

namespace {

// Fills in the times of audio units from their sample counts.
void audioTimes(UnitList& list, const std::vector<std::int64_t>& samples, int rate) {
  // Also reached for an empty Dolby, DTS or MLP stream, where no header has set a rate.
  if (rate <= 0) throw std::runtime_error("audio: unknown sample rate");
  std::int64_t total = 0;
  for (std::size_t i = 0; i < list.units.size(); ++i) {
    // Uses the running total so that fractions are not lost per unit: frames of 1536 samples at
    // 44100 Hz start at 0, 3134 and 6269, where adding 3134 twice would give 6268.
    list.units[i].dts = list.units[i].pts = total * kClock / rate;
    list.units[i].key = true;
    total += samples[i];
  }
  list.duration = total * kClock / rate;
  list.sampleRate = rate;
}

}  // namespace

UnitList splitDolby(const Bytes& es) {
  static const std::array<int, 3> kRates = {48000, 44100, 32000};
  static const std::array<int, 19> kKbps = {32,  40,  48,  56,  64,  80,  96,  112, 128, 160,
                                            192, 224, 256, 320, 384, 448, 512, 576, 640};
  static const std::array<int, 8> kChannels = {2, 1, 2, 3, 3, 4, 4, 5};  // by acmod
  UnitList list;
  std::vector<std::int64_t> samples;
  int rate = 0;
  std::size_t p = 0;
  while (p < es.size()) {
    if (p + 7 > es.size() || es[p] != 0x0B || es[p + 1] != 0x77) {
      throw std::runtime_error("AC-3: no sync word" + at(p));
    }
    // This field sits at the same place in both formats, so it can be read before knowing which
    // layout the other bytes have.
    const unsigned bsid = es[p + 5] >> 3;
    std::size_t size = 0;
    std::int64_t frameSamples = 0;
    bool dependent = false;
    int channels = 0;
    if (bsid <= 10) {  // AC-3
      const unsigned fscod = es[p + 4] >> 6;
      const unsigned frmsizecod = es[p + 4] & 0x3F;
      // Code 37 shifted right by one is 18, the last index of kKbps; fscod 3 has no entry in
      // kRates.
      if (fscod == 3 || frmsizecod > 37) throw std::runtime_error("AC-3: reserved code" + at(p));
      const int kbps = kKbps[frmsizecod >> 1];
      std::size_t words = 0;
      if (fscod == 0) words = static_cast<std::size_t>(kbps * 2);
      // At 44.1 kHz a frame does not come to a whole number of 16-bit words, so the low bit of the
      // code adds one when needed: 448 kbit/s gives 975 or 976 words, against exactly 896 at 48
      // kHz.
      if (fscod == 1) words = static_cast<std::size_t>(kbps * 96 * 10 / 441) + (frmsizecod & 1);
      if (fscod == 2) words = static_cast<std::size_t>(kbps * 3);
      size = words * 2;
      frameSamples = 1536;
      rate = kRates[fscod];
      BitReader r(&es[p + 6], 2);
      const unsigned acmod = r.bits(3);
      // These fields exist only for certain channel layouts and push the LFE bit further back. At
      // most eight bits are read in all. Layout 7 with LFE gives 5 + 1 = 6 channels.
      if ((acmod & 1) && acmod != 1) r.bits(2);  // cmixlev
      if (acmod & 4) r.bits(2);                  // surmixlev
      if (acmod == 2) r.bits(2);                 // dsurmod
      channels = kChannels[acmod] + static_cast<int>(r.bits(1));
    } else {  // E-AC-3
      dependent = (es[p + 2] >> 6) == 1;
      // Eleven bits hold the length in 16-bit words minus one: 2 and FF give 768 words, or 1536
      // bytes.
      size = ((((es[p + 2] & 7u) << 8) | es[p + 3]) + 1) * 2;
      const unsigned fscod = es[p + 4] >> 6;
      int blocks = 6;
      // With the half rates, the two bits that otherwise give the block count select the rate, and
      // the frame has six blocks.
      if (fscod == 3) {
        static const std::array<int, 3> kHalf = {24000, 22050, 16000};
        const unsigned fscod2 = (es[p + 4] >> 4) & 3;
        if (fscod2 == 3) throw std::runtime_error("E-AC-3: reserved code" + at(p));
        if (!dependent) rate = kHalf[fscod2];
      } else {
        static const std::array<int, 4> kBlocks = {1, 2, 3, 6};
        blocks = kBlocks[(es[p + 4] >> 4) & 3];
        if (!dependent) rate = kRates[fscod];
      }
      frameSamples = 256 * blocks;
      channels = kChannels[(es[p + 4] >> 1) & 7] + (es[p + 4] & 1);
    }
    if (size == 0 || p + size > es.size()) throw std::runtime_error("AC-3: short frame" + at(p));
    // A dependent frame covers the same time span as the one before it, so it adds bytes but no
    // samples; counting them would make the stream run too long.
    if (dependent && !list.units.empty()) {
      list.units.back().size += size;
    } else {
      list.units.push_back({p, size, 0, 0, true});
      samples.push_back(frameSamples);
      // Taken from the first unit only; channels added by dependent frames are not included.
      if (list.channels == 0) list.channels = channels;
    }
    p += size;
  }
  audioTimes(list, samples, rate);
  return list;
}

UnitList splitDts(const Bytes& es) {
  static const std::array<int, 16> kRates = {0,     8000, 16000, 32000, 0,     0,     11025, 22050,
                                             44100, 0,    0,     12000, 24000, 48000, 0,     0};
  static const std::array<int, 16> kChannels = {1, 2, 2, 2, 2, 3, 3, 4, 4, 5, 6, 6, 6, 7, 8, 8};
  UnitList list;
  std::vector<std::int64_t> samples;
  int rate = 0;
  std::size_t p = 0;
  while (p < es.size()) {
    if (p + 16 <= es.size() && es[p] == 0x7F && es[p + 1] == 0xFE && es[p + 2] == 0x80 &&
        es[p + 3] == 0x01) {  // core frame
      BitReader r(&es[p + 4], 12);
      r.skip(7);  // frame type, deficit sample count, CRC flag
      // Stored minus one, in blocks of 32 samples: a stored 15 means 16 blocks, or 512 samples.
      const std::int64_t blocks = r.bits(7) + 1;
      const std::size_t size = r.bits(14) + 1;
      const unsigned amode = r.bits(6);
      // Codes without a rate map to 0, which audioTimes rejects if it is still the value after the
      // last core frame.
      rate = kRates[r.bits(4)];
      r.skip(5 + 5 + 3 + 1 + 1);  // rate, flags, extension audio id, extension flag, ASPF
      const bool lfe = r.bits(2) != 0;
      if (size < 96 || p + size > es.size()) throw std::runtime_error("DTS: bad frame" + at(p));
      list.units.push_back({p, size, 0, 0, true});
      samples.push_back(blocks * 32);
      // Layout codes beyond the table count as two channels. Code 9 with LFE gives 5 + 1 = 6.
      if (list.channels == 0) list.channels = (amode < 16 ? kChannels[amode] : 2) + (lfe ? 1 : 0);
      p += size;
    } else if (p + 16 <= es.size() && es[p] == 0x64 && es[p + 1] == 0x58 && es[p + 2] == 0x20 &&
               es[p + 3] == 0x25 && !list.units.empty()) {  // DTS-HD extension substream
      BitReader r(&es[p + 4], 8);
      r.skip(8 + 2);  // user defined bits, substream index
      // One flag widens both length fields, so it must be read before either of them.
      const bool wide = r.flag();
      r.skip(wide ? 12 : 8);  // header size
      const std::size_t size = r.bits(wide ? 20 : 16) + 1;
      if (p + size > es.size()) throw std::runtime_error("DTS-HD: short substream" + at(p));
      // The extension describes the same samples as its core frame, so only the bytes grow.
      list.units.back().size += size;
      p += size;
    } else {
      throw std::runtime_error("DTS: no sync word" + at(p));
    }
  }
  audioTimes(list, samples, rate);
  return list;
}

UnitList splitMlp(const Bytes& es) {
  UnitList list;
  std::vector<std::int64_t> samples;
  int rate = 0;
  std::int64_t perUnit = 40;
  std::size_t p = 0;
  while (p < es.size()) {
    if (p + 4 > es.size()) throw std::runtime_error("MLP: short access unit" + at(p));
    // The low twelve bits count 16-bit words: 30 64 gives 100 words, or 200 bytes.
    const std::size_t size = ((es[p] & 0x0Fu) << 8 | es[p + 1]) * 2u;
    // Rejecting lengths below 4 also rules out zero, which would keep p from advancing.
    if (size < 4 || p + size > es.size()) throw std::runtime_error("MLP: bad length" + at(p));
    bool major = false;
    if (p + 12 <= es.size() && es[p + 4] == 0xF8 && es[p + 5] == 0x72 && es[p + 6] == 0x6F &&
        (es[p + 7] == 0xBA || es[p + 7] == 0xBB)) {
      major = true;
      // audio_sampling_frequency: TrueHD (BA) in byte 8, MLP (BB) in byte 9
      const unsigned code = (es[p + (es[p + 7] == 0xBA ? 8 : 9)] >> 4) & 0x0F;
      // Bit 3 picks the base rate and the low three bits double it. Code 9 gives 88200 Hz and 80
      // samples, so a unit lasts as long as 40 samples at 44100 Hz.
      const int base = (code & 8) ? 44100 : 48000;
      rate = base << (code & 7);
      perUnit = 40 << (code & 7);
    }
    // Rate and samples per unit carry over from the last major sync, so the first unit must have
    // one.
    if (rate == 0) throw std::runtime_error("MLP: no major sync before" + at(p));
    list.units.push_back({p, size, 0, 0, major});
    samples.push_back(perUnit);
    p += size;
  }
  audioTimes(list, samples, rate);
  for (std::size_t i = 0; i < list.units.size(); ++i) {
    list.units[i].key = list.units[i].key || i == 0;
  }
  return list;
}

UnitList splitLpcm(const Bytes& es, int sampleRate, int channels, int bits) {
  if (sampleRate <= 0 || channels < 1 || channels > 8 || (bits != 16 && bits != 24)) {
    throw std::runtime_error("LPCM: needs rate, channels (1-8) and bits (16 or 24)");
  }
  const std::size_t frame = static_cast<std::size_t>(channels * bits / 8);
  // packets carry whole pairs of samples: 24-bit LPCM groups its samples in twos
  const std::size_t granule = frame * 2;
  // About 1/600 s, made even so that each unit is a whole number of pairs: 80 samples at 48000 Hz,
  // and 73 lowered to 72 at 44100 Hz.
  const std::size_t perUnit =
      std::max<std::size_t>(2, static_cast<std::size_t>(sampleRate / 600) & ~std::size_t{1});
  UnitList list;
  std::vector<std::int64_t> samples;
  // Leftover bytes that do not fill a pair are dropped. As usable and the step are both multiples
  // of the granule, the shorter last unit is one as well.
  const std::size_t usable = es.size() / granule * granule;
  for (std::size_t p = 0; p < usable; p += perUnit * frame) {
    const std::size_t size = std::min(perUnit * frame, usable - p);
    list.units.push_back({p, size, 0, 0, true});
    samples.push_back(static_cast<std::int64_t>(size / frame));
  }
  audioTimes(list, samples, sampleRate);
  // The packetizer in evo_writer.cpp rounds packet payloads down to this size when it has to cut
  // inside the data.
  list.granule = granule;
  list.channels = channels;
  return list;
}

UnitList splitSubpicture(const Bytes& es, std::int64_t interval) {
  UnitList list;
  std::size_t p = 0;
  while (p < es.size()) {
    if (p + 4 > es.size()) throw std::runtime_error("subpicture: short unit" + at(p));
    std::size_t size = static_cast<std::size_t>(es[p] << 8 | es[p + 1]);
    std::size_t least = 4;
    if (size == 0) {
      // an HD DVD unit: two zero bytes, then its 32-bit size
      if (p + 10 > es.size()) throw std::runtime_error("subpicture: short unit" + at(p));
      size = static_cast<std::size_t>(es[p + 2]) << 24 | static_cast<std::size_t>(es[p + 3]) << 16 |
             static_cast<std::size_t>(es[p + 4]) << 8 | es[p + 5];
      // The size includes its own header, so anything below the header length is invalid; this
      // also keeps the walk moving forward.
      least = 10;
    }
    // Compares with the bytes left instead of adding to p, so a huge 32-bit size cannot wrap the
    // sum.
    if (size < least || size > es.size() - p)
      throw std::runtime_error("subpicture: bad size" + at(p));
    // Timing comes from the position in the list alone; control data inside the unit is not
    // consulted.
    const auto t = static_cast<std::int64_t>(list.units.size()) * interval;
    list.units.push_back({p, size, t, t, true});
    p += size;
  }
  list.duration = static_cast<std::int64_t>(list.units.size()) * interval;
  return list;
}

}  // namespace evomux
