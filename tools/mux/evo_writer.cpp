#include "mux/evo_writer.h"

#include <algorithm>
#include <array>
#include <climits>
#include <cstdio>
#include <limits>
#include <memory>
#include <optional>
#include <stdexcept>

namespace evomux {

namespace {

constexpr std::size_t kPack = 2048;
constexpr std::size_t kPackHeader = 14;
constexpr std::size_t kBody = kPack - kPackHeader;  // what follows the pack header
constexpr std::size_t kPesFixed = 9;    // start code, id, length, two flag bytes, length
constexpr std::size_t kMinPadding = 6;  // a padding packet: start code, id, length
// program_mux_rate and rate_bound, in units of 50 bytes/s: 30.24 Mbit/s
constexpr std::uint32_t kMuxRate = 75600;
constexpr std::int64_t kPtsMask = (std::int64_t{1} << 33) - 1;

std::uint8_t pesStreamId(Kind kind) {
  switch (kind) {
    case Kind::Mpeg2:
    case Kind::H264:
      return 0;  // the code itself
    case Kind::Vc1:
      return 0xFD;  // extended stream id
    default:
      return 0xBD;  // private stream 1
  }
}

// Sub-stream header of private stream 1: the id, then for audio the frame count and the first
// access unit pointer, then for LPCM three bytes of sample format, for MLP one more byte.
std::size_t subHeaderSize(Kind kind) {
  switch (kind) {
    case Kind::Mpeg2:
    case Kind::H264:
    case Kind::Vc1:
      return 0;
    case Kind::Subpicture:
      return 1;
    case Kind::Lpcm:
      return 7;
    case Kind::Mlp:
      return 5;
    default:
      return 4;
  }
}

void putTime(std::uint8_t* p, unsigned prefix, std::int64_t t) {
  const auto v = static_cast<std::uint64_t>(t & kPtsMask);
  p[0] = static_cast<std::uint8_t>((prefix << 4) | ((v >> 29) & 0x0E) | 1);
  p[1] = static_cast<std::uint8_t>(v >> 22);
  p[2] = static_cast<std::uint8_t>(((v >> 14) & 0xFE) | 1);
  p[3] = static_cast<std::uint8_t>(v >> 7);
  p[4] = static_cast<std::uint8_t>(((v << 1) & 0xFE) | 1);
}

void putPackHeader(std::uint8_t* p, std::int64_t scr) {
  const auto base = static_cast<std::uint64_t>(scr & kPtsMask);
  p[0] = 0x00;
  p[1] = 0x00;
  p[2] = 0x01;
  p[3] = 0xBA;
  p[4] = static_cast<std::uint8_t>(0x44 | ((base >> 27) & 0x38) | ((base >> 28) & 0x03));
  p[5] = static_cast<std::uint8_t>(base >> 20);
  p[6] = static_cast<std::uint8_t>(((base >> 12) & 0xF8) | 0x04 | ((base >> 13) & 0x03));
  p[7] = static_cast<std::uint8_t>(base >> 5);
  p[8] = static_cast<std::uint8_t>(((base << 3) & 0xF8) | 0x04);  // SCR extension 0
  p[9] = 0x01;
  p[10] = static_cast<std::uint8_t>(kMuxRate >> 14);
  p[11] = static_cast<std::uint8_t>(kMuxRate >> 6);
  p[12] = static_cast<std::uint8_t>(((kMuxRate << 2) & 0xFC) | 0x03);
  p[13] = 0xF8;  // reserved, pack_stuffing_length 0
}

// 00 00 01 BE and its length, then 0xFF up to `size` bytes in all.
void putPadding(std::uint8_t* p, std::size_t size) {
  const std::size_t length = size - kMinPadding;
  p[0] = 0x00;
  p[1] = 0x00;
  p[2] = 0x01;
  p[3] = 0xBE;
  p[4] = static_cast<std::uint8_t>(length >> 8);
  p[5] = static_cast<std::uint8_t>(length);
  std::fill(p + kMinPadding, p + size, std::uint8_t{0xFF});
}

// True where a packet of a video stream may end and the next begin at `p`: either a start code
// begins there, or no start code straddles `p` and the next packet does not begin with a 00 or
// 01 byte. A reader that looks at one packet at a time then sees every start code whole and no
// false one.
bool goodVideoBoundary(const Bytes& d, std::size_t p) {
  if (p >= d.size()) return true;
  std::size_t q = p;
  while (q < d.size() && d[q] == 0) ++q;
  if (q < d.size() && q >= p + 2 && d[q] == 1) return true;
  if (d[p] <= 1) return false;
  return !(p >= 3 && d[p - 3] == 0 && d[p - 2] == 0 && d[p - 1] == 1);
}

// Cuts one stream into PES packets, one pack body at a time, repeating its content on request.
class Packetizer {
 public:
  // `period`: the content time from one repetition to the next, the same for every stream
  // `clockShift`: what the clock shows more than content time, so that time stamps begin at the
  // layout's start PTS
  Packetizer(const Stream& s, std::int64_t period, std::int64_t clockShift)
      : s_(s),
        units_(s.units.units),
        period_(period),
        clockShift_(clockShift),
        join_(s.join.value_or(0)) {
    video_ = isVideo(s.kind);
    aligned_ = video_ || s.kind == Kind::Subpicture;
  }

