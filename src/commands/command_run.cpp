/*
 * Carries one command from start to clean-up, with the context's running flag as the lock against
 * a second one. Steps go through attempt(), which stores the first exception and skips later
 * steps; outputs are registered by name as they are made. close() then closes the files, decides
 * from the stored failure and the cancel flag whether the outputs are committed or discarded, and
 * check() rethrows the failure. The destructor also calls close(), which finds empty slots if it
 * has already run.
 */
#include "commands/command_run.h"

#include <algorithm>

#include "engine/paths.h"
#include "engine/progress.h"

namespace trelvix {
namespace {

// Every stream's output slot, in the order the outputs close, then the run's own.
template <typename Each>
void forEachOutput(StreamOutputs& streams, std::vector<std::unique_ptr<OutputFile>>& own,
                   Each each) {
  // Slots can be empty, so `each` has to test the pointer. The order also decides which failure is
  // kept when several outputs fail to close.
  for (auto& out : streams.video) each(out);
  for (auto& out : streams.audio) each(out);
  for (auto& out : streams.sub) each(out);
  for (auto& out : streams.subStamps) each(out);
  for (auto& out : own) each(out);
}

}  // namespace

CommandRun::CommandRun(CommandContext& context) : c_(context), entered_(!context.running_) {
  // Only a run that got in clears the flag; a nested one would otherwise wipe out the cancel of
  // the command that is still running.
  if (entered_) c_.cancelled_ = false;
  c_.running_ = true;
}

CommandRun::~CommandRun() {
  // A run that was turned away must leave the running flag alone, as it belongs to the outer
  // command.
  if (!entered_) return;
  close();
  c_.running_ = false;
}

void CommandRun::keep(std::exception_ptr failure) {
  if (!failure_) failure_ = std::move(failure);
}

void CommandRun::attempt(const std::function<void()>& steps) {
  if (failure_) return;
  try {
    steps();
  } catch (...) {
    keep(std::current_exception());
  }
}

void CommandRun::openInput(const std::string& path) {
  c_.st.InFile = std::make_unique<InputFile>(path);
}

void CommandRun::logEvoSize() {
  // The size is logged before the check, so it stands in the log even when the file is then
  // refused.
  c_.win.log("File size: " + std::to_string(c_.st.InFile->size() / kMbyte) + " Mbytes.");
  requireEvo(*c_.st.InFile);
}

std::unique_ptr<OutputFile> CommandRun::createOutput(const std::string& name) {
  // Opening one file twice would not fail by itself; two outputs of a run must never share it.
  if (std::find(names_.begin(), names_.end(), name) != names_.end()) {
    throw Error(name, "the file is already open as another output of this run");
  }
  return takeOutput(std::make_unique<OutputFile>(name, OutputFile::Creation::Staged));
}

OutputFile& CommandRun::createOwnOutput(const std::string& name) {
  return *own_.emplace_back(createOutput(name));
}

std::unique_ptr<OutputFile> CommandRun::takeOutput(std::unique_ptr<OutputFile> file) {
  const std::string& name = file->name();
  if (std::find(names_.begin(), names_.end(), name) != names_.end()) {
    throw Error(name, "the file is already open as another output of this run");
  }
  names_.push_back(name);
  // Listed at once, while the output is still unfinished; close() takes the name out again if the
  // run fails or is cancelled.
  c_.created_.push_back(name);
  return file;
}

void CommandRun::setAsideStreams() {
  const auto aside = [this](std::unique_ptr<OutputFile>& out) {
    // Moving from the slot leaves it null, ready for a new output. Subpicture and time stamp slots
    // are not touched, so those files go on across parts.
    if (out) own_.push_back(std::move(out));
  };
  for (auto& out : streams_.video) aside(out);
  for (auto& out : streams_.audio) aside(out);
}

void CommandRun::logCreating(const std::string& name) {
  const bool inCurrentFolder = c_.ctl.options.workdir.empty();
  c_.win.log("Creating " + (c_.fullOutputNames && inCurrentFolder ? absolutePath(name) : name));
}

void CommandRun::flushOutputs() {
  forEachOutput(streams_, own_, [](std::unique_ptr<OutputFile>& out) {
    if (out) out->flush();
  });
}

void CommandRun::overBothParts(const OutputPlan& plan, const std::function<void()>& pass) {
  pass();
  flushOutputs();
  // Asked after the first pass, so that an abort requested during it keeps the second part from
  // starting.
  if (continueWithSecondPart(plan, c_.ctl.option(Option::Continue),
                             c_.st.AbortRequest.requested())) {
    // Closes the first part before the second is opened; if that opening throws, no input is left
    // in the state.
    c_.st.InFile.reset();
    openInput(plan.NextPartPath);
    c_.win.log("Continue on " + fileNameOf(plan.NextPartPath));
    pass();
    flushOutputs();
  }
}

void CommandRun::close() {
  ProgramState& st = c_.st;
  st.InFile.reset();
  // All outputs are closed before one is committed, so a late write error in the last file still
  // keeps the first from taking its name.
  forEachOutput(streams_, own_, [this](std::unique_ptr<OutputFile>& out) {
    if (!out) return;
    try {
      out->close();
    } catch (...) {
      keep(std::current_exception());
    }
  });
  // The outputs take their names only when the whole run went well; otherwise none of them
  // is left, as none of them is complete.
  const bool complete = !failure_ && !c_.cancelled_;
  forEachOutput(streams_, own_, [this, complete](std::unique_ptr<OutputFile>& out) {
    if (!out) return;
    // A commit that fails ends the run as any failure does: the outputs after it go too.
    if (complete && !failure_) {
      try {
        out->commit();
      } catch (...) {
        keep(std::current_exception());
      }
    }
    const std::string name = out->name();
    // Reached after a successful commit as well; the note is written only when discard() returns
    // true.
    if (out->discard()) c_.win.note("Removed unfinished " + name);
    if (!complete || failure_) std::erase(c_.created_, name);  // it was not made
    out.reset();
  });
}

void CommandRun::check() const {
  if (failure_) std::rethrow_exception(failure_);
}

OutputPlan outputPlan(const CommandContext& c) {
  return planOutputs(c.ctl.options.workdir, EvoPath(c.ctl.eEVOfile), c.ctl.option(Option::Continue),
                     c.ctl.paths.nextPart);
}

std::vector<std::string> runInputs(const CommandContext& c, const OutputPlan& plan) {
  // Entries can be empty strings, such as the playlist when none is chosen.
  return {c.ctl.eEVOfile, plan.NextPartPath, c.ctl.eXPLfile};
}

void logFrameCounts(CommandContext& c) {
  for (int slot = 0; slot < 2; ++slot) {
    const std::int32_t count = c.st.FrameCounts[static_cast<std::size_t>(slot)];
    if (count > 0) {
      c.win.log(std::to_string(count) + " frames count in video stream " + std::to_string(slot) +
                ".");
    }
  }
}

void CommandRun::done() {
  // A cancel is not a failure: check() does not throw for it, and "Done." still follows.
  if (c_.cancelled_) c_.win.log("Cancelled.");
  c_.win.log("Done.");
  c_.win.slog("Ready", 0);
  c_.win.slog("", 1);
}

}  // namespace trelvix
