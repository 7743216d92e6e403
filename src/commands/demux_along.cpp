#include "commands/demux_along.h"

#include <utility>

#include "commands/commands.h"
#include "commands/names.h"
#include "engine/stream_registry.h"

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
      plan_(outputPlan(c)),
      expected_(c.ctl, std::move(expected)),
      writer_(outputs_, expected_),
      dolby_([this](int slot, const DolbySearch& found) {
        dolbyReports_.emplace_back(slot, found);
      }) {}

DemuxAlongScan::~DemuxAlongScan() {
  discard();
}

void DemuxAlongScan::discard() {
  if (taken_) return;
  complete_ = false;
  // Released, not flushed: they are going, and being staged, never had their names.
  for (auto& out : outputs_.video) out.reset();
  for (auto* outputs : {&outputs_.audio, &outputs_.sub, &outputs_.subStamps}) {
    for (auto& out : *outputs) out.reset();
  }
}

template <class F>
void DemuxAlongScan::attempt(F f) {
  if (failed_) return;
  try {
    f();
  } catch (const Error&) {
    failed_ = true;
  }
}

// Only a scan of the whole file can stand for the first part's pass.
void DemuxAlongScan::begin(const InputFile& in) {
  discard();
  scanned_.reset();
  if (in.position() == 0) scanned_ = in.identity();
  systemHeader_.reset();
  dolbyReports_.clear();
  starts_.clear();
  tried_.fill(false);
  failed_ = !scanned_;
  dolby_.begin(in);
}

void DemuxAlongScan::systemHeader(int videos, int audios) {
  systemHeader_.emplace(videos, audios);
}

void DemuxAlongScan::identified(StreamKind kind, int slot, std::uint8_t code,
                                const CodeRange& /*range*/) {
  attempt([&] { open(kind, slot, code); });
}

void DemuxAlongScan::payload(const PayloadRun& run) {
  attempt([&] {
    writer_.payload(run);
    dolby_.payload(run);
  });
}

// Nothing of an encrypted payload is written, and the files made along go at once: Read EVO
// fails on the file, and Demux refuses it.
void DemuxAlongScan::scrambled(std::uint64_t /*packets*/) {
  failed_ = true;
  discard();
}

void DemuxAlongScan::release() {
  // A writer that failed is released all the same: nothing may point into the buffers.
  try {
    writer_.release();
  } catch (const Error&) {
    failed_ = true;
  }
}

void DemuxAlongScan::end(const InputFile& /*in*/, bool stopped) {
  complete_ = !stopped && !failed_ && !writer_.missedAny();
  if (complete_) starts_ = c_.st.streamStarts;  // the registry has closed them
}

// Demux writes the video boxes of slots 0 and 1 and every audio and subpicture box.
bool DemuxAlongScan::written(int box) {
  return box < videoBox(2) || box >= audioBox(0);
}

std::unique_ptr<OutputFile>& DemuxAlongScan::outputOf(int box) {
  if (box >= subBox(0)) return outputs_.sub[static_cast<std::size_t>(box - subBox(0))];
  if (box >= audioBox(0)) return outputs_.audio[static_cast<std::size_t>(box - audioBox(0))];
  return outputs_.video[static_cast<std::size_t>(box - videoBox(0))];
}

std::unique_ptr<OutputFile>* DemuxAlongScan::stampsOf(int box) {
  return box >= subBox(0) ? &outputs_.subStamps[static_cast<std::size_t>(box - subBox(0))]
                          : nullptr;
}

