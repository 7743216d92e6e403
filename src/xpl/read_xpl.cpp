// Read XPL: the playlist's title that plays the chosen EVO, shown as a tree, and its tracks
// as labelled, ticked stream boxes.
#include <array>

#include "commands/commands.h"
#include "commands/names.h"
#include "xpl/xpl_scan.h"

namespace trelvix {
namespace {

std::string upperCased(std::string text) {
  for (char& c : text) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return text;
}

// The slot named by a track or streamNumber value (counted from 1), or -1 outside 1..count.
int slotOf(const std::string& line, std::string_view name, int count) {
  const std::int32_t number = XPLattrInt(line, name);
  return number >= 1 && number <= count ? number - 1 : -1;
}

bool contains(const std::string& text, std::string_view part) {
  return text.find(part) != std::string::npos;
}

// Narrows the tag lines to the title whose clip names `evoBase`; false when none does. The
// clip is named with its extension (FEATURE_1.MAP), so FEATURE_1 never matches FEATURE_10.
bool narrowToTitle(std::vector<std::string>& lines, const std::string& evoBase) {
  if (evoBase.empty()) return false;
  const std::string clip = evoBase + ".";
  std::size_t match = 0;
  while (match < lines.size() && !contains(lines[match], clip)) ++match;
  if (match == lines.size() || match == 0) return false;

  // Up to the nearest Title start tag above the matching line.
  for (std::size_t i = match; i-- > 0;) {
    if (contains(upperCased(lines[i]), "<TITLE ")) {
      lines.erase(lines.begin(), lines.begin() + static_cast<std::ptrdiff_t>(i));
      break;
    }
  }
  // Down to the first Title end tag.
  for (std::size_t i = 1; i < lines.size(); ++i) {
    if (contains(upperCased(lines[i]), "</TITLE")) {
      lines.erase(lines.begin() + static_cast<std::ptrdiff_t>(i) + 1, lines.end());
      break;
    }
  }
  return true;
}

}  // namespace

void Commands::bReadXPLClick() {
  const Running guard(running_);
  if (!guard) return;
  ctl_.panel.Resetcbs();
  win_.setButtonEnabled(Button::ReadXPL, false);
  win_.showPage(Page::XPL);

  XplScanner scanner(st_, ctl_.mXPL, ctl_.eXPLfile);
  try {
    openInput(ctl_.eXPLfile);
    win_.log("Open " + st_.XPLPath);
    win_.log("Filesize: " + std::to_string(st_.InFile->size()) + " bytes");
    ctl_.mXPLVisible = false;
    ctl_.mXPL.clear();
    scanXPL(st_, win_, scanner);
  } catch (...) {
    st_.InFile.reset();
    ctl_.mXPLVisible = true;
    throw;
  }
  st_.InFile.reset();

  // Only the first element of a slot counts. The marks live here, not in the slot tables:
  // those keep the stream codes of the last scan, which Rebuild's keep decision needs.
  std::array<bool, 16> videoNamed{};
  std::array<bool, 16> audioNamed{};
  std::array<bool, 32> subNamed{};

  if (narrowToTitle(ctl_.mXPL, st_.EVOBase)) {
    std::vector<TreeNode>& tree = ctl_.tvXPL;
    tree = {{"Info", {}}, {"Video", {}}, {"Audio", {}}, {"Subtitle", {}}, {"Chapter", {}}};
    auto& info = tree[0].children;
    if (!scanner.PlaylistName().empty()) info.push_back({"Title: " + scanner.PlaylistName(), {}});

    // Each lookup keeps its own value from one line to the next.
    std::string titleName, titleDuration, audioDescription, subDescription, chapterBegin,
        chapterName;
    for (const std::string& line : ctl_.mXPL) {
      const std::string upper = upperCased(line);
      if (contains(upper, "<TITLE ")) {
        XPLattr(line, "displayName", titleName);
        XPLattr(line, "titleDuration", titleDuration);
        info.push_back({"Name: " + titleName, {}});
        info.push_back({"Duration: " + titleDuration, {}});
      }
      if (contains(upper, "<VIDEO ")) {
        // Tracks and attribute indexes outside the tables name no stream.
        const int slot = slotOf(line, "track", 16);
        const std::int32_t attr = XPLattrInt(line, "mediaAttr");
        if (slot >= 0 && attr >= 1 && attr <= 8 && !videoNamed[static_cast<std::size_t>(slot)]) {
          videoNamed[static_cast<std::size_t>(slot)] = true;
          const std::string label =
              st_.VideoAttrs[static_cast<std::size_t>(attr)] + ".stream." + std::to_string(slot);
          tree[1].children.push_back({label, {}});
          win_.log(label + " found!");
          if (slot == 0) {
            ctl_.panel.setEnabled(videoBox(0), true);
            tick(videoBox(0), true);
            ctl_.panel.setCaption(videoBox(0), label);
          }
        }
      }
      if (contains(upper, "<AUDIO ")) {
        const int slot = slotOf(line, "streamNumber", 16);
        const std::int32_t attr = XPLattrInt(line, "mediaAttr");
        if (slot >= 0 && attr >= 1 && attr <= 8 && !audioNamed[static_cast<std::size_t>(slot)]) {
          audioNamed[static_cast<std::size_t>(slot)] = true;
          XPLattr(line, "description", audioDescription);
          const std::string label = st_.AudioAttrs[static_cast<std::size_t>(attr)] + ".stream" +
                                    twoDigitSuffix(slot) + "." + audioDescription;
          tree[2].children.push_back({label, {}});
          win_.log(label + " found!");
          ctl_.panel.setEnabled(audioBox(slot), true);
          tick(audioBox(slot), true);
          ctl_.panel.setCaption(audioBox(slot), label);
          ctl_.panel.setHint(audioBox(slot), label);
        }
      }
      if (contains(upper, "<SUBTITLE ")) {
        const int slot = slotOf(line, "streamNumber", 32);
        const std::int32_t attr = XPLattrInt(line, "mediaAttr");
        if (slot >= 0 && attr >= 1 && attr <= 8 && !subNamed[static_cast<std::size_t>(slot)]) {
          subNamed[static_cast<std::size_t>(slot)] = true;
          XPLattr(line, "description", subDescription);
          const std::string label = st_.SubAttrs[static_cast<std::size_t>(attr)] + ".stream" +
                                    twoDigitSuffix(slot) + "." + subDescription;
          tree[3].children.push_back({label, {}});
          win_.log(label + " found!");
          if (slot < 16) {
            ctl_.panel.setEnabled(subBox(slot), true);
            tick(subBox(slot), true);
            ctl_.panel.setCaption(subBox(slot), label);
            ctl_.panel.setHint(subBox(slot), label);
          }
        }
      }
      if (contains(upper, "<CHAPTER ")) {
        XPLattr(line, "titleTimeBegin", chapterBegin);
        XPLattr(line, "displayName", chapterName);
        tree[4].children.push_back({chapterBegin + ": " + chapterName, {}});
      }
    }
  }

  ctl_.mXPLVisible = true;
  win_.log("Done.");
  win_.slog("Ready", 0);
  win_.slog("", 1);
  win_.setButtonEnabled(Button::ReadXPL, true);
}

}  // namespace trelvix
