/*
 * Supplies end-to-end tests with media clips, muxed EVOs and the results expected of them, and
 * runs the programs that work on these. A Recipe lists tracks; streamArgs turns each into evo-mux
 * arguments, calling clipPath for its file, and muxEvo passes them on. clipPath is the one way to
 * a clip: under a lock on the media folder it returns the cached file, or makes it with ffmpeg or
 * with the stream builders below. The cache on disk is the state that test processes share, and
 * its file names depend on the ffmpeg arguments and a version tag. The remaining helpers write
 * bitmaps as JSON for evo-mux and read back what ffprobe and the log report.
 */
#include "e2e/e2e_support.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <stdexcept>

namespace evo {

namespace fs = std::filesystem;

// ---------------------------------------------------------------------------------------------
// Programs

ProgramRun trelvix(const std::vector<std::string>& args, const std::string& cwd) {
  return runCli(cwd, args);
}

ProgramRun evoMux(const std::vector<std::string>& args, const std::string& cwd) {
  // The program's path comes first in argv, so the caller's arguments start at index 1.
  std::vector<std::string> argv = {EVO_MUX};
  argv.insert(argv.end(), args.begin(), args.end());
  return runProgram(argv, cwd);
}

// Zero or negative times gives an empty result.
Bytes repeated(const Bytes& bytes, int times) {
  Bytes out;
  for (int i = 0; i < times; ++i) out.insert(out.end(), bytes.begin(), bytes.end());
  return out;
}

// ---------------------------------------------------------------------------------------------
// Synthesised streams

namespace {

// Collects header fields bit by bit, highest bit first, and packs them into bytes on request. For
// example put(3, 2) then put(1, 3) gives the bits 11001.
class BitWriter {
 public:
  // Only the low `bits` bits of value are written, so a value too large for its field loses its
  // top bits without notice. bits must not exceed 32, the width of the type being shifted.
  void put(std::uint32_t value, int bits) {
    for (int i = bits - 1; i >= 0; --i) bits_.push_back(((value >> i) & 1) != 0);
  }
  // A stop bit, then zero bits to the byte boundary.
  Bytes bytes() {
    // Works on a copy, so the stop bit and padding never enter bits_ and bytes() can be called
    // again with the same result, as vc1Stream does for each entry point.
    std::vector<bool> b = bits_;
    // The stop bit is added even when the fields already end on a byte boundary, which then costs
    // a whole byte 0x80. It also means the last byte is never zero, so it cannot run into the
    // zeros of the start code that follows.
    b.push_back(true);
    while (b.size() % 8) b.push_back(false);
    Bytes out(b.size() / 8);
    for (std::size_t i = 0; i < b.size(); ++i) {
      if (b[i]) out[i / 8] = static_cast<std::uint8_t>(out[i / 8] | (0x80 >> (i % 8)));
    }
    return out;
  }

