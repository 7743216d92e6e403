// The commands of the window, shared by every front end: input selection, Read EVO and Demux.
// Each runs to its end on the caller's thread and throws Error when a file cannot be opened,
// created, read or written, after its clean-up has closed what it opened.
#pragma once

#include <string>
#include <vector>

#include "commands/controls.h"
#include "commands/frontend.h"
#include "commands/outbase.h"
#include "engine/state.h"

namespace trelvix {

class Commands {
 public:
  Commands(ProgramState& st, Controls& ctl, Frontend& win) : st_(st), ctl_(ctl), win_(win) {}

  // Input selection: a path put into an input line, as a drop or a browse dialog does.
  void chooseEVO(std::string path);
  void chooseXPL(std::string path);
  void EVOadj();
  void XPLadj();

  // A tick set or cleared as a user's click does it; runs the Demux-button rule on a change.
  void tick(int box, bool ticked);

  void bCheckClick();    // Read EVO
  void bDemuxClick();    // Demux
  void bReadXPLClick();  // Read XPL
  void bRebuildClick();  // Rebuild

  // True while a command runs. Commands share the input, the outputs and the slot tables, so
  // a command asked for while another one runs (from an event handled during a pass) does
  // nothing.
  bool running() const { return running_; }

  // Every file the commands created so far, in creation order.
  const std::vector<std::string>& createdFiles() const { return created_; }

 private:
  void openInput(const std::string& path);
  void logFileSize();
  void createDemuxOutputs(const OutputPlan& plan);
  std::unique_ptr<OutputFile> createOutput(const std::string& name,
                                           std::vector<std::string>& runNames);
  // Hands every output's buffered bytes to the system at the end of a part, so that a full
  // disk ends the command before it goes on.
  void flushOutputs();
  void closeDemuxOutputs(std::exception_ptr& failure);
  void logFrameCounts();

  // Marks a command as running for its lifetime; false when another one already runs.
  class Running {
   public:
    explicit Running(bool& flag) : flag_(flag), entered_(!flag) { flag_ = true; }
    ~Running() {
      if (entered_) flag_ = false;
    }
    Running(const Running&) = delete;
    Running& operator=(const Running&) = delete;
    explicit operator bool() const { return entered_; }

   private:
    bool& flag_;
    bool entered_;
  };

  ProgramState& st_;
  Controls& ctl_;
  Frontend& win_;
  std::vector<std::string> created_;
  bool running_ = false;
};

}  // namespace trelvix
