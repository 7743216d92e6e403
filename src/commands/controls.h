// The controls whose state the commands read and change: the stream panel, the two input
// lines and the Options page. A front end shows them and feeds the user's changes back.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "commands/panel.h"
#include "commands/tag_lines.h"
#include "engine/selection.h"

namespace trelvix {

// The Options page at its design values.
struct Options {
  std::string workdir;  // "Output folder"; empty: names relative to the current directory
  std::string videoExt = "mpv";
  std::string audioExt = "mpa";
  std::string subExt = "sup";
  bool fastCheck = true;      // "Fast EVO checking"
  bool countFrames = true;    // "Count frames"
  bool continueParts = true;  // "Continue with second  EVO"
  bool supAlso = false;       // "Subpictures also as Blu-ray SUP": Demux converts them too

  bool get(Option which) const {
    switch (which) {
      case Option::FastCheck:
        return fastCheck;
      case Option::CountFrames:
        return countFrames;
      default:
        return continueParts;
    }
  }
};

// A node of the information tree.
struct TreeNode {
  std::string text;
  std::vector<TreeNode> children;
};

// The folders and names of the chosen EVO and playlist, as the input selection derives them.
struct ChosenPaths {
  std::string EVOFolder;  // ends in "/"
  std::string EVOName;    // file name with extension
  std::string EVOBase;    // EVOName without its last 4 characters
  std::string XPLFolder;  // ends in "/"
  std::string XPLPath;    // file name of the playlist
  // The EVO's second part as the playlist's title for it names it (Read XPL), "" when the
  // title has none; none without a playlist's title: the part that the _1/_2 rule of the EVO's
  // name gives.
  std::optional<std::string> nextPart;
  // The playlist title that Read XPL is to show (its titleNumber); 0: the title of the EVO.
  int title = 0;
};

// The model of the window's controls. It answers the passes' questions about the user's choice:
// a stream is chosen while its box is ticked and enabled.
struct Controls : Selection {
  bool chosen(StreamKind kind, int slot) const override {
    switch (kind) {
      case StreamKind::Video:
        return panel.selected(videoBox(slot));
      case StreamKind::Audio:
        return panel.selected(audioBox(slot));
      default:
        return panel.selected(subBox(slot));
    }
  }
  bool option(Option which) const override { return options.get(which); }

  StreamPanel panel;
  Options options;
  std::string eEVOfile;  // full path of the chosen EVO
  std::string eXPLfile;  // full path of the chosen playlist
  ChosenPaths paths;

  // The XPL page: the information tree (tvXPL) and the playlist's tag lines (mXPL).
  std::vector<TreeNode> tvXPL = {{"Video", {}}, {"Audio", {}}, {"Subpicture", {}}, {"Chapter", {}}};
  TagLines mXPL;
  bool mXPLVisible = true;
};

}  // namespace trelvix
