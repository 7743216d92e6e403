// Make MKV: Demux into a temporary folder, then mkvmerge over the demuxed streams.
#include "mkv/mkv_command.h"

#include <filesystem>
#include <limits>
#include <optional>
#include <system_error>
#include <utility>
#include <vector>

#include "commands/command_run.h"
#include "commands/commands.h"
#include "commands/outbase.h"
#include "engine/paths.h"
#include "engine/progress.h"
#include "engine/stream_codes.h"
#include "mkv/chapters_xml.h"
#include "mkv/free_space.h"
#include "mkv/lpcm_flac.h"
#include "mkv/mkvmerge_args.h"
#include "mkv/mkvmerge_run.h"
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

// The tracks of the Matroska file, from the ticked boxes and the demuxed files.
class TrackPlan {
 public:
  TrackPlan(CommandContext& c, const PlaylistTitle& title, std::vector<DemuxedStream> demuxed,
            std::vector<std::string> parts, std::string temp)
      : c_(c),
        title_(title),
        streams_(std::move(demuxed)),
        timings_(streamTimings(c.st)),
        parts_(std::move(parts)),
        temp_(std::move(temp)) {}

  std::vector<MuxTrack> tracks() {
    for (int s = 0; s < 2; ++s) add(videoBox(s), TrackKind::Video, s == 0);
    for (int s = 0; s < 16; ++s) {
      const int box = audioBox(s);
      const std::optional<std::string> file = demuxed(box);
      if (!file) continue;
      const StreamTiming* t = timing(box);
      if (t != nullptr && isCoding(StreamKind::Audio, t->code, Coding::Lpcm)) {
        // Two streams of one slot (AC-3 0x87 and LPCM 0xA7) are demuxed into one file: no
        // samples could be told from the other stream's frames.
        if (streamsOfSlot(StreamKind::Audio, s) > 1) {
          c_.win.log("Leaving out " + c_.ctl.panel.box(box).caption +
                     ": another stream shares its slot, and the demux mixed them.");
          continue;
        }
        addLpcm(box, t->code, *file);
      } else {
        addFile(box, *file, TrackKind::Audio, false);
      }
    }
    const std::vector<std::int64_t> syncs = syncsFromDelays(delays_);
    // The default audio track is the title's first (the lowest track number of the playlist's
    // title), or the first one without a playlist.
    std::optional<std::size_t> defaultAudio;
    for (std::size_t i = 0; i < tracks_.size(); ++i) {
      MuxTrack& t = tracks_[i];
      t.syncMs = syncs[i];
      if (t.kind == TrackKind::Video) t.isDefault = true;
      if (t.kind == TrackKind::Audio &&
          (!defaultAudio || playlistTrack_[i] < playlistTrack_[*defaultAudio])) {
        defaultAudio = i;
      }
    }
    if (defaultAudio) tracks_[*defaultAudio].isDefault = true;
    // Where the video starts in the file: the sync of a track without delay.
    std::vector<std::optional<std::int64_t>> withVideo = delays_;
    withVideo.emplace_back(0);
    const std::int64_t videoAtMs = syncsFromDelays(withVideo).back();
    for (int s = 0; s < 16; ++s) addSubtitles(subBox(s), videoAtMs);
    return tracks_;
  }

 private:
  const StreamTiming* timing(int box) const {
    for (const StreamTiming& t : timings_) {
      if (t.box == box) return &t;
    }
    return nullptr;
  }

  // The demuxed file of a ticked box, or none (logged) when the demux wrote nothing of it.
  std::optional<std::string> demuxed(int box) const {
    if (!c_.ctl.panel.selected(box)) return std::nullopt;
    for (const DemuxedStream& s : streams_) {
      if (s.box == box && s.bytes > 0) return s.file;
    }
    c_.win.log("Leaving out " + c_.ctl.panel.box(box).caption + ": the demux found nothing of it.");
    return std::nullopt;
  }

  // A track of `file`, with the playlist's name and language for its box.
  MuxTrack labelled(int box, std::string file, TrackKind kind) const {
    MuxTrack track{std::move(file), kind, "", "und", 0, false, disc::TrackFlags{}};
    for (const PlaylistTrack& p : title_.tracks) {
      if (p.box != box) continue;
      track.name = p.name;
      if (!p.language.empty()) track.language = p.language;
      track.flags = p.flags;
    }
    return track;
  }

  void push(MuxTrack track, int box) {
    int number = std::numeric_limits<int>::max();
    for (const PlaylistTrack& p : title_.tracks)
      if (p.box == box && p.track > 0) number = p.track;
    tracks_.push_back(std::move(track));
    playlistTrack_.push_back(number);
  }

  void add(int box, TrackKind kind, bool isLeadVideo) {
    if (const std::optional<std::string> file = demuxed(box))
      addFile(box, *file, kind, isLeadVideo);
  }

  void addFile(int box, const std::string& file, TrackKind kind, bool isLeadVideo) {
    push(labelled(box, file, kind), box);
    const StreamTiming* t = timing(box);
    delays_.push_back(isLeadVideo || t == nullptr ? std::optional<std::int64_t>(0) : t->delayMs);
  }