  // Where the stream ends in part 1 and where part 2 takes it up, against the video's cut: an
  // overlap runs part 1 on past the cut, a gap starts part 2 after it.
  std::int64_t part1End(std::int64_t cut) const { return join_ < 0 ? cut - join_ : cut; }
  std::int64_t part2Start(std::int64_t cut) const { return join_ > 0 ? cut + join_ : cut; }
  bool joinsApart() const { return join_ != 0; }

  // Moves on, or back, to the first unit whose content time is at or after `t`, over the
  // repetitions; past the last one the stream is done.
  void seek(std::int64_t t) {
    for (int rep = 0; rep <= lastRep_; ++rep) {
      const std::int64_t base = kStartDelay + static_cast<std::int64_t>(rep) * period_;
      if (base + units_.back().dts < t) continue;
      const auto at = std::partition_point(units_.begin(), units_.end(),
                                           [&](const AccessUnit& u) { return base + u.dts < t; });
      rep_ = rep;
      unit_ = static_cast<std::size_t>(at - units_.begin());
      pos_ = units_[unit_].offset;
      return;
    }
    rep_ = lastRep_ + 1;
    unit_ = 0;
    pos_ = units_[0].offset;
  }

  // The units that began in the packets since the last call.
  PartUnits takeUnits() {
    const PartUnits got = began_;
    began_ = PartUnits{};
    return got;
  }

  bool done() const { return units_.empty() || rep_ > lastRep_; }
  int repetition() const { return rep_; }
  void setLastRepetition(int rep) { lastRep_ = rep; }
  void repeatForever() { lastRep_ = INT_MAX; }

  // Content time of the unit that holds the next byte.
  std::int64_t time() const { return unitTime(unit_); }
  bool atUnitStart() const { return pos_ == units_[unit_].offset; }

  // Video: the pictures stamped since the last call, from the first shown to the end of the
  // last; false when there were none.
  bool takeShown(Span& span) {
    span = shown_;
    const bool any = anyShown_;
    anyShown_ = false;
    return any;
  }

