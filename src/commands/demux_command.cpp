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
// OutBase.caption.extension.
struct PlannedOutput {
  std::unique_ptr<OutputFile>* out;
  std::string name;
  std::unique_ptr<OutputFile>* stamps = nullptr;
  std::string stampsName = {};
};

std::vector<PlannedOutput> plannedOutputs(CommandContext& c, const OutputPlan& plan) {
  const Options& opt = c.ctl.options;
  std::vector<PlannedOutput> planned;
  for (int s = 0; s < 2; ++s) {
    if (!c.ctl.panel.selected(videoBox(s))) continue;
    planned.push_back({&c.st.VideoOut[static_cast<std::size_t>(s)],
                       demuxFileName(c, plan, videoBox(s), opt.VideoExt)});
  }
  for (int s = 0; s < 16; ++s) {
    if (!c.ctl.panel.selected(audioBox(s))) continue;
    planned.push_back({&c.st.AudioOut[static_cast<std::size_t>(s)],
                       demuxFileName(c, plan, audioBox(s), opt.AudioExt)});
  }
  for (int s = 0; s < 16; ++s) {
    if (!c.ctl.panel.selected(subBox(s))) continue;
    const auto slot = static_cast<std::size_t>(s);
    planned.push_back({&c.st.SubOut[slot], demuxFileName(c, plan, subBox(s), opt.SubExt),
                       &c.st.SubPtsOut[slot], demuxFileName(c, plan, subBox(s), "pts")});
  }
  return planned;
}

// Before any output is made: none of them may replace a file the run reads.
void requireNoInputAmong(const CommandContext& c, const std::vector<PlannedOutput>& planned,
                         const OutputPlan& plan) {
  const std::vector<std::string> inputs = runInputs(c, plan);
  for (const PlannedOutput& p : planned) {
    requireNotAnInput(p.name, inputs);
    if (p.stamps != nullptr) requireNotAnInput(p.stampsName, inputs);
  }
}

// Each output logged as it is created.
void createOutputs(CommandRun& run, const std::vector<PlannedOutput>& planned) {
  for (const PlannedOutput& p : planned) {
    *p.out = run.createOutput(p.name);
    if (p.stamps != nullptr) *p.stamps = run.createOutput(p.stampsName);
    run.logCreating(p.name);
  }
}

// The subpicture streams that Demux wrote something of, for the follow-up.
void followUpSubpictures(CommandContext& c, const OutputPlan& plan,
                         const SubpictureFollowUp& supAlso) {
  for (int s = 0; s < 16; ++s) {
    if (!c.ctl.panel.selected(subBox(s))) continue;
    const std::string sup = demuxFileName(c, plan, subBox(s), c.ctl.options.SubExt);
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
    const std::vector<PlannedOutput> planned = plannedOutputs(c, plan);
    requireNoInputAmong(c, planned, plan);
    bool firstDone = along && along->takeOver(run, plan);
    if (!firstDone) createOutputs(run, planned);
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
  if (c.ctl.options.SupAlso && supAlso && !c.st.AbortRequest.requested()) {
    run.attempt([&] { followUpSubpictures(c, plan, supAlso); });
  }
  run.check();

  run.done();
  logFrameCounts(c);
  c.win.setButtonEnabled(Button::Demux, true);
}

}  // namespace

std::string demuxFileName(const CommandContext& c, const OutputPlan& plan, int box,
                          const std::string& extension) {
  if (c.streamFileNamer) return c.streamFileNamer(box, extension);
  return streamFileName(plan, c.ctl.panel.box(box).caption, extension);
}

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
