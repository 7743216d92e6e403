// Make MKV: Demux into a temporary folder, then mkvmerge over the demuxed streams.
#include "mkv/mkv_command.h"

#include <cmath>
#include <deque>
#include <filesystem>
#include <numeric>
#include <optional>
#include <system_error>
#include <utility>
#include <vector>

#include "commands/command_run.h"
#include "commands/commands.h"
#include "commands/outbase.h"
#include "engine/paths.h"
#include "engine/progress.h"
#include "engine/pts_clock.h"
#include "engine/stream_codes.h"
#include "mkv/audio_frames.h"
#include "mkv/chapters_xml.h"
#include "mkv/free_space.h"
#include "mkv/lpcm_flac.h"
#include "mkv/mkvmerge_args.h"
#include "mkv/mkvmerge_run.h"
#include "mkv/part_times.h"
#include "mkv/planned_tracks.h"
#include "mkv/temp_folder.h"
#include "subs/subs_convert.h"
#include "timing/stream_times.h"

namespace trelvix {
namespace {

// The file that Make MKV's Demux writes the stream of a box into, in its temporary folder:
// named by the box ("a03.mpa"), so that no playlist text is ever a file name there.
std::string tempStreamFile(const std::string& folder, int box, const std::string& extension) {
  return folder + shortBoxName(box) + "." + extension;
}

// A Demux into the temporary folder: the files it made are not the run's outputs (they go with
// the folder).
class DemuxInto {
 public:
  explicit DemuxInto(CommandContext& c) : c_(c), created_(c.createdFiles().size()) {}
  ~DemuxInto() { c_.forgetCreatedAfter(created_); }
  DemuxInto(const DemuxInto&) = delete;
  DemuxInto& operator=(const DemuxInto&) = delete;

