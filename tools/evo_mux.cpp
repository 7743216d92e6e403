// evo-mux: packs elementary streams into an HD DVD EVO, an MPEG-2 program stream of 2048-byte
// packs, in the layout that a disc carries and that Trelvix reads.
//
//   evo-mux -o OUT.EVO [-o PART2.EVO] [--split SECONDS] [--repeat-until SIZE] [--start-pts TICKS]
//           STREAM...
//   evo-mux --disc DIR [--name FEATURE] [--parts 1|2] [--split SECONDS] [--title TEXT]
//           [--repeat-until SIZE] [--start-pts TICKS] STREAM...
//
// STREAM is one of
//   --video KIND[,KEY=VALUE...]:FILE   KIND: mpeg2, h264, vc1
//   --audio KIND[,KEY=VALUE...]:FILE   KIND: ac3, eac3, dts, mlp (or truehd), lpcm
//   --sub spu[,KEY=VALUE...]:FILE      subpicture units, each led by its size: DVD-style (16
//                                      bits) or HD DVD (two zero bytes, then 32 bits)
//   --sub pictures[,KEY=VALUE...]:FILE.json   HD DVD subpicture units made from the pictures
//                                      that the JSON file describes (tools/README.md)
// with the keys
//   id=0xNN        the stream code: PES stream id E0/E1 (MPEG-2), E2/E3 (H.264); the
//                  stream_id_extension 55/56 of VC-1 (stream id FD); the private stream 1
//                  sub-stream id of audio (80-87 AC-3, C0-CF E-AC-3, 88-8F DTS, A0-A7 LPCM,
//                  B0-B7 MLP) and subpicture (20-3F). Default: the kind's first code plus the
//                  stream's number within its family.
//   fps=N[/D]      frame rate of H.264 and VC-1 (default 25); MPEG-2 takes its sequence header's
//   rate=HZ, channels=N, bits=16|24   the sample format of raw big-endian LPCM
//   channels=N     the channel count that the playlist gives (MLP; the others read it)
//   every=SECONDS  subpicture: one unit per interval (default 1); a picture's own "time"
//                  takes precedence
//   offset=SECONDS the stream's time stamps moved by this much against the others' (from
//                  -0.5; default 0), so that it starts before or after them
//   lang=TEXT      the track description in the playlist
//
// --disc DIR writes DIR/HVDVD_TS/FEATURE_1.EVO and FEATURE_2.EVO (the feature split at
// --split SECONDS, default the middle, moved on to the next video unit where decoding can
// start) and DIR/ADV_OBJ/VPLST000.XPL with a title that plays them. --parts 1 writes
// FEATURE_1.EVO alone. Two -o files are the two parts of a feature without the disc tree.
// --repeat-until SIZE (bytes, or with K, M or G) repeats the content, its time stamps going on,
// until the output holds SIZE bytes; every stream then holds whole repetitions, which follow each
// other at the length of the longest stream.
// --start-pts TICKS: the time stamps begin at this PTS (90 kHz) instead of 45000 (0.5 s): a
// stream that starts before it (offset=) starts that much earlier, and the times wrap past 2^33
// as a disc's do, the SCR with them.
//
// The layout: every pack is 2048 bytes with a 14-byte pack header (SCR, mux rate). The first
// pack of a file, and one before the first packet of every half second of content, is a
// navigation pack: system header and two private stream 2 packets. Every other pack holds one
// PES packet, filled up by PES stuffing (up to 5 bytes) or a padding packet. Video and
// subpicture units begin a packet of their own; audio is packed continuously. The packet in
// which a unit begins carries its PTS (video: PTS and DTS where they differ); VC-1 packets carry
// a PES extension with P-STD buffer data and the stream_id_extension as the last header byte.
// Video packets never end inside or right before a start code. Streams are interleaved by
// decode time.
#include <sys/stat.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <iterator>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "mux/access_units.h"
#include "mux/evo_writer.h"
#include "mux/playlist.h"
#include "mux/spu_units.h"

