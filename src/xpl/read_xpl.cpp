// Read XPL: the playlist's title that plays the chosen EVO, shown as a tree, and its tracks
// as labelled, ticked stream boxes.
#include "xpl/read_xpl.h"

#include <array>
#include <optional>

#include "commands/command_run.h"
#include "commands/names.h"
#include "disc/disc_reader.h"
#include "disc/playlist_reader.h"
#include "engine/paths.h"
#include "engine/stream_codes.h"
#include "xpl/title_text.h"
#include "xpl/xpl_scan.h"

namespace trelvix {
namespace {

std::string upperCased(std::string_view line) {
  std::string text(line);
  for (char& c : text) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return text;
}

// A numbered attribute of a track, 1 where the track has none (the playlist's default for
// streamNumber and mediaAttr).
std::int32_t numberOf(std::string_view line, std::string_view name) {
  return hasAttribute(line, name) ? XPLattrInt(line, name) : 1;
}

// The slot named by a track or streamNumber value (counted from 1), or -1 outside 1..count.
// A video track has no default number.
int slotOf(std::string_view line, std::string_view name, int count) {
  const std::int32_t number =
      name == "streamNumber" ? numberOf(line, name) : XPLattrInt(line, name);
  return number >= 1 && number <= count ? number - 1 : -1;
}

bool contains(const std::string& text, std::string_view part) {
  return text.find(part) != std::string::npos;
}

// The video coding that a playlist's codec text names (MPEG-2, VC-1, AVC or H.264, in any
// case, with or without the hyphen); none for another text.
std::optional<Coding> videoCodingNamed(std::string_view codec) {
  std::string name;
  for (const char ch : upperCased(codec))
    if (ch != '-' && ch != '.') name += ch;
  if (name == "MPEG2") return Coding::Mpeg2;
  if (name == "VC1") return Coding::Vc1;
  if (name == "AVC" || name == "H264") return Coding::H264;
  return std::nullopt;
}

// A video track's codec as the playlist's list names it, unless the stream that the scan found
// in its slot is of another coding: the list names the wrong codec on many discs, and the
// stream id is the truth. The stream's own label is then taken (VC-1, H.264, MPEG-2).
std::string videoCodec(const CommandContext& c, const std::string& listed, int slot) {
  const std::int32_t code = c.st.VideoIds[static_cast<std::size_t>(slot)];
  const CodeRange* const range = slotCodeRange(StreamKind::Video, code);
  const std::optional<Coding> named = videoCodingNamed(listed);
  if (range == nullptr || !named || *named == range->coding) return listed;
  std::string label = range->fileLabel;
  return label.substr(0, label.find(".stream"));
}

// Keeps the lines from `first` down to the first Title end tag after it.
void keepTitleFrom(TagLines& lines, std::size_t first) {
  std::size_t end = lines.size();
  for (std::size_t i = first + 1; i < lines.size(); ++i) {
    if (contains(upperCased(lines.text(i)), "</TITLE")) {
      end = i + 1;
      break;
    }
  }
  lines.keep(first, end);
}

// For a playlist that is not well-formed XML, the title is found in its lines: narrows them to the
// title whose clip names `evoBase`; false when none does. The clip is named with its extension
// (FEATURE_1.MAP), so FEATURE_1 never matches FEATURE_10. The tags looked for start with "<",
// so a line's text is enough for them; the clip's name is looked for in the line as shown, as a
// name may begin with a blank.
bool narrowToTitle(TagLines& lines, const std::string& evoBase) {
  if (evoBase.empty()) return false;
  const std::string clip = evoBase + ".";
  std::size_t match = 0;
  while (match < lines.size() && !lines.contains(match, clip)) ++match;
  if (match == lines.size() || match == 0) return false;

  // Up to the nearest Title start tag above the matching line.
  std::size_t first = 0;
  for (std::size_t i = match; i-- > 0;) {
    if (contains(upperCased(lines.text(i)), "<TITLE ")) {
      first = i;
      break;
    }
  }
  keepTitleFrom(lines, first);
  return true;
}

// Narrows the tag lines to the playlist's `index`th Title element (from 0, the first-play title
// not counted); false when there is none.
bool narrowToTitleAt(TagLines& lines, std::size_t index) {
  std::size_t seen = 0;
  for (std::size_t first = 0; first < lines.size(); ++first) {
    if (!contains(upperCased(lines.text(first)), "<TITLE ")) continue;
    if (seen++ != index) continue;
    keepTitleFrom(lines, first);
    return true;
  }
  return false;
}

// The title a user means by the EVO: among the titles (the first-play title is none) whose
// clips map it, the one that plays it from its start, the longest if several do; else the first
// that maps it at all. Real discs put scene previews that start inside the feature's EVO before
// the feature, and a logo in the first-play title.
const disc::Title* titleOfEvo(const disc::Playlist& playlist, const std::string& evo) {
  if (const disc::Title* t = disc::titleForEvo(playlist, evo)) return t;
  const std::string name = fileNameOf(evo);
  for (const disc::Title& t : playlist.titles) {
    for (const disc::Clip& clip : t.clips)
      if (fileNameOf(clip.evoPath) == name) return &t;
  }
  return nullptr;
}

// The chapters of the title on the timeline of what a run over the EVO writes: its clip, and
// the later parts when Continue goes on with them; in nanoseconds.
std::vector<PlaylistChapter> writtenChapters(const disc::Title& title, const std::string& evo,
                                             bool continueParts) {
  const std::string name = fileNameOf(evo);
  std::vector<const disc::Clip*> written;
  for (const disc::Clip& clip : title.clips) {
    if (fileNameOf(clip.evoPath) == name) {
      written.push_back(&clip);
      break;
    }
  }
  if (continueParts) {
    for (const disc::Clip* part : disc::laterParts(title, evo)) written.push_back(part);
  }
  std::vector<PlaylistChapter> chapters;
  for (const disc::Chapter& ch : disc::chaptersFor(title, written)) {
    // 90 kHz ticks: 100000/9 ns each.
    chapters.push_back({static_cast<std::uint64_t>(ch.start) * 100000 / 9, xmlText(ch.name)});
  }
  return chapters;
}

// The three kinds of track a title lists, each with its tag, the attribute that numbers its
// slot from 1, its attribute texts and its boxes.
struct TrackKind {
  const char* tag;         // upper case, with the blank after the element name
  const char* numberedBy;  // "track" or "streamNumber"
  int slots;               // slots that a track may name
  int boxes;               // slots 0 .. boxes-1 have a box
  bool described;          // the label ends in the description, which is also the box's hint
  std::array<std::string, 9> Playlist::*attrs;
  int (*box)(int slot);
  std::size_t node;  // the tree's root for the kind
};

constexpr TrackKind kTrackKinds[] = {
    {"<VIDEO ", "track", 16, 1, false, &Playlist::VideoAttrs, videoBox, 1},
    {"<AUDIO ", "streamNumber", 16, 16, true, &Playlist::AudioAttrs, audioBox, 2},
    {"<SUBTITLE ", "streamNumber", 32, 16, true, &Playlist::SubAttrs, subBox, 3},
};

// The navigation list's element for each kind of kTrackKinds, in the same order.
constexpr const char* kNavigationTags[] = {"<VIDEOTRACK ", "<AUDIOTRACK ", "<SUBTITLETRACK "};

// What Read XPL keeps of one kind while it walks the title: the slots named so far (only the
// first element of a slot counts). The marks live here,
// not in the slot tables: those keep the stream codes of the last scan, which Rebuild's keep
// decision needs.
struct TrackMarks {
  std::array<bool, 32> named{};
};

// A Video, Audio or Subtitle line of the title: the first element of a slot adds a node to
// the tree and a log line, and labels, enables and ticks the slot's box; the title's model
// keeps the track with its description.
void nameTrack(CommandContext& c, Playlist& playlist, const TrackKind& kind, TrackMarks& marks,
               std::string_view line) {
  const int slot = slotOf(line, kind.numberedBy, kind.slots);
  const std::int32_t attr = numberOf(line, "mediaAttr");
  // Tracks and attribute indexes outside the tables name no stream.
  if (slot < 0 || attr < 1 || attr > 8 || marks.named[static_cast<std::size_t>(slot)]) return;
  marks.named[static_cast<std::size_t>(slot)] = true;
  const std::string& listed = (playlist.*kind.attrs)[static_cast<std::size_t>(attr)];
  const std::string codec = kind.described ? listed : videoCodec(c, listed, slot);
  std::string label;
  // A track without a description has none: it never takes the one of the track before.
  std::string description;
  if (kind.described) {
    XPLattr(line, "description", description);
    label = codec + ".stream" + twoDigitSuffix(slot);
    if (!description.empty()) label += "." + description;
  } else {
    label = codec + ".stream." + std::to_string(slot);
  }
  c.ctl.tvXPL[kind.node].children.push_back({label, {}});
  c.win.log(label + " found!");
  if (slot >= kind.boxes) return;
  const int box = kind.box(slot);
  c.ctl.panel.setEnabled(box, true);
  c.tick(box, true);
  c.ctl.panel.setCaption(box, label);
  if (kind.described) c.ctl.panel.setHint(box, label);
  playlist.title.tracks.push_back({box, XPLattrInt(line, "track"),
                                   kind.described ? xmlText(description) : std::string(), "und",
                                   disc::TrackFlags{}});
}

// A track of the title's navigation list (VideoTrack, AudioTrack, SubtitleTrack): its
// langcode ("en:01") gives the language of the title's track of that kind and number.
void takeLanguage(PlaylistTitle& title, const TrackKind& kind, std::string_view line) {
  std::string langcode;
  XPLattr(line, "langcode", langcode);
  const std::string language = languageOf(langcode);
  const std::int32_t number = XPLattrInt(line, "track");
  for (PlaylistTrack& track : title.tracks) {
    if (track.track == number && track.box >= kind.box(0) && track.box < kind.box(0) + kind.boxes)
      track.language = language;
  }
}

// The flags of each track of the title (commentary, forced, hearing or visually impaired), as
// the navigation list's langcode extensions give them.
void takeFlags(PlaylistTitle& title, const disc::Title& chosen) {
  for (PlaylistTrack& p : title.tracks) {
    const disc::TrackKind kind = p.box < audioBox(0) ? disc::TrackKind::Video
                                 : p.box < subBox(0) ? disc::TrackKind::Audio
                                                     : disc::TrackKind::Subtitle;
    for (const disc::Track& t : chosen.tracks) {
      if (t.kind == kind && t.number == p.track) p.flags = t.flags;
    }
  }
}

}  // namespace

void bReadXPLClick(CommandContext& c, Playlist& playlist) {
  CommandRun run(c);
  if (!run) return;
  c.win.setButtonEnabled(Button::ReadXPL, false);
  c.win.showPage(Page::XPL);
  playlist.title = {};

  XplScanner scanner(playlist, c.ctl.mXPL, c.ctl.eXPLfile);
  run.attempt([&] {
    run.openInput(c.ctl.eXPLfile);
    c.win.log("Open " + c.ctl.paths.XPLPath);
    c.win.log("Filesize: " + std::to_string(c.st.InFile->size()) + " bytes");
    c.ctl.mXPLVisible = false;
    c.ctl.mXPL.clear();
    scanXPL(*c.st.InFile, c.win, scanner);
  });
  run.close();
  if (run.failed()) c.ctl.mXPLVisible = true;
  run.check();

  // The tags and attributes looked for are named without a leading blank, so a line's text,
  // without its indentation, holds them.
  const TagLines& lines = c.ctl.mXPL;
  // The frames of chapter times count at the first title set's rate.
  std::string timeBase;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const std::string_view line = lines.text(i);
    if (!contains(upperCased(line), "<TITLESET")) continue;
    XPLattr(line, "timeBase", timeBase);
    break;
  }
  const int frameRate = frameRateOf(timeBase);
  // The title is chosen from the playlist read as XML (the disc model). A playlist that is not
  // well-formed XML is read as the lines show it: the title is the one around the first line
  // that names the EVO's clip.
  std::optional<disc::Playlist> model;
  try {
    model = disc::readPlaylist(c.ctl.eXPLfile);
  } catch (const Error&) {
  }
  const disc::Title* chosen = model ? titleOfEvo(*model, c.ctl.eEVOfile) : nullptr;
  if (model && c.ctl.paths.title > 0) {
    for (const disc::Title& t : model->titles)
      if (t.number == c.ctl.paths.title) chosen = &t;
  }
  c.ctl.paths.nextPart.reset();
  const bool narrowed =
      model
          ? chosen != nullptr &&
                narrowToTitleAt(c.ctl.mXPL, static_cast<std::size_t>(chosen - model->titles.data()))
          : narrowToTitle(c.ctl.mXPL, c.ctl.paths.EVOBase);
  if (!narrowed) {
    // The boxes stay as Read EVO left them, and the tree as it was.
    if (!c.ctl.paths.EVOName.empty()) {
      c.win.log(c.ctl.paths.XPLPath + " has no title that plays " + c.ctl.paths.EVOName);
    }
  } else {
    // The title's tracks label the boxes anew.
    c.ctl.panel.Resetcbs();
    PlaylistTitle& title = playlist.title;
    title.found = true;
    std::vector<TreeNode>& tree = c.ctl.tvXPL;
    tree = {{"Info", {}}, {"Video", {}}, {"Audio", {}}, {"Subtitle", {}}, {"Chapter", {}}};
    auto& info = tree[0].children;
    if (!scanner.PlaylistName().empty()) info.push_back({"Title: " + scanner.PlaylistName(), {}});

    // Each lookup of the title keeps its own value from one line to the next; a chapter's
    // start and name are its own (in the title's chapters, one of an id only is "Chapter N", N
    // its place in the list; the tree and the log show its name as the playlist has it).
    std::string titleName, titleDuration;
    std::size_t chapterNumber = 0;
    std::array<TrackMarks, 3> marks;
    for (std::size_t i = 0; i < lines.size(); ++i) {
      const std::string_view line = lines.text(i);
      const std::string upper = upperCased(line);
      if (contains(upper, "<TITLE ")) {
        XPLattr(line, "displayName", titleName);
        XPLattr(line, "titleDuration", titleDuration);
        info.push_back({"Name: " + titleName, {}});
        info.push_back({"Duration: " + titleDuration, {}});
        title.name = xmlText(titleName);
      }
      for (std::size_t k = 0; k < marks.size(); ++k) {
        if (contains(upper, kTrackKinds[k].tag))
          nameTrack(c, playlist, kTrackKinds[k], marks[k], line);
        if (contains(upper, kNavigationTags[k])) takeLanguage(title, kTrackKinds[k], line);
      }
      if (contains(upper, "<CHAPTER ")) {
        std::string chapterBegin, chapterName;
        XPLattr(line, "titleTimeBegin", chapterBegin);
        XPLattr(line, "displayName", chapterName);
        ++chapterNumber;
        tree[4].children.push_back({chapterBegin + ": " + chapterName, {}});
        if (const auto start = titleTimeNs(chapterBegin, frameRate)) {
          title.chapters.push_back({*start, chapterName.empty()
                                                ? "Chapter " + std::to_string(chapterNumber)
                                                : xmlText(chapterName)});
        } else {
          c.win.log("Chapter \"" + chapterName + "\" left out: its time " + chapterBegin +
                    " is not HH:MM:SS:FF");
        }
      }
    }
    // From the disc model: the chapters of what a run over the EVO writes (FEATURE_2.EVO alone
    // gets its own, from its start), and the second part as the title names it.
    if (chosen != nullptr) {
      title.chapters = writtenChapters(*chosen, c.ctl.eEVOfile, c.ctl.option(Option::Continue));
      const std::vector<const disc::Clip*> later = disc::laterParts(*chosen, c.ctl.eEVOfile);
      c.ctl.paths.nextPart = later.empty() ? std::string() : later.front()->evoPath;
      takeFlags(title, *chosen);
      const std::string evoName = fileNameOf(c.ctl.eEVOfile);
      for (const disc::Clip& clip : chosen->clips) {
        if (fileNameOf(clip.evoPath) == evoName) title.angles = disc::anglesOf(clip);
      }
    }
  }

  // As after Read EVO: the ticks decide the Demux button, also those that did not change.
  cbVideoClick(c.ctl.panel, c.win);
  c.ctl.mXPLVisible = true;
  run.done();
  c.win.setButtonEnabled(Button::ReadXPL, true);
}

}  // namespace trelvix
