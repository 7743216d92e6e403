// Input selection: the names derived from the chosen EVO and playlist. On an HD DVD disc the
// EVO files lie in HVDVD_TS and the playlist in the sibling folder ADV_OBJ.
#include "commands/context.h"
#include "disc/disc_reader.h"
#include "engine/files.h"
#include "engine/paths.h"

namespace trelvix {
namespace {

constexpr const char* kEvoFolder = "HVDVD_TS/";
constexpr const char* kXplFolder = "ADV_OBJ/";
constexpr const char* kPlaylist = "VPLST000.XPL";

}  // namespace

void CommandContext::chooseEVO(std::string path) {
  ctl.eEVOfile = std::move(path);
  EVOadj();
}

void CommandContext::chooseXPL(std::string path) {
  ctl.eXPLfile = std::move(path);
  XPLadj();
}

void CommandContext::EVOadj() {
  // Read EVO and Rebuild read the chosen EVO: without one they have nothing to open.
  win.setButtonEnabled(Button::Check, !ctl.eEVOfile.empty());
  win.setButtonEnabled(Button::Rebuild, !ctl.eEVOfile.empty());
  const EvoPath evo(ctl.eEVOfile);
  ctl.paths.EVOName = evo.name;
  ctl.paths.EVOBase = evo.base;
  ctl.paths.EVOFolder = evo.folder;
  ctl.paths.nextPart.reset();  // a playlist's, for the EVO chosen before
  ctl.eXPLfile = kPlaylist;
  const std::string evoFolder = kEvoFolder;
  if (endsWith(ctl.paths.EVOFolder, evoFolder)) {
    ctl.paths.XPLFolder =
        ctl.paths.EVOFolder.substr(0, ctl.paths.EVOFolder.size() - evoFolder.size()) + kXplFolder;
    ctl.paths.XPLPath = kPlaylist;
    ctl.eXPLfile = ctl.paths.XPLFolder + ctl.paths.XPLPath;
    // The playlist a player starts, when the disc has one: the highest-numbered that maps a clip
    // (a disc may have no VPLST000.XPL, and a higher-numbered one is the one that plays). A disc
    // whose playlists cannot be read keeps the line at VPLST000.XPL, which Read XPL then reads
    // as its lines show it.
    try {
      const disc::Disc d = disc::readDisc(ctl.eEVOfile);
      if (!d.playlistPath.empty()) {
        ctl.paths.XPLPath = fileNameOf(d.playlistPath);
        ctl.eXPLfile = ctl.paths.XPLFolder + ctl.paths.XPLPath;
      }
    } catch (const Error&) {  // NOLINT(bugprone-empty-catch): VPLST000.XPL, as without a disc
    }
  }
  offerReadXPL();
}

void CommandContext::XPLadj() {
  ctl.paths.XPLPath = fileNameOf(ctl.eXPLfile);
  ctl.paths.XPLFolder = folderOf(ctl.eXPLfile);
  offerReadXPL();
  const std::string xplFolder = kXplFolder;
  if (endsWith(ctl.paths.XPLFolder, xplFolder)) {
    ctl.paths.EVOFolder =
        ctl.paths.XPLFolder.substr(0, ctl.paths.XPLFolder.size() - xplFolder.size()) + kEvoFolder;
  }
}

// Read XPL opens the playlist line as it stands; a name that is no file there (a bare
// VPLST000.XPL left from another disc, a folder) would only fail.
void CommandContext::offerReadXPL() {
  win.setButtonEnabled(Button::ReadXPL, !ctl.paths.XPLPath.empty() && fileExists(ctl.eXPLfile));
}

void CommandContext::cancel() {
  st.AbortRequest.request();
  cancelled_ = true;
}

void CommandContext::tick(int box, bool ticked) {
  if (ctl.panel.setTicked(box, ticked)) cbVideoClick(ctl.panel, win);
}

}  // namespace trelvix
