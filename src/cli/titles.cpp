/*
 * Picks one playlist and writes its titles, either as indented text or as one JSON object.
 * titlesPlaylist() supplies the playlist and shownPlaylistPath() the label for it. Both printers
 * walk allTitles() and share the helpers for times, track kinds, flags and languages, so the two
 * forms agree on them. The title pointers refer into the playlist, which must outlive them
 * unchanged.
 */
#include "cli/titles.h"

#include <cstdio>
#include <nlohmann/json.hpp>
#include <ostream>

#include "disc/disc_reader.h"
#include "disc/playlist_reader.h"
#include "engine/files.h"
#include "engine/utf8_text.h"

namespace trelvix {
namespace {

using Json = nlohmann::ordered_json;

// Ticks of 90 kHz in whole milliseconds, to the nearest.
std::int64_t milliseconds(disc::Ticks ticks) {
  // Adding half of 90 makes the division round: 44 ticks give 0 ms, 45 give 1. This holds from
  // zero up, since integer division cuts toward zero.
  return (ticks + 45) / 90;
}

// H:MM:SS.mmm
std::string clock(disc::Ticks ticks) {
  // Rounding comes before the split into fields, so a carry reaches the higher ones: 5399955 ticks
  // become 60000 ms and show as 0:01:00.000.
  const std::int64_t ms = milliseconds(ticks);
  char text[32];
  std::snprintf(text, sizeof text, "%lld:%02lld:%02lld.%03lld",
                static_cast<long long>(ms / 3600000), static_cast<long long>(ms / 60000 % 60),
                static_cast<long long>(ms / 1000 % 60), static_cast<long long>(ms % 1000));
  return text;
}

const char* kindName(disc::TrackKind kind) {
  switch (kind) {
    case disc::TrackKind::Video:
      return "video";
    case disc::TrackKind::Audio:
      return "audio";
    // Whatever is neither video nor audio lands here, so a kind added to the enum would be shown
    // as a subtitle until it gets its own case.
    default:
      return "subtitle";
  }
}

std::vector<std::string> flagNames(const disc::TrackFlags& f) {
  std::vector<std::string> names;
  if (f.commentary) names.emplace_back("commentary");
  if (f.forced) names.emplace_back("forced");
  if (f.hearingImpaired) names.emplace_back("hearing_impaired");
  if (f.visuallyImpaired) names.emplace_back("visual_impaired");
  return names;
}

std::string languageOf(const disc::Track& t) {
  // "und" is the ISO 639 code for an undetermined language.
  return t.language.empty() ? "und" : t.language;
}

bool isFirstPlay(const disc::Playlist& p, const disc::Title* t) {
  // Compares addresses, not contents: `t` must point into this very `p`, as the pointers from
  // allTitles(p) do. A copy of the first-play title would not match.
  return p.firstPlay && t == &*p.firstPlay;
}

// The titles in the playlist's order, the first-play title first.
std::vector<const disc::Title*> allTitles(const disc::Playlist& p) {
  std::vector<const disc::Title*> titles;
  if (p.firstPlay) titles.push_back(&*p.firstPlay);
  for (const disc::Title& t : p.titles) titles.push_back(&t);
  return titles;
}

}  // namespace

std::string shownPlaylistPath(const disc::Playlist& p) {
  const std::string& folder = p.discFolder;
  // Cuts the folder as a plain text prefix: "/d/" taken from "/d/ADV_OBJ/VPLST001.XPL" leaves
  // "ADV_OBJ/VPLST001.XPL". A path that does not start with the folder is returned whole.
  if (!folder.empty() && p.path.compare(0, folder.size(), folder) == 0)
    return p.path.substr(folder.size());
  return p.path;
}

disc::Playlist titlesPlaylist(const std::string& target, const std::string& xpl) {
  if (!xpl.empty()) return disc::readPlaylist(xpl);
  disc::Disc d = disc::readDisc(target);
  // The playlist is a member of a local object, so without the move it would be copied on return.
  if (d.playlist) return std::move(*d.playlist);
  // The checks go from the general to the particular, so the message names the first thing that is
  // lacking: the disc folder, then a playlist in it, then one that maps a clip.
  if (d.folder.empty()) throw Error(target, "lies in no HD DVD disc folder (HVDVD_TS, ADV_OBJ)");
  if (d.playlists.empty()) throw Error(d.folder, "the disc has no playlist (ADV_OBJ/VPLSTnnn.XPL)");
  throw Error(d.folder, "no playlist of the disc maps a clip");
}

void printTitles(std::ostream& out, const disc::Playlist& p, const std::string& shownPath) {
  out << "Playlist " << shownPath;
  if (p.selector) out << ": a language selector, it maps no clip";
  out << "\n";
  for (const disc::Title* t : allTitles(p)) {
    // The first-play title is labelled as such even if it has a number; another title without a
    // number shows as "Title ?".
    out << "\n"
        << (isFirstPlay(p, t) ? std::string("First play")
                              : "Title " + (t->number ? std::to_string(*t->number) : "?"));
    if (!t->name.empty()) out << " \"" << t->name << "\"";
    out << ", " << clock(t->duration);
    if (t->feature) out << "  (the feature)";
    out << "\n";
    for (const disc::Clip& c : t->clips) {
      out << "  clip " << c.evoName << (c.present ? "" : " (not there)") << ": "
          << clock(c.titleBegin) << " to " << clock(c.titleEnd);
      // An offset of zero means that the clip plays from the start of its EVO, and the line then
      // ends after the title times.
      if (c.clipBegin != 0) out << ", from " << clock(c.clipBegin) << " into the EVO";
      out << "\n";
    }
    for (const disc::Track& k : t->tracks) {
      out << "  " << kindName(k.kind) << " " << k.number;
      if (k.stream) {
        char code[8];
        // At least two hex digits, so code 9 shows as 0x09. The buffer has room for five digits
        // and the ending null; snprintf would cut a longer code.
        std::snprintf(code, sizeof code, "0x%02X", k.stream->code);
        out << " " << code;
      }
      out << " " << languageOf(k);
      for (const std::string& f : flagNames(k.flags)) out << " " << f;
      if (!k.description.empty()) out << " \"" << k.description << "\"";
      out << "\n";
    }
    std::size_t n = 0;
    for (const disc::Chapter& ch : t->chapters) {
      // Named chapters are counted too, so an unnamed chapter after two named ones becomes
      // "Chapter 3". printTitlesJson() counts the same way.
      ++n;
      out << "  chapter " << n << " " << clock(ch.start);
      out << " " << (ch.name.empty() ? "Chapter " + std::to_string(n) : ch.name) << "\n";
    }
  }
}

void printTitlesJson(std::ostream& out, const disc::Playlist& p, const std::string& shownPath) {
  Json titles = Json::array();
  for (const disc::Title* t : allTitles(p)) {
    // Json::array() matters for a title without clips: a default Json is null and would be written
    // as such instead of "[]". The same goes for the other lists.
    Json clips = Json::array();
    for (const disc::Clip& c : t->clips) {
      // Each inner pair starts with a string, which makes nlohmann read the list as an object.
      // Names pass through utf8Text() because dump() throws by default on a string that is not
      // valid UTF-8.
      clips.push_back({{"evo", utf8Text(c.evoName)},
                       {"present", c.present},
                       {"title_begin_ms", milliseconds(c.titleBegin)},
                       {"title_end_ms", milliseconds(c.titleEnd)},
                       {"clip_begin_ms", milliseconds(c.clipBegin)}});
    }
    Json tracks = Json::array();
    for (const disc::Track& k : t->tracks) {
      tracks.push_back({{"kind", kindName(k.kind)},
                        {"track", k.number},
                        {"code", k.stream ? Json(k.stream->code) : Json(nullptr)},
                        {"language", languageOf(k)},
                        {"flags", flagNames(k.flags)},
                        {"name", utf8Text(k.description)}});
    }
    Json chapters = Json::array();
    std::size_t n = 0;
    for (const disc::Chapter& ch : t->chapters) {
      ++n;
      chapters.push_back(
          {{"start_ms", milliseconds(ch.start)},
           {"name", ch.name.empty() ? "Chapter " + std::to_string(n) : utf8Text(ch.name)}});
    }
    // ordered_json keeps the keys in the order given here, so moving a line changes the output. A
    // missing number is written as null, where the text form has "?".
    titles.push_back({{"number", t->number ? Json(*t->number) : Json(nullptr)},
                      {"first_play", isFirstPlay(p, t)},
                      {"name", utf8Text(t->name)},
                      {"duration_ms", milliseconds(t->duration)},
                      {"feature", t->feature},
                      {"clips", clips},
                      {"tracks", tracks},
                      {"chapters", chapters}});
  }
  const Json report = {{"playlist", utf8Text(shownPath)}, {"titles", titles}};
  out << report.dump(2) << "\n";
}

}  // namespace trelvix