 private:
  std::vector<bool> bits_;
};

void append(Bytes& to, const Bytes& bytes) {
  to.insert(to.end(), bytes.begin(), bytes.end());
}

// Both the length of the synthetic stream and the answer of decodedFrames for it, so the two
// cannot drift apart.
constexpr int kVc1Frames = 25;

// VC-1 advanced profile, 320x240: a sequence header and an entry point before every 12th frame,
// each frame a frame start code, a picture type (I after an entry point, else P) and filler
// bytes free of zeros (so free of start code emulation).
Bytes vc1Stream() {
  // The fields below add up to 48 bits, so with the stop bit the header takes 7 bytes: CA 00 09 F0
  // 77 08 80. It has no two zero bytes in a row, which matters because nothing here escapes start
  // codes; check this again after changing a field.
  BitWriter seq;
  seq.put(3, 2);     // profile: advanced
  seq.put(1, 3);     // level
  seq.put(1, 2);     // colour difference format 4:2:0
  seq.put(0, 3);     // frame rate quantisation for post-processing
  seq.put(0, 5);     // bit rate quantisation for post-processing
  seq.put(0, 1);     // post-processing flag
  seq.put(159, 12);  // max coded width / 2 - 1
  seq.put(119, 12);  // max coded height / 2 - 1
  seq.put(0, 4);     // pulldown, interlace, frame counter, frame interpolation
  seq.put(1, 1);     // reserved
  seq.put(0, 3);     // progressive segmented frame, display extension, HRD parameters
  // 16 bits of fields, so 3 bytes with the stop bit: 40 00 80.
  BitWriter entry;
  entry.put(0b0100000, 7);  // broken link, closed entry, pan-scan, refdist, loop filter, uv mc, mv
  entry.put(0, 2);          // dquant
  entry.put(0, 4);          // variable size transform, overlap, quantizer
  entry.put(0, 3);          // coded size, range mapping flags
  Bytes out;
  for (int i = 0; i < kVc1Frames; ++i) {
    // True for frames 0, 12 and 24, so the 25 frames carry three sequence headers and entry
    // points.
    if (i % 12 == 0) {
      append(out, {0x00, 0x00, 0x01, 0x0F});
      append(out, seq.bytes());
      append(out, {0x00, 0x00, 0x01, 0x0E});
      append(out, entry.bytes());
    }
    append(out, {0x00, 0x00, 0x01, 0x0D});
    // The top bits hold the picture type: 0xC0 starts with 110 for I, 0x20 starts with 0 for P.
    // The low five bits hold the frame number, which is distinct for all 25 frames, so a lost or
    // reordered frame shows in the bytes.
    out.push_back(static_cast<std::uint8_t>((i % 12 == 0 ? 0xC0 : 0x20) | (i & 0x1F)));
    // Sizes grow from 600 bytes for frame 0 by 37 a frame to 1488 for frame 24, so no two frames
    // have the same length. The modulus would only take effect from frame 25 on.
    const int size = 600 + (i * 37) % 900;
    // The values lie between 2 and 251, so neither the zeros nor the one of a start code can
    // occur. Adding i shifts the pattern from frame to frame.
    for (int j = 0; j < size; ++j) out.push_back(static_cast<std::uint8_t>((j * 7 + i) % 250 + 2));
  }
  return out;
}

// DVD subpicture units: size, offset of the control sequences, a 2-bit run-length bitmap (top
// field lines, then bottom field lines), a control sequence that sets colours, contrast, area and
// bitmap offsets and starts the display, and one that stops it.
Bytes subpictureUnit(int width, int height, int seed) {
  // Codes one bitmap line as 4-bit items, run length in the upper two bits and colour in the lower
  // two, which limits a run to 3 pixels. A run of 3 in colour 1 is 3 << 2 | 1 = 0xD. The colour
  // steps with every run and every line, giving a diagonal pattern that seed shifts.
  auto line = [&](int y) {
    std::vector<int> nibbles;
    for (int x = 0; x < width;) {
      const int run = std::min(3, width - x);
      nibbles.push_back(run << 2 | ((x / 3 + y + seed) & 3));
      x += run;
    }
    // Each line has to start on a byte boundary. Width 500 gives 166 runs of 3 and one of 2, so
    // 167 nibbles, padded to 168 and stored in 84 bytes.
    if (nibbles.size() % 2) nibbles.push_back(0);
    Bytes b;
    for (std::size_t i = 0; i < nibbles.size(); i += 2) {
      b.push_back(static_cast<std::uint8_t>(nibbles[i] << 4 | nibbles[i + 1]));
    }
    return b;
  };
  Bytes top;
  Bytes bottom;
  // The fields are stored one after the other: even lines here, odd lines in the next loop.
  for (int y = 0; y < height; y += 2) append(top, line(y));
  for (int y = 1; y < height; y += 2) append(bottom, line(y));
  // The bitmap follows the two 16-bit fields at the head of the unit. All offsets count from the
  // unit's first byte. For 300x20 each line takes 50 bytes, so the bottom field starts at 4 + 500
  // = 504 and the first control sequence at 1004.
  const std::size_t topAt = 4;
  const std::size_t bottomAt = topAt + top.size();
  const std::size_t first = bottomAt + bottom.size();
  // The area names the last column and line, not the size. Start and end share three bytes as two
  // 12-bit values, and since the start is 0 only the end shows: x2 = 299 = 0x12B becomes 00 01 2B.
  // Both ends must stay below 4096.
  const int x2 = width - 1;
  const int y2 = height - 1;
  Bytes start = {0x03,
                 0x32,
                 0x10,  // colours
                 0x04,
                 0xFF,
                 0xF0,  // contrast
                 0x05,  // area
                 0x00,
                 static_cast<std::uint8_t>(x2 >> 8),
                 static_cast<std::uint8_t>(x2),
                 0x00,
                 static_cast<std::uint8_t>(y2 >> 8),
                 static_cast<std::uint8_t>(y2),
                 0x06,  // bitmap offsets
                 static_cast<std::uint8_t>(topAt >> 8),
                 static_cast<std::uint8_t>(topAt),
                 static_cast<std::uint8_t>(bottomAt >> 8),
                 static_cast<std::uint8_t>(bottomAt),
                 0x01,   // start display
                 0xFF};  // end
  // The 4 bytes are the delay and next-sequence offset ahead of the commands. With 20 command
  // bytes, the 300x20 unit has its second sequence at 1004 + 4 + 20 = 1028 and a size of 1034.
  // Size and offsets are 16-bit fields, so a unit must stay below 65536 bytes; the largest one
  // made here is 5034.
  const std::size_t second = first + 4 + start.size();
  const std::size_t size = second + 6;
  Bytes unit = {static_cast<std::uint8_t>(size >> 8), static_cast<std::uint8_t>(size),
                static_cast<std::uint8_t>(first >> 8), static_cast<std::uint8_t>(first)};
  append(unit, top);
  append(unit, bottom);
  // Delay 0, then the offset of the next sequence.
  append(unit,
         {0x00, 0x00, static_cast<std::uint8_t>(second >> 8), static_cast<std::uint8_t>(second)});
  append(unit, start);
  // The offset points at this sequence itself, which marks it as the last. The delay 0x64 is 100
  // units of 1024 ticks of the 90 kHz clock, about 1.14 s.
  append(unit, {0x00, 0x64, static_cast<std::uint8_t>(second >> 8),
                static_cast<std::uint8_t>(second), 0x02, 0xFF});  // stop display after 1 s
  return unit;
}

// Joins units of 300x20, 400x30, 500x40 and 600x50 without separators; a reader finds the next one
// from the size in the first two bytes. The different dimensions and seeds make each unit
// recognisable.
Bytes subpictureStream() {
  Bytes out;
  for (int k = 0; k < kSubpictureUnits; ++k)
    append(out, subpictureUnit(300 + 100 * k, 20 + 10 * k, k));
  return out;
}

// Turns an intra-only MPEG-2 stream of separated fields (each coded as a progressive picture of
// half height at twice the frame rate) into field pictures of an interlaced stream: every pair
// becomes a top and a bottom field picture of one frame. Intra macroblocks of a field picture are
// coded as those of a progressive frame picture, so only headers change: the sequence header
// (height, frame rate), the sequence extension (not progressive), the picture coding extension
// (structure, no frame prediction) and the headers before each second field, which go.
Bytes fieldPictures(const Bytes& in) {
  // Offsets of the start codes 00 00 01. The loop bound guarantees a fourth byte after each, so
  // s[3] below is valid. Bytes ahead of the first start code are not copied.
  std::vector<std::size_t> codes;
  for (std::size_t i = 0; i + 3 < in.size(); ++i) {
    if (in[i] == 0 && in[i + 1] == 0 && in[i + 2] == 1) codes.push_back(i);
  }
  Bytes out;
  // Index of the latest picture header seen: even for a top field, odd for a bottom field. It
  // starts at -1, and since -1 % 2 is -1 in C++, the headers before the very first picture are not
  // taken for those of a second field.
  int picture = -1;
  bool dropping = false;  // the headers before a second field
  for (std::size_t k = 0; k < codes.size(); ++k) {
    const std::size_t end = k + 1 < codes.size() ? codes[k + 1] : in.size();
    // One section, from its start code up to the next one. It is a copy, so the edits below leave
    // the input as it was.
    Bytes s(in.begin() + static_cast<std::ptrdiff_t>(codes[k]),
            in.begin() + static_cast<std::ptrdiff_t>(end));
    const std::uint8_t code = s[3];
    const bool secondFieldNext = picture % 2 == 0;
    if (code == 0xB3 || code == 0xB8) {  // sequence header, group of pictures
      // Set by a sequence or group header and cleared by the next picture header, so the
      // extensions in between share the fate of the header they belong to.
      dropping = secondFieldNext;
      if (dropping) continue;
      if (code == 0xB3) {
        // The 12-bit height sits in the low half of byte 5 and in byte 6. Here 128 (0x080) becomes
        // 256 (0x100), so byte 5 gets 1 and byte 6 gets 0. The doubled height has to fit in 12
        // bits.
        const unsigned height = ((s[5] & 0x0Fu) << 8 | s[6]) * 2;
        s[5] = static_cast<std::uint8_t>((s[5] & 0xF0) | (height >> 8));
        s[6] = static_cast<std::uint8_t>(height);
        const unsigned rate = s[7] & 0x0F;  // 50 -> 25, 60000/1001 -> 30000/1001, 60 -> 30
        // Expects frame rate code 6, 7 or 8 and writes 3, 4 or 5. The clip's 50 fields a second
        // arrive as code 6 and leave as 3. The upper half of the byte is the aspect ratio and is
        // kept.
        s[7] = static_cast<std::uint8_t>((s[7] & 0xF0) | (rate == 6 ? 3 : rate == 7 ? 4 : 5));
      }
    } else if (code == 0xB5) {
      // The upper half of the first byte after the start code tells the extensions apart: 1 is the
      // sequence extension, 8 the picture coding extension.
      const unsigned id = s[4] >> 4;
      if (dropping) continue;
      if (id == 1) s[5] = static_cast<std::uint8_t>(s[5] & ~0x08);  // progressive_sequence
      if (id == 8) {
        // The picture header came before this extension and has already advanced the counter, so
        // even means the current picture is a top field (1) and odd a bottom field (2).
        s[6] = static_cast<std::uint8_t>((s[6] & 0xFC) | (picture % 2 == 0 ? 1 : 2));
        // top_field_first, frame_pred_frame_dct, repeat_first_field, chroma_420_type,
        // progressive_frame: all 0 in a field picture
        s[7] = static_cast<std::uint8_t>(s[7] & ~0xC3);
        // The progressive_frame bit is the top bit of the next byte.
        s[8] = static_cast<std::uint8_t>(s[8] & ~0x80);
      }
    } else if (code == 0x00) {
      // Picture headers are always kept, and end any dropping, so that the second field loses only
      // its sequence and group headers. The slices after it fall through to the append unchanged.
      ++picture;
      dropping = false;
    }
    append(out, s);
  }
  return out;
}

// Fixed width with leading zeros: 16 digits and the terminator fill the 17 characters.
std::string hex(std::uint64_t v) {
  char text[17];
  std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(v));
  return text;
}

// 64-bit FNV-1a: XOR each byte in, then multiply, wrapping modulo 2^64. Unlike std::hash it gives
// the same value in every build, which file names kept between runs need. Changing it would orphan
// every cached clip.
std::uint64_t fnv1a(const std::string& text) {
  std::uint64_t h = 14695981039346656037ull;
  for (const char c : text) {
    // The cast keeps a char with its top bit set from being sign-extended over the upper bits of
    // the hash.
    h ^= static_cast<std::uint8_t>(c);
    h *= 1099511628211ull;
  }
  return h;
}

// How to make one clip. An empty argument list means that clipPath synthesises it instead.
struct ClipRecipe {
  std::string name;
  std::vector<std::string> ffmpeg;  // arguments between the input options and the output file
};

const std::string kVideo = "testsrc=size=320x240:rate=25:duration=1";
std::string sine(int rate) {
  return "sine=frequency=440:sample_rate=" + std::to_string(rate) + ":duration=1";
}
// Copies the single sine channel into all six channels of a 5.1 layout.
const std::string kSurround = "pan=5.1|c0=c0|c1=c0|c2=c0|c3=c0|c4=c0|c5=c0";

// Each ffmpeg recipe names its output format with -f, because ffmpeg writes to a temporary name
// whose ending does not tell the format. Any change to the arguments changes the clip's cached
// file name.
ClipRecipe recipeOf(Clip clip) {
  const std::vector<std::string> lavfi = {"-f", "lavfi", "-i"};
  auto with = [&](const std::string& source, std::vector<std::string> rest) {
    std::vector<std::string> args = lavfi;
    args.push_back(source);
    args.insert(args.end(), rest.begin(), rest.end());
    return args;
  };
  switch (clip) {
    case Clip::Mpeg2Frames:
      return {"mpeg2-frames.m2v", with(kVideo, {"-c:v", "mpeg2video", "-g", "12", "-bf", "2",
                                                "-b:v", "2M", "-f", "mpeg2video"})};
    case Clip::Mpeg2Fields:
      // The 256 lines split into fields of 128, a whole number of 16-line macroblock rows.
      // separatefields turns 25 frames into 50 pictures, and -g 1 makes all of them intra, which
      // fieldPictures relies on.
      return {"mpeg2-fields.m2v", with("testsrc=size=320x256:rate=25:duration=1",
                                       {"-vf", "separatefields", "-c:v", "mpeg2video", "-g", "1",
                                        "-b:v", "4M", "-f", "mpeg2video"})};
    case Clip::H264Aud:
      return {"h264-aud.h264", with(kVideo, {"-pix_fmt", "yuv420p", "-c:v", "libx264", "-preset",
                                             "veryfast", "-x264-params", "aud=1", "-f", "h264"})};
    case Clip::H264NoAud:
      return {"h264-noaud.h264", with(kVideo, {"-pix_fmt", "yuv420p", "-c:v", "libx264", "-preset",
                                               "veryfast", "-x264-params", "aud=0", "-f", "h264"})};
    case Clip::Ac3_48k:
      // An AC-3 frame holds 1536 samples, 32 ms at 48 kHz, so 448 kbit/s gives 448000 * 0.032 / 8
      // = 1792 bytes.
      return {"ac3-48k.ac3",
              with(sine(48000), {"-ac", "2", "-c:a", "ac3", "-b:a", "448k", "-f", "ac3"})};
    case Clip::Ac3_44k:
      // At 44.1 kHz a frame would come to about 835.9 bytes. Frames are whole 16-bit words, so
      // lengths of 834 and 836 bytes mix to keep the rate.
      return {"ac3-44k.ac3",
              with(sine(44100), {"-ac", "2", "-c:a", "ac3", "-b:a", "192k", "-f", "ac3"})};
    case Clip::Eac3Low:
      return {"eac3-192k.eac3",
              with(sine(48000), {"-af", kSurround, "-c:a", "eac3", "-b:a", "192k", "-f", "eac3"})};
    case Clip::Eac3High:
      return {"eac3-640k.eac3",
              with(sine(48000), {"-af", kSurround, "-c:a", "eac3", "-b:a", "640k", "-f", "eac3"})};
    case Clip::Dts:
      // -strict -2 admits encoders that ffmpeg marks as experimental; the same goes for TrueHD and
      // MLP below.
      return {"dts.dts",
              with(sine(48000), {"-ac", "2", "-strict", "-2", "-c:a", "dca", "-f", "dts"})};
    case Clip::TrueHd:
      return {"truehd.thd",
              with(sine(48000), {"-ac", "2", "-strict", "-2", "-c:a", "truehd", "-f", "truehd"})};
    case Clip::Mlp:
      return {"mlp.mlp",
              with(sine(48000), {"-ac", "2", "-strict", "-2", "-c:a", "mlp", "-f", "mlp"})};
    case Clip::Lpcm16:
      // Raw samples without a header, so the rate, channels and sample size must be repeated in
      // the track's kind in avcRecipe and kept in step with these arguments.
      return {"lpcm16.pcm", with(sine(48000), {"-ac", "2", "-c:a", "pcm_s16be", "-f", "s16be"})};
    case Clip::Lpcm24:
      return {"lpcm24.pcm", with(sine(48000), {"-ac", "2", "-c:a", "pcm_s24be", "-f", "s24be"})};
    case Clip::Vc1:
      return {"vc1.vc1", {}};
    case Clip::Subpicture:
      return {"subpicture.sup", {}};
  }
  // Reached only for a value outside the enumeration, since every enumerator returns above.
  return {};
}

// Holds an exclusive lock on the media folder while clips are made, so that test processes
// running side by side make each clip once.
class MediaLock {
 public:
  // Waits until no other holder is left. The lock belongs to this opening of the file, so a second
  // MediaLock in the same process would wait for the first as well: never call clipPath while
  // holding one.
  MediaLock() {
    // The folder has to exist before the lock file can be created in it.
    fs::create_directories(E2E_MEDIA_DIR);
    fd_ = ::open((std::string(E2E_MEDIA_DIR) + "/.lock").c_str(), O_RDWR | O_CREAT, 0644);
    if (fd_ < 0 || ::flock(fd_, LOCK_EX) != 0) throw std::runtime_error("cannot lock media folder");
  }
  // Closing the descriptor releases the lock. The lock file itself stays for the next run.
  ~MediaLock() { ::close(fd_); }
  // A copy would close the same descriptor twice and could release the lock while the other object
  // still counts on it.
  MediaLock(const MediaLock&) = delete;
  MediaLock& operator=(const MediaLock&) = delete;

