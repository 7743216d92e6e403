// evo-mux: packs elementary streams into an HD DVD EVO, an MPEG-2 program stream of 2048-byte
// packs, in the layout that a disc carries and that Trelvix reads.
//
//   evo-mux -o OUT.EVO [-o PART2.EVO] [--split SECONDS] [--repeat-until SIZE] [--start-pts TICKS]
//           [--hd-nav] [--scrambled all|half] STREAM...
//   evo-mux --disc DIR [--name FEATURE] [--parts 1|2] [--split SECONDS] [--title TEXT]
//           [--repeat-until SIZE] [--start-pts TICKS] [--part-names A[,B]] [--playlist-number N]
//           [--utf16 le|be | --bom] [--crlf] [--hd-nav] [--scrambled all|half]
//           [--real [--preview-title]... [--tail-clip] [--selector N] [--timebase 60fps|50fps]
//                   [--no-chapter-names] [--wrong-video-codec]] STREAM...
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
//   join=MS        audio of two parts: how the stream meets the cut, in milliseconds (-10000
//                  to 10000, default 0). Above 0 a gap: part 2 leaves out the units whose PTS
//                  lies in [cut, cut + MS), so its audio begins at least that much after its
//                  video. Below 0 an overlap: part 1 runs on past its video's end with the units
//                  whose PTS lies in [cut, cut + |MS|), which part 2 carries too. The units keep
//                  their PTS; with --parts 1 the key does nothing
//   lang=TEXT      the track description in the playlist
//   langcode=xx-NN the track's langcode xx:NN in a --real playlist's TrackNavigationList
//                  (default *:00 for video, en:01 for the others)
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
// --part-names A[,B] names the feature's EVOs A.EVO and B.EVO; --playlist-number N writes
// VPLSTnnn.XPL; --utf16 le|be, --bom and --crlf write the playlist in UTF-16 with a byte order
// mark, in UTF-8 with one, with CR LF line ends.
// --hd-nav writes HD DVD navigation packs; --scrambled all|half sets PES_scrambling_control 01
// in every pack of a stream, or every second one of each file.
// --real writes the disc as retail discs are: HD DVD navigation packs, a time map stub NAME.MAP
// beside each EVO, a first play title that plays LOGO.EVO, and a playlist in their elements and
// times (tools/README.md); with it --preview-title (each one more title before the feature that
// plays part 1 from inside it), --tail-clip (WARNING.EVO after the feature), --selector N (a
// playlist VPLSTnnn.XPL that maps no clip), --timebase 50fps, --no-chapter-names and
// --wrong-video-codec.
//
// The layout: every pack is 2048 bytes with a 14-byte pack header (SCR, mux rate). The first
// pack of a file, and one before the first packet of every half second of content, is a
// navigation pack: system header and two private stream 2 packets (three with --hd-nav). Every
// other pack holds one PES packet, filled up by PES stuffing (up to 5 bytes) or a padding packet.
// Video and subpicture units begin a packet of their own; audio is packed continuously. The packet
// in which a unit begins carries its PTS (video: PTS and DTS where they differ); VC-1 packets carry
// a PES extension with P-STD buffer data and the stream_id_extension as the last header byte.
// Video packets never end inside or right before a start code. Streams are interleaved by
// decode time.
#include <sys/stat.h>