// Staged as Demux stages its outputs, named as Read EVO will caption the box: a file made
// along that Demux does not take over never had its name, and the file that has it is left
// as it was.
void DemuxAlongScan::open(StreamKind kind, int slot, std::uint8_t code) {
  std::string label;
  int box = 0;
  std::string suffix;
  const Options& opt = c_.ctl.options;
  const std::string* ext = &opt.videoExt;
  if (kind == StreamKind::Video) {
    if (slot < 0 || slot >= 2) return;
    box = videoBox(slot);
  } else if (slot < 0 || slot >= 16) {
    return;
  } else {
    box = kind == StreamKind::Audio ? audioBox(slot) : subBox(slot);
  }
  bool& tried = tried_[static_cast<std::size_t>(box)];
  if (tried) return;  // every packet of the stream but its first
  tried = true;
  if (kind == StreamKind::Video) {
    VideoStreamName(code, label);
    suffix = videoSuffix(slot);
  } else if (kind == StreamKind::Audio) {
    AudioStreamName(code, label);
    suffix = twoDigitSuffix(slot);
    ext = &opt.audioExt;
  } else {
    SubStreamName(code, label);
    suffix = twoDigitSuffix(slot);
    ext = &opt.subExt;
  }
  if (!expected_.box(box)) return;
  const auto make = [](const std::string& name) {
    return std::make_unique<OutputFile>(name, OutputFile::Creation::Staged);
  };
  outputOf(box) = make(streamFileName(plan_, label + suffix, *ext));
  if (auto* stamps = stampsOf(box)) *stamps = make(streamFileName(plan_, label + suffix, "pts"));
}

// Demux would make an output for each box chosen now, named from its caption now, in the same
// plan, from the file that was scanned: what was made along must be just that.
bool DemuxAlongScan::sameAsDemux(const OutputPlan& plan) {
  if (!complete_ || !scanned_ || !c_.st.InFile || c_.st.InFile->identity() != *scanned_ ||
      c_.st.InFile->position() != 0 || plan.OutBase != plan_.OutBase ||
      plan.IsFirstPart != plan_.IsFirstPart || plan.NextPartPath != plan_.NextPartPath) {
    return false;
  }
  // The frame counts of the streams written come from the scan's count of the whole file.
  if (c_.ctl.option(Option::CountFrames) &&
      (!c_.st.countedFrames || c_.st.countedFrames->file != *scanned_)) {
    return false;
  }
  const Options& opt = c_.ctl.options;
  for (int box = 0; box < kBoxCount; ++box) {
    if (!written(box)) continue;
    const std::unique_ptr<OutputFile>& made = outputOf(box);
    const bool selected = c_.ctl.panel.selected(box);
    if (selected != static_cast<bool>(made)) return false;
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
  StreamOutputs& to = run.streams();
  for (int box = 0; box < kBoxCount; ++box) {
    if (!written(box)) continue;
    std::unique_ptr<OutputFile>& made = outputOf(box);
    if (!made) continue;
    const std::string name = made->name();
    if (box >= subBox(0)) {
      const auto s = static_cast<std::size_t>(box - subBox(0));
      to.sub[s] = run.takeOutput(std::move(made));
      to.subStamps[s] = run.takeOutput(std::move(outputs_.subStamps[s]));
    } else if (box >= audioBox(0)) {
      to.audio[static_cast<std::size_t>(box - audioBox(0))] = run.takeOutput(std::move(made));
    } else {
      to.video[static_cast<std::size_t>(box - videoBox(0))] = run.takeOutput(std::move(made));
    }
    run.logCreating(name);
  }
  return true;
}

void DemuxAlongScan::reportFirstPart() {
  ProgramState& st = c_.st;
  if (systemHeader_) logSystemHeader(systemHeader_->first, systemHeader_->second, c_.win);
  for (const auto& [slot, found] : dolbyReports_) logDolbyHeader(found, slot, c_.win);
  st.streamStarts = starts_;
  for (int slot = 0; slot < 2; ++slot) {
    const auto s = static_cast<std::size_t>(slot);
    const bool counts =
        c_.ctl.option(Option::CountFrames) && c_.ctl.chosen(StreamKind::Video, slot);
    st.FrameCounts[s] = counts ? st.countedFrames->frames[s] : 0;
  }
  st.WritePass = true;
}

}  // namespace trelvix