  // How many streams the scan found in a slot.
  int streamsOfSlot(StreamKind kind, int slot) const {
    int n = 0;
    for (const StreamStart& start : c_.st.streamStarts)
      if (start.kind == kind && start.slot == slot) ++n;
    return n;
  }

  // An LPCM stream goes in as FLAC (mkvmerge reads no raw LPCM), in the format that its packets'
  // headers in the parts give; its demuxed file goes once it is converted, to make room.
  void addLpcm(int box, std::uint8_t code, const std::string& file) {
    if (c_.st.AbortRequest.requested()) return;
    const std::string& caption = c_.ctl.panel.box(box).caption;
    const std::optional<LpcmFormat> format = lpcmFormatOf(caption, code);
    if (!format) return;
    c_.win.log("Converting " + caption + " into FLAC: " + lpcmFormatText(*format));
    c_.win.slog("Converting", 0);
    const std::string flac = tempStreamFile(temp_, box, "flac");
    FlacConversion done;
    {
      const CancelWhilePassRuns cancel(c_.win);
      done = convertLpcmToFlac(file, *format, flac, c_.win, c_.st.AbortRequest);
    }
    if (done.cancelled) return;
    if (done.leftOver > 0) {
      c_.win.log("Leaving out the last " + std::to_string(done.leftOver) + " bytes of " + caption +
                 ": they make no whole sample of every channel.");
    }
    std::error_code ignored;  // the folder goes at the end in any case
    std::filesystem::remove(file, ignored);
    if (done.frames == 0) {
      c_.win.log("Leaving out " + caption + ": it holds no whole sample.");
      return;
    }
    addFile(box, flac, TrackKind::Audio, false);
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

  // A subpicture stream becomes a PGS stream beside its demuxed file. mkvmerge takes a PGS
  // stream's times as they stand, so they are made the file's own: each subpicture's PTS less
  // the video's first, plus where the video starts in the file (`videoAtMs`); the track needs no
  // sync then. Without a video time stamp the stream starts at zero as the other tracks do.
  // (Subpicture time stamps keep the PTS less bit 32, and so does the shift.)
  void addSubtitles(int box, std::int64_t videoAtMs) {
    const std::optional<std::string> file = demuxed(box);
    if (!file) return;
    std::uint64_t start = 0;
    const StreamTiming* own = timing(box);
    if (const std::optional<std::uint64_t> video = videoStart(c_.st)) {
      start = *video;
    } else if (own != nullptr && own->firstPts) {
      start = *own->firstPts;
    }
    SubsRequest request;
    request.sup = *file;
    // The video's start on the subpicture stream's own clock, which runs on past the wraps:
    // a stream that starts before a wrap and a video after it (or the other way round) stay in
    // step.
    request.shift = onSubpictureClock(*file, start) - videoAtMs * 90;
    const SubsResult converted = convertSubpictures(c_.win, request);
    if (converted.converted == 0 || converted.files.empty()) {
      c_.win.log("Leaving out " + c_.ctl.panel.box(box).caption +
                 ": none of its subpictures converts.");
      return;
    }
    MuxTrack track = labelled(box, converted.files.front(), TrackKind::Subtitle);
    // No subtitle track is a default one, unless one is forced: the first forced one is.
    if (track.flags.forced && !forcedDefault_) track.isDefault = forcedDefault_ = true;
    push(std::move(track), box);
  }

  CommandContext& c_;
  const PlaylistTitle& title_;
  std::vector<DemuxedStream> streams_;
  std::vector<StreamTiming> timings_;
  std::vector<MuxTrack> tracks_;
  // Beside each track: its track number in the playlist's title (none: after every number).
  std::vector<int> playlistTrack_;
  bool forcedDefault_ = false;
  std::vector<std::optional<std::int64_t>> delays_;
  std::vector<std::string> parts_;  // the parts the Demux read
  std::string temp_;                // the temporary folder
};

}  // namespace

void bMakeMkvClick(CommandContext& c, const Playlist& playlist, const std::string& output,
                   const std::string& mkvmerge, const SpaceProbe& space) {
  if (c.running()) return;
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
  {
    const DemuxInto into(c);
    demuxed = bDemuxClick(c, [&temp](int box, const std::string& extension) {
      return tempStreamFile(temp.path(), box, extension);
    });
  }
  if (c.st.AbortRequest.requested()) return;  // the Demux has ended as a cancelled command does

  MuxPlan plan;
  plan.tracks = TrackPlan(c, playlist.title, std::move(demuxed), demuxedFrom, temp.path()).tracks();
  // A Cancel while the streams were converted ends the run below as a cancelled one.
  if (plan.tracks.empty() && !c.st.AbortRequest.requested()) {
    throw Error(output, "none of the ticked streams can go into it");
  }
  plan.title = playlist.title.name;
  if (!playlist.title.chapters.empty()) {
    plan.chaptersFile = temp.path() + "chapters.xml";
    writeText(plan.chaptersFile, matroskaChaptersXml(playlist.title));
  }

  CommandRun run(c);
  if (!run) return;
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
}

}  // namespace trelvix