 private:
  int fd_ = -1;
};

void ffmpeg(const std::vector<std::string>& args, const std::string& out) {
  // -y overwrites a partial file left by an interrupted run, and -nostdin keeps ffmpeg from
  // waiting for input. With the log level at error, the text thrown below holds only real
  // messages.
  std::vector<std::string> argv = {"ffmpeg", "-hide_banner", "-loglevel",
                                   "error",  "-nostdin",     "-y"};
  argv.insert(argv.end(), args.begin(), args.end());
  argv.push_back(out);
  const ProgramRun r = runProgram(argv);
  if (r.status != 0) throw std::runtime_error("ffmpeg failed for " + out + ": " + r.err);
}

}  // namespace

std::string clipPath(Clip clip) {
  const ClipRecipe recipe = recipeOf(clip);
  std::string key;
  // The key covers the ffmpeg arguments but not the code in this file. After a change to
  // vc1Stream, subpictureStream or fieldPictures, change the "v2" tag, or the old cached clips
  // stay in use. Both synthesised clips have an empty key and so the same hash; their recipe names
  // keep them apart.
  for (const auto& a : recipe.ffmpeg) key += a + " ";
  const std::string path =
      std::string(E2E_MEDIA_DIR) + "/" + hex(fnv1a(key + "v2")) + "-" + recipe.name;
  // Taken before the existence check, so a process that had to wait finds the finished clip
  // instead of making it again.
  MediaLock lock;
  if (fs::exists(path)) return path;
  // Built under another name and renamed at the end. If a step fails or the run is killed, no
  // half-written file carries the final name and the next run starts afresh.
  const std::string part = path + ".part";
  if (clip == Clip::Vc1) {
    writeFile(part, vc1Stream());
  } else if (clip == Clip::Subpicture) {
    writeFile(part, subpictureStream());
  } else if (clip == Clip::Mpeg2Fields) {
    // ffmpeg's progressive pictures go to an intermediate file, which is removed once the field
    // pictures are written.
    const std::string fields = path + ".fields";
    ffmpeg(recipe.ffmpeg, fields);
    writeFile(part, fieldPictures(readFile(fields)));
    fs::remove(fields);
  } else {
    ffmpeg(recipe.ffmpeg, part);
  }
  fs::rename(part, path);
  return path;
}