namespace {

using evomux::Kind;

struct Usage : std::runtime_error {
  using std::runtime_error::runtime_error;
};

const char* const kUsage =
    "usage: evo-mux -o OUT.EVO [-o PART2.EVO] [--split SECONDS] [--repeat-until SIZE]\n"
    "               [--start-pts TICKS] STREAM...\n"
    "       evo-mux --disc DIR [--name FEATURE] [--parts 1|2] [--split SECONDS] [--title TEXT]\n"
    "               [--repeat-until SIZE] [--start-pts TICKS] STREAM...\n"
    "STREAM: --video mpeg2|h264|vc1[,KEY=VALUE...]:FILE\n"
    "        --audio ac3|eac3|dts|mlp|truehd|lpcm[,KEY=VALUE...]:FILE\n"
    "        --sub spu|pictures[,KEY=VALUE...]:FILE\n"
    "KEY: id=0xNN fps=N[/D] rate=HZ channels=N bits=16|24 every=SECONDS offset=SECONDS lang=TEXT\n";

evomux::Bytes readAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot open " + path);
  return evomux::Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

long long number(const std::string& text, const std::string& what) {
  std::size_t used = 0;
  long long v = 0;
  try {
    v = std::stoll(text, &used, 0);
  } catch (const std::exception&) {
    used = 0;
  }
  if (used == 0 || used != text.size()) throw Usage("not a number for " + what + ": " + text);
  return v;
}

double seconds(const std::string& text, const std::string& what, double least = 0) {
  std::size_t used = 0;
  double v = 0;
  try {
    v = std::stod(text, &used);
  } catch (const std::exception&) {
    used = 0;
  }
  if (used == 0 || used != text.size() || v < least)
    throw Usage("bad time for " + what + ": " + text);
  return v;
}

std::uint64_t size(const std::string& text) {
  if (text.empty()) throw Usage("empty size");
  std::uint64_t unit = 1;
  std::string digits = text;
  switch (text.back()) {
    case 'K':
      unit = 1ull << 10;
      break;
    case 'M':
      unit = 1ull << 20;
      break;
    case 'G':
      unit = 1ull << 30;
      break;
    default:
      break;
  }
  if (unit > 1) digits.pop_back();
  const long long v = number(digits, "--repeat-until");
  if (v <= 0) throw Usage("--repeat-until needs a positive size");
  return static_cast<std::uint64_t>(v) * unit;
}

evomux::Rate rate(const std::string& text) {
  const std::size_t slash = text.find('/');
  evomux::Rate r;
  r.num = number(text.substr(0, slash), "fps");
  r.den = slash == std::string::npos ? 1 : number(text.substr(slash + 1), "fps");
  if (r.num <= 0 || r.den <= 0) throw Usage("bad fps: " + text);
  return r;
}

// One --video/--audio/--sub argument: KIND[,KEY=VALUE...]:FILE.
evomux::Stream parseStream(const std::string& family, const std::string& arg,
                           std::map<std::string, int>& counts) {
  const std::size_t colon = arg.find(':');
  if (colon == std::string::npos) throw Usage(family + " needs KIND:FILE, got " + arg);
  const std::string path = arg.substr(colon + 1);
  std::vector<std::string> fields;
  for (std::size_t begin = 0;;) {
    const std::size_t comma = arg.find(',', begin);
    if (comma == std::string::npos || comma > colon) {
      fields.push_back(arg.substr(begin, colon - begin));
      break;
    }
    fields.push_back(arg.substr(begin, comma - begin));
    begin = comma + 1;
  }
  std::map<std::string, std::string> keys;
  for (std::size_t i = 1; i < fields.size(); ++i) {
    const std::size_t eq = fields[i].find('=');
    if (eq == std::string::npos) throw Usage("expected KEY=VALUE: " + fields[i]);
    keys[fields[i].substr(0, eq)] = fields[i].substr(eq + 1);
  }
  auto take = [&](const std::string& key, const std::string& fallback) {
    const auto found = keys.find(key);
    if (found == keys.end()) return fallback;
    std::string v = found->second;
    keys.erase(found);
    return v;
  };

  static const std::map<std::string, std::pair<std::string, Kind>> kKinds = {
      {"mpeg2", {"--video", Kind::Mpeg2}},      {"h264", {"--video", Kind::H264}},
      {"vc1", {"--video", Kind::Vc1}},          {"ac3", {"--audio", Kind::Ac3}},
      {"eac3", {"--audio", Kind::Eac3}},        {"dts", {"--audio", Kind::Dts}},
      {"mlp", {"--audio", Kind::Mlp}},          {"truehd", {"--audio", Kind::Mlp}},
      {"lpcm", {"--audio", Kind::Lpcm}},        {"spu", {"--sub", Kind::Subpicture}},
      {"pictures", {"--sub", Kind::Subpicture}}};
  const auto kind = kKinds.find(fields[0]);
  if (kind == kKinds.end() || kind->second.first != family) {
    throw Usage("unknown kind for " + family + ": " + fields[0]);
  }
  evomux::Stream s;
  s.kind = kind->second.second;
  const int n = counts[family]++;
  int base = 0;
  switch (s.kind) {
    case Kind::Mpeg2:
      base = 0xE0;
      break;
    case Kind::H264:
      base = 0xE2;
      break;
    case Kind::Vc1:
      base = 0x55;
      break;
    case Kind::Ac3:
      base = 0x80;
      break;
    case Kind::Eac3:
      base = 0xC0;
      break;
    case Kind::Dts:
      base = 0x88;
      break;
    case Kind::Mlp:
      base = 0xB0;
      break;
    case Kind::Lpcm:
      base = 0xA0;
      break;
    case Kind::Subpicture:
      base = 0x20;
      break;
  }
  const long long code = number(take("id", std::to_string(base + n)), "id");
  if (code < 0 || code > 255) throw Usage("id out of range: " + std::to_string(code));
  s.code = static_cast<std::uint8_t>(code);
  s.description = take("lang", "Track " + std::to_string(n + 1));
  const evomux::Rate fps = rate(take("fps", "25"));
  const int channels = static_cast<int>(number(take("channels", "0"), "channels"));
  const int sampleRate = static_cast<int>(number(take("rate", "48000"), "rate"));
  s.bits = static_cast<int>(number(take("bits", "16"), "bits"));
  const double every = seconds(take("every", "1"), "every");
  const double offset = seconds(take("offset", "0"), "offset", -0.5);
  if (!keys.empty()) throw Usage("unknown key " + keys.begin()->first + " in " + arg);

  const bool pictures = fields[0] == "pictures";
  const evomux::Bytes file = readAll(path);
  if (!pictures) s.data = file;
  const auto everyTicks =
      static_cast<std::int64_t>(every * static_cast<double>(evomux::kClock) + 0.5);
  try {
    switch (s.kind) {
      case Kind::Mpeg2:
        s.units = evomux::splitMpeg2Video(s.data);
        break;
      case Kind::H264:
        s.units = evomux::splitH264(s.data, fps);
        break;
      case Kind::Vc1:
        s.units = evomux::splitVc1(s.data, fps);
        break;
      case Kind::Ac3:
      case Kind::Eac3:
        s.units = evomux::splitDolby(s.data);
        break;
      case Kind::Dts:
        s.units = evomux::splitDts(s.data);
        break;
      case Kind::Mlp:
        s.units = evomux::splitMlp(s.data);
        break;
      case Kind::Lpcm:
        s.units = evomux::splitLpcm(s.data, sampleRate, channels > 0 ? channels : 2, s.bits);
        break;
      case Kind::Subpicture:
        if (pictures) {
          s.units = evomux::packSpuPictures(
              evomux::parseSpuPictures(std::string(file.begin(), file.end())), everyTicks, s.data);
        } else {
          s.units = evomux::splitSubpicture(s.data, everyTicks);
        }
        break;
    }
  } catch (const std::runtime_error& e) {
    throw std::runtime_error(path + ": " + e.what());
  }
  if (channels > 0) s.units.channels = channels;
  if (s.units.units.empty()) throw std::runtime_error(path + ": no access units");
  const auto shift =
      static_cast<std::int64_t>(std::llround(offset * static_cast<double>(evomux::kClock)));
  for (evomux::AccessUnit& u : s.units.units) {
    u.pts += shift;
    u.dts += shift;
  }
  return s;
}

void makeFolder(const std::string& path) {
  if (::mkdir(path.c_str(), 0777) != 0 && errno != EEXIST) {
    throw std::runtime_error("cannot create folder " + path);
  }
}

int run(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  std::vector<std::pair<std::string, std::string>> streamArgs;
  evomux::Layout layout;
  std::string disc;
  std::string name = "FEATURE";
  std::string title = "Feature";
  int parts = 2;
  double split = -1;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    auto value = [&]() -> const std::string& {
      if (i + 1 >= args.size()) throw Usage(a + " needs a value");
      return args[++i];
    };
    if (a == "-h" || a == "--help") {
      std::cout << kUsage;
      return 0;
    } else if (a == "-o" || a == "--output") {
      layout.parts.push_back(value());
    } else if (a == "--disc") {
      disc = value();
    } else if (a == "--name") {
      name = value();
    } else if (a == "--title") {
      title = value();
    } else if (a == "--parts") {
      parts = static_cast<int>(number(value(), "--parts"));
      if (parts != 1 && parts != 2) throw Usage("--parts is 1 or 2");
    } else if (a == "--split") {
      split = seconds(value(), "--split");
    } else if (a == "--repeat-until") {
      layout.repeatUntil = size(value());
    } else if (a == "--start-pts") {
      const long long pts = number(value(), "--start-pts");
      if (pts < 0 || pts >= (1ll << 33)) throw Usage("--start-pts is a PTS, 0 to 2^33 - 1");
      layout.startPts = pts;
    } else if (a == "--video" || a == "--audio" || a == "--sub") {
      streamArgs.emplace_back(a, value());
    } else {
      throw Usage("unknown argument " + a);
    }
  }
  if (streamArgs.empty()) throw Usage("no streams");
  if (disc.empty() == layout.parts.empty()) throw Usage("give either -o or --disc");
  if (layout.parts.size() > 2) throw Usage("at most two -o files");
  std::vector<evomux::Stream> streams;
  std::map<std::string, int> counts;
  for (const auto& [family, arg] : streamArgs) streams.push_back(parseStream(family, arg, counts));
  std::vector<std::string> evoNames;
  if (!disc.empty()) {
    makeFolder(disc);
    makeFolder(disc + "/HVDVD_TS");
    makeFolder(disc + "/ADV_OBJ");
    for (int p = 1; p <= parts; ++p) {
      evoNames.push_back(name + "_" + std::to_string(p) + ".EVO");
      layout.parts.push_back(disc + "/HVDVD_TS/" + evoNames.back());
    }
  }
  std::int64_t longest = 0;
  for (const auto& s : streams) longest = std::max(longest, s.units.duration);
  layout.splitAt = split >= 0 ? static_cast<std::int64_t>(split * evomux::kClock) : longest / 2;