  // The next packet, filling the pack body exactly. Continuous streams end it before the first
  // unit at or after `cut`.
  void next(std::uint8_t* body, std::int64_t cut) {
    const AccessUnit& u = units_[unit_];
    const bool vc1 = s_.kind == Kind::Vc1;
    const std::size_t sub = subHeaderSize(s_.kind);
    const std::size_t ext = vc1 ? 5 : 0;  // flags, P-STD buffer, extension 2 (length, id)

    // Where this packet must end at the latest, and which unit's time stamp it carries.
    std::size_t limit = u.offset + u.size;
    std::optional<std::size_t> stamped;
    std::size_t capacity = 0;
    std::size_t n = 0;
    bool withDts = false;
    if (aligned_) {
      if (atUnitStart()) {
        stamped = unit_;
        withDts = video_ && u.dts != u.pts;
      }
      capacity = kBody - kPesFixed - ext - sub - (stamped ? (withDts ? 10 : 5) : 0);
      n = std::min(limit - pos_, capacity);
    } else {
      // the first unit after this one that lies at or after the cut
      std::size_t lo = unit_ + 1;
      std::size_t hi = units_.size();
      if (cut == std::numeric_limits<std::int64_t>::max()) {
        lo = hi;
      } else {
        while (lo < hi) {
          const std::size_t mid = lo + (hi - lo) / 2;
          if (unitTime(mid) < cut) {
            lo = mid + 1;
          } else {
            hi = mid;
          }
        }
      }
      const std::size_t end = lo;
      limit = end < units_.size() ? units_[end].offset : units_.back().offset + units_.back().size;
      const std::size_t first = atUnitStart() ? unit_ : unit_ + 1;
      const bool startsHere = first < units_.size() && units_[first].offset < limit;
      const std::size_t withPts = kBody - kPesFixed - sub - 5;
      if (startsHere && units_[first].offset < pos_ + withPts) {
        stamped = first;
        capacity = withPts;
        n = std::min(limit - pos_, capacity);
      } else {
        capacity = withPts + 5;
        n = std::min(limit - pos_, capacity);
        // a unit that would begin in the last five bytes starts the next packet instead
        if (startsHere && units_[first].offset < pos_ + n) n = units_[first].offset - pos_;
      }
      const std::size_t g = s_.units.granule;
      if (g > 1 && n < limit - pos_) n = n / g * g;
      if (stamped && units_[*stamped].offset >= pos_ + n) stamped.reset();
    }
    if (video_) {
      const std::size_t rest = limit - pos_;
      auto fits = [&](std::size_t m) {
        const std::size_t shortfall = capacity - m;
        // VC-1 keeps stream_id_extension as the last header byte: no PES stuffing
        if (vc1 && shortfall > 0 && shortfall < kMinPadding) return false;
        return m == rest || goodVideoBoundary(s_.data, pos_ + m);
      };
      while (n > 1 && !fits(n)) --n;
    }

    // Header data: time stamps, extension, stuffing; a padding packet takes a larger shortfall.
    std::size_t shortfall = capacity - n;
    std::size_t stuffing = 0;
    if (shortfall > 0 && shortfall < kMinPadding) {
      stuffing = shortfall;
      shortfall = 0;
    }
    const std::size_t headerData = (stamped ? (withDts ? 10 : 5) : 0) + ext + stuffing;
    const std::size_t pesLength = 3 + headerData + sub + n;
    std::uint8_t* p = body;
    p[0] = 0x00;
    p[1] = 0x00;
    p[2] = 0x01;
    p[3] = pesStreamId(s_.kind) ? pesStreamId(s_.kind) : s_.code;
    p[4] = static_cast<std::uint8_t>(pesLength >> 8);
    p[5] = static_cast<std::uint8_t>(pesLength);
    p[6] = 0x81;  // '10', not scrambled, original
    p[7] = static_cast<std::uint8_t>((stamped ? (withDts ? 0xC0 : 0x80) : 0) | (vc1 ? 0x01 : 0));
    p[8] = static_cast<std::uint8_t>(headerData);
    p += kPesFixed;
    if (stamped) {
      const AccessUnit& su = units_[*stamped];
      const std::int64_t shift = repShift();
      if (video_) {
        const std::int64_t begin = shift + su.pts;
        const std::int64_t end =
            begin + s_.units.duration / static_cast<std::int64_t>(units_.size());
        shown_.begin = anyShown_ ? std::min(shown_.begin, begin) : begin;
        shown_.end = anyShown_ ? std::max(shown_.end, end) : end;
        anyShown_ = true;
      }
      putTime(p, withDts ? 3 : 2, clockShift_ + kStartDelay + shift + su.pts);
      p += 5;
      if (withDts) {
        putTime(p, 1, clockShift_ + kStartDelay + shift + su.dts);
        p += 5;
      }
    }
    if (vc1) {
      p[0] = 0x1F;  // P-STD buffer and extension 2 present (reserved bits set)
      p[1] = 0x60;  // P-STD buffer: scale 1024 bytes, size 232
      p[2] = 0xE8;
      p[3] = 0x81;  // marker, PES_extension_field_length 1
      p[4] = s_.code;
      p += 5;
    }
    std::fill(p, p + stuffing, std::uint8_t{0xFF});
    p += stuffing;
    noteUnits(n);
    if (sub > 0) {
      std::size_t frames = 0;
      std::size_t firstUnit = 0;
      for (std::size_t i = atUnitStart() ? unit_ : unit_ + 1;
           i < units_.size() && units_[i].offset < pos_ + n; ++i) {
        if (frames++ == 0) firstUnit = units_[i].offset - pos_ + 1;
      }
      p[0] = s_.code;
      if (sub > 1) {
        p[1] = static_cast<std::uint8_t>(std::min<std::size_t>(frames, 255));
        p[2] = static_cast<std::uint8_t>(firstUnit >> 8);
        p[3] = static_cast<std::uint8_t>(firstUnit);
      }
      if (s_.kind == Kind::Lpcm) {
        const int rate = s_.units.sampleRate;
        const unsigned fs = rate == 96000 ? 1 : rate == 44100 ? 2 : rate == 32000 ? 3 : 0;
        p[4] = 0x00;  // emphasis off, not muted, frame number 0
        p[5] = static_cast<std::uint8_t>((s_.bits == 24 ? 0x80 : 0x00) | (fs << 4) |
                                         static_cast<unsigned>(s_.units.channels - 1));
        p[6] = 0x80;  // dynamic range control: none
      }
      if (s_.kind == Kind::Mlp) p[4] = 0x00;
      p += sub;
    }
    std::copy_n(s_.data.begin() + static_cast<std::ptrdiff_t>(pos_), n, p);
    p += n;
    if (shortfall > 0) putPadding(p, shortfall);

    pos_ += n;
    while (unit_ < units_.size() && pos_ >= units_[unit_].offset + units_[unit_].size) ++unit_;
    if (unit_ == units_.size()) {
      ++rep_;
      unit_ = 0;
      pos_ = units_[0].offset;
    }
  }

