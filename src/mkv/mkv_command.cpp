// Make MKV: Demux into a temporary folder, then mkvmerge over the demuxed streams.
#include "mkv/mkv_command.h"

#include <limits>
#include <optional>
#include <utility>
#include <vector>

#include "commands/command_run.h"
#include "commands/commands.h"
#include "commands/outbase.h"
#include "engine/paths.h"
#include "engine/stream_codes.h"
#include "mkv/chapters_xml.h"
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

// The tracks of the Matroska file, from the ticked boxes and the demuxed files.
class TrackPlan {
 public:
  TrackPlan(CommandContext& c, const PlaylistTitle& title, std::vector<DemuxedStream> demuxed)
      : c_(c), title_(title), streams_(std::move(demuxed)), timings_(streamTimings(c.st)) {}

  std::vector<MuxTrack> tracks() {
    for (int s = 0; s < 2; ++s) add(videoBox(s), TrackKind::Video, s == 0);
    for (int s = 0; s < 16; ++s) {
      const int box = audioBox(s);
      if (!c_.ctl.panel.selected(box)) continue;
      const StreamTiming* t = timing(box);
      if (t != nullptr && isCoding(StreamKind::Audio, t->code, Coding::Lpcm)) {
        c_.win.log("Leaving out " + c_.ctl.panel.box(box).caption +
                   ": mkvmerge does not read raw LPCM.");
        continue;
      }
      add(box, TrackKind::Audio, false);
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
    const std::optional<std::string> file = demuxed(box);
    if (!file) return;
    push(labelled(box, *file, kind), box);
    const StreamTiming* t = timing(box);
    delays_.push_back(isLeadVideo || t == nullptr ? std::optional<std::int64_t>(0) : t->delayMs);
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
};

}  // namespace

void bMakeMkvClick(CommandContext& c, const Playlist& playlist, const std::string& output,
                   const std::string& mkvmerge) {
  if (c.running()) return;
  requireMkvmerge(mkvmerge);  // before hours of demuxing, not after
  // An EVO of several angles interleaves their video: a demux would mix them.
  if (playlist.title.found && playlist.title.angles > 1) {
    throw Error(c.ctl.eEVOfile, "its title plays " + std::to_string(playlist.title.angles) +
                                    " video angles interleaved in one EVO, which a demux would "
                                    "mix; Make MKV does not take it");
  }
  requireNotAnInput(output, runInputs(c, outputPlan(c)));
  // mkvmerge writes the file under a name of its own beside it; it takes its name once it is
  // whole. Made first, so that an output that cannot be made fails before the demux.
  OutputFile muxed(output, OutputFile::Creation::Staged);
  const TempFolder temp(folderOf(output));
  std::vector<DemuxedStream> demuxed;
  {
    const DemuxInto into(c);
    demuxed = bDemuxClick(c, [&temp](int box, const std::string& extension) {
      return tempStreamFile(temp.path(), box, extension);
    });
  }
  if (c.st.AbortRequest.requested()) return;  // the Demux has ended as a cancelled command does

  MuxPlan plan;
  plan.tracks = TrackPlan(c, playlist.title, std::move(demuxed)).tracks();
  if (plan.tracks.empty()) throw Error(output, "none of the ticked streams can go into it");
  plan.title = playlist.title.name;
  if (!playlist.title.chapters.empty()) {
    plan.chaptersFile = temp.path() + "chapters.xml";
    writeText(plan.chaptersFile, matroskaChaptersXml(playlist.title));
  }

  CommandRun run(c);
  if (!run) return;
  // A Cancel that came while the subpictures converted stops the run here.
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
