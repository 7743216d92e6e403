// Input selection: the names derived from the chosen EVO and playlist. On an HD DVD disc the
// EVO files lie in HVDVD_TS and the playlist in the sibling folder ADV_OBJ.
#include "commands/commands.h"

namespace trelvix {
namespace {

constexpr const char* kEvoFolder = "HVDVD_TS/";
constexpr const char* kXplFolder = "ADV_OBJ/";
constexpr const char* kPlaylist = "VPLST000.XPL";

std::string folderPart(const std::string& path) {
  const auto slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

std::string namePart(const std::string& path) {
  const auto slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool endsWith(const std::string& text, const std::string& tail) {
  return text.size() >= tail.size() &&
         text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

}  // namespace

void Commands::chooseEVO(std::string path) {
  ctl_.eEVOfile = std::move(path);
  EVOadj();
}

void Commands::chooseXPL(std::string path) {
  ctl_.eXPLfile = std::move(path);
  XPLadj();
}

void Commands::EVOadj() {
  win_.setButtonEnabled(Button::Check, !ctl_.eEVOfile.empty());
  st_.EVOName = namePart(ctl_.eEVOfile);
  st_.EVOBase = st_.EVOName.size() > 4 ? st_.EVOName.substr(0, st_.EVOName.size() - 4) : "";
  st_.EVOFolder = folderPart(ctl_.eEVOfile);
  ctl_.eXPLfile = kPlaylist;
  const std::string evoFolder = kEvoFolder;
  if (endsWith(st_.EVOFolder, evoFolder)) {
    st_.XPLFolder = st_.EVOFolder.substr(0, st_.EVOFolder.size() - evoFolder.size()) + kXplFolder;
    st_.XPLPath = kPlaylist;
    ctl_.eXPLfile = st_.XPLFolder + st_.XPLPath;
  }
  win_.setButtonEnabled(Button::ReadXPL, !st_.XPLPath.empty());
}

void Commands::XPLadj() {
  st_.XPLPath = namePart(ctl_.eXPLfile);
  st_.XPLFolder = folderPart(ctl_.eXPLfile);
  win_.setButtonEnabled(Button::ReadXPL, !st_.XPLPath.empty());
  const std::string xplFolder = kXplFolder;
  if (endsWith(st_.XPLFolder, xplFolder)) {
    st_.EVOFolder = st_.XPLFolder.substr(0, st_.XPLFolder.size() - xplFolder.size()) + kEvoFolder;
  }
}

}  // namespace trelvix
