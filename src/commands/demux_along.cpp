#include "commands/demux_along.h"

#include <utility>

#include "commands/commands.h"
#include "commands/names.h"

namespace trelvix {

bool DemuxAlongScan::Expected::chosen(StreamKind kind, int slot) const {
  switch (kind) {
    case StreamKind::Video:
      return expected_(videoBox(slot));
    case StreamKind::Audio:
      return expected_(audioBox(slot));
    default:
      return expected_(subBox(slot));
  }
}

DemuxAlongScan::DemuxAlongScan(CommandContext& c, std::function<bool(int box)> expected)
    : c_(c),
      plan_(planOutputs(c.ctl.options.workdir, EvoPath(c.ctl.eEVOfile),
                        c.ctl.option(Option::Continue))),
      st_(std::make_unique<ProgramState>()),
      expected_(c.ctl, std::move(expected)),
      along_{*st_, host_, expected_,
             [this](StreamKind kind, int slot, std::uint8_t code) { found(kind, slot, code); }} {}

DemuxAlongScan::~DemuxAlongScan() {
  discard();
}

void DemuxAlongScan::discard() {
  if (taken_) return;
  along_.complete = false;
  // Released, not flushed: they are going, and being staged, never had their names.
  for (auto& out : st_->VideoOut) out.reset();
  for (auto* outputs : {&st_->AudioOut, &st_->SubOut, &st_->SubPtsOut}) {
    for (auto& out : *outputs) out.reset();
  }
}

// Demux writes the video boxes of slots 0 and 1 and every audio and subpicture box.
bool DemuxAlongScan::written(int box) {
  return box < videoBox(2) || box >= audioBox(0);
}

bool DemuxAlongScan::missed(int box) const {
  if (box >= subBox(0)) return along_.missedSub[static_cast<std::size_t>(box - subBox(0))];
  if (box >= audioBox(0)) return along_.missedAudio[static_cast<std::size_t>(box - audioBox(0))];
  return along_.missedVideo[static_cast<std::size_t>(box - videoBox(0))];
}

std::unique_ptr<OutputFile>& DemuxAlongScan::outputOf(int box) {
  if (box >= subBox(0)) return st_->SubOut[static_cast<std::size_t>(box - subBox(0))];
  if (box >= audioBox(0)) return st_->AudioOut[static_cast<std::size_t>(box - audioBox(0))];
  return st_->VideoOut[static_cast<std::size_t>(box - videoBox(0))];
}

std::unique_ptr<OutputFile>* DemuxAlongScan::stampsOf(int box) {
  return box >= subBox(0) ? &st_->SubPtsOut[static_cast<std::size_t>(box - subBox(0))] : nullptr;
}

// Staged as Demux stages its outputs: a file made along that Demux does not take over never
// had its name, and the file that has it is left as it was.
std::unique_ptr<OutputFile> DemuxAlongScan::make(const std::string& name) {
  return std::make_unique<OutputFile>(name, OutputFile::Creation::Staged);
}

// The outputs of a stream that Demux will write, named as Read EVO will caption its box.
void DemuxAlongScan::found(StreamKind kind, int slot, std::uint8_t code) {
  std::string label;
  int box = 0;
  std::string suffix;
  const Options& opt = c_.ctl.options;
  const std::string* ext = &opt.videoExt;
  if (kind == StreamKind::Video) {
    if (slot < 0 || slot >= 2) return;
    VideoStreamName(code, label);
    box = videoBox(slot);
    suffix = videoSuffix(slot);
  } else if (slot < 0 || slot >= 16) {
    return;
  } else if (kind == StreamKind::Audio) {
    AudioStreamName(code, label);
    box = audioBox(slot);
    suffix = twoDigitSuffix(slot);
    ext = &opt.audioExt;
  } else {
    SubStreamName(code, label);
    box = subBox(slot);
    suffix = twoDigitSuffix(slot);
    ext = &opt.subExt;
  }
  if (!expected_.box(box)) return;
  outputOf(box) = make(streamFileName(plan_, label + suffix, *ext));
  if (auto* stamps = stampsOf(box)) *stamps = make(streamFileName(plan_, label + suffix, "pts"));
}

// Demux would make an output for each box chosen now, named from its caption now, in the same
// plan, from the file that was scanned: what was made along must be just that.
bool DemuxAlongScan::sameAsDemux(const OutputPlan& plan) {
  if (!along_.complete || !scanned_ || !c_.st.InFile || c_.st.InFile->identity() != *scanned_ ||
      c_.st.InFile->position() != 0 || plan.OutBase != plan_.OutBase ||
      plan.IsFirstPart != plan_.IsFirstPart || plan.NextPartPath != plan_.NextPartPath) {
    return false;
  }
  const Options& opt = c_.ctl.options;
  for (int box = 0; box < kBoxCount; ++box) {
    if (!written(box)) continue;
    const std::unique_ptr<OutputFile>& made = outputOf(box);
    const bool selected = c_.ctl.panel.selected(box);
    if (selected != static_cast<bool>(made) || (selected && missed(box))) return false;
    if (!made) continue;
    const std::string& ext = box >= subBox(0)     ? opt.subExt
                             : box >= audioBox(0) ? opt.audioExt
                                                  : opt.videoExt;
    const std::string& caption = c_.ctl.panel.box(box).caption;
    if (made->name() != streamFileName(plan, caption, ext)) return false;
    if (auto* stamps = stampsOf(box);
        stamps && (!*stamps || (*stamps)->name() != streamFileName(plan, caption, "pts"))) {
      return false;
    }
  }
  return true;
}

bool DemuxAlongScan::takeOver(CommandRun& run, const OutputPlan& plan) {
  if (taken_) return false;
  if (!sameAsDemux(plan)) {
    discard();  // before Demux makes its own outputs, which may have the same names
    return false;
  }
  taken_ = true;
  // In Demux's order: video, audio, subpicture boxes; a subpicture's time stamps after it.
  for (int box = 0; box < kBoxCount; ++box) {
    if (!written(box)) continue;
    std::unique_ptr<OutputFile>& made = outputOf(box);
    if (!made) continue;
    const std::string name = made->name();
    std::unique_ptr<OutputFile>* const stamps = stampsOf(box);
    if (box >= subBox(0)) {
      const auto s = static_cast<std::size_t>(box - subBox(0));
      c_.st.SubOut[s] = run.takeOutput(std::move(made));
      c_.st.SubPtsOut[s] = run.takeOutput(std::move(*stamps));
    } else if (box >= audioBox(0)) {
      c_.st.AudioOut[static_cast<std::size_t>(box - audioBox(0))] = run.takeOutput(std::move(made));
    } else {
      c_.st.VideoOut[static_cast<std::size_t>(box - videoBox(0))] = run.takeOutput(std::move(made));
    }
    run.logCreating(name);
  }
  return true;
}

void DemuxAlongScan::replay() {
  for (const std::string& line : host_.lines) c_.win.log(line);
  ProgramState& to = c_.st;
  const ProgramState& from = *st_;
  to.VideoIds = from.VideoIds;
  to.AudioIds = from.AudioIds;
  to.SubIds = from.SubIds;
  to.DolbyChecked = from.DolbyChecked;
  to.FrameCounts = from.FrameCounts;
  to.streamStarts = from.streamStarts;
  to.AbortRequest = from.AbortRequest;
  to.WritePass = from.WritePass;
}

}  // namespace trelvix
