// One run of a command, from its start to its clean-up: it keeps a second command from
// starting meanwhile, opens the input in the program state and creates the outputs, closes
// them all at the end (input, then video, audio, subpicture and time stamp outputs), keeps the
// first failure, and writes the ending that every command shares.
#pragma once

#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "commands/context.h"
#include "commands/outbase.h"
#include "engine/stream_writer.h"

namespace trelvix {

class CommandRun {
 public:
  explicit CommandRun(CommandContext& context);
  // Closes whatever is still open, without reporting: the normal end is close().
  ~CommandRun();
  CommandRun(const CommandRun&) = delete;
  CommandRun& operator=(const CommandRun&) = delete;

  // False when another command runs: then this one does nothing.
  explicit operator bool() const { return entered_; }

  // Runs steps of the command; the first failure is kept, and the steps after it are skipped.
  void attempt(const std::function<void()>& steps);
  bool failed() const { return static_cast<bool>(failure_); }

  // Opens `path` as the input.
  void openInput(const std::string& path);
  // "File size: " and the input's size in whole Mbytes; then the run fails when the input is
  // no EVO: an empty file, or one without a pack header in its first MiB (see requireEvo).
  // Read EVO, Demux and Rebuild refuse such a file alike, before anything is written.
  void logEvoSize();
  // The outputs of a Demux pass, by slot; they close and end with the others.
  StreamOutputs& streams() { return streams_; }
  // A new, empty output. Two outputs of one run never share a file.
  std::unique_ptr<OutputFile> createOutput(const std::string& name);
  // The same, kept by the run itself rather than in a stream's slot (Rebuild's rebuilt EVO);
  // it closes and ends with the others.
  OutputFile& createOwnOutput(const std::string& name);
  // An output made before the run, as createOutput would have made it: it joins the run's.
  std::unique_ptr<OutputFile> takeOutput(std::unique_ptr<OutputFile> file);
  // Moves the video and audio outputs out of their slots, so that a pass writes into new ones:
  // they close and end with the others, after them.
  void setAsideStreams();
  // "Creating " and the output's name (see CommandContext::fullOutputNames).
  void logCreating(const std::string& name);
  // Runs `pass` over the input and, when the plan says so, over the second part, into the
  // same outputs. The outputs are flushed at the end of each part, so that a full disk ends
  // the command before it goes on.
  void overBothParts(const OutputPlan& plan, const std::function<void()>& pass);

  // Closes the input and every output, keeping the first failure.
  void close();
  // Throws the first failure of the run, if any.
  void check() const;
  // The normal ending: "Cancelled." when the user cancelled, "Done.", "Ready", and an empty
  // progress panel.
  void done();

 private:
  void keep(std::exception_ptr failure);
  void flushOutputs();

  CommandContext& c_;
  bool entered_;
  std::exception_ptr failure_;
  std::vector<std::string> names_;  // the outputs of this run
  StreamOutputs streams_;
  std::vector<std::unique_ptr<OutputFile>> own_;
};

// How a run over the chosen EVO names its outputs and finds its second part: the output folder
// option, Continue, and the second part a playlist named (Read XPL).
OutputPlan outputPlan(const CommandContext& c);

// The files a run over the chosen EVO reads: the EVO, its second part where there is one
// (whether or not the run goes on with it), and the chosen playlist. No output may be one.
std::vector<std::string> runInputs(const CommandContext& c, const OutputPlan& plan);

// The frame counts of Read EVO and Demux, one line per video stream that has frames.
void logFrameCounts(CommandContext& c);

}  // namespace trelvix
