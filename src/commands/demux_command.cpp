// Demux: every chosen stream of the EVO, and of its second part, into a file of its own.
#include <filesystem>
#include <utility>

#include "commands/command_run.h"
#include "commands/commands.h"
#include "commands/demux_along.h"
#include "engine/demux.h"

namespace trelvix {
namespace {

// One output per chosen box, a subpicture box two (its payload and its time stamps), named
// OutBase.caption.extension; each logged as it is created.
void createOutputs(CommandContext& c, CommandRun& run, const OutputPlan& plan) {
  const Options& opt = c.ctl.options;
  const auto nameFor = [&](int box, const std::string& ext) {
    return streamFileName(plan, c.ctl.panel.box(box).caption, ext);
  };
  for (int s = 0; s < 2; ++s) {
    if (!c.ctl.panel.selected(videoBox(s))) continue;
    const std::string name = nameFor(videoBox(s), opt.VideoExt);
    c.st.VideoOut[static_cast<std::size_t>(s)] = run.createOutput(name);
    run.logCreating(name);
  }
  for (int s = 0; s < 16; ++s) {
    if (!c.ctl.panel.selected(audioBox(s))) continue;
    const std::string name = nameFor(audioBox(s), opt.AudioExt);
    c.st.AudioOut[static_cast<std::size_t>(s)] = run.createOutput(name);
    run.logCreating(name);
  }
  for (int s = 0; s < 16; ++s) {
    if (!c.ctl.panel.selected(subBox(s))) continue;
    const std::string name = nameFor(subBox(s), opt.SubExt);
    c.st.SubOut[static_cast<std::size_t>(s)] = run.createOutput(name);
    c.st.SubPtsOut[static_cast<std::size_t>(s)] = run.createOutput(nameFor(subBox(s), "pts"));
    run.logCreating(name);
  }
}

// The subpicture streams that Demux wrote something of, for the follow-up.
void followUpSubpictures(CommandContext& c, const OutputPlan& plan,
                         const SubpictureFollowUp& supAlso) {
  for (int s = 0; s < 16; ++s) {
    if (!c.ctl.panel.selected(subBox(s))) continue;
    const std::string sup =
        streamFileName(plan, c.ctl.panel.box(subBox(s)).caption, c.ctl.options.SubExt);
    std::error_code error;
    if (std::filesystem::file_size(sup, error) == 0 || error) continue;
    for (std::string& made : supAlso(sup)) c.noteCreated(std::move(made));
  }
}

void demuxCommand(CommandContext& c, const SubpictureFollowUp& supAlso, DemuxAlongScan* along) {
  CommandRun run(c);
  if (!run) return;
  c.win.setButtonEnabled(Button::Demux, false);
  c.win.showPage(Page::Status);
  c.st.FrameCounts = {0, 0};
  c.st.StreamStarts.clear();
  const OutputPlan plan =
      planOutputs(c.ctl.options.Workdir, EvoPath(c.ctl.eEVOfile), c.ctl.option(Option::Continue));
  c.win.log("Opening file " + c.st.EVOName);
  c.win.slog("Opening", 0);
  run.attempt([&] {
    run.openInput(c.ctl.eEVOfile);
    run.logFileSize();
    // The first part's pass may have gone along with Read EVO's scan.
    bool firstDone = along && along->takeOver(run, plan);
    if (!firstDone) createOutputs(c, run, plan);
    c.win.slog("Writing stream(s)", 0);
    run.overBothParts(plan, [&] {
      if (firstDone) {
        firstDone = false;
        along->replay();
      } else {
        demux(c.st, c.win, c.ctl, kDemux);
      }
    });
  });
  run.close();
  if (c.ctl.options.SupAlso && supAlso && c.st.AbortRequest == 0) {
    run.attempt([&] { followUpSubpictures(c, plan, supAlso); });
  }
  run.check();

  run.done();
  logFrameCounts(c);
  c.win.setButtonEnabled(Button::Demux, true);
}

}  // namespace

void bDemuxClick(CommandContext& c, const SubpictureFollowUp& supAlso) {
  demuxCommand(c, supAlso, nullptr);
}

void bDemuxClick(CommandContext& c) {
  demuxCommand(c, {}, nullptr);
}

void bDemuxClick(CommandContext& c, DemuxAlongScan& along) {
  demuxCommand(c, {}, &along);
}

}  // namespace trelvix
