// The audio frame reader: the units of ffmpeg's clips against ffprobe's packets, hand-built
// Dolby Digital Plus and DTS-HD units against mkvmerge's blocks, units across the reader's
// buffer edges, and where the reading stops.
#include "mkv/audio_frames.h"

#include <gtest/gtest.h>

#include <cmath>
#include <iostream>
#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "support/cli_runner.h"
#include "support/evo_builder.h"

namespace trelvix {
static void PrintTo(const AudioFrame& f, std::ostream* os) {
  *os << "{at " << f.offset << ", " << f.size << " bytes, " << f.samples << " at " << f.rate << "}";
}
}  // namespace trelvix

namespace evo {
namespace {

using namespace trelvix;

// ---------------------------------------------------------------------------------------------
// Reading, and what the peers make of a file

struct Read {
  std::vector<AudioFrame> frames;
  std::uint64_t stoppedAt = 0;
  bool clean = false;
};

Read readAll(const std::string& path, Coding coding) {
  AudioFrameReader reader(path, coding);
  Read r;
  while (const std::optional<AudioFrame> frame = reader.next()) r.frames.push_back(*frame);
  r.stoppedAt = reader.stoppedAt();
  r.clean = reader.clean();
  EXPECT_FALSE(reader.next()) << "a reader that stopped stays stopped";
  return r;
}

// The words of a command line.
std::vector<std::string> words(const std::string& line) {
  std::istringstream in(line);
  std::vector<std::string> all;
  for (std::string word; in >> word;) all.push_back(word);
  return all;
}

Bytes copies(const Bytes& bytes, std::size_t count) {
  Bytes all;
  for (std::size_t k = 0; k < count; ++k) all.insert(all.end(), bytes.begin(), bytes.end());
  return all;
}

Bytes concat(const std::vector<Bytes>& parts) {
  Bytes all;
  for (const Bytes& p : parts) all.insert(all.end(), p.begin(), p.end());
  return all;
}

double seconds(const AudioFrame& f) {
  return static_cast<double>(f.samples) / f.rate;
}

// A packet as ffprobe shows it: where it begins (in the file read), its size, when it starts
// and how long it plays in seconds (negative where it shows none), and one tick of the time
// base these are in.
struct Packet {
  std::uint64_t pos = 0;
  std::uint32_t size = 0;
  double start = -1;
  double duration = -1;
  double tick = 0;
};

// ffprobe gives some numbers as strings.
double number(const nlohmann::json& j, const char* key, double none) {
  if (!j.contains(key)) return none;
  return j[key].is_string() ? std::stod(j[key].get<std::string>()) : j[key].get<double>();
}

// ffprobe's packets of `path` (read as `format` where one is given); none without ffprobe.
std::optional<std::vector<Packet>> ffprobePackets(const std::string& path,
                                                  const std::string& format = "") {
  if (!installed("ffprobe")) return std::nullopt;
  std::vector<std::string> argv = words(
      "ffprobe -v error -show_entries packet=pos,size,pts_time,duration:stream=time_base -of json");
  if (!format.empty()) argv.insert(argv.end(), {"-f", format});
  argv.push_back(path);
  const ProgramRun run = runProgram(argv);
  EXPECT_EQ(run.status, 0) << run.err;
  const nlohmann::json j = nlohmann::json::parse(run.out);
  const std::string base = j["streams"].at(0)["time_base"];
  const double tick =
      std::stod(base.substr(0, base.find('/'))) / std::stod(base.substr(base.find('/') + 1));
  std::vector<Packet> packets;
  for (const nlohmann::json& p : j["packets"]) {
    packets.push_back({static_cast<std::uint64_t>(number(p, "pos", -1)),
                       static_cast<std::uint32_t>(number(p, "size", 0)), number(p, "pts_time", -1),
                       number(p, "duration", -1) * tick, tick});
  }
  return packets;
}

// The blocks of the Matroska file that mkvmerge makes of `path` alone; none without mkvmerge
// or ffprobe.
std::optional<std::vector<Packet>> mkvmergeBlocks(const TempDir& dir, const std::string& path) {
  if (!installed("mkvmerge") || !installed("ffprobe")) return std::nullopt;
  const std::string mkv = dir.file("peer.mkv");
  const ProgramRun run = runProgram({"mkvmerge", "-q", "-o", mkv, path});
  EXPECT_TRUE(run.status == 0 || run.status == 1) << run.out << run.err;  // 1: warnings
  return ffprobePackets(mkv);
}

// ---------------------------------------------------------------------------------------------
// Clips: ffmpeg's encoders and the test data

std::string dataFile(const std::string& name) {
  return std::string(TRELVIX_TEST_DATA) + "/" + name;
}

struct Clip {
  const char* name;
  Coding coding;
  const char* file;             // in the test data; none: made by ffmpeg
  int sourceRate;               // of ffmpeg's sine
  const char* codec;            // ffmpeg's output options
  const char* format;           // ffprobe's for the raw file
  std::uint32_t samples, rate;  // of each unit
};

const Clip kClips[] = {
    {"AC-3 48 kHz", Coding::DolbyDigital, "ac3_48k_192k_stereo.ac3", 0, "", "ac3", 1536, 48000},
    {"AC-3 44.1 kHz, frames of 834 and 836 bytes", Coding::DolbyDigital, "ac3_44k1_192k_stereo.ac3",
     0, "", "ac3", 1536, 44100},
    {"E-AC-3 5.1", Coding::DolbyDigitalPlus, "eac3_48k_640k_51.eac3", 0, "", "eac3", 1536, 48000},
    {"AC-3 448 kbit/s", Coding::DolbyDigital, nullptr, 48000, "-c:a ac3 -b:a 448k -f ac3", "ac3",
     1536, 48000},
    {"DTS core", Coding::DtsHd, nullptr, 48000, "-strict -2 -c:a dca -f dts", "dts", 512, 48000},
    {"TrueHD 48 kHz", Coding::Mlp, nullptr, 48000, "-strict -2 -c:a truehd -f truehd", "truehd", 40,
     48000},
    {"TrueHD 96 kHz", Coding::Mlp, nullptr, 96000, "-strict -2 -c:a truehd -f truehd", "truehd", 80,
     96000},
    {"TrueHD 192 kHz", Coding::Mlp, nullptr, 192000, "-strict -2 -c:a truehd -f truehd", "truehd",
     160, 192000},
    {"MLP 44.1 kHz", Coding::Mlp, nullptr, 44100, "-strict -2 -c:a mlp -f mlp", "mlp", 40, 44100},
    {"MPEG-1 layer II", Coding::MpegAudio, nullptr, 48000, "-c:a mp2 -f mp2", "mp3", 1152, 48000},
    {"MPEG-2 layer III, 24 kHz", Coding::MpegAudio, nullptr, 24000,
     "-c:a libmp3lame -b:a 64k -write_xing 0 -id3v2_version 0 -f mp3", "mp3", 576, 24000},
};

// The clip's file: the test data's, or one second of ffmpeg's 440 Hz sine through its encoder
// (none where ffmpeg is missing or lacks the encoder).
std::optional<std::string> clipFile(const TempDir& dir, const Clip& clip) {
  if (clip.file != nullptr) return dataFile(clip.file);
  if (!installed("ffmpeg")) return std::nullopt;
  const std::string out = dir.file("clip");
  const std::string sine =
      "sine=frequency=440:sample_rate=" + std::to_string(clip.sourceRate) + ":duration=1";
  std::vector<std::string> argv =
      words("ffmpeg -hide_banner -loglevel error -nostdin -y -f lavfi -i " + sine + " -ac 2 " +
            clip.codec);
  argv.push_back(out);
  if (runProgram(argv).status != 0) return std::nullopt;
  return out;
}

TEST(AudioFrames, OfClipsAreFfprobesPackets) {
  for (const Clip& clip : kClips) {
    SCOPED_TRACE(clip.name);
    TempDir dir;
    const std::optional<std::string> file = clipFile(dir, clip);
    if (!file) {
      std::cout << "[ SKIPPED  ] " << clip.name << ": no ffmpeg to make it\n";
      continue;
    }
    const Read r = readAll(*file, clip.coding);
    EXPECT_TRUE(r.clean);
    EXPECT_EQ(r.stoppedAt, readFile(*file).size());
    ASSERT_FALSE(r.frames.empty());
    for (const AudioFrame& f : r.frames) {
      EXPECT_EQ(f.samples, clip.samples) << f.offset;
      EXPECT_EQ(f.rate, clip.rate) << f.offset;
    }
    const std::optional<std::vector<Packet>> packets = ffprobePackets(*file, clip.format);
    if (!packets) continue;
    ASSERT_EQ(r.frames.size(), packets->size());
    for (std::size_t i = 0; i < packets->size(); ++i) {
      const Packet& p = (*packets)[i];
      const AudioFrame& f = r.frames[i];
      EXPECT_EQ(f.offset, p.pos) << i;
      EXPECT_EQ(f.size, p.size) << i;
      if (p.duration >= 0) {
        EXPECT_NEAR(seconds(f), p.duration, p.tick) << i;
      }
    }
  }
}

// Copies of a clip, one after the other past the reader's first two buffers, read as the
// copies of its units: nothing is lost or doubled where a read ends inside a unit.
TEST(AudioFrames, AcrossBufferEdgesAreAsWithin) {
  for (const Clip& clip : kClips) {
    SCOPED_TRACE(clip.name);
    TempDir dir;
    const std::optional<std::string> file = clipFile(dir, clip);
    if (!file) continue;
    const Bytes bytes = readFile(*file);
    const Read one = readAll(*file, clip.coding);
    ASSERT_TRUE(one.clean);
    const std::size_t count = 2 * AudioFrameReader::kBufferSize / bytes.size() + 2;
    const std::string many = dir.write("many", copies(bytes, count));
    const Read r = readAll(many, clip.coding);
    EXPECT_TRUE(r.clean);
    ASSERT_EQ(r.frames.size(), count * one.frames.size());
    for (std::size_t i = 0; i < r.frames.size(); ++i) {
      AudioFrame want = one.frames[i % one.frames.size()];
      want.offset += i / one.frames.size() * bytes.size();
      ASSERT_EQ(r.frames[i], want) << i;
    }
  }
}

// ---------------------------------------------------------------------------------------------
// Dolby: hand-built units of the test data's frames

Bytes firstFrame(const std::string& name, std::size_t size) {
  const Bytes all = readFile(dataFile(name));
  return Bytes(all.begin(), all.begin() + static_cast<std::ptrdiff_t>(size));
}

// The first frame of the 5.1 test file (768 bytes, six blocks) as frame `type` (0 independent,
// 1 dependent) of substream `substream`, `size` bytes long: the bytes past its own are zeros.
Bytes eac3(unsigned type, unsigned substream = 0, std::size_t size = 768) {
  Bytes f = firstFrame("eac3_48k_192k_51.eac3", 768);
  f.resize(size, 0);
  const std::size_t words = size / 2 - 1;
  f[2] = static_cast<std::uint8_t>(type << 6 | substream << 3 | (words >> 8 & 7u));
  f[3] = static_cast<std::uint8_t>(words & 0xFFu);
  return f;
}

Bytes ac3() {
  return firstFrame("ac3_48k_192k_stereo.ac3", 768);
}

// The same frame with fscod and numblkscod (or fscod2) of its own.
Bytes withRate(Bytes f, unsigned fscod, unsigned code) {
  f[4] = static_cast<std::uint8_t>(fscod << 6 | code << 4 | (f[4] & 0x0Fu));
  return f;
}

// The units that frames make: the number of frames in each, in order.
std::vector<AudioFrame> unitsOf(const std::vector<Bytes>& frames, const std::vector<int>& counts,
                                std::uint32_t samples = 1536, std::uint32_t rate = 48000) {
  std::vector<AudioFrame> units;
  std::uint64_t at = 0;
  std::size_t next = 0;
  for (const int count : counts) {
    AudioFrame u{at, 0, samples, rate};
    for (int k = 0; k < count; ++k) u.size += static_cast<std::uint32_t>(frames[next++].size());
    at += u.size;
    units.push_back(u);
  }
  return units;
}

TEST(AudioFrames, DolbyUnitIsAFrameAndTheDependentFramesAfterIt) {
  const Bytes I = eac3(0), D = eac3(1), I1 = eac3(0, 1), D1 = eac3(1, 1);
  struct Case {
    const char* name;
    std::vector<Bytes> frames;
    std::vector<int> units;  // frames in each
  };
  const Bytes cut(D.begin(), D.begin() + 500);
  const Case cases[] = {
      {"7.1: independent and dependent", {I, D, I, D, I, D}, {2, 2, 2}},
      {"AC-3 with a dependent frame", {ac3(), D, ac3(), D}, {2, 2}},
      {"two dependent frames", {I, D, D1, I, D, D1}, {3, 3}},
      {"an independent substream 1 is a unit of its own",
       {I, D, I1, D1, I, D, I1, D1},
       {2, 2, 2, 2}},
      {"a dependent frame first", {D, I, D}, {1, 2}},
      {"no dependent frame after the last", {I, D, I}, {2, 1}},
      {"the last dependent frame cut short", {I, D, I, cut}, {2, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const Bytes bytes = concat(c.frames);
    const Read r = readAll(dir.write("dd", bytes), Coding::DolbyDigitalPlus);
    const std::vector<AudioFrame> want = unitsOf(c.frames, c.units);
    EXPECT_EQ(r.frames, want);
    const std::uint64_t end = want.back().offset + want.back().size;
    EXPECT_EQ(r.stoppedAt, end);
    EXPECT_EQ(r.clean, end == bytes.size());
  }
}

TEST(AudioFrames, DolbyUnitPlaysItsFirstFramesBlocksAtItsRate) {
  const Bytes I = eac3(0), D = eac3(1);
  struct Case {
    Bytes first;
    std::uint32_t samples, rate;
  };
  const Case cases[] = {
      {withRate(I, 0, 0), 256, 48000},
      {withRate(I, 0, 1), 512, 48000},
      {withRate(I, 0, 2), 768, 48000},
      {withRate(I, 1, 3), 1536, 44100},
      {withRate(I, 2, 3), 1536, 32000},
      // fscod 3: half the rate of fscod2, always six blocks
      {withRate(I, 3, 0), 1536, 24000},
      {withRate(I, 3, 1), 1536, 22050},
      {withRate(I, 3, 2), 1536, 16000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.first[4]));
    TempDir dir;
    const std::vector<Bytes> frames = {c.first, D, c.first};
    const Read r = readAll(dir.write("dd", concat(frames)), Coding::DolbyDigitalPlus);
    EXPECT_EQ(r.frames, unitsOf(frames, {2, 1}, c.samples, c.rate));
    EXPECT_TRUE(r.clean);
  }
}

// ---------------------------------------------------------------------------------------------
// DTS: core frames and extension substreams

class BitWriter {
 public:
  void put(std::uint32_t value, int bits) {
    for (int i = bits - 1; i >= 0; --i) {
      if (used_ % 8 == 0) bytes_.push_back(0);
      bytes_.back() |= static_cast<std::uint8_t>((value >> i & 1u) << (7 - used_ % 8));
      ++used_;
    }
  }
  Bytes bytes() const { return bytes_; }

 private:
  Bytes bytes_;
  std::size_t used_ = 0;
};

// A core frame of `size` bytes with the header of ffmpeg's 48 kHz stereo encoding (16 blocks
// of 32 samples); the bytes after the header are zeros.
Bytes core(std::size_t size = 1884) {
  BitWriter w;
  w.put(0x7FFE8001, 32);
  w.put(1, 1);   // a normal frame
  w.put(31, 5);  // no short frame
  w.put(0, 1);   // no CRC
  w.put(15, 7);  // blocks less one
  w.put(static_cast<std::uint32_t>(size - 1), 14);
  w.put(2, 6);   // stereo
  w.put(13, 4);  // 48 kHz
  w.put(24, 5);  // the bit rate code
  Bytes f = w.bytes();
  f.resize(size, 0);
  return f;
}

// An extension substream of `payload` bytes after its header: one asset coded lossless. With
// `clock` (0 32 kHz, 1 44.1 kHz, 2 48 kHz) it has the static fields, and with them a frame
// duration of 512 x (`duration` + 1) samples of that clock. Its header CRC is left 0 (mkvmerge
// does not check it, nor does the reader).
Bytes extension(std::size_t payload = 600, std::optional<unsigned> clock = 2,
                unsigned duration = 0) {
  auto header = [&](std::uint32_t headerSize) {
    BitWriter w;
    w.put(0x64582025, 32);
    w.put(0, 8);  // user bits
    w.put(0, 2);  // substream 0
    w.put(0, 1);  // the narrow sizes
    w.put(headerSize - 1, 8);
    w.put(static_cast<std::uint32_t>(headerSize + payload - 1), 16);
    w.put(clock ? 1 : 0, 1);
    if (clock) {
      w.put(*clock, 2);
      w.put(duration, 3);
      w.put(0, 1);  // no time stamp
      w.put(0, 3);  // one presentation
      w.put(0, 3);  // one asset
      w.put(1, 1);  // substream 0 active in it
      w.put(1, 8);  // with asset 0
      w.put(0, 1);  // no mixing metadata
    }
    w.put(static_cast<std::uint32_t>(payload - 1), 16);  // the asset's size
    // the asset's descriptor: 8 bytes with the static fields, 4 without
    w.put(clock ? 7 : 3, 9);
    w.put(0, 3);  // asset 0
    if (clock) {
      w.put(0, 3);   // no type, language or text
      w.put(23, 5);  // 24 bits
      w.put(13, 4);  // 96 kHz at most
      w.put(1, 8);   // two channels
      w.put(1, 1);   // one to one on speakers
      w.put(0, 1);   // no speaker mask
      w.put(0, 3);   // no remapping
    }
    w.put(0, 2);  // no dynamic range or dialogue normalisation
    w.put(1, 2);  // coded lossless
    w.put(0, 16);
    if (clock) w.put(0, 7);  // the descriptor's rest
    w.put(0, 1);             // no backward-compatible core
    Bytes h = w.bytes();
    h.resize(h.size() + 2, 0);  // the CRC
    return h;
  };
  // the header's size takes the same bits whatever it is
  Bytes h = header(static_cast<std::uint32_t>(header(1).size()));
  h.resize(h.size() + payload, 0);
  return h;
}

TEST(AudioFrames, DtsUnitIsACoreAndItsExtensionOrAnExtensionAlone) {
  struct Case {
    const char* name;
    std::vector<Bytes> frames;
    std::vector<int> units;  // frames in each
    std::uint32_t samples, rate;
  };
  const Bytes C = core(), E = extension();
  const Bytes cut(E.begin(), E.begin() + 300);
  const Case cases[] = {
      {"core and extension", {C, E, C, E, C, E}, {2, 2, 2}, 512, 48000},
      {"cores alone", {C, C}, {1, 1}, 512, 48000},
      {"a core without its extension at the end", {C, E, C}, {2, 1}, 512, 48000},
      // mkvmerge leaves out the whole unit
      {"the last extension cut short", {C, E, C, cut}, {2}, 512, 48000},
      {"extensions alone", {E, E, E}, {1, 1, 1}, 512, 48000},
      {"extensions alone, 2048 samples of 44.1 kHz",
       {extension(600, 1, 3), extension(600, 1, 3)},
       {1, 1},
       2048,
       44100},
      {"a later extension without the static fields plays as the one before",
       {E, extension(600, std::nullopt)},
       {1, 1},
       512,
       48000},
      {"no static fields: the duration is not known",
       {extension(600, std::nullopt), extension(600, std::nullopt)},
       {},
       0,
       0},
      // mkvmerge's clock goes wrong there
      {"a core after extensions alone", {E, E, C, E}, {1, 1}, 512, 48000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const Bytes bytes = concat(c.frames);
    const Read r = readAll(dir.write("dts", bytes), Coding::DtsHd);
    const std::vector<AudioFrame> want = unitsOf(c.frames, c.units, c.samples, c.rate);
    EXPECT_EQ(r.frames, want);
    const std::uint64_t end = want.empty() ? 0 : want.back().offset + want.back().size;
    EXPECT_EQ(r.stoppedAt, end);
    EXPECT_EQ(r.clean, end == bytes.size());
  }
}

// What mkvmerge makes blocks of, on the hand-built streams: the units' sizes and times.
TEST(AudioFrames, OfHandBuiltStreamsAreMkvmergesBlocks) {
  if (!installed("mkvmerge") || !installed("ffprobe")) GTEST_SKIP() << "no mkvmerge or ffprobe";
  const Bytes I = eac3(0), D = eac3(1), I1 = eac3(0, 1), D1 = eac3(1, 1);
  struct Case {
    const char* name;
    Coding coding;
    std::vector<Bytes> unit;  // repeated
  };
  const Case cases[] = {
      {"E-AC-3 7.1", Coding::DolbyDigitalPlus, {I, D}},
      {"AC-3 with a dependent frame", Coding::DolbyDigitalPlus, {ac3(), D}},
      {"two independent substreams", Coding::DolbyDigitalPlus, {I, D, I1, D1}},
      {"DTS core and extension", Coding::DtsHd, {core(), extension()}},
      {"DTS extensions alone", Coding::DtsHd, {extension(600, 1, 3)}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const std::string file = dir.write("stream", copies(concat(c.unit), 24));
    const Read r = readAll(file, c.coding);
    EXPECT_TRUE(r.clean);
    const std::optional<std::vector<Packet>> blocks = mkvmergeBlocks(dir, file);
    ASSERT_TRUE(blocks);
    ASSERT_EQ(r.frames.size(), blocks->size());
    double start = 0;
    for (std::size_t i = 0; i < blocks->size(); ++i) {
      EXPECT_EQ(r.frames[i].size, (*blocks)[i].size) << i;
      EXPECT_NEAR(start, (*blocks)[i].start, 0.0001) << i;  // mkvmerge rounds its times
      start += seconds(r.frames[i]);
    }
  }
}

// ---------------------------------------------------------------------------------------------
// A unit that the reader's first read ends in

// Frames of `make(size)` of at most `most` bytes that fill `length` bytes (the last two of about
// half that, one of an even size).
template <typename Make>
std::vector<Bytes> filling(std::size_t length, std::size_t most, Make make) {
  std::vector<Bytes> frames;
  while (length > 2 * most - 2) {
    frames.push_back(make(most));
    length -= most;
  }
  const std::size_t half = length / 2 & ~std::size_t{1};
  frames.push_back(make(half));
  frames.push_back(make(length - half));
  return frames;
}

TEST(AudioFrames, UnitThatTheFirstReadEndsInIsWhole) {
  struct Case {
    const char* name;
    Coding coding;
    std::vector<Bytes> unit;  // twice after the frames before it
    std::size_t edge;         // where in the first unit the first read ends
    std::size_t most;         // the largest frame before
    std::uint32_t samples;
  };
  const Bytes I = eac3(0), D = eac3(1), C = core(), E = extension();
  const auto coreOf = [](std::size_t size) { return core(size); };
  const auto eac3Of = [](std::size_t size) { return eac3(0, 0, size); };
  const Case cases[] = {
      {"at a unit's start", Coding::DolbyDigitalPlus, {I, D}, 0, 4096, 1536},
      {"in a header", Coding::DolbyDigitalPlus, {I, D}, 4, 4096, 1536},
      {"between a frame and its dependent frame",
       Coding::DolbyDigitalPlus,
       {I, D},
       768,
       4096,
       1536},
      {"after a dependent frame's sync word", Coding::DolbyDigitalPlus, {I, D}, 770, 4096, 1536},
      {"in a core's sync word", Coding::DtsHd, {C, E}, 1, 16384, 512},
      {"in an extension's sync word", Coding::DtsHd, {C, E}, C.size() + 3, 16384, 512},
      {"in an extension's header", Coding::DtsHd, {C, E}, C.size() + 9, 16384, 512},
      {"in an extension", Coding::DtsHd, {C, E}, C.size() + 301, 16384, 512},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::size_t before = AudioFrameReader::kBufferSize - c.edge;
    std::vector<Bytes> frames = c.coding == Coding::DtsHd ? filling(before, c.most, coreOf)
                                                          : filling(before, c.most, eac3Of);
    std::vector<int> counts(frames.size(), 1);
    for (int k = 0; k < 2; ++k) {
      frames.insert(frames.end(), c.unit.begin(), c.unit.end());
      counts.push_back(static_cast<int>(c.unit.size()));
    }
    TempDir dir;
    const Read r = readAll(dir.write("stream", concat(frames)), c.coding);
    EXPECT_EQ(r.frames, unitsOf(frames, counts, c.samples, 48000));
    EXPECT_TRUE(r.clean);
  }
}

// ---------------------------------------------------------------------------------------------
// Where the reading stops

TEST(AudioFrames, StopWhereTheBytesMakeNoFrame) {
  const Bytes A = ac3(), I = eac3(0);
  const Bytes other(I.begin() + 100, I.begin() + 400);  // another stream's bytes
  const Bytes cut(A.begin(), A.begin() + 500);
  struct Case {
    const char* name;
    std::vector<Bytes> parts;
    std::size_t frames;  // counted, from the start
    std::uint64_t stop;
  };
  const Case cases[] = {
      {"an empty file", {}, 0, 0},
      {"the last frame cut short", {A, A, A, cut}, 3, 3 * 768},
      {"another stream's bytes in the middle", {A, A, other, A, A}, 2, 2 * 768},
      // its size reaches into the next frame: mkvmerge skips it
      {"a frame cut short before a whole one", {A, A, cut, A, A}, 2, 2 * 768},
      {"bytes before the first frame", {other, A, A}, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const Bytes bytes = concat(c.parts);
    const Read r = readAll(dir.write("ac3", bytes), Coding::DolbyDigital);
    EXPECT_EQ(r.frames.size(), c.frames);
    EXPECT_EQ(r.stoppedAt, c.stop);
    EXPECT_EQ(r.clean, c.stop == bytes.size());
  }
}

// TrueHD from ffmpeg, cut and mixed as a demux can leave it.
TEST(AudioFrames, MlpUnitsFromTheFirstMajorSyncToWhereTheyStop) {
  const Clip& clip = kClips[5];
  ASSERT_EQ(std::string(clip.name), "TrueHD 48 kHz");
  TempDir dir;
  const std::optional<std::string> file = clipFile(dir, clip);
  if (!file) GTEST_SKIP() << "no ffmpeg";
  const Bytes bytes = readFile(*file);
  const Read whole = readAll(*file, Coding::Mlp);
  ASSERT_TRUE(whole.clean);
  const std::vector<AudioFrame>& units = whole.frames;
  auto majorSync = [&](const AudioFrame& u) { return bytes[u.offset + 4] == 0xF8; };
  auto from = [&](std::size_t i) {
    return Bytes(bytes.begin() + static_cast<std::ptrdiff_t>(units[i].offset), bytes.end());
  };
  auto upTo = [&](std::size_t i) {
    return Bytes(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(units[i].offset));
  };
  ASSERT_TRUE(majorSync(units[0]));
  ASSERT_FALSE(majorSync(units[5]));
  std::size_t nextSync = 5;
  while (!majorSync(units[nextSync])) ++nextSync;

  struct Case {
    const char* name;
    Bytes bytes;
    std::size_t first, count;  // of the clip's units
    std::uint64_t skipped;     // bytes before the first
    std::uint64_t stop;
  };
  const std::uint64_t lead = units[5].offset;
  const Bytes mixed = concat({upTo(300), ac3(), from(300)});
  const Bytes after = from(1);
  const Case cases[] = {
      // mkvmerge and ffprobe leave out the units before the first major sync
      {"from a unit without a major sync", from(5), nextSync, units.size() - nextSync,
       units[nextSync].offset - lead, bytes.size() - lead},
      {"the last unit cut short", Bytes(bytes.begin(), bytes.end() - 10), 0, units.size() - 1, 0,
       units.back().offset},
      {"another stream's frame between units", mixed, 0, 300, 0, units[300].offset},
      {"no major sync", Bytes(after.begin(), after.begin() + 200), 0, 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Read r = readAll(dir.write("thd", c.bytes), Coding::Mlp);
    ASSERT_EQ(r.frames.size(), c.count);
    for (std::size_t i = 0; i < c.count; ++i) {
      AudioFrame want = units[c.first + i];
      want.offset = want.offset - units[c.first].offset + c.skipped;
      ASSERT_EQ(r.frames[i], want) << i;
    }
    EXPECT_EQ(r.stoppedAt, c.stop);
    EXPECT_EQ(r.clean, c.stop == c.bytes.size());
  }
}

TEST(AudioFrames, FileThatCannotBeReadIsNamed) {
  TempDir dir;
  const std::string none = dir.file("none.ac3");
  try {
    AudioFrameReader reader(none, Coding::DolbyDigital);
    FAIL() << "no failure";
  } catch (const Error& e) {
    EXPECT_EQ(e.subject(), none);
  }
  const std::string file = dir.write("a.ac3", ac3());
  AudioFrameReader reader(file, Coding::DolbyDigital);
  failReadsOf(file);
  try {
    reader.next();
    FAIL() << "no failure";
  } catch (const Error& e) {
    EXPECT_EQ(e.subject(), file);
  }
}

}  // namespace
}  // namespace evo
