// Input selection: the names derived from the chosen EVO and playlist. On an HD DVD disc the
// EVO files lie in HVDVD_TS and the playlist in the sibling folder ADV_OBJ.
#include "commands/context.h"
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
  st.EVOName = evo.name;
  st.EVOBase = evo.base;
  st.EVOFolder = evo.folder;
  ctl.eXPLfile = kPlaylist;
  const std::string evoFolder = kEvoFolder;
  if (endsWith(st.EVOFolder, evoFolder)) {
    st.XPLFolder = st.EVOFolder.substr(0, st.EVOFolder.size() - evoFolder.size()) + kXplFolder;
    st.XPLPath = kPlaylist;
    ctl.eXPLfile = st.XPLFolder + st.XPLPath;
  }
  offerReadXPL();
}

void CommandContext::XPLadj() {
  st.XPLPath = fileNameOf(ctl.eXPLfile);
  st.XPLFolder = folderOf(ctl.eXPLfile);
  offerReadXPL();
  const std::string xplFolder = kXplFolder;
  if (endsWith(st.XPLFolder, xplFolder)) {
    st.EVOFolder = st.XPLFolder.substr(0, st.XPLFolder.size() - xplFolder.size()) + kEvoFolder;
  }
}

// Read XPL opens the playlist line as it stands; a name that is no file there (a bare
// VPLST000.XPL left from another disc, a folder) would only fail.
void CommandContext::offerReadXPL() {
  win.setButtonEnabled(Button::ReadXPL, !st.XPLPath.empty() && fileExists(ctl.eXPLfile));
}

void CommandContext::cancel() {
  st.AbortRequest.request();
  cancelled_ = true;
}

void CommandContext::tick(int box, bool ticked) {
  if (ctl.panel.setTicked(box, ticked)) cbVideoClick(ctl.panel, win);
}

}  // namespace trelvix
