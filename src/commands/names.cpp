#include "commands/names.h"

#include "engine/stream_codes.h"

namespace trelvix {

namespace {

// The caption label of a code of `kind`'s slot table, when its range has one.
void nameFrom(StreamKind kind, std::int32_t code, std::string& label) {
  const CodeRange* const range = slotCodeRange(kind, code);
  if (range != nullptr && slotOf(*range, code) < range->shown) label = range->fileLabel;
}

}  // namespace

void VideoStreamName(std::int32_t code, std::string& label) {
  nameFrom(StreamKind::Video, code, label);
}

void AudioStreamName(std::int32_t code, std::string& label) {
  nameFrom(StreamKind::Audio, code, label);
}

void SubStreamName(std::int32_t code, std::string& label) {
  nameFrom(StreamKind::Subpicture, code, label);
}

std::string videoSuffix(int slot) {
  return "." + std::to_string(slot);
}

std::string twoDigitSuffix(int slot) {
  return std::string(".") + static_cast<char>('0' + slot / 10) + static_cast<char>('0' + slot % 10);
}

}  // namespace trelvix
