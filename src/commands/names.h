// Kind labels of the streams, as the stream boxes show them and the output file names carry
// them.
#pragma once

#include <cstdint>
#include <string>

namespace trelvix {

// Each sets label only when code lies in one of its ranges and leaves it alone otherwise.
void VideoStreamName(std::int32_t code, std::string& label);
void AudioStreamName(std::int32_t code, std::string& label);
void SubStreamName(std::int32_t code, std::string& label);

// The slot suffix of a box: ".0"/".1" for video, ".00" ... ".15" for audio and subpicture.
std::string videoSuffix(int slot);
std::string twoDigitSuffix(int slot);

}  // namespace trelvix