int decodedFrames(Clip clip) {
  if (clip == Clip::Vc1) return kVc1Frames;  // synthetic frames that no decoder can decode
  // -count_frames makes ffprobe decode the whole stream, and csv=p=0 prints the bare number.
  // std::stoi ignores the line end but throws when there is no number, as for a clip without
  // video.
  const ProgramRun r =
      runProgram({"ffprobe", "-v", "error", "-count_frames", "-select_streams", "v:0",
                  "-show_entries", "stream=nb_read_frames", "-of", "csv=p=0", clipPath(clip)});
  if (r.status != 0) throw std::runtime_error("ffprobe failed: " + r.err);
  return std::stoi(r.out);
}

// ---------------------------------------------------------------------------------------------
// Known pictures

std::array<int, 3> Bitmap::colour(int index) const {
  // An index missing from the palette gives black rather than an error.
  const auto found = palette.find(index);
  return found == palette.end() ? std::array<int, 3>{16, 128, 128} : found->second;
}

int Bitmap::transparent(int index) const {
  // An index that is not listed counts as opaque, 0.
  const auto found = transparency.find(index);
  return found == transparency.end() ? 0 : found->second;
}

// Lists only the palette and transparency entries that each bitmap sets, so the defaults for the
// rest are left to the reader of the file.
std::string picturesJson(const std::vector<Bitmap>& bitmaps) {
  nlohmann::json units = nlohmann::json::array();
  for (const Bitmap& b : bitmaps) {
    nlohmann::json u = {
        {"x", b.x}, {"y", b.y}, {"width", b.width}, {"height", b.height}, {"time", b.time}};
    static const char* const kHex = "0123456789abcdef";
    nlohmann::json rows = nlohmann::json::array();
    for (int y = 0; y < b.height; ++y) {
      std::string row;
      for (int x = 0; x < b.width; ++x) {
        // Pixels are stored row by row, so pixels must hold at least width * height entries. Each
        // becomes two hex digits: index 10 is written as 0a, and a row is twice as long as the
        // bitmap is wide.
        const std::uint8_t v = b.pixels[static_cast<std::size_t>(y * b.width + x)];
        row += kHex[v >> 4];
        row += kHex[v & 15];
      }
      rows.push_back(row);
    }
    u["rows"] = rows;
    nlohmann::json palette = nlohmann::json::object();
    // JSON keys are strings, so index 3 becomes "3". The colour becomes an array in the order Y,
    // Cr, Cb.
    for (const auto& [i, c] : b.palette) palette[std::to_string(i)] = c;
    u["palette"] = palette;
    nlohmann::json transparency = nlohmann::json::object();
    for (const auto& [i, t] : b.transparency) transparency[std::to_string(i)] = t;
    u["transparency"] = transparency;
    // A unit carries either its start and stop delays or its own sequences, never both; start and
    // stop are ignored when sequences is set.
    if (b.sequences.empty()) {
      u["start"] = b.start;
      u["stop"] = b.stop;
    } else {
      // Parsed so that it is embedded as JSON and not as a quoted string. Malformed text throws
      // here.
      u["sequences"] = nlohmann::json::parse(b.sequences);
    }
    units.push_back(u);
  }
  return nlohmann::json{{"units", units}}.dump();
}