#include <algorithm>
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
    "               [--start-pts TICKS] [PACKS] STREAM...\n"
    "       evo-mux --disc DIR [--name FEATURE] [--parts 1|2] [--split SECONDS] [--title TEXT]\n"
    "               [--repeat-until SIZE] [--start-pts TICKS] [--part-names A[,B]]\n"
    "               [--playlist-number N] [--utf16 le|be | --bom] [--crlf] [PACKS]\n"
    "               [--real [--preview-title]... [--tail-clip] [--selector N] [--timebase "
    "60fps|50fps]\n"
    "                       [--no-chapter-names] [--wrong-video-codec]] STREAM...\n"
    "PACKS: --hd-nav (implied by --real) --scrambled all|half\n"
    "STREAM: --video mpeg2|h264|vc1[,KEY=VALUE...]:FILE\n"
    "        --audio ac3|eac3|dts|mlp|truehd|lpcm[,KEY=VALUE...]:FILE\n"
    "        --sub spu|pictures[,KEY=VALUE...]:FILE\n"
    "KEY: id=0xNN fps=N[/D] rate=HZ channels=N bits=16|24 every=SECONDS offset=SECONDS lang=TEXT\n"
    "     langcode=xx-NN join=MS (audio of two parts: > 0 a gap, < 0 an overlap at the cut)\n";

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
  s.langcode = take("langcode", isVideo(s.kind) ? "*-00" : "en-01");
  if (const std::size_t dash = s.langcode.find('-'); dash == std::string::npos) {
    throw Usage("langcode is xx-NN: " + s.langcode);
  } else {
    s.langcode[dash] = ':';
  }
  const evomux::Rate fps = rate(take("fps", "25"));
  const int channels = static_cast<int>(number(take("channels", "0"), "channels"));
  const int sampleRate = static_cast<int>(number(take("rate", "48000"), "rate"));
  s.bits = static_cast<int>(number(take("bits", "16"), "bits"));
  const double every = seconds(take("every", "1"), "every");
  const double offset = seconds(take("offset", "0"), "offset", -0.5);
  if (keys.count("join")) {
    if (isVideo(s.kind) || s.kind == Kind::Subpicture) throw Usage("join= is for audio: " + arg);
    const long long ms = number(take("join", "0"), "join");
    if (ms < -10000 || ms > 10000) throw Usage("join is -10000 to 10000 ms: " + arg);
    s.join = ms * evomux::kClock / 1000;
  }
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

void writeText(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary);
  out << text;
  if (!out.flush()) throw std::runtime_error("cannot write " + path);
}

// A short clip of its own EVO: the first video stream up to its first point where decoding can
// start at or after 0.4 s, with the first audio stream (`withAudio`) up to the end of those
// pictures.
std::vector<evomux::Stream> shortClip(const std::vector<evomux::Stream>& streams, bool withAudio) {
  std::vector<evomux::Stream> clip;
  for (const evomux::Stream& s : streams) {
    if (!isVideo(s.kind)) continue;
    evomux::Stream video = s;
    std::vector<evomux::AccessUnit>& units = video.units.units;
    const auto total = static_cast<std::int64_t>(units.size());
    const std::int64_t least = units[0].dts + evomux::kClock * 2 / 5;
    std::size_t keep = 1;
    while (keep < units.size() && !(units[keep].key && units[keep].dts >= least)) ++keep;
    units.resize(keep);
    video.units.duration = s.units.duration * static_cast<std::int64_t>(keep) / total;
    clip.push_back(std::move(video));
    break;
  }
  if (clip.empty()) throw std::runtime_error("a short clip needs a video stream");
  std::int64_t end = 0;
  for (const evomux::AccessUnit& u : clip[0].units.units) end = std::max(end, u.pts);
  end += clip[0].units.duration / static_cast<std::int64_t>(clip[0].units.units.size());
  for (const evomux::Stream& s : streams) {
    if (!withAudio || isVideo(s.kind) || s.kind == Kind::Subpicture) continue;
    evomux::Stream audio = s;
    std::vector<evomux::AccessUnit>& units = audio.units.units;
    std::size_t keep = 0;
    while (keep < units.size() && units[keep].pts < end) ++keep;
    if (keep == 0) break;
    audio.units.duration = keep < units.size() ? units[keep].pts : s.units.duration;
    units.resize(keep);
    clip.push_back(std::move(audio));
    break;
  }
  return clip;
}

// A time map stub: the magic of an HD DVD time map, then zeros.
std::string timeMapStub() {
  std::string text = "HDDVD_TMAP00";
  text.resize(64, '\0');
  return text;
}

