// Writes the seed corpora of the fuzz targets: small EVOs muxed like the tests' fixtures, the
// tests' AC-3 and E-AC-3 files, and playlists.
//   make_seeds OUT_DIR TEST_DATA_DIR
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "support/evo_builder.h"

namespace {

using evo::Bytes;
namespace fs = std::filesystem;

// Missing parent folders are created first, since an ofstream does not make them. A file of the
// same name is truncated, so a second run replaces the seeds, and binary mode keeps every byte as
// given.
void put(const fs::path& folder, const std::string& name, const Bytes& bytes) {
  fs::create_directories(folder);
  std::ofstream out(folder / name, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
}

// Copies the characters only; no terminating zero goes into the seed.
Bytes text(const std::string& s) {
  return Bytes(s.begin(), s.end());
}

// Video payload with a picture start code of each coding (MPEG-2, H.264 access unit, VC-1).
Bytes pictures(std::size_t n, std::uint8_t seed) {
  Bytes b = evo::payloadBytes(n, seed);
  // The test is written as at + 4 < n, not as n - 4, because n is unsigned and would wrap for tiny
  // payloads; with n of 4 or less no code is placed. For n = 1500 codes go in at 0, 400, 800 and
  // 1200, with last bytes 0x00, 0x09, 0x0D and 0x00 again.
  for (std::size_t at = 0; at + 4 < n; at += 400) {
    b[at] = 0x00;
    b[at + 1] = 0x00;
    b[at + 2] = 0x01;
    b[at + 3] = static_cast<std::uint8_t>(at % 1200 == 0 ? 0x00 : at % 1200 == 400 ? 0x09 : 0x0D);
  }
  return b;
}

// A buffer shorter than n comes back whole, so callers may ask for more than there is.
Bytes prefix(const Bytes& b, std::size_t n) {
  return Bytes(b.begin(), b.begin() + static_cast<std::ptrdiff_t>(std::min(n, b.size())));
}

// One pack of each kind of stream an EVO carries, then the Dolby Digital Plus stream's frames.
Bytes everyStream(const Bytes& dolby) {
  evo::Builder b;
  b.firstPack(5, 2, evo::skipPacket(0xBF, 980));
  b.pack(evo::pes(0xE0, pictures(1500, 1), {.pts = 900, .dts = 800}));
  b.pack(evo::pes(0xE3, pictures(1200, 2), {.pts = 1800, .pstd = true}));
  b.pack(evo::pes(0xFD, pictures(1000, 3), {.pts = 2700, .pstd = true, .streamIdExtension = 0x55}));
  // Extension 0x57 lies outside the codes the scan target accepts in a video slot (0x55, 0x56,
  // 0xE0 to 0xE3), and this packet has no PTS.
  b.pack(evo::pes(0xFD, pictures(900, 4), {.streamIdExtension = 0x57}));
  b.pack(evo::privateStream1(0x80, evo::payloadBytes(600, 5), {.pts = 3600}));
  b.pack(evo::privateStream1(0x89, evo::payloadBytes(500, 6), {.pts = 3600, .pstd = true}));
  b.pack(evo::privateStream1(0xA1, evo::payloadBytes(400, 7), {.pts = 3600}));
  b.pack(evo::privateStream1(0xB2, evo::payloadBytes(300, 8), {.pts = 3600, .stuffing = 3}));
  // 0x21 and 0x7F cover both subpicture ranges the scan target allows: the top three bits give
  // 0x20 and 0x60.
  b.pack(evo::privateStream1(0x21, evo::payloadBytes(200, 9), {.pts = 0x123}));
  b.pack(evo::privateStream1(0x7F, evo::payloadBytes(100, 10)));
  // Here 0xC0 is the PES stream id itself, whereas longFeature() uses 0xC0 as a code inside
  // private stream 1.
  b.pack(evo::pes(0xC0, evo::payloadBytes(700, 11), {.pts = 4500}));
  // The second packet carries a time stamp but no payload.
  b.pack(evo::concat({evo::skipPacket(0xBC, 40), evo::privateStream1(0x22, {}, {.pts = 77})}));
  b.pack(evo::privateStream1(0xC1, prefix(dolby, 1900), {.pts = 4500}));
  return b.bytes();
}

// Longer than one 32768-byte block, so that the system header line is written.
Bytes longFeature() {
  evo::Builder b;
  b.firstPack(2, 1, evo::skipPacket(0xBF, 1000));
  // Each k matches exactly one of the three tests, so the loop adds 17 packs: six video, six
  // audio, five subpicture. With the first pack that is 18, or 36864 bytes at 2048 a pack; fewer
  // than 16 in the loop would not get past 32768.
  for (std::uint8_t k = 0; k < 17; ++k) {
    if (k % 3 == 0)
      b.pack(evo::pes(0xE0, pictures(evo::fullPayload(10, 0), k), {.pts = k, .dts = k}));
    if (k % 3 == 1) b.pack(evo::privateStream1(0xC0, evo::payloadBytes(1000, k), {.pts = k}));
    if (k % 3 == 2) b.pack(evo::privateStream1(0x20, evo::payloadBytes(500, k), {.pts = k + 1u}));
  }
  return b.bytes();
}

// The two clip names, TRAILER and FEATURE_1, are the base names main() puts on the first line of
// the xpl seeds; keep them in step.
const char* kPlaylist =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<Playlist xmlns=\"http://www.dvdforum.org/2005/HDDVDVideo/Playlist\" "
    "displayName=\"Feature\">\n"
    "  <!-- media -->\n"
    "  <MediaAttributeList>\n"
    "    <VideoAttributeItem index=\"1\" codec=\"VC-1\"/>\n"
    "    <AudioAttributeItem index=\"1\" codec=\"DD+\" channels=\"6\"/>\n"
    "    <AudioAttributeItem index=\"2\" codec=\"LPCM\"/>\n"
    "    <SubpictureAttributeItem index=\"1\" codec=\"2bitRLE\"/>\n"
    "  </MediaAttributeList>\n"
    "  <TitleSet>\n"
    "    <Title id=\"Trailer\" displayName=\"Trailer\" titleDuration=\"00:01:00:00\">\n"
    "      <PrimaryAudioVideoClip src=\"file:///dvddisc/HVDVD_TS/TRAILER.MAP\">\n"
    "        <Video track=\"1\" mediaAttr=\"1\"/>\n"
    "      </PrimaryAudioVideoClip>\n"
    "    </Title>\n"
    "    <Title id=\"Main\" displayName=\"Main\" titleDuration=\"01:50:00:00\">\n"
    "      <PrimaryAudioVideoClip src=\"file:///dvddisc/HVDVD_TS/FEATURE_1.MAP\">\n"
    "        <Video track=\"1\" mediaAttr=\"1\"/>\n"
    "        <Audio track=\"1\" streamNumber=\"1\" mediaAttr=\"1\" description=\"English\"/>\n"
    "        <Audio track=\"2\" streamNumber=\"3\" mediaAttr=\"2\" description=\"Commentary\"/>\n"
    "        <Subtitle track=\"1\" streamNumber=\"1\" mediaAttr=\"1\" description=\"English\"/>\n"
    "      </PrimaryAudioVideoClip>\n"
    "      <ChapterList>\n"
    "        <Chapter titleTimeBegin=\"00:00:00:00\" displayName=\"Opening\"/>\n"
    "        <Chapter titleTimeBegin=\"00:12:30:00\"/>\n"
    "      </ChapterList>\n"
    "    </Title>\n"
    "  </TitleSet>\n"
    "</Playlist>\n";

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::cerr << "usage: make_seeds OUT_DIR TEST_DATA_DIR\n";
    return 2;
  }
  const fs::path out = argv[1];
  const fs::path data = argv[2];