 private:
  // Counts the units that begin in the next `n` bytes.
  void noteUnits(std::size_t n) {
    for (std::size_t i = atUnitStart() ? unit_ : unit_ + 1;
         i < units_.size() && units_[i].offset < pos_ + n; ++i) {
      const std::int64_t pts = clockShift_ + kStartDelay + repShift() + units_[i].pts;
      if (began_.units++ == 0) began_.firstPts = pts & kPtsMask;
      began_.lastPts = pts & kPtsMask;
      began_.lastEnd = (pts + unitLength(i)) & kPtsMask;
    }
  }

  // Video: the mean picture; audio units follow each other, the last lasting to the stream's end.
  std::int64_t unitLength(std::size_t i) const {
    if (video_) return s_.units.duration / static_cast<std::int64_t>(units_.size());
    if (i + 1 < units_.size()) return units_[i + 1].pts - units_[i].pts;
    return s_.units.duration - (units_[i].pts - units_[0].pts);
  }

  std::int64_t repShift() const { return static_cast<std::int64_t>(rep_) * period_; }
  std::int64_t unitTime(std::size_t i) const {
    return kStartDelay + repShift() + units_[std::min(i, units_.size() - 1)].dts;
  }

  const Stream& s_;
  const std::vector<AccessUnit>& units_;
  std::int64_t period_;
  std::int64_t clockShift_;
  std::int64_t join_;
  bool video_ = false;
  bool aligned_ = false;
  std::size_t unit_ = 0;
  std::size_t pos_ = 0;
  int rep_ = 0;
  int lastRep_ = 0;
  Span shown_;
  bool anyShown_ = false;
  PartUnits began_;
};

class PackFile {
 public:
  explicit PackFile(const std::string& path) : path_(path), f_(std::fopen(path.c_str(), "wb")) {
    if (!f_) throw std::runtime_error("cannot create " + path);
    std::setvbuf(f_, nullptr, _IOFBF, 1 << 20);
  }
  ~PackFile() {
    if (f_) std::fclose(f_);
  }
  PackFile(const PackFile&) = delete;
  PackFile& operator=(const PackFile&) = delete;

  void write(const std::uint8_t* pack) {
    if (std::fwrite(pack, 1, kPack, f_) != kPack) throw std::runtime_error("cannot write " + path_);
    bytes_ += kPack;
  }
  void close() {
    const bool failed = std::fclose(f_) != 0;
    f_ = nullptr;
    if (failed) throw std::runtime_error("cannot write " + path_);
  }
  std::uint64_t bytes() const { return bytes_; }