std::string playlistName(int number) {
  char name[32];
  std::snprintf(name, sizeof name, "VPLST%03d.XPL", number);
  return name;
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
  // the shape of a retail disc (--real and what goes with it)
  bool real = false;
  bool realOnly = false;  // an option that needs --real was given
  evomux::RealDisc shape;
  bool tailClip = false;
  std::vector<std::string> partNames;
  int playlistNumber = 0;
  int selector = -1;
  evomux::TextEncoding encoding = evomux::TextEncoding::Utf8;
  bool bom = false;
  bool crlf = false;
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
    } else if (a == "--real") {
      real = true;
      layout.hdNavigation = true;
    } else if (a == "--hd-nav") {
      layout.hdNavigation = true;
    } else if (a == "--scrambled") {
      const std::string& how = value();
      if (how != "all" && how != "half") throw Usage("--scrambled is all or half");
      layout.scrambling = how == "all" ? evomux::Scrambling::All : evomux::Scrambling::Half;
    } else if (a == "--preview-title") {
      ++shape.previews;
      realOnly = true;
    } else if (a == "--tail-clip") {
      tailClip = true;
      realOnly = true;
    } else if (a == "--no-chapter-names") {
      shape.chapterNames = false;
      realOnly = true;
    } else if (a == "--wrong-video-codec") {
      shape.wrongVideoCodec = true;
      realOnly = true;
    } else if (a == "--timebase") {
      const std::string& base = value();
      if (base != "60fps" && base != "50fps") throw Usage("--timebase is 60fps or 50fps");
      shape.timeBase = base == "60fps" ? 60 : 50;
      realOnly = true;
    } else if (a == "--selector") {
      selector = static_cast<int>(number(value(), "--selector"));
      realOnly = true;
    } else if (a == "--part-names") {
      partNames.clear();
      const std::string& names = value();
      for (std::size_t begin = 0;;) {
        const std::size_t comma = names.find(',', begin);
        partNames.push_back(names.substr(begin, comma - begin));
        if (partNames.back().empty()) throw Usage("--part-names needs names: " + names);
        if (comma == std::string::npos) break;
        begin = comma + 1;
      }
    } else if (a == "--playlist-number") {
      playlistNumber = static_cast<int>(number(value(), "--playlist-number"));
      if (playlistNumber < 0 || playlistNumber > 999) throw Usage("--playlist-number is 0 to 999");
    } else if (a == "--utf16") {
      const std::string& order = value();
      if (order != "le" && order != "be") throw Usage("--utf16 is le or be");
      encoding = order == "le" ? evomux::TextEncoding::Utf16Le : evomux::TextEncoding::Utf16Be;
    } else if (a == "--bom") {
      bom = true;
    } else if (a == "--crlf") {
      crlf = true;
    } else if (a == "--video" || a == "--audio" || a == "--sub") {
      streamArgs.emplace_back(a, value());
    } else {
      throw Usage("unknown argument " + a);
    }
  }
  if (streamArgs.empty()) throw Usage("no streams");
  if (disc.empty() == layout.parts.empty()) throw Usage("give either -o or --disc");
  if (layout.parts.size() > 2) throw Usage("at most two -o files");
  if (disc.empty() && (real || !partNames.empty() || playlistNumber != 0 || bom || crlf ||
                       encoding != evomux::TextEncoding::Utf8)) {
    throw Usage("the playlist and its EVO names need --disc");
  }
  if (realOnly && !real) throw Usage("the shape of a disc's playlist needs --real");
  if (!partNames.empty() && static_cast<int>(partNames.size()) != parts)
    throw Usage("--part-names needs one name for each part");
  if (selector >= 0 && (selector <= playlistNumber || selector > 999))
    throw Usage("--selector is a playlist number above the feature's, at most 999");
  if (bom && encoding != evomux::TextEncoding::Utf8)
    throw Usage("UTF-16 has its own byte order mark");
  if (bom) encoding = evomux::TextEncoding::Utf8Bom;
  std::vector<evomux::Stream> streams;
  std::map<std::string, int> counts;
  for (const auto& [family, arg] : streamArgs) streams.push_back(parseStream(family, arg, counts));
  if (real && std::none_of(streams.begin(), streams.end(),
                           [](const evomux::Stream& s) { return isVideo(s.kind); })) {
    throw Usage("--real needs a video stream");
  }
  std::vector<std::string> evoNames;
  if (!disc.empty()) {
    for (int p = 1; p <= parts; ++p) {
      evoNames.push_back(partNames.empty() ? name + "_" + std::to_string(p) + ".EVO"
                                           : partNames[static_cast<std::size_t>(p - 1)] + ".EVO");
      layout.parts.push_back(disc + "/HVDVD_TS/" + evoNames.back());
    }
    if (evoNames.size() == 2 && evoNames[0] == evoNames[1])
      throw Usage("the parts need names of their own");
    for (const std::string& evo : evoNames) {
      if (real && (evo == "LOGO.EVO" || (tailClip && evo == "WARNING.EVO")))
        throw Usage("a part may not be named like the logo or warning clip: " + evo);
    }
    makeFolder(disc);
    makeFolder(disc + "/HVDVD_TS");
    makeFolder(disc + "/ADV_OBJ");
  }
  std::int64_t longest = 0;
  for (const auto& s : streams) longest = std::max(longest, s.units.duration);
  layout.splitAt = split >= 0 ? static_cast<std::int64_t>(split * evomux::kClock) : longest / 2;

  const evomux::MuxResult result = evomux::writeEvo(streams, layout);
  std::vector<std::pair<std::string, std::uint64_t>> extraFiles;
  if (real) {
    // the first play title's logo and the warning after the feature, each an EVO of its own
    auto clipEvo = [&](const std::string& base, bool withAudio) {
      evomux::Layout own = layout;
      own.parts = {disc + "/HVDVD_TS/" + base + ".EVO"};
      own.splitAt = 0;
      own.repeatUntil = 0;
      const evomux::MuxResult made = evomux::writeEvo(shortClip(streams, withAudio), own);
      extraFiles.emplace_back(own.parts[0], made.partBytes[0]);
      return evomux::DiscClip{base, made.video[0].length()};
    };
    shape.title = title;
    shape.logo = clipEvo("LOGO", true);
    if (tailClip) shape.tail = clipEvo("WARNING", false);
    for (std::size_t p = 0; p < evoNames.size(); ++p) {
      const std::string base = evoNames[p].substr(0, evoNames[p].size() - 4);
      shape.feature.push_back({base, result.video[p].length()});
    }
    std::vector<std::string> maps;
    for (const evomux::DiscClip& c : shape.feature) maps.push_back(c.base);
    maps.push_back(shape.logo.base);
    if (tailClip) maps.push_back(shape.tail.base);
    for (const std::string& base : maps)
      writeText(disc + "/HVDVD_TS/" + base + ".MAP", timeMapStub());
    writeText(disc + "/ADV_OBJ/" + playlistName(playlistNumber),
              evomux::encodedText(evomux::realPlaylistText(streams, shape), encoding, crlf));
    if (selector >= 0) {
      writeText(
          disc + "/ADV_OBJ/" + playlistName(selector),
          evomux::encodedText(evomux::selectorPlaylistText(title, shape.timeBase), encoding, crlf));
    }
  } else if (!disc.empty()) {
    std::vector<std::int64_t> chapters = {0};
    if (parts == 2) chapters.push_back(result.splitTime);
    writeText(disc + "/ADV_OBJ/" + playlistName(playlistNumber),
              evomux::encodedText(
                  evomux::playlistText(streams, evoNames, title, result.duration, chapters),
                  encoding, crlf));
  }
  for (const auto& s : streams) {
    std::printf("stream 0x%02X: %zu units, %zu bytes, %.3f s\n", s.code, s.units.units.size(),
                s.data.size(), static_cast<double>(s.units.duration) / evomux::kClock);
  }
  for (std::size_t p = 0; p < layout.parts.size(); ++p) {
    std::printf("%s: %llu bytes\n", layout.parts[p].c_str(),
                static_cast<unsigned long long>(result.partBytes[p]));
  }
  for (const auto& [path, bytes] : extraFiles) {
    std::printf("%s: %llu bytes\n", path.c_str(), static_cast<unsigned long long>(bytes));
  }
  if (result.repetitions > 1) std::printf("%d repetitions\n", result.repetitions);
  // how the audio with a join= key meets the cut: a gap is part 2's first PTS less part 1's end
  for (std::size_t i = 0; i < streams.size() && layout.parts.size() == 2; ++i) {
    if (!streams[i].join) continue;
    const evomux::PartUnits& one = result.units[i][0];
    const evomux::PartUnits& two = result.units[i][1];
    std::printf("stream 0x%02X join %lld ms at cut PTS %lld: part 1 %zu units", streams[i].code,
                static_cast<long long>(*streams[i].join * 1000 / evomux::kClock),
                static_cast<long long>(result.cutPts), one.units);
    if (one.units > 0) {
      std::printf(", last PTS %lld ending %lld", static_cast<long long>(one.lastPts),
                  static_cast<long long>(one.lastEnd));
    }
    std::printf("; part 2 %zu units", two.units);
    if (two.units > 0) std::printf(", first PTS %lld", static_cast<long long>(two.firstPts));
    std::printf("\n");
  }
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
