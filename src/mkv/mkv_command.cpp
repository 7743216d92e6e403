// Make MKV: Demux into a temporary folder, then mkvmerge over the demuxed streams.
#include "mkv/mkv_command.h"

#include <sys/stat.h>

#include <optional>
#include <utility>
#include <vector>

#include "commands/command_run.h"
#include "commands/commands.h"
#include "commands/outbase.h"
#include "engine/paths.h"
#include "mkv/chapters_xml.h"
#include "mkv/mkvmerge_args.h"
#include "mkv/mkvmerge_run.h"
#include "mkv/temp_folder.h"
#include "timing/stream_times.h"

namespace trelvix {
namespace {

// A Demux into another folder: the output folder option points there while it runs, and the
// files it made are not the run's outputs (they go with the folder).
class DemuxInto {
 public:
  DemuxInto(CommandContext& c, const std::string& folder)
      : c_(c), saved_(std::move(c.ctl.options.Workdir)), created_(c.createdFiles().size()) {
    c_.ctl.options.Workdir = folder;
  }
  ~DemuxInto() {
    c_.ctl.options.Workdir = std::move(saved_);
    c_.forgetCreatedAfter(created_);
  }
  DemuxInto(const DemuxInto&) = delete;
  DemuxInto& operator=(const DemuxInto&) = delete;

 private:
  CommandContext& c_;
  std::string saved_;
  std::size_t created_;
};

bool hasData(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && info.st_size > 0;
}

bool isLpcm(std::uint8_t code) {
  return code >= 0xA0 && code <= 0xA7;
}

void writeText(const std::string& path, const std::string& text) {
  OutputFile file(path);
  file.write(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
  file.close();
}

// The tracks of the Matroska file, from the ticked boxes and the demuxed files.
class TrackPlan {
 public:
  TrackPlan(CommandContext& c, const std::string& folder)
      : c_(c),
        names_(planOutputs(folder, EvoPath(c.ctl.eEVOfile), c.ctl.option(Option::Continue))),
        timings_(streamTimings(c.st)) {}

  std::vector<MuxTrack> tracks() {
    const Options& opt = c_.ctl.options;
    for (int s = 0; s < 2; ++s) add(videoBox(s), TrackKind::Video, opt.VideoExt, s == 0);
    bool subpictures = false;
    for (int s = 0; s < 16; ++s) {
      const int box = audioBox(s);
      if (!c_.ctl.panel.selected(box)) continue;
      const StreamTiming* t = timing(box);
      if (t != nullptr && isLpcm(t->code)) {
        c_.win.log("Leaving out " + c_.ctl.panel.box(box).caption +
                   ": mkvmerge does not read raw LPCM.");
        continue;
      }
      add(box, TrackKind::Audio, opt.AudioExt, false);
    }
    for (int s = 0; s < 16; ++s) subpictures = subpictures || c_.ctl.panel.selected(subBox(s));
    if (subpictures) {
      c_.win.log("Leaving out the subpicture streams: they are not converted for Matroska yet.");
    }
    const std::vector<std::int64_t> syncs = syncsFromDelays(delays_);
    bool defaultAudio = false;
    for (std::size_t i = 0; i < tracks_.size(); ++i) {
      MuxTrack& t = tracks_[i];
      t.syncMs = syncs[i];
      if (t.kind == TrackKind::Video) t.isDefault = true;
      if (t.kind == TrackKind::Audio && !defaultAudio) t.isDefault = defaultAudio = true;
    }
    return tracks_;
  }

 private:
  const StreamTiming* timing(int box) const {
    for (const StreamTiming& t : timings_) {
      if (t.box == box) return &t;
    }
    return nullptr;
  }

  void add(int box, TrackKind kind, const std::string& ext, bool isLeadVideo) {
    if (!c_.ctl.panel.selected(box)) return;
    const std::string& caption = c_.ctl.panel.box(box).caption;
    const std::string file = streamFileName(names_, caption, ext);  // as Demux named it
    if (!hasData(file)) {
      c_.win.log("Leaving out " + caption + ": the demux found nothing of it.");
      return;
    }
    MuxTrack track{file, kind, "", "und", 0, false};
    for (const PlaylistTrack& p : c_.st.Title.tracks) {
      if (p.box != box) continue;
      track.name = p.name;
      if (!p.language.empty()) track.language = p.language;
    }
    tracks_.push_back(std::move(track));
    const StreamTiming* t = timing(box);
    delays_.push_back(isLeadVideo || t == nullptr ? std::optional<std::int64_t>(0) : t->delayMs);
  }

  CommandContext& c_;
  OutputPlan names_;
  std::vector<StreamTiming> timings_;
  std::vector<MuxTrack> tracks_;
  std::vector<std::optional<std::int64_t>> delays_;
};

}  // namespace

void bMakeMkvClick(CommandContext& c, const std::string& output, const std::string& mkvmerge) {
  if (c.running()) return;
  requireMkvmerge(mkvmerge);  // before hours of demuxing, not after
  const TempFolder temp(folderOf(output));
  {
    const DemuxInto into(c, temp.path());
    bDemuxClick(c);
  }
  if (c.st.AbortRequest != 0) return;  // the Demux has ended as a cancelled command does

  MuxPlan plan;
  plan.output = output;
  plan.tracks = TrackPlan(c, temp.path()).tracks();
  if (plan.tracks.empty()) throw Error(output, "none of the ticked streams can go into it");
  plan.title = c.st.Title.name;
  if (!c.st.Title.chapters.empty()) {
    plan.chaptersFile = temp.path() + "chapters.xml";
    writeText(plan.chaptersFile, matroskaChaptersXml(c.st.Title));
  }

  CommandRun run(c);
  if (!run) return;
  c.win.showPage(Page::Status);
  c.win.log("Muxing " + output);
  c.win.slog("Muxing", 0);
  const MkvmergeCall call = mkvmergeCall(mkvmergeArgs(plan), temp.path() + "options.json");
  writeText(temp.path() + "options.json", call.optionFileText);
  {
    const CancelWhilePassRuns cancel(c.win);
    run.attempt([&] {
      try {
        runMkvmerge(call.commandLine, output, c.st.AbortRequest, c.win, mkvmerge);
        c.noteCreated(output);
      } catch (const Error&) {
        // Stopped on a Cancel: mkvmerge's partial file is gone, and the run ends as a
        // cancelled command does.
        if (c.st.AbortRequest == 0) throw;
      }
    });
  }
  run.close();
  run.check();
  run.done();
}

}  // namespace trelvix
