// The header report of a Dolby Digital (AC-3) or Dolby Digital Plus (E-AC-3) stream, written
// to the message log when a pass meets the stream's first audio data.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>

#include "engine/host.h"

namespace trelvix {

// Sample rates by fscod in Hz; 0 for the reserved code 3.
constexpr std::array<std::int32_t, 4> DolbySampleRates = {48000, 44100, 32000, 0};
// Nominal bit rates of the AC-3 frame size codes, by frmsizecod >> 1, in bit/s.
constexpr std::array<std::int32_t, 19> DolbyBitRates = {
    32000,  40000,  48000,  56000,  64000,  80000,  96000,  112000, 128000, 160000,
    192000, 224000, 256000, 320000, 384000, 448000, 512000, 576000, 640000};
// Audio blocks per E-AC-3 frame, by numblkscod.
constexpr std::array<std::int32_t, 4> DolbyBlockCounts = {1, 2, 3, 6};
// Audio coding modes by acmod: front/rear channels, "1+1" for dual mono.
constexpr std::array<const char*, 8> ChannelModeNames = {"1+1", "1/0", "2/0", "3/0",
                                                         "2/1", "3/1", "2/2", "3/2"};

// The header of a frame that the next sync word follows one frame later. Bit stream ids 11 to
// 16 are E-AC-3 (Dolby Digital Plus), the others AC-3; the fields that the other bit stream
// does not report stay 0.
struct DolbyHeader {
  bool plus = false;            // E-AC-3
  std::int32_t frameSize = 0;   // E-AC-3: bytes, (frmsiz + 1) x 2
  std::int32_t blocks = 0;      // E-AC-3: audio blocks per frame, from numblkscod
  std::int32_t bitRate = 0;     // bit/s; E-AC-3: from the frame size, as at 48 kHz
  std::int32_t sampleRate = 0;  // Hz, from fscod
  std::int32_t acmod = 0;       // index into ChannelModeNames
  std::int32_t bsid = 0;
  std::int32_t bsmod = 0;  // AC-3
  std::int32_t lfeon = 0;  // E-AC-3

  bool operator==(const DolbyHeader&) const = default;
};

// What a run shows: how often a second sync word came at the wrong distance, and then the
// header of the first frame whose next sync word is where its size puts it, if one is.
struct DolbySearch {
  std::int32_t noSyncs = 0;
  std::optional<DolbyHeader> header;

  bool operator==(const DolbySearch&) const = default;
};

// Looks in the run for two sync words one frame apart; nothing after the second one is read.
DolbySearch findDolbyHeader(const std::uint8_t* run, std::ptrdiff_t length);

// Logs "no sync" for each second sync word at the wrong distance, then the header as three
// (AC-3) or four (E-AC-3) indented lines. `number` is the audio slot named in the report.
void logDolbyHeader(const DolbySearch& found, int number, PassHost& host);

// Finds the header in a run and logs it.
void ReportDolbyHeader(const std::uint8_t* run, std::ptrdiff_t length, int number, PassHost& host);

}  // namespace trelvix
