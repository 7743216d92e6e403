#include "mkv/title_job.h"

#include <vector>

#include "commands/commands.h"
#include "commands/outbase.h"
#include "disc/disc_reader.h"
#include "disc/title_choice.h"
#include "engine/files.h"
#include "engine/paths.h"
#include "xpl/read_xpl.h"

namespace trelvix {
namespace {

// The playlist title that Read XPL shows, for as long as the job runs.
class TitleForReadXpl {
 public:
  TitleForReadXpl(int& title, int during) : title_(title), before_(title) { title_ = during; }
  ~TitleForReadXpl() { title_ = before_; }
  TitleForReadXpl(const TitleForReadXpl&) = delete;
  TitleForReadXpl& operator=(const TitleForReadXpl&) = delete;

 private:
  int& title_;
  int before_;
};

}  // namespace

MkvResult makeTitleMkv(CommandContext& c, Playlist& playlist, const TitleJob& job) {
  const auto after = [&](bool last) {
    if (job.afterStep) job.afterStep(last);
    return !c.cancelled();
  };
  c.chooseEVO(job.evo);
  const TitleForReadXpl title(c.ctl.paths.title, job.title);
  // Without a playlist given, the disc's; none whose titles play the EVO (the first-play
  // title's logo) would leave every box unticked: the file is made without it.
  disc::DiscPlaylist ofDisc;
  if (job.xpl.empty()) ofDisc = disc::discPlaylist(job.evo);
  const std::string xpl = !job.xpl.empty() ? job.xpl : ofDisc.playsEvo ? ofDisc.path : "";
  const OutputPlan plan =
      planOutputs(c.ctl.options.workdir, EvoPath(job.evo), c.ctl.options.continueParts);
  std::vector<std::string> inputs = {job.evo, plan.NextPartPath, xpl};
  inputs.insert(inputs.end(), ofDisc.all.begin(), ofDisc.all.end());
  // Before any work: nothing the job writes may replace what it reads.
  requireNotAnInput(job.output, inputs);

  if (!job.evoRead) {
    bCheckClick(c);
    if (!after(false)) return {};
  }
  if (!ofDisc.path.empty()) c.win.log("Playlist " + ofDisc.shown);
  if (xpl.empty()) {
    c.win.log((ofDisc.path.empty() ? std::string("No disc playlist")
                                   : "No title of it plays " + c.ctl.paths.EVOName) +
              ": the tracks get no names or languages, and the file no chapters");
  } else {
    // Read XPL ticks the title's tracks anew; a box the user unticked stays so.
    std::vector<int> unticked;
    for (int box = 0; job.evoRead && box < kBoxCount; ++box) {
      const StreamBox& b = c.ctl.panel.box(box);
      if (b.enabled && !b.ticked) unticked.push_back(box);
    }
    c.chooseXPL(xpl);
    bReadXPLClick(c, playlist);
    if (!after(false)) return {};
    for (const int box : unticked) c.tick(box, false);
  }
  if (job.chooseStreams) job.chooseStreams();
  MkvResult made = bMakeMkvClick(c, playlist, job.output, job.mkvmerge, folderSpace, job.edits);
  after(true);
  return made;
}

std::vector<std::string> jobParts(const TitleJob& job, const Options& options) {
  std::vector<std::string> parts = {job.evo};
  if (!options.continueParts) return parts;
  if (job.title > 0) {
    try {
      const disc::Disc d = disc::readDisc(job.evo);
      if (!d.playlist) return parts;
      for (const disc::Title& t : d.playlist->titles) {
        if (t.number != job.title) continue;
        const std::vector<const disc::Clip*> later = disc::laterParts(t, job.evo);
        if (!later.empty()) parts.push_back(later.front()->evoPath);
      }
    } catch (const Error&) {
      // the EVO alone
    }
    return parts;
  }
  const OutputPlan plan = planOutputs(options.workdir, EvoPath(job.evo), options.continueParts);
  if (continueWithSecondPart(plan, options.continueParts, false))
    parts.push_back(plan.NextPartPath);
  return parts;
}

}  // namespace trelvix
