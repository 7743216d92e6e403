// A small muxer for test fixtures: builds 2048-byte EVO packs from literal pieces.
#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace evo {

using Bytes = std::vector<std::uint8_t>;

constexpr std::size_t kPackSize = 2048;

struct PesOptions {
  std::optional<std::uint64_t> pts;               // 33 bits
  std::optional<std::uint64_t> dts;               // written only together with pts
  bool pstd = false;                              // PES extension with P-STD buffer data
  std::optional<std::uint8_t> streamIdExtension;  // PES extension 2 (VC-1: 0x55, 0x56)
  int stuffing = 0;                               // 0xFF bytes at the end of the PES header
  std::uint8_t scrambling = 0;  // PES_scrambling_control: 0 clear, 1 encrypted with the title key
};

// 00 00 01 BA and the 10 bytes of an MPEG-2 pack header (no pack stuffing).
Bytes packHeader();
// 00 00 01 BB with audio_bound and video_bound and one stream entry.
Bytes systemHeader(int audioBound, int videoBound);
// A PES packet: start code, PES_packet_length, the three fixed header bytes, header data
// (time stamps, extension, stuffing) and the payload.
Bytes pes(std::uint8_t streamId, const Bytes& payload, const PesOptions& options = {});
// A packet skipped whole (padding 0xBE, private stream 2 0xBF, map 0xBC) of `total` bytes.
Bytes skipPacket(std::uint8_t streamId, std::size_t total);

// Private stream 1 sub-stream headers: 1 byte for subpicture, 4 for audio, 7 for LPCM, 5 for
// MLP. The bytes after the id are filler that the engine strips.
Bytes subHeader(std::uint8_t subStreamId);
// A private stream 1 packet: sub-stream header, then the payload.
Bytes privateStream1(std::uint8_t subStreamId, const Bytes& payload,
                     const PesOptions& options = {});

// A payload of n bytes free of 00 00 01 sequences, distinct per seed.
Bytes payloadBytes(std::size_t n, std::uint8_t seed);

Bytes concat(std::initializer_list<Bytes> parts);

class Builder {
 public:
  // A pack: pack header, the given packets, then a padding packet up to 2048 bytes.
  Builder& pack(const Bytes& packets);
  // The first pack of a file: pack header, system header, then the packets, padded.
  Builder& firstPack(int audioBound, int videoBound, const Bytes& packets);
  // Raw bytes, not a pack.
  Builder& raw(const Bytes& bytes);
  const Bytes& bytes() const { return bytes_; }

 private:
  Bytes bytes_;
};

// The largest payload that fits into one pack next to a pack header when the PES header has
// `headerData` bytes of header data and the sub-stream header has `subHeader` bytes.
std::size_t fullPayload(std::size_t headerData, std::size_t subHeaderSize);

// Files for tests, in a fresh folder that is removed at the end.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }
  std::string file(const std::string& name) const { return path_ + "/" + name; }
  std::string write(const std::string& name, const Bytes& bytes) const;

 private:
  std::string path_;
};

Bytes readFile(const std::string& path);
void writeFile(const std::string& path, const Bytes& bytes);

// Every file and folder below `root`, relative to it; folders end in "/".
std::set<std::string> listing(const std::string& root);

// The number of file descriptors this process holds open.
int openFds();

// Makes every further read of the open file `path` fail with "Is a directory" (its descriptor
// then stands for a folder): a read failure after a good open.
void failReadsOf(const std::string& path);

}  // namespace evo
