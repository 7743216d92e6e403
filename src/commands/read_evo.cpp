// Read EVO: one scan of the chosen EVO, then a ticked, captioned box for every stream found.
#include "commands/command_run.h"
#include "commands/commands.h"
#include "commands/demux_along.h"
#include "commands/names.h"
#include "engine/demux.h"
#include "engine/progress.h"
#include "engine/scrambled_packs.h"

namespace trelvix {

namespace {

void readEvo(CommandContext& c, DemuxAlongScan* along) {
  CommandRun run(c);
  if (!run) return;
  c.win.setButtonEnabled(Button::Check, false);
  c.ctl.panel.Resetcbs();
  c.win.showPage(Page::Status);
  c.st.FrameCounts = {0, 0};
  c.st.streamStarts.clear();
  c.win.log("Opening file " + c.ctl.paths.EVOName);
  c.win.slog("Opening", 0);
  run.attempt([&] {
    run.openInput(c.ctl.eEVOfile);
    c.win.slog("Reading", 0);
    run.logEvoSize();
    // A Demux along is worth it only when the scan goes over the whole file.
    const InputFile& in = *c.st.InFile;
    if (along && (!c.ctl.option(Option::FastCheck) || in.size() <= kFastCheckLimit)) {
      ScanListener* const also[] = {along};
      demux(c.st, c.win, c.ctl, kScan, nullptr, HeaderReading::Whole, also);
    } else {
      demux(c.st, c.win, c.ctl, kScan);
    }
    // An encrypted EVO, or one only partly decrypted, fails here, with the counts of the scan.
    refuseScrambled(c.st, in);
  });
  run.close();
  run.check();

  // One box per slot: enabled and ticked exactly when the scan found a stream there.
  const auto fill = [&c](int box, std::int32_t code, const std::string& label,
                         const std::string& suffix) {
    const bool found = code >= 0;
    c.ctl.panel.setEnabled(box, found);
    c.tick(box, found);
    if (c.ctl.panel.ticked(box)) c.ctl.panel.setCaption(box, label + suffix);
  };
  for (int s = 0; s < 2; ++s) {
    const std::int32_t code = c.st.VideoIds[static_cast<std::size_t>(s)];
    std::string label;
    VideoStreamName(code, label);
    fill(videoBox(s), code, label, videoSuffix(s));
  }
  for (int s = 0; s < 16; ++s) {
    const std::int32_t code = c.st.AudioIds[static_cast<std::size_t>(s)];
    std::string label;
    AudioStreamName(code, label);
    fill(audioBox(s), code, label, twoDigitSuffix(s));
  }
  for (int s = 0; s < 16; ++s) {
    const std::int32_t code = c.st.SubIds[static_cast<std::size_t>(s)];
    std::string label;
    SubStreamName(code, label);
    fill(subBox(s), code, label, twoDigitSuffix(s));
  }
  // A tick that stayed as it was ran no rule: the Demux button may still be off from a Demux
  // that failed.
  cbVideoClick(c.ctl.panel, c.win);

  run.done();
  logFrameCounts(c);
  c.win.setButtonEnabled(Button::Check, true);
}

}  // namespace

void bCheckClick(CommandContext& c) {
  readEvo(c, nullptr);
}

void bCheckClick(CommandContext& c, DemuxAlongScan& along) {
  readEvo(c, &along);
}

}  // namespace trelvix