  // The order matters: everyStream() below takes entries 0 (AC-3) and 2 (E-AC-3) by index.
  std::vector<std::pair<std::string, Bytes>> dolby;
  for (const char* name : {"ac3_48k_192k_stereo.ac3", "ac3_44k1_192k_stereo.ac3",
                           "eac3_48k_192k_51.eac3", "eac3_48k_640k_51.eac3"}) {
    dolby.emplace_back(name, evo::readFile((data / name).string()));
  }
  for (const auto& [name, bytes] : dolby) {
    put(out / "dolby", name, prefix(bytes, 6000));
    // The Dolby target takes its slot from size % 16, so 40 bytes give slot 8, and a full 6000
    // bytes give slot 0.
    put(out / "dolby", name + std::string(".start"), prefix(bytes, 40));
  }

  const Bytes every = everyStream(dolby[2].second);
  const Bytes withAc3 = everyStream(dolby[0].second);
  const Bytes feature = longFeature();
  for (const char* target : {"engine_scan", "engine_demux", "rebuild"}) {
    put(out / target, "every_stream.evo", every);
    put(out / target, "every_stream_ac3.evo", withAc3);
    put(out / target, "feature.evo", feature);
    put(out / target, "one_pack.evo", prefix(every, 2048 * 2));
    // 6921 bytes: three packs of 2048 and 777 bytes of the fourth, so the input ends inside a
    // pack.
    put(out / target, "cut.evo", prefix(every, 2048 * 3 + 777));
  }

  // A subpicture unit of one pixel: header, the top field's one run, and one control sequence
  // (area, picture offsets, start, end) that points to itself.
  const Bytes unit = {0, 0, 0, 0, 0, 35, 0,    0, 0, 11, 0x10, 0, 0, 0, 0,  0,    11,  0x85,
                      0, 0, 0, 0, 0, 0,  0x86, 0, 0, 0,  10,   0, 0, 0, 10, 0x01, 0xFF};
  // The numbers depend on each other: 35 is the unit's whole length, 11 is where the control
  // sequence starts and also its own next pointer, and both picture offsets are 10, the byte
  // holding the run. Adding or removing a byte means updating them.
  put(out / "subpicture", "one_pixel.sup", unit);
  Bytes two = unit;
  // The second unit starts at byte 35, which a splitter finds only through the first unit's size
  // field.
  two.insert(two.end(), unit.begin(), unit.end());
  put(out / "subpicture", "two_units.sup", two);

  // The xpl target cuts its input at the first newline: base name before it, playlist after it.
  put(out / "xpl", "feature_1.xpl", text(std::string("FEATURE_1\n") + kPlaylist));
  put(out / "xpl", "trailer.xpl", text(std::string("TRAILER\n") + kPlaylist));
  // An empty first line gives an empty base name, for which the target skips its attribute value
  // check.
  put(out / "xpl", "no_evo.xpl", text(std::string("\n") + kPlaylist));
  // The index is a word where the other playlists have a number.
  put(out / "xpl", "bad_index.xpl",
      text("FEATURE_1\n<Playlist><AudioAttributeItem index=\"one\" codec=\"DD+\"/></Playlist>"));
  return 0;
}
