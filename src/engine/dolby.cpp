/*
 * Finds the first confirmed AC-3 or E-AC-3 header in a run of bytes and logs it. Payload can
 * contain a sync word by chance, so a header counts only when the next sync word stands exactly
 * where its frame length puts it. The search state is local to one call, so both sync words must
 * lie in the same run.
 */
#include "engine/dolby.h"

#include <string>

namespace trelvix {

DolbySearch findDolbyHeader(const std::uint8_t* run, std::ptrdiff_t length) {
  DolbySearch found;
  std::uint32_t window = 0;
  int countdown = 0;          // header bytes still to take after a sync word
  std::int32_t distance = 0;  // bytes to the next sync word
  bool synced = false;
  std::uint32_t frmsiz = 0;
  std::int32_t sampleRate = 0;
  std::int32_t bitRate = 0;
  std::int32_t blocks = 0;
  std::uint32_t acmod = 0;
  std::uint32_t lfeon = 0;
  std::uint32_t bsid = 0;
  std::uint32_t bsmod = 0;

  for (std::ptrdiff_t i = 0; i < length; ++i) {
    const std::uint8_t b = run[i];
    window = ((window << 8) | b) & 0xFFFF;
    if (window == 0x0B77) {  // the sync word
      if (!synced) {
        synced = true;
        countdown = 5;
      } else if (distance == 5) {
        // The header as the bytes read so far give it.
        DolbyHeader h;
        h.plus = bsid > 10 && bsid <= 16;
        h.bitRate = bitRate;
        h.sampleRate = sampleRate;
        h.acmod = static_cast<std::int32_t>(acmod);
        h.bsid = static_cast<std::int32_t>(bsid);
        // Fields that belong to the other format are left as constructed; logDolbyHeader branches
        // on plus too and prints none of them.
        if (h.plus) {
          h.frameSize = static_cast<std::int32_t>((frmsiz + 1) * 2);
          h.blocks = blocks;
          h.lfeon = static_cast<std::int32_t>(lfeon);
        } else {
          h.bsmod = static_cast<std::int32_t>(bsmod);
        }
        found.header = h;
        return found;  // the rest of the run is not looked at
      } else {
        // A sync word at the wrong distance gives up the frame; the search starts anew at the next
        // one, not at this one.
        ++found.noSyncs;
        synced = false;
      }
    } else if (countdown > 0) {
      // Frame bytes 2 to 6 after the sync word (bytes 0 and 1).
      switch (--countdown) {
        case 4:  // E-AC-3: frmsiz high bits (AC-3: crc1)
          frmsiz = (b & 0x07u) << 8;
          break;
        case 3:
          frmsiz |= b;
          break;
        case 2: {  // AC-3: fscod, frmsizecod; E-AC-3: fscod, numblkscod, acmod, lfeon
          sampleRate = DolbySampleRates[b >> 6];
          // Two codes share each bit rate: 30 and 31 both give index 15. An index beyond the table
          // yields 0, which rejects an AC-3 header below.
          const std::size_t frmsizecod = (b & 0x3Fu) >> 1;
          bitRate = frmsizecod < DolbyBitRates.size() ? DolbyBitRates[frmsizecod] : 0;
          blocks = DolbyBlockCounts[(b >> 4) & 3u];
          acmod = (b >> 1) & 7u;
          lfeon = b & 1u;
          break;
        }
        case 1:  // bsid and bsmod
          bsid = b >> 3u;
          bsmod = b & 7u;
          break;
        default:
          if (bsid > 10 && bsid <= 16) {  // E-AC-3
            if (sampleRate == 0) {
              synced = false;
            } else {
              distance = static_cast<std::int32_t>((frmsiz + 1) * 2);
              // The bit rate at 48 kHz, whatever fscod says.
              bitRate = static_cast<std::int32_t>((static_cast<std::uint32_t>(750 / blocks) *
                                                   static_cast<std::uint32_t>(distance) * 8u) >>
                                                  2);
            }
          } else {  // AC-3: byte 6 begins with acmod
            acmod = b >> 5u;
            // Either zero leaves no usable frame length, and a zero sample rate would be divided
            // by; the frame is dropped without adding to noSyncs.
            if (sampleRate == 0 || bitRate == 0) {
              synced = false;
            } else {
              distance = bitRate * 192 / sampleRate;
            }
          }
      }
    }
    // The length is set at byte 6, so the distance stands at 5 when the second byte of the next
    // sync word arrives: 1792 becomes 1791 after byte 6 and 5 after byte 1792, and byte 1793
    // completes the word.
    if (synced) --distance;
  }
  return found;
}

void logDolbyHeader(const DolbySearch& found, int number, PassHost& host) {
  for (std::int32_t k = 0; k < found.noSyncs; ++k) host.log("no sync");
  if (!found.header) return;
  const DolbyHeader& h = *found.header;
  // acmod was taken from three bits, so the index lies within 0 to 7.
  const std::string mode = ChannelModeNames[static_cast<std::size_t>(h.acmod)];
  const std::string rates = "   bitrate = " + std::to_string(h.bitRate) +
                            ", sampling rate = " + std::to_string(h.sampleRate);
  if (h.plus) {
    host.log("   Stream " + std::to_string(number) + " is Dolby Digital Plus");
    host.log("   frame size = " + std::to_string(h.frameSize) +
             ", number of blocks per frame = " + std::to_string(h.blocks));
    host.log(rates);
    host.log("   mode = " + mode + ", bsid = " + std::to_string(h.bsid) +
             ", lfe on =" + std::to_string(h.lfeon));
  } else {
    host.log("   Stream " + std::to_string(number) + " is Dolby Digital");
    host.log(rates);
    host.log("   mode = " + mode + ", bsid = " + std::to_string(h.bsid) +
             ", bsmod =" + std::to_string(h.bsmod));
  }
}

void ReportDolbyHeader(const std::uint8_t* run, std::ptrdiff_t length, int number, PassHost& host) {
  logDolbyHeader(findDolbyHeader(run, length), number, host);
}

}  // namespace trelvix
