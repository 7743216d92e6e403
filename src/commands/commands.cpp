/*
 * Runs the two commands behind the Read EVO and Demux buttons. The first scans the input and turns
 * the stream ids found in the program state into enabled, ticked and captioned boxes; the second
 * creates an output for each selected box, naming it from that caption, and writes the streams.
 * Both pass through the same input, output slots and frame counts in the program state, so each
 * holds a guard for its whole length and releases the input before it ends or throws.
 */
#include "commands/commands.h"

#include <algorithm>

#include "commands/names.h"
#include "engine/demux.h"
#include "engine/progress.h"

namespace trelvix {

void Commands::tick(int box, bool ticked) {
  if (ctl_.panel.setTicked(box, ticked)) cbVideoClick(ctl_.panel, win_);
}

void Commands::openInput(const std::string& path) {
  // The new file is opened before the assignment drops an old one, so callers that switch inputs
  // reset InFile first.
  st_.InFile = std::make_unique<InputFile>(path);
}

void Commands::logFileSize() {
  win_.log("File size: " + std::to_string(st_.InFile->size() / kMbyte) + " Mbytes.");
}

void Commands::logFrameCounts() {
  for (int slot = 0; slot < 2; ++slot) {
    const std::int32_t count = st_.FrameCounts[static_cast<std::size_t>(slot)];
    if (count > 0) {
      win_.log(std::to_string(count) + " frames count in video stream " + std::to_string(slot) +
               ".");
    }
  }
}

void Commands::bCheckClick() {
  const Running guard(running_);
  // Tested before anything is changed, so a refused click leaves the button, the page and the
  // frame counts as they were.
  if (!guard) return;
  win_.setButtonEnabled(Button::Check, false);
  ctl_.panel.Resetcbs();
  win_.showPage(Page::Status);
  // Zeroed before the pass, so the counts logged at the end do not come from an earlier command.
  st_.FrameCounts = {0, 0};
  win_.log("Opening file " + st_.EVOName);
  win_.slog("Opening", 0);
  try {
    openInput(ctl_.eEVOfile);
    win_.slog("Reading", 0);
    logFileSize();
    demux(st_, win_, ctl_, kScan);
  } catch (...) {
    // The input is let go on this path too, and rethrowing skips the box filling below, which
    // relies on a scan that ran to its end.
    st_.InFile.reset();
    throw;
  }
  st_.InFile.reset();

  // One box per slot: enabled and ticked exactly when the scan found a stream there.
  const auto fill = [this](int box, std::int32_t code, std::string label, std::string suffix) {
    // A negative code marks an empty slot; code 0 still counts as a found stream.
    const bool found = code >= 0;
    ctl_.panel.setEnabled(box, found);
    tick(box, found);
    // The caption is replaced only on a box that ended up ticked, and the suffix keeps two streams
    // of the same label apart. Demux builds file names from this text.
    if (ctl_.panel.ticked(box)) ctl_.panel.setCaption(box, label + suffix);
  };
  for (int s = 0; s < 2; ++s) {
    std::string label;
    VideoStreamName(st_.VideoIds[static_cast<std::size_t>(s)], label);
    fill(videoBox(s), st_.VideoIds[static_cast<std::size_t>(s)], label, videoSuffix(s));
  }
  for (int s = 0; s < 16; ++s) {
    std::string label;
    AudioStreamName(st_.AudioIds[static_cast<std::size_t>(s)], label);
    fill(audioBox(s), st_.AudioIds[static_cast<std::size_t>(s)], label, twoDigitSuffix(s));
  }
  for (int s = 0; s < 16; ++s) {
    std::string label;
    SubStreamName(st_.SubIds[static_cast<std::size_t>(s)], label);
    fill(subBox(s), st_.SubIds[static_cast<std::size_t>(s)], label, twoDigitSuffix(s));
  }

  win_.log("Done.");
  win_.slog("Ready", 0);
  win_.slog("", 1);
  logFrameCounts();
  win_.setButtonEnabled(Button::Check, true);
}

std::unique_ptr<OutputFile> Commands::createOutput(const std::string& name,
                                                   std::vector<std::string>& runNames) {
  // Opening one file twice would not fail here by itself; two outputs of a run must never
  // share a file.
  if (std::find(runNames.begin(), runNames.end(), name) != runNames.end()) {
    throw Error(name, "the file is already open as another output of this run");
  }
  // Opened before the name is recorded, so a creation that throws leaves no entry in either list.
  // runNames covers one run; created_ keeps growing across runs.
  auto file = std::make_unique<OutputFile>(name);
  runNames.push_back(name);
  created_.push_back(name);
  return file;
}

void Commands::createDemuxOutputs(const OutputPlan& plan) {
  std::vector<std::string> runNames;
  const Options& opt = ctl_.options;
  const auto nameFor = [&](int box, const std::string& ext) {
    // With OutBase "movie", extension "sup" and a caption "Sub01" that needs no change, the name
    // is "movie.Sub01.sup".
    return plan.OutBase + "." + fileNameSafe(ctl_.panel.box(box).caption) + "." + ext;
  };
  for (int s = 0; s < 2; ++s) {
    // Boxes that are not selected leave their output slot untouched, which is why the flushing and
    // closing loops test each slot for null.
    if (!ctl_.panel.selected(videoBox(s))) continue;
    const std::string name = nameFor(videoBox(s), opt.VideoExt);
    st_.VideoOut[static_cast<std::size_t>(s)] = createOutput(name, runNames);
    win_.log("Creating " + name);
  }
  for (int s = 0; s < 16; ++s) {
    if (!ctl_.panel.selected(audioBox(s))) continue;
    const std::string name = nameFor(audioBox(s), opt.AudioExt);
    st_.AudioOut[static_cast<std::size_t>(s)] = createOutput(name, runNames);
    win_.log("Creating " + name);
  }
  for (int s = 0; s < 16; ++s) {
    if (!ctl_.panel.selected(subBox(s))) continue;
    const std::string name = nameFor(subBox(s), opt.SubExt);
    st_.SubOut[static_cast<std::size_t>(s)] = createOutput(name, runNames);
    // The time stamps share the slot number and the caption of their subpicture stream and differ
    // only in the extension. If SubExt were itself "pts", both names would be equal and this
    // second call would throw.
    st_.SubPtsOut[static_cast<std::size_t>(s)] = createOutput(nameFor(subBox(s), "pts"), runNames);
    win_.log("Creating " + name);
  }
}

void Commands::flushOutputs() {
  const auto flushAll = [](auto& outputs) {
    for (auto& out : outputs) {
      // Flushing here brings a write failure out at the end of a part, before the second part is
      // opened.
      if (out) out->flush();
    }
  };
  flushAll(st_.VideoOut);
  flushAll(st_.AudioOut);
  flushAll(st_.SubOut);
  flushAll(st_.SubPtsOut);
}

// Closes every output in the order video, audio, subpicture, time stamps. The first failure
// is kept unless an earlier one already ended the command.
void Commands::closeDemuxOutputs(std::exception_ptr& failure) {
  const auto closeAll = [&failure](auto& outputs) {
    for (auto& out : outputs) {
      if (!out) continue;
      try {
        out->close();
      } catch (...) {
        // An exception that ended the pass came first and stays the one reported; a later close
        // failure is dropped.
        if (!failure) failure = std::current_exception();
      }
      // Done whether or not close() threw, so one bad output neither stops the others from closing
      // nor stays behind in its slot.
      out.reset();
    }
  };
  closeAll(st_.VideoOut);
  closeAll(st_.AudioOut);
  closeAll(st_.SubOut);
  closeAll(st_.SubPtsOut);
}

void Commands::bDemuxClick() {
  const Running guard(running_);
  if (!guard) return;
  win_.setButtonEnabled(Button::Demux, false);
  win_.showPage(Page::Status);
  st_.FrameCounts = {0, 0};
  // Planned once, before the input is opened, so both parts work from the same output base and the
  // same next part.
  const OutputPlan plan = planOutputs(ctl_.options.Workdir, st_.EVOBase, st_.EVOName, ctl_.eEVOfile,
                                      ctl_.option(Option::Continue));
  win_.log("Opening file " + st_.EVOName);
  win_.slog("Opening", 0);

  std::exception_ptr failure;
  try {
    openInput(ctl_.eEVOfile);
    logFileSize();
    createDemuxOutputs(plan);
    win_.slog("Writing stream(s)", 0);
    demux(st_, win_, ctl_, kDemux);
    flushOutputs();
    // Decided after the first part has been flushed, since the abort request may have been set
    // during that pass.
    if (continueWithSecondPart(plan, ctl_.option(Option::Continue), st_.AbortRequest != 0)) {
      // Only the input is exchanged. The outputs stay open, so the second pass goes on writing
      // where the first one stopped.
      st_.InFile.reset();
      openInput(plan.NextPartPath);
      win_.log("Continue on " + fileNameOf(plan.NextPartPath));
      demux(st_, win_, ctl_, kDemux);
      flushOutputs();
    }
  } catch (...) {
    // Stored, not thrown on, because the outputs still have to be closed and closing can itself
    // fail.
    failure = std::current_exception();
  }
  st_.InFile.reset();
  closeDemuxOutputs(failure);
  // Thrown only after the input and all outputs are released; "Done." is therefore logged only
  // when the passes and every close succeeded.
  if (failure) std::rethrow_exception(failure);

  win_.log("Done.");
  win_.slog("Ready", 0);
  win_.slog("", 1);
  logFrameCounts();
  win_.setButtonEnabled(Button::Demux, true);
}

}  // namespace trelvix
