// Demux: every chosen stream of the EVO, and of its second part, into a file of its own.
#include <utility>

#include "commands/command_run.h"
#include "commands/commands.h"
#include "commands/demux_along.h"
#include "engine/demux.h"
#include "engine/scrambled_packs.h"

namespace trelvix {
namespace {

// One output per chosen box, a subpicture box two (its payload and its time stamps), named
// OutBase.caption.extension unless the caller names them.
struct PlannedOutput {
  int box;
  std::unique_ptr<OutputFile>* out;
  std::string name;
  std::unique_ptr<OutputFile>* stamps = nullptr;
  std::string stampsName = {};
};

std::vector<PlannedOutput> plannedOutputs(CommandContext& c, StreamOutputs& outputs,
                                          const OutputPlan& plan, const StreamNames& names,
                                          int part) {
  const Options& opt = c.ctl.options;
  const auto nameFor = [&](int box, const std::string& ext) {
    return names ? names(part, box, ext) : streamFileName(plan, c.ctl.panel.box(box).caption, ext);
  };
  std::vector<PlannedOutput> planned;
  for (int s = 0; s < 2; ++s) {
    const int box = videoBox(s);
    if (!c.ctl.panel.selected(box)) continue;
    planned.push_back(
        {box, &outputs.video[static_cast<std::size_t>(s)], nameFor(box, opt.videoExt)});
  }
  for (int s = 0; s < 16; ++s) {
    const int box = audioBox(s);
    if (!c.ctl.panel.selected(box)) continue;
    planned.push_back(
        {box, &outputs.audio[static_cast<std::size_t>(s)], nameFor(box, opt.audioExt)});
  }
  for (int s = 0; s < 16; ++s) {
    const int box = subBox(s);
    if (!c.ctl.panel.selected(box)) continue;
    const auto slot = static_cast<std::size_t>(s);
    planned.push_back({box, &outputs.sub[slot], nameFor(box, opt.subExt), &outputs.subStamps[slot],
                       nameFor(box, "pts")});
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

// The stream code the scan found for a box (-1 for none), and its identity.
std::pair<std::int32_t, StreamId> codeOf(const ProgramState& st, int box) {
  StreamKind kind = StreamKind::Subpicture;
  std::int32_t code = -1;
  if (box < videoBox(2)) {
    kind = StreamKind::Video;
    code = st.VideoIds[static_cast<std::size_t>(box - videoBox(0))];
  } else if (box < subBox(0)) {
    kind = StreamKind::Audio;
    code = st.AudioIds[static_cast<std::size_t>(box - audioBox(0))];
  } else {
    code = st.SubIds[static_cast<std::size_t>(box - subBox(0))];
  }
  const CodeRange* range = slotCodeRange(kind, code);
  if (range == nullptr) return {code, StreamId{}};
  return {code, streamIdOf(*range, static_cast<std::uint8_t>(code))};
}

// What the outputs hold, as the pass leaves them (before they are closed).
// What the outputs of `part` hold, as the pass leaves them (before they are closed); a
// subpicture stream's output, which goes on over the parts, only once it is `done`.
void addWritten(std::vector<DemuxedStream>& streams, const CommandContext& c,
                const std::vector<PlannedOutput>& planned, int part, bool done) {
  for (const PlannedOutput& p : planned) {
    if (!*p.out || (!done && p.box >= subBox(0))) continue;
    streams.push_back({p.box, codeOf(c.st, p.box).first, codeOf(c.st, p.box).second, p.name,
                       p.stamps != nullptr ? p.stampsName : "", (*p.out)->written(),
                       p.box >= subBox(0) ? 0 : part});
  }
}

std::vector<DemuxedStream> demuxCommand(CommandContext& c, const SubpictureFollowUp& supAlso,
                                        DemuxAlongScan* along, const StreamNames& names,
                                        std::span<ScanListener* const> also) {
  CommandRun run(c);
  if (!run) return {};
  c.win.setButtonEnabled(Button::Demux, false);
  c.win.showPage(Page::Status);
  c.st.FrameCounts = {0, 0};
  c.st.streamStarts.clear();
  const OutputPlan plan = outputPlan(c);
  c.win.log("Opening file " + c.ctl.paths.EVOName);
  c.win.slog("Opening", 0);
  std::vector<DemuxedStream> streams;
  run.attempt([&] {
    run.openInput(c.ctl.eEVOfile);
    run.logEvoSize();
    // Before any output: a file that the scan found scrambled. The pass stops at a scrambled
    // packet that the scan did not read (past the fast-check limit, or in the second part).
    refuseScrambled(c.st, *c.st.InFile);
    std::vector<PlannedOutput> planned = plannedOutputs(c, run.streams(), plan, names, 0);
    requireNoInputAmong(c, planned, plan);
    if (names) requireNoInputAmong(c, plannedOutputs(c, run.streams(), plan, names, 1), plan);
    // The first part's pass may have gone along with Read EVO's scan.
    bool firstDone = along && along->takeOver(run, plan);
    if (!firstDone) createOutputs(run, planned);
    c.win.slog("Writing stream(s)", 0);
    int part = 0;
    run.overBothParts(plan, [&] {
      if (firstDone) {
        firstDone = false;
        along->reportFirstPart();
      } else {
        // Outputs of their own for each part: the first part's are set aside to close with
        // the others at the end.
        if (names && part > 0) {
          addWritten(streams, c, planned, part - 1, false);
          run.setAsideStreams();
          // A subpicture stream goes on in its file: its time stamps place each unit.
          std::vector<PlannedOutput> next;
          for (const PlannedOutput& p : plannedOutputs(c, run.streams(), plan, names, part)) {
            if (p.box < subBox(0)) next.push_back(p);
          }
          createOutputs(run, next);
          for (const PlannedOutput& p : planned) {
            if (p.box >= subBox(0)) next.push_back(p);
          }
          planned = std::move(next);
        }
        demux(c.st, c.win, c.ctl, kDemux, &run.streams(), HeaderReading::Whole, also);
      }
      ++part;
    });
    addWritten(streams, c, planned, names ? part - 1 : 0, true);
  });
  run.close();
  if (run.failed() || c.cancelled()) streams.clear();  // none of them is left
  // The subpicture streams that the pass wrote something of, in box order.
  if (c.ctl.options.supAlso && supAlso && !c.st.AbortRequest.requested()) {
    run.attempt([&] {
      for (const DemuxedStream& s : streams) {
        if (s.box < subBox(0) || s.bytes == 0) continue;
        for (std::string& made : supAlso(s.file)) c.noteCreated(std::move(made));
      }
    });
  }
  run.check();

  run.done();
  logFrameCounts(c);
  c.win.setButtonEnabled(Button::Demux, true);
  return streams;
}

}  // namespace

void bDemuxClick(CommandContext& c, const SubpictureFollowUp& supAlso) {
  demuxCommand(c, supAlso, nullptr, {}, {});
}

void bDemuxClick(CommandContext& c) {
  demuxCommand(c, {}, nullptr, {}, {});
}

void bDemuxClick(CommandContext& c, DemuxAlongScan& along) {
  demuxCommand(c, {}, &along, {}, {});
}

std::vector<DemuxedStream> bDemuxClick(CommandContext& c, const StreamNames& names,
                                       std::span<ScanListener* const> also) {
  return demuxCommand(c, {}, nullptr, names, also);
}

}  // namespace trelvix
