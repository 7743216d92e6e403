/*
 * Plans the output's tracks from the ticked boxes, the scan's stream timings, the playlist title
 * and the user's edits. Tracks are added in the order video, audio, subtitle, each filled from its
 * timing first and from the playlist after that. The edits then go in as two rounds around
 * markDefaults: the forced flags before it, because it reads them, and the default flags after it,
 * because it sets that flag on every track.
 */
#include "mkv/planned_tracks.h"

#include <cctype>
#include <limits>

#include "commands/panel.h"
#include "timing/stream_times.h"

namespace trelvix {
namespace {

// LPCM and subpictures are labelled with the format they are converted into, as that is what the
// output holds.
std::string codingText(Coding coding) {
  switch (coding) {
    case Coding::Mpeg2:
      return "MPEG-2";
    case Coding::H264:
      return "H.264";
    case Coding::Vc1:
      return "VC-1";
    case Coding::DolbyDigital:
      return "DD";
    case Coding::DtsHd:
      return "DTS-HD";
    case Coding::Lpcm:
      return "LPCM (as FLAC)";
    case Coding::Mlp:
      return "MLP";
    case Coding::DolbyDigitalPlus:
      return "DD+";
    case Coding::Subpicture:
    case Coding::ExtendedSubpicture:
      return "Subpicture (as PGS)";
    case Coding::MpegAudio:
      return "MPEG audio";
  }
  return "";
}

// The playlist's audio attribute ends its codec in the channel count ("DD+.6ch"), and Read XPL
// puts that into the box's caption ("DD+.6ch.stream.00.English").
int channelsOf(const std::string& caption) {
  // In "DD+.6ch.stream.00.English" the "ch." is at 5 and the digits begin at 4 after a dot, which
  // gives 6. A "ch." inside a word has no digits before it, so the search goes on; 0 means that no
  // count was found.
  for (std::size_t at = caption.find("ch."); at != std::string::npos;
       at = caption.find("ch.", at + 1)) {
    std::size_t digits = at;
    while (digits > 0 && std::isdigit(static_cast<unsigned char>(caption[digits - 1]))) --digits;
    if (digits == at || digits == 0 || caption[digits - 1] != '.') continue;
    // At most two digits count, which also keeps stoi within range.
    if (at - digits > 2) continue;
    return std::stoi(caption.substr(digits, at - digits));
  }
  return 0;
}

// How many streams the scan found in a slot.
int streamsOfSlot(const ProgramState& st, StreamKind kind, int slot) {
  int n = 0;
  for (const StreamStart& start : st.streamStarts)
    if (start.kind == kind && start.slot == slot) ++n;
  return n;
}

}  // namespace

void markDefaults(std::vector<PlannedTrack>& tracks) {
  PlannedTrack* defaultAudio = nullptr;
  PlannedTrack* forcedSubtitle = nullptr;
  const auto number = [](const PlannedTrack& t) {
    // A track without a playlist number sorts last. As the comparison below is strict, the earlier
    // track wins a tie: numbers 3, 0 and 1 choose the third track, and no numbers at all the
    // first.
    return t.playlistTrack > 0 ? t.playlistTrack : std::numeric_limits<int>::max();
  };
  for (PlannedTrack& t : tracks) {
    // Overwrites whatever the flag was, so marking the same list again gives the same result.
    t.isDefault = t.kind == TrackKind::Video;
    if (t.kind == TrackKind::Audio &&
        (defaultAudio == nullptr || number(t) < number(*defaultAudio)))
      defaultAudio = &t;
    // Only a forced subtitle can become the default here; without one, no subtitle is marked.
    if (t.kind == TrackKind::Subtitle && t.flags.forced && forcedSubtitle == nullptr)
      forcedSubtitle = &t;
  }
  if (defaultAudio != nullptr) defaultAudio->isDefault = true;
  if (forcedSubtitle != nullptr) forcedSubtitle->isDefault = true;
}

// Checks the form only, not whether the code is assigned: "en" and "eng" pass, "EN" and "en-US" do
// not.
bool isLanguageCode(const std::string& text) {
  if (text.size() < 2 || text.size() > 3) return false;
  for (const char ch : text)
    if (ch < 'a' || ch > 'z') return false;
  return true;
}

std::vector<PlannedTrack> plannedTracks(const CommandContext& c, const PlaylistTitle& title,
                                        const TrackEdits& edits) {
  const std::vector<StreamTiming> timings = streamTimings(c.st);
  const auto timing = [&timings](int box) -> const StreamTiming* {
    for (const StreamTiming& t : timings)
      if (t.box == box) return &t;
    return nullptr;
  };
  std::vector<PlannedTrack> tracks;
  const auto add = [&](int box, TrackKind kind, StreamKind streamKind, bool isLeadVideo) {
    if (!c.ctl.panel.selected(box)) return;
    PlannedTrack track;
    track.box = box;
    track.kind = kind;
    const StreamTiming* t = timing(box);
    if (t != nullptr) {
      if (const CodeRange* range = slotCodeRange(streamKind, t->code)) track.coding = range->coding;
      // The lead video is what the others are measured against, so its own delay is 0. A box
      // without a timing keeps its delay and coding empty.
      track.delayMs = isLeadVideo ? std::optional<std::int64_t>(0) : t->delayMs;
    }
    if (track.coding) track.codingText = codingText(*track.coding);
    if (kind == TrackKind::Audio) track.channels = channelsOf(c.ctl.panel.box(box).caption);
    // There is no break: when several playlist tracks share a box, the last one gives name and
    // flags, while an empty language or a missing number does not displace an earlier one.
    for (const PlaylistTrack& p : title.tracks) {
      if (p.box != box) continue;
      track.name = p.name;
      if (!p.language.empty()) track.language = p.language;
      track.flags = p.flags;
      if (p.track > 0) track.playlistTrack = p.track;
    }
    tracks.push_back(std::move(track));
  };
  for (int s = 0; s < 2; ++s) add(videoBox(s), TrackKind::Video, StreamKind::Video, s == 0);
  for (int s = 0; s < kAudioBoxes; ++s) {
    const StreamTiming* t = timing(audioBox(s));
    // Two streams of one slot (AC-3 0x87 and LPCM 0xA7) are demuxed into one file: no LPCM
    // samples could be told from the other stream's frames.
    if (t != nullptr && isCoding(StreamKind::Audio, t->code, Coding::Lpcm) &&
        streamsOfSlot(c.st, StreamKind::Audio, s) > 1)
      continue;
    add(audioBox(s), TrackKind::Audio, StreamKind::Audio, false);
  }
  for (int s = 0; s < kSubBoxes; ++s)
    add(subBox(s), TrackKind::Subtitle, StreamKind::Subpicture, false);

  // The user's names, languages and forced flags, before the default flags that go by them.
  for (PlannedTrack& t : tracks) {
    const auto edit = edits.find(t.box);
    if (edit == edits.end()) continue;
    const TrackEdit& e = edit->second;
    // An edit that is present wins even when it is empty or false, so an empty name removes the
    // playlist's name.
    if (e.name) t.name = *e.name;
    if (e.language) t.language = *e.language;
    if (e.forced) t.flags.forced = *e.forced;
  }
  markDefaults(tracks);
  for (PlannedTrack& t : tracks) {
    const auto edit = edits.find(t.box);
    // Changes this track alone; the default that markDefaults gave another track stays unless that
    // one is edited too.
    if (edit != edits.end() && edit->second.isDefault) t.isDefault = *edit->second.isDefault;
  }
  return tracks;
}

}  // namespace trelvix
