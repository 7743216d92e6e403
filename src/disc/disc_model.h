// What an HD DVD disc says of itself in its playlists: which titles it has, which EVOs each
// plays in which order and from where, which streams of them are its tracks, and its chapters.
// Plain data, filled by readPlaylist and readDisc; the titles listing and Make MKV read it.
//
// Times are exact 90 kHz ticks (the clock of the EVOs' PTS). A playlist counts time in fields:
// at the timeBase "60fps" that every disc has, one count is 1.001/60 s, 1501.5 ticks; at
// "50fps" one count is 1/50 s, 1800 ticks.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "engine/stream_codes.h"

namespace trelvix::disc {

// 90 kHz ticks.
using Ticks = std::int64_t;
inline constexpr Ticks kTicksPerSecond = 90000;

enum class TrackKind { Video, Audio, Subtitle };

// The stream a track plays: its kind and coding and its code byte, as the slot tables hold it.
struct StreamCode {
  StreamKind kind = StreamKind::Video;
  Coding coding = Coding::Mpeg2;
  std::uint8_t code = 0;
  // The stream's identity in the EVO (VC-1 0xFD55, a DD+ sub-stream 0xBDC0).
  StreamId id() const { return streamIdOf(rangeOf(coding), code); }
  bool operator==(const StreamCode&) const = default;
};

// What the extension of a navigation list's langcode ("en:03") says of a track.
struct TrackFlags {
  bool visuallyImpaired = false;  // audio 02
  bool commentary = false;        // audio 03 and 04, subtitles 0D
  bool hearingImpaired = false;   // subtitles 05, closed captions
  bool forced = false;            // subtitles 09
  bool operator==(const TrackFlags&) const = default;
};

struct Track {
  TrackKind kind = TrackKind::Video;
  int number = 1;        // track=, what the title's navigation list refers to
  int streamNumber = 1;  // streamNumber= (audio and subtitles; 1 when absent)
  int angle = 0;         // angleNumber= of a video track (one of a clip's angles); 0: none
  // Audio: sub-stream base + (streamNumber - 1) of the coding that the clip's media attribute
  // item names; subtitles: subpicture 0x20 + (streamNumber - 1); video: the first code of the
  // named coding plus (track - 1). None when the item names no coding known here or the
  // number lies outside the coding's range.
  std::optional<StreamCode> stream;
  // Video only: the media attribute list names the wrong video codec on many discs, so the
  // code is a guess; the stream id found in the EVO is the truth.
  bool codeIsHint = false;
  std::string language;  // ISO 639-1 code or "*" from the navigation list; empty: not given
  int extension = -1;    // the langcode's hex extension (01 normal, 00 unspecified); -1: none
  TrackFlags flags;
  std::string description;  // description=, entities resolved; empty when absent
};

// One PrimaryAudioVideoClip: a stretch of the title's timeline played from one EVO.
struct Clip {
  std::string mapName;        // the time map the clip names, "PEVOB_1.MAP"
  std::string evoPath;        // the EVO of the same base name beside the map: disc folder + evoName
  std::string evoName;        // that EVO relative to the disc folder, "HVDVD_TS/PEVOB_1.EVO"
  bool present = false;       // the EVO file is there
  Ticks titleBegin = 0;       // where the clip starts on the title's timeline
  Ticks titleEnd = 0;         // where it ends there (exclusive)
  Ticks clipBegin = 0;        // where in the EVO it starts, from the EVO's first video frame
  bool seamless = false;      // seamless="true": joins the clip before it without a pause
  std::vector<Track> tracks;  // the clip's Video, Audio and Subtitle children, in order
};

struct Chapter {
  Ticks start = 0;   // on the title's timeline
  std::string name;  // displayName; empty when the chapter carries only an id
};

struct Title {
  std::optional<int> number;  // titleNumber; none for the first-play title
  std::string id;
  std::string name;  // displayName
  Ticks duration = 0;
  std::vector<Clip> clips;  // in playing order
  // Every track the title's clips name, each (kind, number) once, in order of first
  // appearance; language and flags from the title's navigation list.
  std::vector<Track> tracks;
  std::vector<Chapter> chapters;  // in the list's order
  bool feature = false;           // the playlist's feature (featureTitle)
};

struct Playlist {
  std::string path;
  std::string discFolder;  // what the clips' EVO names are relative to: "" or ending in "/"
  int fieldRate = 60;      // the title set's timeBase: 60 or 50 counts a second
  // Maps no clip in any title (the first-play title aside): a language selector, whose script
  // loads another playlist.
  bool selector = true;
  std::optional<Title> firstPlay;
  std::vector<Title> titles;  // the TitleSet's Titles, in the playlist's order
};

struct Disc {
  std::string folder;                  // the folder holding HVDVD_TS and ADV_OBJ; ends in "/"
  std::vector<std::string> playlists;  // every ADV_OBJ/VPLSTnnn.XPL, lowest number first
  std::string playlistPath;            // the one a player starts; empty when there is none
  std::optional<Playlist> playlist;    // that one, read
};

}  // namespace trelvix::disc