 private:
  std::string path_;
  std::FILE* f_;
  std::uint64_t bytes_ = 0;
};

// HD DVD's private stream 2 packets: the general control information and the data search
// information have fixed lengths; the reserved area between them takes what the system header
// leaves (983 bytes beside a system header of three entries).
constexpr std::size_t kGeneralControl = 257;
constexpr std::size_t kDataSearch = 755;
// The copy protection information, in the general control information: KEY_VF (bits 7-6) 10
// marks an object encrypted with a title key.
constexpr std::size_t kCopyProtection = 0x3C;

// A navigation pack body: the system header, then private stream 2 packets that fill the pack:
// DVD's presentation and search information (sub-streams 00 and 01), or HD DVD's general control
// information (04), a reserved area and the data search information (01). They are left empty,
// except for the copy protection information of an HD DVD pack of a scrambled file.
void navigationBody(std::uint8_t* body, const std::vector<Stream>& streams, const Layout& layout) {
  int video = 0;
  int audio = 0;
  bool privateOne = false;
  std::vector<std::array<std::uint8_t, 3>> entries;
  for (const Stream& s : streams) {
    if (isVideo(s.kind)) {
      ++video;
      const std::uint8_t id = s.kind == Kind::Vc1 ? 0xFD : s.code;
      if (std::none_of(entries.begin(), entries.end(), [&](const auto& e) { return e[0] == id; }))
        entries.push_back({id, 0xE0, 0xE8});  // buffer bound scale 1024, size 232
    } else {
      if (s.kind != Kind::Subpicture) ++audio;
      privateOne = true;
    }
  }
  if (privateOne) entries.push_back({0xBD, 0xC0, 0x3A});  // scale 128, size 58
  entries.push_back({0xBF, 0xE0, 0x02});

  std::uint8_t* p = body;
  const std::size_t headerLength = 6 + 3 * entries.size();
  const std::array<std::uint8_t, 12> head = {
      0x00,
      0x00,
      0x01,
      0xBB,
      static_cast<std::uint8_t>(headerLength >> 8),
      static_cast<std::uint8_t>(headerLength),
      static_cast<std::uint8_t>(0x80 | (kMuxRate >> 15)),
      static_cast<std::uint8_t>(kMuxRate >> 7),
      static_cast<std::uint8_t>(((kMuxRate << 1) & 0xFE) | 1),
      static_cast<std::uint8_t>(std::min(audio, 63) << 2),    // audio_bound, not fixed, no CSPS
      static_cast<std::uint8_t>(0xE0 | std::min(video, 31)),  // locks, marker, video_bound
      0x7F};
  p = std::copy(head.begin(), head.end(), p);
  for (const auto& e : entries) p = std::copy(e.begin(), e.end(), p);

  const std::size_t used = static_cast<std::size_t>(p - body);
  // each packet's length and its sub-stream id (-1: none, a reserved area)
  std::vector<std::pair<std::size_t, int>> packets;
  if (layout.hdNavigation) {
    const std::size_t reserved = kBody - used - 3 * kMinPadding - kGeneralControl - kDataSearch;
    packets = {{kGeneralControl, 0x04}, {reserved, -1}, {kDataSearch, 0x01}};
  } else {
    const std::size_t pci = 980;
    packets = {{pci, 0x00}, {kBody - used - 2 * kMinPadding - pci, 0x01}};
  }
  for (const auto& [size, id] : packets) {
    p[0] = 0x00;
    p[1] = 0x00;
    p[2] = 0x01;
    p[3] = 0xBF;
    p[4] = static_cast<std::uint8_t>(size >> 8);
    p[5] = static_cast<std::uint8_t>(size);
    std::fill(p + kMinPadding, p + kMinPadding + size, std::uint8_t{0});
    if (id >= 0) p[6] = static_cast<std::uint8_t>(id);
    p += kMinPadding + size;
  }
  if (layout.hdNavigation && layout.scrambling != Scrambling::None)
    body[kCopyProtection - kPackHeader] = 0x80;
}

}  // namespace

bool isVideo(Kind kind) {
  return kind == Kind::Mpeg2 || kind == Kind::H264 || kind == Kind::Vc1;
}

MuxResult writeEvo(const std::vector<Stream>& streams, const Layout& layout) {
  if (streams.empty()) throw std::runtime_error("no streams");
  if (layout.parts.empty() || layout.parts.size() > 2) throw std::runtime_error("one or two parts");
  MuxResult result;
  for (const Stream& s : streams) {
    if (s.units.units.empty()) throw std::runtime_error("a stream without access units");
    result.duration = std::max(result.duration, s.units.duration);
  }
  // Repetitions follow each other at the length of the longest stream, so that the streams stay
  // in step; a shorter stream pauses until the next repetition.
  std::vector<Packetizer> packers;
  std::size_t firstVideo = streams.size();
  for (const Stream& s : streams) {
    if (firstVideo == streams.size() && isVideo(s.kind)) firstVideo = packers.size();
    packers.emplace_back(s, result.duration, layout.startPts - kStartDelay);
    if (layout.repeatUntil > 0) packers.back().repeatForever();
  }

  // Part 2 begins at the first video unit where decoding can start, at or after the split time.
  std::int64_t cut = std::numeric_limits<std::int64_t>::max();
  if (layout.parts.size() == 2) {
    cut = kStartDelay + layout.splitAt;
    for (const Stream& s : streams) {
      if (!isVideo(s.kind)) continue;
      std::int64_t best = std::numeric_limits<std::int64_t>::max();
      for (int rep = 0; rep < 1000 && best == std::numeric_limits<std::int64_t>::max(); ++rep) {
        for (const AccessUnit& u : s.units.units) {
          const std::int64_t t = kStartDelay + rep * result.duration + u.dts;
          if (u.key && t >= cut) {
            best = t;
            break;
          }
        }
        if (layout.repeatUntil == 0) break;
      }
      if (best != std::numeric_limits<std::int64_t>::max()) cut = best;
      break;
    }
    result.splitTime = cut - kStartDelay;
    result.cutPts = (layout.startPts - kStartDelay + cut) & kPtsMask;
  }
  result.units.resize(streams.size());

  const std::int64_t step = static_cast<std::int64_t>(kPack) * kClock / (kMuxRate * 50) + 1;
  const std::int64_t preload = kClock / 2;
  std::int64_t scr = -step;
  std::array<std::uint8_t, kPack> pack{};
  bool stopping = false;

  for (std::size_t part = 0; part < layout.parts.size(); ++part) {
    PackFile file(layout.parts[part]);
    const bool beforeCut = part == 0 && layout.parts.size() == 2;
    Span shown;
    bool anyShown = false;
    std::uint64_t streamPacks = 0;  // of this file
    std::int64_t nextNav = std::numeric_limits<std::int64_t>::min();
    // audio that meets the cut with a gap or an overlap takes part 2 up from its own start
    if (part == 1) {
      for (Packetizer& p : packers) {
        if (p.joinsApart()) p.seek(p.part2Start(cut));
      }
    }
    for (;;) {
      // the stream whose next packet is due first
      Packetizer* due = nullptr;
      for (Packetizer& p : packers) {
        if (p.done()) continue;
        if (beforeCut && p.atUnitStart() && p.time() >= p.part1End(cut)) continue;
        if (!due || p.time() < due->time()) due = &p;
      }
      if (!due) break;
      const std::int64_t t = due->time();
      if (t >= nextNav) {
        scr = std::max(scr + step, std::int64_t{0});
        putPackHeader(pack.data(), scr + layout.startPts - kStartDelay);
        navigationBody(pack.data() + kPackHeader, streams, layout);
        file.write(pack.data());
        nextNav = (t / kNavInterval + 1) * kNavInterval;
      }
      scr = std::max(scr + step, t - preload);
      putPackHeader(pack.data(), scr + layout.startPts - kStartDelay);
      due->next(pack.data() + kPackHeader,
                beforeCut ? due->part1End(cut) : std::numeric_limits<std::int64_t>::max());
      const bool scrambled = layout.scrambling == Scrambling::All ||
                             (layout.scrambling == Scrambling::Half && streamPacks % 2 == 0);
      ++streamPacks;
      // PES_scrambling_control, bits 5-4 of the packet's first flag byte
      if (scrambled)
        pack[kPackHeader + 6] = static_cast<std::uint8_t>(pack[kPackHeader + 6] | 0x10);
      file.write(pack.data());
      if (firstVideo < packers.size() && due == &packers[firstVideo]) {
        Span s;
        if (due->takeShown(s)) {
          shown.begin = anyShown ? std::min(shown.begin, s.begin) : s.begin;
          shown.end = anyShown ? std::max(shown.end, s.end) : s.end;
          anyShown = true;
        }
      }

      std::uint64_t total = file.bytes();
      for (const std::uint64_t b : result.partBytes) total += b;
      if (layout.repeatUntil > 0 && !stopping && total >= layout.repeatUntil) {
        stopping = true;
        int last = 0;
        for (const Packetizer& p : packers) last = std::max(last, p.repetition());
        for (Packetizer& p : packers) p.setLastRepetition(last);
        result.repetitions = last + 1;
      }
    }
    file.close();
    result.partBytes.push_back(file.bytes());
    for (std::size_t i = 0; i < packers.size(); ++i)
      result.units[i].push_back(packers[i].takeUnits());
    result.video.push_back(shown);
  }
  if (layout.repeatUntil > 0) result.duration *= result.repetitions;
  return result;
}

}  // namespace evomux
