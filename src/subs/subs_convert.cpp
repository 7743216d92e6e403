#include "subs/subs_convert.h"

#include <cstdio>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "engine/files.h"
#include "subs/bdn_writer.h"
#include "subs/pgs_writer.h"
#include "subs/spu_decoder.h"

namespace trelvix {

namespace {

// How long a subpicture that nothing stops stays on the screen: until the next one, or for
// this long after the last.
constexpr std::int64_t kLastShownFor = 5 * 90000;

// Where the .pts file's 32-bit time stamps wrap.
constexpr std::int64_t kStampWrap = std::int64_t{1} << 32;

std::vector<std::uint8_t> readWhole(const std::string& path) {
  InputFile file(path);
  std::vector<std::uint8_t> data(static_cast<std::size_t>(file.size()));
  data.resize(file.read(data.data(), data.size()));
  return data;
}

// The .pts file's time stamps as they stand: little-endian, 32 bits each, the PTS less bit 32.
std::vector<std::int64_t> timeStamps(const std::vector<std::uint8_t>& pts) {
  std::vector<std::int64_t> times;
  times.reserve(pts.size() / 4);
  for (std::size_t at = 0; at + 4 <= pts.size(); at += 4) {
    times.push_back(static_cast<std::int64_t>(pts[at]) |
                    static_cast<std::int64_t>(pts[at + 1]) << 8 |
                    static_cast<std::int64_t>(pts[at + 2]) << 16 |
                    static_cast<std::int64_t>(pts[at + 3]) << 24);
  }
  return times;
}

// The time stamps of the units, one for each. Demux writes one per packet that carries one;
// where the packets of a unit each carry its time, the repeats go. Times go on counting where
// the 32-bit time stamps wrap: one that lies more than 2^31 ticks (6.6 hours) before the one
// before it has gone past 2^32 (or past 2^33, where the whole PTS wraps, which the low 32 bits
// show alike), and it and every later one are 2^32 later than they read. The first stays as it
// reads.
std::vector<std::int64_t> unitTimes(const std::vector<std::uint8_t>& pts, std::size_t units) {
  std::vector<std::int64_t> times = timeStamps(pts);
  if (times.size() > units) {
    std::vector<std::int64_t> distinct;
    for (const std::int64_t t : times) {
      if (distinct.empty() || distinct.back() != t) distinct.push_back(t);
    }
    if (distinct.size() == units) times = std::move(distinct);
  }
  std::int64_t wraps = 0;
  std::int64_t previous = 0;
  for (std::size_t i = 0; i < times.size(); ++i) {
    const std::int64_t read = times[i];
    if (i > 0 && read < previous - kStampWrap / 2) wraps += kStampWrap;
    previous = read;
    times[i] = read + wraps;
  }
  return times;
}

// The files of a conversion, each written under a name of its own beside its name: they take
// their names together when the conversion comes to its end, and otherwise go, each with a line
// that says so.
class MadeFiles {
 public:
  explicit MadeFiles(PassHost& host) : host_(host) {}
  ~MadeFiles() {
    for (const auto& file : files_) {
      if (file->discard()) host_.note("Removed unfinished " + file->name());
    }
  }
  MadeFiles(const MadeFiles&) = delete;
  MadeFiles& operator=(const MadeFiles&) = delete;

  OutputFile& add(const std::string& name) {
    return *files_.emplace_back(std::make_unique<OutputFile>(name, OutputFile::Creation::Staged));
  }
  // Each file takes its name; the names, in order.
  std::vector<std::string> keep() {
    std::vector<std::string> names;
    for (const auto& file : files_) {
      file->commit();
      names.push_back(file->name());
    }
    return names;
  }

 private:
  PassHost& host_;
  std::vector<std::unique_ptr<OutputFile>> files_;
};

// One subpicture waiting for the next one, which may end its time on the screen.
struct Shown {
  Subpicture picture;
  int number = 0;
};

class Converter {
 public:
  Converter(PassHost& host, const SubsRequest& r) : host_(host), r_(r) {}