// ---------------------------------------------------------------------------------------------
// EVOs

std::string Track::outputName(const std::string& base) const {
  // With base "movie", track 0xE0 of mpeg2Recipe gives movie.MPEG-2.stream.0.mpv and track 0x20
  // gives movie.Subpicture.00.sup. Anything that is neither video nor subpicture gets mpa.
  return base + "." + caption + "." + (video() ? "mpv" : subpicture() ? "sup" : "mpa");
}

// GoogleTest finds this through the argument's namespace, so it must stay in evo; otherwise a
// failing test would show only a pointer value.
void PrintTo(const Recipe* recipe, std::ostream* os) {
  *os << (recipe != nullptr ? recipe->name : "no recipe");
}

// Returns the first match, so codes must be unique within a recipe. The reference lives as long as
// the recipe. An unknown code throws, which stops a test with a mistyped code.
const Track& Recipe::track(std::uint8_t code) const {
  for (const Track& t : tracks) {
    if (t.code == code) return t;
  }
  throw std::out_of_range("no track with that code");
}

const Recipe& mpeg2Recipe() {
  // The values follow the order of Track's members; several neighbours are strings, so a swapped
  // pair still compiles. For audio and subpictures the number in the caption is the low three bits
  // of the code: 0x84 gives 04. The static is built on first use and makes no clips.
  static const Recipe recipe = {"mpeg2",
                                {{"--video",
                                  "mpeg2",
                                  Clip::Mpeg2Frames,
                                  0xE0,
                                  "MPEG-2.stream.0",
                                  "MPEG-2.stream.0",
                                  "0x1e0",
                                  {"mpeg2video"},
                                  "MPEG-1/2",
                                  "mpeg2video"},
                                 {"--video",
                                  "mpeg2",
                                  Clip::Mpeg2Fields,
                                  0xE1,
                                  "MPEG-2.stream.1",
                                  "",
                                  "0x1e1",
                                  {"mpeg2video"},
                                  "MPEG-1/2",
                                  "mpeg2video"},
                                 {"--audio",
                                  "ac3,id=0xC0,lang=English",
                                  Clip::Ac3_48k,
                                  0xC0,
                                  "DD+.stream.00",
                                  "AC-3.2ch.stream.00.English",
                                  "0xc0",
                                  {"ac3"},
                                  "AC-3",
                                  "ac3"},
                                 {"--audio",
                                  "eac3,id=0xC1,lang=French",
                                  Clip::Eac3Low,
                                  0xC1,
                                  "DD+.stream.01",
                                  "DD+.6ch.stream.01.French",
                                  "0xc1",
                                  {"eac3"},
                                  "E-AC-3",
                                  "eac3"},
                                 {"--audio",
                                  "eac3,id=0xC2,lang=German",
                                  Clip::Eac3High,
                                  0xC2,
                                  "DD+.stream.02",
                                  "DD+.6ch.stream.02.German",
                                  "0xc2",
                                  {"eac3"},
                                  "E-AC-3",
                                  "eac3"},
                                 {"--audio",
                                  "ac3,id=0xC3,lang=Spanish",
                                  Clip::Ac3_44k,
                                  0xC3,
                                  "DD+.stream.03",
                                  "AC-3.2ch.stream.03.Spanish",
                                  "0xc3",
                                  {"ac3"},
                                  "AC-3",
                                  "ac3"},
                                 {"--audio",
                                  "ac3,id=0x84,lang=Italian",
                                  Clip::Ac3_48k,
                                  0x84,
                                  "DD.stream.04",
                                  "AC-3.2ch.stream.04.Italian",
                                  "0x84",
                                  {"ac3"},
                                  "AC-3",
                                  "ac3"},
                                 {"--sub",
                                  "spu,id=0x20,every=0.25,lang=English",
                                  Clip::Subpicture,
                                  0x20,
                                  "Subpicture.00",
                                  "2bitRLE.stream.00.English",
                                  "0x20",
                                  {"dvd_subtitle"},
                                  "",
                                  "data"},
                                 {"--sub",
                                  "spu,id=0x21,every=0.25,lang=French",
                                  Clip::Subpicture,
                                  0x21,
                                  "Subpicture.01",
                                  "2bitRLE.stream.01.French",
                                  "0x21",
                                  {"dvd_subtitle"},
                                  "",
                                  "data"}}};
  return recipe;
}