  const evomux::MuxResult result = evomux::writeEvo(streams, layout);
  if (!disc.empty()) {
    std::vector<std::int64_t> chapters = {0};
    if (parts == 2) chapters.push_back(result.splitTime);
    const std::string xpl = disc + "/ADV_OBJ/VPLST000.XPL";
    std::ofstream out(xpl, std::ios::binary);
    out << evomux::playlistText(streams, evoNames, title, result.duration, chapters);
    if (!out.flush()) throw std::runtime_error("cannot write " + xpl);
  }
  for (const auto& s : streams) {
    std::printf("stream 0x%02X: %zu units, %zu bytes, %.3f s\n", s.code, s.units.units.size(),
                s.data.size(), static_cast<double>(s.units.duration) / evomux::kClock);
  }
  for (std::size_t p = 0; p < layout.parts.size(); ++p) {
    std::printf("%s: %llu bytes\n", layout.parts[p].c_str(),
                static_cast<unsigned long long>(result.partBytes[p]));
  }
  if (result.repetitions > 1) std::printf("%d repetitions\n", result.repetitions);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    return run(argc, argv);
  } catch (const Usage& e) {
    std::cerr << "evo-mux: " << e.what() << "\n" << kUsage;
    return 2;
  } catch (const std::exception& e) {
    std::cerr << "evo-mux: " << e.what() << "\n";
    return 1;
  }
}
