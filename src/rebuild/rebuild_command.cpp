#include "rebuild/rebuild_command.h"

#include <string>

#include "commands/command_run.h"
#include "engine/scrambled_packs.h"
#include "rebuild/keep_map.h"
#include "rebuild/rebuild_pass.h"

namespace trelvix {
namespace {

// A box that chooses its stream for the rebuilt EVO: ticked and enabled.
bool anyChosen(const StreamPanel& panel) {
  for (int box = 0; box < kBoxCount; ++box) {
    if (panel.selected(box)) return true;
  }
  return false;
}

}  // namespace

void bRebuildClick(CommandContext& c) {
  CommandRun run(c);
  if (!run) return;
  // With no stream chosen the rebuilt EVO would hold navigation packs only: refused before
  // anything is opened, as Demux's button is off while nothing is ticked.
  if (!anyChosen(c.ctl.panel)) throw Error(c.ctl.eEVOfile, "no stream is ticked");
  c.win.setButtonEnabled(Button::Rebuild, false);
  c.win.showPage(Page::Status);
  const OutputPlan plan = outputPlan(c);
  CodeMap map;
  resetCodeMap(map);
  c.win.log("Opening file " + c.ctl.paths.EVOName);
  c.win.slog("Opening", 0);
  run.attempt([&] {
    run.openInput(c.ctl.eEVOfile);
    run.logEvoSize();
    // Before the output: a file that the scan found scrambled. The pass stops at a scrambled
    // pack that the scan did not read.
    refuseScrambled(c.st, *c.st.InFile);
    const std::string name = plan.OutBase + ".rebuilt.EVO";
    requireNotAnInput(name, runInputs(c, plan));
    OutputFile& rebuilt = run.createOwnOutput(name);
    run.logCreating(name);
    c.win.slog("Writing EVO...", 0);
    // The code map goes on: a stream keeps its new code in the second part, and one that
    // appears only there is numbered after those of the first.
    run.overBothParts(plan, [&] { Rebuild(c.st, map, rebuilt, c.win, c.ctl); });
  });
  run.close();
  // Nothing else makes Rebuild available again, so a failed run gives it back as well: while
  // an EVO is chosen, as choosing one does.
  c.win.setButtonEnabled(Button::Rebuild, !c.ctl.eEVOfile.empty());
  run.check();
  run.done();
}

}  // namespace trelvix
