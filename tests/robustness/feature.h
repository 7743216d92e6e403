// A muxed feature whose payloads are known by position, so that a test can say what a demux
// writes when the file is cut, patched or padded with garbage.
#pragma once

#include <array>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "support/evo_builder.h"

namespace evo {

// The outputs of a demux with every found stream ticked: MPEG-2 video 0xE0, Dolby Digital Plus
// 0xC0 and subpicture 0x20 with its time stamp file.
enum Stream { kVideo, kAudio, kSub, kPts, kStreamCount };
using Outputs = std::array<Bytes, kStreamCount>;

// "FEATURE_1.MPEG-2.stream.0.mpv" and so on for the output base "FEATURE_1".
std::string outputName(const std::string& base, Stream stream);

struct Packet {
  Stream stream;
  std::size_t start;    // offset of its start code in the file
  std::size_t payload;  // offset of its first payload byte
  Bytes bytes;          // the payload as the demux writes it
  std::uint32_t pts;    // subpicture time stamp; 0 for none
};

class Feature {
 public:
  // The first pack: pack header, system header, a private stream 2 packet.
  Feature& opening();
  // One pack holding one packet of n payload bytes.
  Feature& video(std::size_t n);
  Feature& audio(std::size_t n);
  Feature& sub(std::size_t n, std::uint32_t pts);
  // Bytes that belong to no pack.
  Feature& raw(const Bytes& bytes);

  Bytes file;
  std::vector<Packet> packets;

  // What a demux writes when the file ends at byte `end`: each packet whose header is whole
  // delivers its payload bytes before `end`; a subpicture packet adds its time stamp with its
  // first payload byte.
  Outputs outputs(std::size_t end = std::numeric_limits<std::size_t>::max()) const;

 private:
  Feature& add(Stream stream, const Bytes& pack, const Bytes& payload, std::uint32_t pts);
  std::uint8_t seed_ = 1;
};

// A feature of `rounds` rounds of audio, subpicture and video packs.
Feature smallFeature(int rounds);

// Bytes of a file of the given length from a fixed seed.
Bytes randomBytes(std::size_t n, std::uint32_t seed);

}  // namespace evo
