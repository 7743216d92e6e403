// The header report of a Dolby Digital (AC-3) or Dolby Digital Plus (E-AC-3) stream, written
// to the message log when a pass meets the stream's first audio data.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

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

// Looks in the run for two sync words one frame apart and logs the first frame's header as
// three (AC-3) or four (E-AC-3) indented lines; logs "no sync" for a second sync word at the
// wrong distance. `number` is the audio slot named in the report.
void ReportDolbyHeader(const std::uint8_t* run, std::ptrdiff_t length, int number, PassHost& host);

}  // namespace trelvix