const Recipe& avcRecipe() {
  // The MLP track is expected to show up as truehd in ffprobe but as MLP in mkvmerge. The extended
  // subpicture 0x66 has empty ffprobe, mkvmerge and copy fields, so tests over all tracks must
  // allow for those.
  static const Recipe recipe = {"avc",
                                {{"--video",
                                  "h264",
                                  Clip::H264Aud,
                                  0xE2,
                                  "H.264.stream.0",
                                  "AVC.stream.0",
                                  "0x1e2",
                                  {"h264"},
                                  "AVC/H.264/MPEG-4p10",
                                  "h264"},
                                 {"--video",
                                  "h264",
                                  Clip::H264NoAud,
                                  0xE3,
                                  "H.264.stream.1",
                                  "",
                                  "0x1e3",
                                  {"h264"},
                                  "AVC/H.264/MPEG-4p10",
                                  "h264"},
                                 {"--audio",
                                  "dts,id=0x88,lang=English",
                                  Clip::Dts,
                                  0x88,
                                  "DTSHD.stream.00",
                                  "DTS-HD.2ch.stream.00.English",
                                  "0x88",
                                  {"dts"},
                                  "DTS",
                                  "dts"},
                                 {"--audio",
                                  "truehd,id=0xB1,lang=French",
                                  Clip::TrueHd,
                                  0xB1,
                                  "MLP.stream.01",
                                  "MLP.2ch.stream.01.French",
                                  "0xb1",
                                  {"truehd"},
                                  "TrueHD",
                                  "truehd"},
                                 {"--audio",
                                  "mlp,id=0xB2,lang=German",
                                  Clip::Mlp,
                                  0xB2,
                                  "MLP.stream.02",
                                  "MLP.2ch.stream.02.German",
                                  "0xb2",
                                  {"truehd"},
                                  "MLP",
                                  "mlp"},
                                 {"--audio",
                                  "lpcm,id=0xA3,rate=48000,channels=2,bits=16,lang=Spanish",
                                  Clip::Lpcm16,
                                  0xA3,
                                  "LPCM.stream.03",
                                  "LPCM.2ch.stream.03.Spanish",
                                  "0xa3",
                                  {"pcm_dvd"},
                                  "PCM",
                                  ""},
                                 {"--audio",
                                  "lpcm,id=0xA4,rate=48000,channels=2,bits=24,lang=Italian",
                                  Clip::Lpcm24,
                                  0xA4,
                                  "LPCM.stream.04",
                                  "LPCM.2ch.stream.04.Italian",
                                  "0xa4",
                                  {"pcm_dvd"},
                                  "PCM",
                                  ""},
                                 {"--sub",
                                  "spu,id=0x25,every=0.25,lang=English",
                                  Clip::Subpicture,
                                  0x25,
                                  "Subpicture.05",
                                  "2bitRLE.stream.05.English",
                                  "0x25",
                                  {"dvd_subtitle"},
                                  "",
                                  "data"},
                                 {"--sub",
                                  "spu,id=0x66,every=0.25,lang=Japanese",
                                  Clip::Subpicture,
                                  0x66,
                                  "Ext.Subpicture.06",
                                  "2bitRLE.stream.06.Japanese",
                                  "",
                                  {},
                                  "",
                                  ""}}};
  return recipe;
}

