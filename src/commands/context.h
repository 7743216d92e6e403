// What the commands share: the program state, the controls model and the front end, plus the
// input selection and the ticks that a user's click sets. Each command is a unit of its own
// over this context (Read EVO and Demux here, Read XPL in xpl/, Rebuild in rebuild/).
#pragma once

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

#include "commands/controls.h"
#include "commands/frontend.h"
#include "engine/state.h"

namespace trelvix {

class CommandContext {
 public:
  CommandContext(ProgramState& state, Controls& controls, Frontend& frontend)
      : st(state), ctl(controls), win(frontend) {}
  CommandContext(const CommandContext&) = delete;
  CommandContext& operator=(const CommandContext&) = delete;

  // Input selection: a path put into an input line, as a drop or a browse dialog does.
  void chooseEVO(std::string path);
  void chooseXPL(std::string path);
  void EVOadj();
  void XPLadj();

  // A tick set or cleared as a user's click does it; runs the Demux-button rule on a change.
  void tick(int box, bool ticked);

  // The user stops the running pass (Cancel, closing the window). The command ends as a
  // finished one does, and says first that it was cancelled.
  void cancel();
  // True when the last command was cancelled (or the running one is).
  bool cancelled() const { return cancelled_; }

  // True while a command runs. Commands share the input, the outputs and the slot tables, so
  // a command asked for while another one runs (from an event handled during a pass) does
  // nothing.
  bool running() const { return running_; }

  // Every file the commands created so far, in creation order; a front end that writes a file
  // of its own after a command (the chapters of a playlist), or has another program create one
  // (mkvmerge's Matroska file), adds it here.
  const std::vector<std::string>& createdFiles() const { return created_; }
  void noteCreated(std::string name) { created_.push_back(std::move(name)); }
  // Forgets the files created after the first `count`: intermediate files that are gone.
  void forgetCreatedAfter(std::size_t count) {
    if (count < created_.size()) created_.resize(count);
  }

  ProgramState& st;
  Controls& ctl;
  Frontend& win;

  // With no output folder set, the outputs land in the current folder. A front end that does
  // not show that folder (the window) has the "Creating" lines name them by their absolute
  // path; trelvix-cli names them as they are given.
  bool fullOutputNames = false;

 private:
  friend class CommandRun;
  // Read XPL is available while the playlist line names a file that exists.
  void offerReadXPL();

  std::vector<std::string> created_;
  bool running_ = false;
  bool cancelled_ = false;  // the running command was cancelled
};

}  // namespace trelvix
