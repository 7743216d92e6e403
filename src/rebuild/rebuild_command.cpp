#include <exception>
#include <string>
#include <vector>

#include "commands/commands.h"
#include "rebuild/keep_map.h"
#include "rebuild/rebuild_pass.h"

namespace trelvix {

void Commands::bRebuildClick() {
  const Running guard(running_);
  if (!guard) return;
  win_.setButtonEnabled(Button::Rebuild, false);
  win_.showPage(Page::Status);
  const OutputPlan plan = planOutputs(ctl_.options.Workdir, st_.EVOBase, st_.EVOName, ctl_.eEVOfile,
                                      ctl_.option(Option::Continue));
  ResetCodeMap(st_);
  win_.log("Opening file " + st_.EVOName);
  win_.slog("Opening", 0);

  std::exception_ptr failure;
  try {
    openInput(ctl_.eEVOfile);
    logFileSize();
    std::vector<std::string> runNames;
    const std::string name = plan.OutBase + ".rebuilt.EVO";
    st_.VideoOut[0] = createOutput(name, runNames);
    win_.log("Creating " + name);
    win_.slog("Writing EVO...", 0);
    Rebuild(st_, win_, ctl_);
    st_.VideoOut[0]->flush();  // a full disk ends the command before it goes on
    // The code map goes on: a stream keeps its new code in the second part, and one that
    // appears only there is numbered after those of the first.
    if (continueWithSecondPart(plan, ctl_.option(Option::Continue), st_.AbortRequest != 0)) {
      st_.InFile.reset();
      openInput(plan.NextPartPath);
      win_.log("Continue on " + fileNameOf(plan.NextPartPath));
      Rebuild(st_, win_, ctl_);
      st_.VideoOut[0]->flush();
    }
  } catch (...) {
    failure = std::current_exception();
  }
  st_.InFile.reset();
  if (st_.VideoOut[0]) {
    try {
      st_.VideoOut[0]->close();
    } catch (...) {
      if (!failure) failure = std::current_exception();
    }
    st_.VideoOut[0].reset();
  }
  // Nothing else makes Rebuild available again, so a failed run gives it back as well.
  win_.setButtonEnabled(Button::Rebuild, true);
  if (failure) std::rethrow_exception(failure);

  win_.log("Done.");
  win_.slog("Ready", 0);
  win_.slog("", 1);
}

}  // namespace trelvix