const Recipe& vc1Recipe() {
  // Both video tracks carry the same synthetic clip and differ only in their id. The ffprobe ids
  // join stream id 0xfd with the extension, as in 0xfd55.
  static const Recipe recipe = {"vc1",
                                {{"--video",
                                  "vc1,id=0x55",
                                  Clip::Vc1,
                                  0x55,
                                  "VC-1.stream.0",
                                  "VC-1.stream.0",
                                  "0xfd55",
                                  {"vc1"},
                                  "VC-1",
                                  "rawvideo"},
                                 {"--video",
                                  "vc1,id=0x56",
                                  Clip::Vc1,
                                  0x56,
                                  "VC-1.stream.1",
                                  "",
                                  "0xfd56",
                                  {"vc1"},
                                  "VC-1",
                                  "rawvideo"},
                                 {"--audio",
                                  "eac3,id=0xC0,lang=English",
                                  Clip::Eac3Low,
                                  0xC0,
                                  "DD+.stream.00",
                                  "DD+.6ch.stream.00.English",
                                  "0xc0",
                                  {"eac3"},
                                  "E-AC-3",
                                  "eac3"},
                                 {"--sub",
                                  "spu,id=0x20,every=0.25,lang=English",
                                  Clip::Subpicture,
                                  0x20,
                                  "Subpicture.00",
                                  "2bitRLE.stream.00.English",
                                  "0x20",
                                  {"dvd_subtitle"},
                                  "",
                                  "data"}}};
  return recipe;
}