  SubsResult run() {
    const std::string ptsName = subtitleFileName(r_.sup, "", ".pts");
    inputs_ = {r_.sup, ptsName};
    // Before any work: no output may replace an input.
    requireNotAnInput(subtitleFileName(r_.sup, r_.outDir, ".pgs.sup"), inputs_);
    requireNotAnInput(subtitleFileName(r_.sup, r_.outDir, ".xml"), inputs_);
    const std::vector<std::uint8_t> stream = readWhole(r_.sup);
    std::size_t rest = 0;
    const auto units = subpictureUnits(stream, rest);
    const std::vector<std::int64_t> times = unitTimes(readWhole(ptsName), units.size());

    for (std::size_t i = 0; i < units.size(); ++i) {
      if (i % 64 == 0) {
        host_.progress(static_cast<std::int64_t>(i), static_cast<std::int64_t>(units.size()));
        host_.processMessages();
      }
      const int number = static_cast<int>(i) + 1;
      if (i >= times.size()) {
        skip(number, "it has no time stamp");
        continue;
      }
      std::string why;
      std::optional<Subpicture> p =
          decodeSubpictureUnit(units[i], static_cast<std::uint64_t>(times[i]), why);
      if (!p) {
        skip(number, why);
      } else if (p->x + p->width > kPgsWidth || p->y + p->height > kPgsHeight) {
        skip(number, "its area lies outside the " + std::to_string(kPgsWidth) + "x" +
                         std::to_string(kPgsHeight) + " screen");
      } else if (static_cast<std::int64_t>(p->start) < r_.shift) {
        skip(number, "it starts before the output's time 0");
      } else if (shown_ && p->start <= shown_->picture.start) {
        skip(number, "it starts before subpicture " + std::to_string(shown_->number));
      } else {
        if (r_.form == SubtitleForm::Pgs && pgs_ == nullptr)
          pgs_ = &create(subtitleFileName(r_.sup, r_.outDir, ".pgs.sup"));
        const auto next = static_cast<std::int64_t>(p->start);
        if (shown_) put(*shown_, next);
        shown_ = Shown{std::move(*p), number};
      }
    }
    if (rest != 0) skip(static_cast<int>(units.size()) + 1, "it is cut short");
    if (shown_) put(*shown_, std::nullopt);
    host_.progress(static_cast<std::int64_t>(units.size()),
                   static_cast<std::int64_t>(units.size()));

    if (converted_ == 0) {
      host_.log("0 subpictures converted.");
      return {0, skipped_, {}};  // the files made go with `made_`
    }
    if (r_.form == SubtitleForm::PngBdn) {
      const std::string xml = subtitleFileName(r_.sup, r_.outDir, ".xml");
      std::string title = xml.substr(xml.find_last_of('/') + 1);
      title.resize(title.size() - 4);
      const std::string text = bdnXml(title, r_.rate.num, r_.rate.den, events_);
      OutputFile& file = create(xml);
      file.write(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
      file.close();
    }
    std::vector<std::string> files = made_.keep();
    host_.log(std::to_string(converted_) + " subpictures converted.");
    return {converted_, skipped_, std::move(files)};
  }

 private:
  void skip(int number, const std::string& why) {
    ++skipped_;
    host_.log("Subpicture " + std::to_string(number) + " skipped: " + why + ".");
  }

  // A file of this conversion, logged as it is created; none may be an input.
  OutputFile& create(const std::string& name) {
    requireNotAnInput(name, inputs_);
    OutputFile& file = made_.add(name);
    host_.log("Creating " + name);
    return file;
  }

  // Writes `s`, shown until its stop, or until `next` starts when that comes first or nothing
  // stops it.
  void put(const Shown& s, std::optional<std::int64_t> next) {
    const Subpicture& p = s.picture;
    const auto start = static_cast<std::int64_t>(p.start);
    std::int64_t stop = p.stop && static_cast<std::int64_t>(*p.stop) > start
                            ? static_cast<std::int64_t>(*p.stop)
                            : next.value_or(start + kLastShownFor);
    if (next && stop > *next) stop = *next;
    ++converted_;

    if (pgs_) {
      // A PGS segment carries 32 bits of the 90 kHz clock, as a Blu-ray transport stream's PTS
      // less bit 32. A time past 2^32 (the disc's own times, kept by a shift of 0, in a stream
      // that runs past a wrap) goes in modulo 2^32: the times drop back where the clock does,
      // and a reader that takes the field as a wrapping 32-bit clock, as ffmpeg's does, keeps
      // them in order. mkvmerge takes the field as it stands, so Make MKV shifts the times to
      // the video's start, where they need no wrap.
      buffer_.clear();
      writer_.show(p, static_cast<std::uint32_t>(start - r_.shift), buffer_);
      // A subpicture that the next one replaces needs no set of its own to end it.
      if (!next || stop < *next)
        writer_.clear(static_cast<std::uint32_t>(stop - r_.shift), buffer_);
      pgs_->write(buffer_.data(), buffer_.size());
      return;
    }
    char suffix[32];
    std::snprintf(suffix, sizeof suffix, "_%04d.png", converted_);
    const std::string name = subtitleFileName(r_.sup, r_.outDir, suffix);
    const std::vector<std::uint8_t> png = pngOf(p, name);
    OutputFile& file = create(name);
    file.write(png.data(), png.size());
    file.close();
    events_.push_back({start - r_.shift, stop - r_.shift, p.x, p.y, p.width, p.height,
                       name.substr(name.find_last_of('/') + 1)});
  }

  PassHost& host_;
  const SubsRequest& r_;
  std::vector<std::string> inputs_;
  MadeFiles made_{host_};
  OutputFile* pgs_ = nullptr;  // one of made_'s
  PgsWriter writer_{pgsFrameRateCode(r_.rate.num, r_.rate.den)};
  std::vector<std::uint8_t> buffer_;
  std::vector<BdnEvent> events_;
  std::optional<Shown> shown_;
  int converted_ = 0;
  int skipped_ = 0;
};

}  // namespace

std::string subtitleFileName(const std::string& sup, const std::string& outDir,
                             const std::string& suffix) {
  const std::size_t slash = sup.find_last_of('/');
  std::string name = slash == std::string::npos ? sup : sup.substr(slash + 1);
  const std::size_t dot = name.find_last_of('.');
  if (dot != std::string::npos && dot != 0) name.resize(dot);  // ".sup" is a name, not an extension
  std::string folder =
      outDir.empty() ? (slash == std::string::npos ? "" : sup.substr(0, slash + 1)) : outDir;
  if (!folder.empty() && folder.back() != '/') folder += '/';
  return folder + name + suffix;
}

std::int64_t onSubpictureClock(const std::string& sup, std::uint64_t pts) {
  auto t = static_cast<std::int64_t>(pts & static_cast<std::uint64_t>(kStampWrap - 1));
  InputFile file(subtitleFileName(sup, "", ".pts"));
  std::vector<std::uint8_t> first(4);
  first.resize(file.read(first.data(), first.size()));
  const std::vector<std::int64_t> stamps = timeStamps(first);
  if (stamps.empty()) return t;
  if (t < stamps.front() - kStampWrap / 2) {
    t += kStampWrap;
  } else if (t >= stamps.front() + kStampWrap / 2) {
    t -= kStampWrap;
  }
  return t;
}

SubsResult convertSubpictures(PassHost& host, const SubsRequest& request) {
  return Converter(host, request).run();
}

}  // namespace trelvix