 private:
  CommandContext& c_;
  std::size_t created_;
};

void writeText(const std::string& path, const std::string& text) {
  OutputFile file(path);
  file.write(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
  file.close();
}

// The parts that the Demux reads: the EVO, and its second part when it goes on with it.
std::vector<std::string> demuxedParts(const CommandContext& c, const OutputPlan& plan) {
  std::vector<std::string> parts = {c.ctl.eEVOfile};
  if (continueWithSecondPart(plan, c.ctl.options.continueParts, false)) {
    parts.push_back(plan.NextPartPath);
  }
  return parts;
}

// A folder as a failure names it: "." for the current one, no "/" at the end.
std::string shownFolder(std::string folder) {
  if (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  return folder.empty() ? "." : folder;
}

// Room for the streams in the temporary folder and for the Matroska file beside it (written
// under its staged name, beside the file a link names); a FLAC stream takes less than the LPCM
// it comes from, whose file goes once it is converted. An output that is a device needs none.
void requireRoom(const CommandContext& c, const std::vector<std::string>& parts,
                 const std::string& output, const TempFolder& temp, const OutputFile& muxed,
                 const SpaceProbe& space) {
  const std::int64_t streams = tickedStreamBytes(c, parts);
  std::vector<SpaceNeed> needs = {
      {shownFolder(folderOf(output)), space(temp.path()), streams, "the streams"}};
  if (muxed.writtenPath() != muxed.name()) {
    const std::string folder = folderOf(muxed.writtenPath());
    needs.push_back({shownFolder(folder), space(folder), streams, "the Matroska file"});
  }
  requireSpace(needs);
}

// Where each part's video begins on the file's clock, against the first part's (0): the parts
// follow each other as mkvmerge appends their video, each as long as its video runs. A part
// whose PTS go on from the one before (as a feature's parts do) begins where they say; one that
// starts its clock anew begins one frame after the latest frame of the part before. None from
// a part on whose start the video's time stamps do not tell.
std::vector<std::optional<Nanos>> partVideoStarts(const std::vector<PartTimes>& parts) {
  std::vector<std::optional<Nanos>> starts;
  for (std::size_t k = 0; k < parts.size(); ++k) {
    if (k == 0) {
      starts.emplace_back(0);
      continue;
    }
    const PartTimes& before = parts[k - 1];
    const std::optional<std::uint64_t> from = before.videoStart();
    const std::optional<std::uint64_t> next = parts[k].videoStart();
    std::optional<std::int64_t> ticks;
    if (from && next && before.videoLast) {
      if (ptsDifference(*next, *before.videoLast) > 0) {
        ticks = ptsDifference(*next, *from);
      } else if (before.videoStep > 0) {
        ticks = ptsDifference(*before.videoLast, *from) + before.videoStep;
      }
    }
    starts.push_back(starts.back() && ticks
                         ? std::optional<Nanos>(*starts.back() + ticksToNanos(*ticks))
                         : std::nullopt);
  }
  return starts;
}

// "DD+ audio stream 0": a stream as Read EVO's lines name it.
std::string streamLabel(StreamKind kind, std::int32_t code) {
  const CodeRange* range = slotCodeRange(kind, code);
  if (range == nullptr || range->logLabel == nullptr) return "Stream " + std::to_string(code);
  return range->logLabel + std::to_string(slotOf(*range, code));
}

// The file of one part of a box's stream, in the temporary folder: the first part's as a
// one-part title names it, the later ones numbered ("a03.2.ac3").
std::string partStreamFile(const std::string& folder, int part, int box,
                           const std::string& extension) {
  if (part == 0) return tempStreamFile(folder, box, extension);
  return folder + shortBoxName(box) + "." + std::to_string(part + 1) + "." + extension;
}

// How long an audio stream's file plays, as mkvmerge counts its frames, and its last frames;
// none where its bytes stop making frames before its end (mkvmerge would go on past them).
void measureFrames(const std::string& file, Coding coding, Piece& piece) {
  if (!readsFrames(coding)) return;
  AudioFrameReader reader(file, coding);
  std::deque<std::pair<std::uint64_t, Nanos>> tail;
  Nanos played = 0;
  constexpr Nanos kTailKept = 5000 * kNanosPerMs;  // the most an overlap takes back
  Nanos tailPlays = 0;
  std::int64_t samples = 0;
  std::uint32_t rate = 0;
  bool oneRate = true;
  while (const std::optional<AudioFrame> frame = reader.next()) {
    if (frame->rate == 0) return;
    if (rate != 0 && frame->rate != rate) oneRate = false;
    rate = frame->rate;
    samples += frame->samples;
    const Nanos plays = static_cast<Nanos>(frame->samples) * 1000000000LL / frame->rate;
    played += plays;
    tail.emplace_back(frame->offset, plays);
    tailPlays += plays;
    while (tail.size() > 1 && tailPlays - tail.front().second >= kTailKept) {
      tailPlays -= tail.front().second;
      tail.pop_front();
    }
  }
  // A last frame cut short is left out by mkvmerge as by the count; anything else is not known.
  constexpr std::uint64_t kLongestFrame = 65536;
  if (!reader.clean() && piece.bytes - reader.stoppedAt() >= kLongestFrame) return;
  piece.length = oneRate && rate != 0 ? samples * 1000000000LL / rate : played;
  piece.tail.assign(tail.begin(), tail.end());
}

// The tracks of the Matroska file, from the planned tracks and the demuxed files, part by part.
class TrackPlan {
 public:
  TrackPlan(CommandContext& c, const PlaylistTitle& title, const TrackEdits& edits,
            std::vector<DemuxedStream> demuxed, std::vector<std::string> parts,
            std::vector<PartTimes> times, std::string temp)
      : c_(c),
        planned_(plannedTracks(c, title, edits)),
        edits_(edits),
        streams_(std::move(demuxed)),
        timings_(streamTimings(c.st)),
        parts_(std::move(parts)),
        times_(std::move(times)),
        videoStarts_(partVideoStarts(times_)),
        temp_(std::move(temp)) {}

  std::vector<MuxTrack> tracks() {
    for (int s = 0; s < 2; ++s) add(videoBox(s), TrackKind::Video, s == 0);
    for (int s = 0; s < 16; ++s) {
      const int box = audioBox(s);
      const std::vector<const DemuxedStream*> pieces = demuxed(box);
      if (pieces.empty()) continue;
      const StreamTiming* t = timing(box);
      if (t != nullptr && isCoding(StreamKind::Audio, t->code, Coding::Lpcm)) {
        // The plan leaves out an LPCM stream whose slot another stream shares: the demux mixed
        // them.
        if (plannedRow(box) == nullptr) {
          c_.win.log("Leaving out " + c_.ctl.panel.box(box).caption +
                     ": another stream shares its slot, and the demux mixed them.");
          continue;
        }
        addLpcm(box, t->code, pieces);
      } else {
        addAudio(box, pieces);
      }
    }
    const std::vector<std::int64_t> syncs = syncsFromDelays(delays_);
    for (std::size_t i = 0; i < tracks_.size(); ++i) tracks_[i].syncMs = syncs[i];
    // Where the video starts in the file: the sync of a track without delay.
    std::vector<std::optional<std::int64_t>> withVideo = delays_;
    withVideo.emplace_back(0);
    const std::int64_t videoAtMs = syncsFromDelays(withVideo).back();
    videoAtMs_ = videoAtMs;
    for (JoinReport& j : joins_) {
      j.join.at += videoAtMs * kNanosPerMs;
      c_.win.log(joinLine(j.stream, j.join,
                          fileNameOf(parts_[static_cast<std::size_t>(j.join.part - 1)])));
    }
    for (int s = 0; s < 16; ++s) addSubtitles(subBox(s), videoAtMs);
    markMadeDefaults();
    return tracks_;
  }

  std::vector<JoinReport> joins() const { return joins_; }
  // Where the video starts in the file, once tracks() has planned them.
  std::int64_t videoAtMs() const { return videoAtMs_; }

 private:
  const StreamTiming* timing(int box) const {
    for (const StreamTiming& t : timings_) {
      if (t.box == box) return &t;
    }
    return nullptr;
  }

  // The demuxed files of a ticked box that hold something, part by part; none (logged) when
  // the demux wrote nothing of it.
  std::vector<const DemuxedStream*> demuxed(int box) const {
    std::vector<const DemuxedStream*> pieces;
    if (!c_.ctl.panel.selected(box)) return pieces;
    for (const DemuxedStream& s : streams_) {
      if (s.box == box && s.bytes > 0) pieces.push_back(&s);
    }
    if (pieces.empty()) {
      c_.win.log("Leaving out " + c_.ctl.panel.box(box).caption +
                 ": the demux found nothing of it.");
    }
    return pieces;
  }

  const PlannedTrack* plannedRow(int box) const {
    for (const PlannedTrack& p : planned_)
      if (p.box == box) return &p;
    return nullptr;
  }

  // A track of `file`, with the planned name, language and flags of its box.
  MuxTrack labelled(int box, std::string file, TrackKind kind) const {
    MuxTrack track{std::move(file), kind, "", "und", 0, false, disc::TrackFlags{}, {}};
    if (const PlannedTrack* p = plannedRow(box)) {
      track.name = p->name;
      track.language = p->language;
      track.flags = p->flags;
    }
    return track;
  }

  void push(MuxTrack track, int box) {
    tracks_.push_back(std::move(track));
    PlannedTrack row;
    if (const PlannedTrack* p = plannedRow(box)) row = *p;
    row.kind = tracks_.back().kind;
    made_.push_back(std::move(row));
  }

  // The default flags of the tracks made: as planned; but where the user set none of a kind
  // and a track was left out, as the plan's rule gives them over the tracks that are there.
  void markMadeDefaults() {
    std::vector<PlannedTrack> rule = made_;
    markDefaults(rule);
    const auto edited = [this](TrackKind kind) {
      for (const PlannedTrack& p : planned_) {
        const auto e = edits_.find(p.box);
        if (p.kind == kind && e != edits_.end() && e->second.isDefault) return true;
      }
      return false;
    };
    const bool audio = edited(TrackKind::Audio), subtitles = edited(TrackKind::Subtitle);
    for (std::size_t i = 0; i < tracks_.size(); ++i) {
      const bool own = tracks_[i].kind == TrackKind::Audio      ? audio
                       : tracks_[i].kind == TrackKind::Subtitle ? subtitles
                                                                : false;
      tracks_[i].isDefault = own ? made_[i].isDefault : rule[i].isDefault;
    }
  }

  void add(int box, TrackKind kind, bool isLeadVideo) {
    const std::vector<const DemuxedStream*> pieces = demuxed(box);
    if (pieces.empty()) return;
    std::vector<std::string> files;
    for (const DemuxedStream* p : pieces) files.push_back(p->file);
    addFiles(box, files, {}, kind, isLeadVideo, pieces.front()->part, pieces.front()->code);
  }

  // A track of the files of a stream's parts; each after the first goes in with its sync
  // against the end of the one before.
  void addFiles(int box, const std::vector<std::string>& files, const std::vector<Join>& joins,
                TrackKind kind, bool isLeadVideo, int firstPart, std::int32_t code) {
    MuxTrack track = labelled(box, files.front(), kind);
    for (std::size_t i = 1; i < files.size(); ++i) {
      track.appended.push_back({files[i], i - 1 < joins.size() ? joins[i - 1].syncMs : 0});
    }
    push(std::move(track), box);
    const StreamTiming* t = timing(box);
    if (firstPart > 0) {
      // a stream that the first part lacks: from where its own part puts it
      delays_.push_back(startOf(kind, code, firstPart).value_or(0) / kNanosPerMs);
    } else {
      delays_.push_back(isLeadVideo || t == nullptr ? std::optional<std::int64_t>(0) : t->delayMs);
    }
  }

  // Where a stream's file of `part` is to begin on the file's clock, against the first part's
  // video: its part's video start and its own start against that video.
  std::optional<Nanos> startOf(TrackKind kind, std::int32_t code, int part) const {
    const auto k = static_cast<std::size_t>(part);
    if (k >= times_.size() || !videoStarts_[k]) return std::nullopt;
    const StreamKind streamKind = kind == TrackKind::Video   ? StreamKind::Video
                                  : kind == TrackKind::Audio ? StreamKind::Audio
                                                             : StreamKind::Subpicture;
    const std::optional<std::uint64_t> own =
        times_[k].startOf(streamKind, static_cast<std::uint8_t>(code));
    const std::optional<std::uint64_t> video = times_[k].videoStart();
    if (!own || !video) return videoStarts_[k];
    return *videoStarts_[k] + ticksToNanos(ptsDifference(*own, *video));
  }

  // The first part's delay of a stream, in whole milliseconds as its sync will be.
  std::int64_t firstDelayMs(int box, const DemuxedStream& first) const {
    if (first.part > 0) {
      return startOf(TrackKind::Audio, first.code, first.part).value_or(0) / kNanosPerMs;
    }
    const StreamTiming* t = timing(box);
    return t != nullptr && t->delayMs ? *t->delayMs : 0;
  }

  // The pieces of a stream as the joins see them.
  std::vector<Piece> piecesOf(const std::vector<const DemuxedStream*>& files) const {
    std::vector<Piece> pieces;
    for (const DemuxedStream* f : files) {
      Piece p;
      p.part = f->part;
      p.start = startOf(TrackKind::Audio, f->code, f->part);
      p.bytes = static_cast<std::uint64_t>(f->bytes);
      pieces.push_back(std::move(p));
    }
    return pieces;
  }

  // The joins of a stream's pieces, reported; each earlier piece's file loses the frames that
  // a join leaves out.
  std::vector<Join> join(int box, const std::vector<const DemuxedStream*>& files,
                         const std::vector<Piece>& pieces) {
    std::vector<Join> joins = placePieces(firstDelayMs(box, *files.front()), pieces);
    for (std::size_t i = 0; i < joins.size(); ++i) {
      // the join is where the later part's video begins
      const auto part = static_cast<std::size_t>(joins[i].part);
      if (part < videoStarts_.size() && videoStarts_[part]) joins[i].at = *videoStarts_[part];
      if (joins[i].keptBytes < pieces[i].bytes) {
        std::error_code error;
        std::filesystem::resize_file(files[i]->file, joins[i].keptBytes, error);
        if (error) throwSystemError(files[i]->file, error.value());
      }
      joins_.push_back({streamLabel(StreamKind::Audio, files[i]->code), box, joins[i]});
    }
    return joins;
  }

  void addAudio(int box, const std::vector<const DemuxedStream*>& files) {
    std::vector<Piece> pieces = piecesOf(files);
    const CodeRange* range = slotCodeRange(StreamKind::Audio, files.front()->code);
    // Only a piece that another follows needs its length.
    for (std::size_t i = 0; i + 1 < pieces.size() && range != nullptr; ++i) {
      measureFrames(files[i]->file, range->coding, pieces[i]);
    }
    const std::vector<Join> joins = join(box, files, pieces);
    std::vector<std::string> names;
    for (const DemuxedStream* f : files) names.push_back(f->file);
    addFiles(box, names, joins, TrackKind::Audio, false, files.front()->part, files.front()->code);
  }

  // An LPCM stream goes in as FLAC (mkvmerge reads no raw LPCM), in the format that its packets'
  // headers in the parts give, every part's samples in one FLAC file; the demuxed files go once
  // they are converted, to make room.
  void addLpcm(int box, std::uint8_t code, const std::vector<const DemuxedStream*>& files) {
    if (c_.st.AbortRequest.requested()) return;
    const std::string& caption = c_.ctl.panel.box(box).caption;
    const std::optional<LpcmFormat> format = lpcmFormatOf(caption, code);
    if (!format) return;
    std::vector<Piece> pieces = piecesOf(files);
    // The least run of whole groups that holds a whole sample of every channel.
    const auto groupSamples = static_cast<std::int64_t>(lpcmGroupSamples(*format));
    const std::int64_t groups =
        format->channels / std::gcd(groupSamples, std::int64_t{format->channels});
    const auto unitBytes = static_cast<std::uint64_t>(groups) * lpcmGroupBytes(*format);
    const std::int64_t unitSamples = groups * groupSamples / format->channels;
    for (Piece& p : pieces) {
      p.samples = Piece::Samples{unitBytes, unitSamples, format->sampleRate};
      p.length =
          static_cast<Nanos>(p.bytes / unitBytes) * unitSamples * 1000000000LL / format->sampleRate;
    }
    std::vector<Join> joins = join(box, files, pieces);
    // mkvmerge appends no FLAC track to another: the parts go into one FLAC file, a gap made
    // up as silence.
    std::vector<LpcmPiece> samples;
    for (std::size_t i = 0; i < files.size(); ++i) {
      LpcmPiece piece{files[i]->file, 0};
      if (i > 0 && joins[i - 1].measured && joins[i - 1].rest > 0) {
        Join& j = joins_[joins_.size() - joins.size() + i - 1].join;
        j.silence = true;
        j.syncMs = 0;
        piece.silenceBefore = static_cast<std::int64_t>(
            std::llround(static_cast<double>(j.rest) * format->sampleRate / 1e9));
      }
      samples.push_back(std::move(piece));
    }
    c_.win.log("Converting " + caption + " into FLAC: " + lpcmFormatText(*format));
    c_.win.slog("Converting", 0);
    const std::string flac = tempStreamFile(temp_, box, "flac");
    FlacConversion done;
    {
      const CancelWhilePassRuns cancel(c_.win);
      done = convertLpcmToFlac(samples, *format, flac, c_.win, c_.st.AbortRequest);
    }
    if (done.cancelled) return;
    if (done.leftOver > 0) {
      c_.win.log("Leaving out the last " + std::to_string(done.leftOver) + " bytes of " + caption +
                 ": they make no whole sample of every channel.");
    }
    std::error_code ignored;  // the folder goes at the end in any case
    for (const DemuxedStream* f : files) std::filesystem::remove(f->file, ignored);
    if (done.frames == done.silence) {
      c_.win.log("Leaving out " + caption + ": it holds no whole sample.");
      return;
    }
    addFiles(box, {flac}, {}, TrackKind::Audio, false, files.front()->part, code);
  }

  // The sample format of an LPCM stream: that of its first packet in each part that has one
  // near its start (a part that has it only later is taken to have it alike). None, logged,
  // when a header gives no sample size or the parts differ.
  std::optional<LpcmFormat> lpcmFormatOf(const std::string& caption, std::uint8_t code) const {
    std::optional<LpcmFormat> format;
    for (std::size_t i = 0; i < parts_.size(); ++i) {
      const auto header = i == 0 ? firstLpcmHeader(parts_[i], code)
                                 : firstLpcmHeader(parts_[i], code, kFastCheckLimit);
      if (!header) continue;
      const std::optional<LpcmFormat> own = lpcmFormat((*header)[1]);
      if (!own) {
        c_.win.log("Leaving out " + caption + ": its sample size in " + fileNameOf(parts_[i]) +
                   " is none of 16, 20 and 24 bits.");
        return std::nullopt;
      }
      if (format && *own != *format) {
        c_.win.log("Leaving out " + caption + ": it is " + lpcmFormatText(*own) + " in " +
                   fileNameOf(parts_[i]) + ", " + lpcmFormatText(*format) + " before.");
        return std::nullopt;
      }
      format = own;
    }
    if (!format) c_.win.log("Leaving out " + caption + ": no packet of it gives its format.");
    return format;
  }

  // A subpicture stream becomes a PGS stream beside its demuxed file (one over the parts: its
  // time stamps place each unit, the PTS going on from part to part). mkvmerge takes a PGS
  // stream's times as they stand, so they are made the file's own: each subpicture's PTS less
  // the video's first, plus where the video starts in the file (`videoAtMs`); the track needs
  // no sync then. Without a video time stamp the stream starts at zero as the other tracks do.
  // (Subpicture time stamps keep the PTS less bit 32, and so does the shift.)
  void addSubtitles(int box, std::int64_t videoAtMs) {
    const std::vector<const DemuxedStream*> pieces = demuxed(box);
    if (pieces.empty()) return;
    const std::string& file = pieces.front()->file;
    std::uint64_t start = 0;
    const StreamTiming* own = timing(box);
    if (const std::optional<std::uint64_t> video = videoStart(c_.st)) {
      start = *video;
    } else if (own != nullptr && own->firstPts) {
      start = *own->firstPts;
    }
    // At each join, the part's subpictures go by their time stamps as they are.
    for (std::size_t k = 1; k < times_.size(); ++k) {
      if (!times_[k].startOf(StreamKind::Subpicture,
                             static_cast<std::uint8_t>(pieces.front()->code)))
        continue;
      c_.win.log(streamLabel(StreamKind::Subpicture, pieces.front()->code) +
                 ": each subpicture at its time stamp at " +
                 fileTimeText(videoAtMs * kNanosPerMs + videoStarts_[k].value_or(0)));
    }
    SubsRequest request;
    request.sup = file;
    // The video's start on the subpicture stream's own clock, which runs on past the wraps:
    // a stream that starts before a wrap and a video after it (or the other way round) stay in
    // step.
    request.shift = onSubpictureClock(file, start) - videoAtMs * 90;
    const SubsResult converted = convertSubpictures(c_.win, request);
    if (converted.converted == 0 || converted.files.empty()) {
      c_.win.log("Leaving out " + c_.ctl.panel.box(box).caption +
                 ": none of its subpictures converts.");
      return;
    }
    push(labelled(box, converted.files.front(), TrackKind::Subtitle), box);
  }

  CommandContext& c_;
  std::vector<PlannedTrack> planned_;
  const TrackEdits& edits_;
  std::vector<DemuxedStream> streams_;
  std::vector<StreamTiming> timings_;
  std::vector<MuxTrack> tracks_;
  std::vector<PlannedTrack> made_;  // beside each track: its planned row
  std::vector<std::optional<std::int64_t>> delays_;
  std::vector<std::string> parts_;                 // the parts the Demux read
  std::vector<PartTimes> times_;                   // of each part
  std::vector<std::optional<Nanos>> videoStarts_;  // of each part, against the first part's
  std::vector<JoinReport> joins_;
  std::int64_t videoAtMs_ = 0;
  std::string temp_;  // the temporary folder
};

}  // namespace

MkvResult bMakeMkvClick(CommandContext& c, const Playlist& playlist, const std::string& output,
                        const std::string& mkvmerge, const SpaceProbe& space,
                        const TrackEdits& edits) {
  MkvResult result;
  if (c.running()) return result;
  for (const auto& [box, edit] : edits) {
    if (edit.language && !isLanguageCode(*edit.language)) {
      throw Error(output, "\"" + *edit.language + "\", the language given to " +
                              c.ctl.panel.box(box).caption +
                              ", is no language code (two or three letters, such as en or deu)");
    }
  }
  requireMkvmerge(mkvmerge);  // before hours of demuxing, not after
  // An EVO of several angles interleaves their video: a demux would mix them.
  if (playlist.title.found && playlist.title.angles > 1) {
    throw Error(c.ctl.eEVOfile, "its title plays " + std::to_string(playlist.title.angles) +
                                    " video angles interleaved in one EVO, which a demux would "
                                    "mix; Make MKV does not take it");
  }
  const OutputPlan parts = outputPlan(c);
  requireNotAnInput(output, runInputs(c, parts));
  // mkvmerge writes the file under a name of its own beside it; it takes its name once it is
  // whole. Made first, so that an output that cannot be made fails before the demux.
  OutputFile muxed(output, OutputFile::Creation::Staged);
  const TempFolder temp(folderOf(output));
  const std::vector<std::string> demuxedFrom = demuxedParts(c, parts);
  requireRoom(c, demuxedFrom, output, temp, muxed, space);
  std::vector<DemuxedStream> demuxed;
  PartClock clock;
  {
    const DemuxInto into(c);
    ScanListener* const also[] = {&clock};
    demuxed = bDemuxClick(
        c,
        [&temp](int part, int box, const std::string& extension) {
          return partStreamFile(temp.path(), part, box, extension);
        },
        also);
  }
  // The Demux has ended as a cancelled command does.
  if (c.st.AbortRequest.requested()) return result;

  MuxPlan plan;
  TrackPlan tracks(c, playlist.title, edits, std::move(demuxed), demuxedFrom, clock.parts(),
                   temp.path());
  plan.tracks = tracks.tracks();
  result.joins = tracks.joins();
  // A Cancel while the streams were converted ends the run below as a cancelled one.
  if (plan.tracks.empty() && !c.st.AbortRequest.requested()) {
    throw Error(output, "none of the ticked streams can go into it");
  }
  plan.title = playlist.title.name;
  if (!playlist.title.chapters.empty()) {
    plan.chaptersFile = temp.path() + "chapters.xml";
    writeText(plan.chaptersFile,
              matroskaChaptersXml(playlist.title,
                                  static_cast<std::uint64_t>(tracks.videoAtMs()) * 1000000));
  }

  CommandRun run(c);
  if (!run) return result;
  // A Cancel that came while the streams converted stops the run here.
  if (c.st.AbortRequest.requested()) c.cancel();
  c.win.showPage(Page::Status);
  c.win.log("Muxing " + output);
  c.win.slog("Muxing", 0);
  {
    plan.output = muxed.writtenPath();
    const MkvmergeCall call = mkvmergeCall(mkvmergeArgs(plan), temp.path() + "options.json");
    writeText(temp.path() + "options.json", call.optionFileText);
    const CancelWhilePassRuns cancel(c.win);
    run.attempt([&] {
      try {
        runMkvmerge(call.commandLine, plan.output, c.st.AbortRequest, c.win, mkvmerge);
        muxed.commit();
        c.noteCreated(output);
      } catch (const Error& e) {
        // Stopped on a Cancel: mkvmerge's partial file is gone, and the run ends as a
        // cancelled command does.
        if (c.st.AbortRequest.requested()) return;
        if (e.subject() == plan.output) throw Error(output, e.reason());
        throw;
      }
    });
  }
  run.close();
  run.check();
  run.done();
  return result;
}

}  // namespace trelvix