// The pointers refer to function-local statics and stay valid until the program exits.
std::vector<const Recipe*> allRecipes() {
  return {&mpeg2Recipe(), &avcRecipe(), &vc1Recipe()};
}

// Two arguments for each track, in recipe order, such as --audio and
// ac3,id=0xC0,lang=English:PATH. Calls clipPath, so the first use may run ffmpeg and can throw.
std::vector<std::string> streamArgs(const Recipe& recipe) {
  std::vector<std::string> args;
  for (const Track& t : recipe.tracks) {
    args.push_back(t.option);
    args.push_back(t.kind + ":" + clipPath(t.clip));
  }
  return args;
}

void muxEvo(const Recipe& recipe, const std::string& path) {
  std::vector<std::string> args = {"-o", path};
  const std::vector<std::string> streams = streamArgs(recipe);
  args.insert(args.end(), streams.begin(), streams.end());
  const ProgramRun r = evoMux(args);
  // A failed ASSERT only returns from this function. The caller carries on unless it checks for a
  // fatal failure itself.
  ASSERT_EQ(r.status, 0) << r.err;
}

Lines logOf(const std::string& json) {
  const nlohmann::json j = nlohmann::json::parse(json);
  // Throws when the text is not JSON or has no "log" entry, so a run that printed something else
  // cannot pass for one with an empty log.
  return j.at("log").get<Lines>();
}

std::map<std::string, std::string> ffprobeStreams(const std::string& evo, std::string* errors) {
  const ProgramRun r = runProgram(
      {"ffprobe", "-v", "error", "-show_entries", "stream=id,codec_name", "-of", "json", evo});
  // Does not stop on failure; parsing the output below then throws if ffprobe printed no JSON.
  EXPECT_EQ(r.status, 0) << r.err;
  // errors may be null when the caller does not need the messages.
  if (errors) *errors = r.err;
  std::map<std::string, std::string> out;
  const nlohmann::json j = nlohmann::json::parse(r.out);
  for (const auto& s : j.at("streams")) {
    const std::string codec = s.value("codec_name", "");
    // A stream without a codec name is kept with an empty one, so tests still see it. If two
    // streams had the same id, the later would replace the earlier.
    if (codec != "dvd_nav_packet") out[s.at("id").get<std::string>()] = codec;
  }
  return out;
}

}  // namespace evo
