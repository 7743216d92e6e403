/*
 * Builds a test stream pack by pack and records where each payload landed, so the expected demux
 * output comes from positions instead of from parsing. The packet methods funnel through add(),
 * which logs a Packet and then appends through raw(). outputs() replays that log up to a cut.
 */
#include "robustness/feature.h"

#include <algorithm>
#include <stdexcept>

namespace evo {

std::string outputName(const std::string& base, Stream stream) {
  switch (stream) {
    case kVideo:
      return base + ".MPEG-2.stream.0.mpv";
    case kAudio:
      return base + ".DD+.stream.00.mpa";
    case kSub:
      return base + ".Subpicture.00.sup";
    default:
      return base + ".Subpicture.00.pts";
  }
}

Feature& Feature::opening() {
  Builder b;
  b.firstPack(1, 1, skipPacket(0xBF, 1000));
  return raw(b.bytes());
}

// Offsets are taken from the file size before raw() appends the pack, so the Packet must be
// recorded first.
Feature& Feature::add(Stream stream, const Bytes& packet, const Bytes& payload, std::uint32_t pts) {
  Builder b;
  b.pack(packet);
  const Bytes& pack = b.bytes();
  const auto at = std::search(pack.begin(), pack.end(), payload.begin(), payload.end());
  // An empty payload would match at the pack's first byte and give a false offset.
  if (payload.empty() || at == pack.end()) throw std::logic_error("payload not in its pack");
  const std::size_t start = file.size() + packHeader().size();
  packets.push_back(
      {stream, start, file.size() + static_cast<std::size_t>(at - pack.begin()), payload, pts});
  return raw(pack);
}

Feature& Feature::video(std::size_t n) {
  const Bytes payload = payloadBytes(n, seed_++);
  // seed_ has already advanced here: the first packet has payload seed 1 and time stamp 18000.
  return add(kVideo, pes(0xE0, payload, {.pts = 9000u * seed_, .dts = 9000u * seed_}), payload, 0);
}

Feature& Feature::audio(std::size_t n) {
  const Bytes payload = payloadBytes(n, seed_++);
  return add(kAudio, privateStream1(0xC0, payload, {.pts = 9000u * seed_}), payload, 0);
}

Feature& Feature::sub(std::size_t n, std::uint32_t pts) {
  const Bytes payload = payloadBytes(n, seed_++);
  PesOptions options;
  if (pts != 0) options.pts = pts;
  return add(kSub, privateStream1(0x20, payload, options), payload, pts);
}

Feature& Feature::raw(const Bytes& bytes) {
  file.insert(file.end(), bytes.begin(), bytes.end());
  return *this;
}

Outputs Feature::outputs(std::size_t end) const {
  Outputs out;
  for (const Packet& p : packets) {
    // Also keeps the unsigned subtraction below from wrapping.
    if (end <= p.payload) continue;
    const std::size_t n = std::min(p.bytes.size(), end - p.payload);
    Bytes& o = out[p.stream];
    o.insert(o.end(), p.bytes.begin(), p.bytes.begin() + static_cast<std::ptrdiff_t>(n));
    if (p.stream == kSub && p.pts != 0) {
      // Low byte first: 0x1001 becomes 01 10 00 00. It is written even if the payload is empty.
      for (int k = 0; k < 4; ++k) out[kPts].push_back(static_cast<std::uint8_t>(p.pts >> (8 * k)));
    }
  }
  return out;
}

// Tests index packets by this order: round r holds audio at 3r, subpicture at 3r+1, video at 3r+2.
Feature smallFeature(int rounds) {
  Feature f;
  f.opening();
  for (int r = 0; r < rounds; ++r) {
    f.audio(1000 + 10 * static_cast<std::size_t>(r));
    f.sub(300 + static_cast<std::size_t>(r), 0x1000u + static_cast<std::uint32_t>(r));
    f.video(fullPayload(10, 0));
  }
  return f;
}

// Xorshift generator: seed 0 would yield only zeros.
Bytes randomBytes(std::size_t n, std::uint32_t seed) {
  Bytes b(n);
  std::uint32_t x = seed;
  for (auto& v : b) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    v = static_cast<std::uint8_t>(x >> 24);
  }
  return b;
}

}  // namespace evo
