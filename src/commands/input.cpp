// Input selection: the names derived from the chosen EVO and playlist. On an HD DVD disc the
// EVO files lie in HVDVD_TS and the playlist in the sibling folder ADV_OBJ.
#include "commands/context.h"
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
  win.setButtonEnabled(Button::Check, !ctl.eEVOfile.empty());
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
  win.setButtonEnabled(Button::ReadXPL, !st.XPLPath.empty());
}

void CommandContext::XPLadj() {
  st.XPLPath = fileNameOf(ctl.eXPLfile);
  st.XPLFolder = folderOf(ctl.eXPLfile);
  win.setButtonEnabled(Button::ReadXPL, !st.XPLPath.empty());
  const std::string xplFolder = kXplFolder;
  if (endsWith(st.XPLFolder, xplFolder)) {
    st.EVOFolder = st.XPLFolder.substr(0, st.XPLFolder.size() - xplFolder.size()) + kEvoFolder;
  }
}

void CommandContext::tick(int box, bool ticked) {
  if (ctl.panel.setTicked(box, ticked)) cbVideoClick(ctl.panel, win);
}

}  // namespace trelvix
