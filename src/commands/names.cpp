/*
 * Builds the two halves of a stream box's caption. A label function picks the kind from the stream
 * code's range, a suffix function writes the slot, and Read EVO joins them, so code 0xC1 in slot 1
 * becomes "DD+.stream.01".
 */
#include "commands/names.h"

namespace trelvix {

void VideoStreamName(std::int32_t code, std::string& label) {
  if (code == 0x55 || code == 0x56) {
    label = "VC-1.stream";  // stream_id_extension of stream id 0xFD
  } else if (code == 0xE0 || code == 0xE1) {
    label = "MPEG-2.stream";
  } else if (code == 0xE2 || code == 0xE3) {
    label = "H.264.stream";
  }
}

// These ranges match the rows of identifyAudio in the demux engine; a code accepted there but not
// covered here would leave its box without a kind.
void AudioStreamName(std::int32_t code, std::string& label) {
  if (code >= 0x80 && code <= 0x87) {
    label = "DD.stream";
  } else if (code >= 0x88 && code <= 0x8F) {
    label = "DTSHD.stream";
  } else if (code >= 0xA0 && code <= 0xA7) {
    label = "LPCM.stream";
  } else if (code >= 0xB0 && code <= 0xB7) {
    label = "MLP.stream";
  } else if (code >= 0xC0 && code <= 0xCF) {
    label = "DD+.stream";
  }
}

void SubStreamName(std::int32_t code, std::string& label) {
  // Slots 16-31 (0x30-0x3F, 0x70-0x7F) have no box and no label.
  if (code >= 0x20 && code <= 0x2F) {
    label = "Subpicture";
  } else if (code >= 0x60 && code <= 0x6F) {
    label = "Ext.Subpicture";
  }
}

std::string videoSuffix(int slot) {
  return "." + std::to_string(slot);
}

std::string twoDigitSuffix(int slot) {
  return std::string(".") + static_cast<char>('0' + slot / 10) + static_cast<char>('0' + slot % 10);
}

}  // namespace trelvix
