// The playlist as a document: pugixml parses it (see CMakeLists.txt), and the disc model is
// taken from its elements. What the format leaves out has its schema default; what it gives
// in a form it does not allow is an error that names the line.
#include "disc/playlist_reader.h"

#include <algorithm>
#include <map>
#include <optional>
#include <pugixml.hpp>
#include <set>
#include <string_view>

#include "disc/disc_reader.h"
#include "disc/folders.h"
#include "engine/files.h"
#include "engine/paths.h"
#include "engine/utf8_text.h"

namespace trelvix::disc {
namespace {

// ---- the bytes, as UTF-8 text ----

// The file's bytes, never more than kMaxPlaylistBytes: a larger file is refused, one that
// reports its size (a regular file) before anything is read.
std::string playlistBytes(const std::string& path) {
  InputFile in(path);
  const std::string tooLarge = "larger than the 4 MiB a playlist may have";
  if (in.size() > kMaxPlaylistBytes) throw Error(path, tooLarge);
  std::string bytes;
  constexpr std::size_t kPiece = 64 * 1024;
  for (;;) {
    const std::size_t used = bytes.size();
    bytes.resize(used + kPiece);
    const std::size_t n = in.read(reinterpret_cast<std::uint8_t*>(bytes.data() + used), kPiece);
    bytes.resize(used + n);
    if (static_cast<std::int64_t>(bytes.size()) > kMaxPlaylistBytes) throw Error(path, tooLarge);
    if (n < kPiece) return bytes;
  }
}

// The line that a byte offset of the text lies on, from 1. A line ends in LF, CR LF or CR.
std::size_t lineAt(std::string_view text, std::size_t offset) {
  offset = std::min(offset, text.size());
  std::size_t line = 1;
  for (std::size_t i = 0; i < offset; ++i) {
    if (text[i] == '\n' || (text[i] == '\r' && (i + 1 == text.size() || text[i + 1] != '\n'))) {
      ++line;
    }
  }
  return line;
}

// UTF-16 code units from `from` on, as UTF-8.
std::string utf8FromUtf16(const std::string& path, std::string_view bytes, std::size_t from,
                          bool bigEndian) {
  std::string out;
  out.reserve(bytes.size());
  const auto unitAt = [&](std::size_t i) {
    const auto hi = static_cast<unsigned char>(bytes[bigEndian ? i : i + 1]);
    const auto lo = static_cast<unsigned char>(bytes[bigEndian ? i + 1 : i]);
    return static_cast<char16_t>(hi << 8 | lo);
  };
  const auto fail = [&](const char* what) {
    throw Error(path, "line " + std::to_string(lineAt(out, out.size())) + ": " + what);
  };
  if ((bytes.size() - from) % 2 != 0) fail("UTF-16 text with an odd number of bytes");
  for (std::size_t i = from; i < bytes.size(); i += 2) {
    const char16_t unit = unitAt(i);
    if (unit >= 0xD800 && unit <= 0xDBFF) {
      const char16_t low = i + 2 < bytes.size() ? unitAt(i + 2) : 0;
      if (low < 0xDC00 || low > 0xDFFF) fail("UTF-16 text with an unpaired surrogate");
      appendUtf8(out, 0x10000 + ((static_cast<char32_t>(unit) - 0xD800) << 10) +
                          (static_cast<char32_t>(low) - 0xDC00));
      i += 2;
    } else if (unit >= 0xDC00 && unit <= 0xDFFF) {
      fail("UTF-16 text with an unpaired surrogate");
    } else {
      appendUtf8(out, unit);
    }
  }
  return out;
}

// The playlist's text in UTF-8. The byte order mark says UTF-16 (FF FE, FE FF) or UTF-8
// (EF BB BF); without one, a text that starts with "<" as a UTF-16 unit is UTF-16 too, and
// any other is UTF-8. UTF-16 is converted here rather than by the parser so that its offsets,
// from which error lines are counted, count in the text at hand.
std::string utf8Text(const std::string& path, const std::string& bytes) {
  const auto starts = [&](std::string_view head) { return bytes.starts_with(head); };
  if (starts("\xEF\xBB\xBF")) return bytes.substr(3);
  if (starts("\xFF\xFE")) return utf8FromUtf16(path, bytes, 2, false);
  if (starts("\xFE\xFF")) return utf8FromUtf16(path, bytes, 2, true);
  if (starts(std::string_view("<\0", 2))) return utf8FromUtf16(path, bytes, 0, false);
  if (starts(std::string_view("\0<", 2))) return utf8FromUtf16(path, bytes, 0, true);
  return bytes;
}

// ---- names and values ----

// An element's or attribute's name without its namespace prefix.
std::string_view localName(const char* name) {
  const std::string_view text(name);
  const std::size_t colon = text.rfind(':');
  return colon == std::string_view::npos ? text : text.substr(colon + 1);
}

bool sameName(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return (x >= 'A' && x <= 'Z' ? x - 'A' + 'a' : x) ==
                  (y >= 'A' && y <= 'Z' ? y - 'A' + 'a' : y);
         });
}

bool isElement(const pugi::xml_node& node, std::string_view name) {
  return node.type() == pugi::node_element && sameName(localName(node.name()), name);
}

std::string_view trimmed(std::string_view text) {
  const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
  while (!text.empty() && blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && blank(text.back())) text.remove_suffix(1);
  return text;
}

// What readPlaylist walks: the document's text, for the lines of its errors.
class Reader {
 public:
  Reader(std::string path, std::string text) : path_(std::move(path)), text_(std::move(text)) {}

  const std::string& text() const { return text_; }

  [[noreturn]] void fail(const pugi::xml_node& node, const std::string& what) const {
    const std::ptrdiff_t offset = node.offset_debug();
    std::string where;
    if (offset >= 0)
      where = "line " + std::to_string(lineAt(text_, static_cast<std::size_t>(offset))) + ": ";
    throw Error(path_, where + what);
  }

  // The attribute of that local name; none when absent.
  static std::optional<std::string_view> attribute(const pugi::xml_node& node,
                                                   std::string_view name) {
    for (const pugi::xml_attribute& a : node.attributes()) {
      if (sameName(localName(a.name()), name)) return std::string_view(a.value());
    }
    return std::nullopt;
  }

  std::string text(const pugi::xml_node& node, std::string_view name) const {
    return std::string(attribute(node, name).value_or(""));
  }

  // A count (0-999999); none when the attribute is not there.
  std::optional<int> number(const pugi::xml_node& node, std::string_view name) const {
    const auto value = attribute(node, name);
    if (!value) return std::nullopt;
    const std::string_view digits = trimmed(*value);
    int n = 0;
    if (digits.empty() || digits.size() > 6) fail(node, quoted(name, *value) + " is not a number");
    for (const char c : digits) {
      if (c < '0' || c > '9') fail(node, quoted(name, *value) + " is not a number");
      n = n * 10 + (c - '0');
    }
    return n;
  }

  // A time HH:MM:SS:FF in ticks; none when the attribute is not there. The fields count from
  // the title's start; FF runs from 0 to one less than the rate. At 60 counts a second one
  // count is 3003/2 ticks: an odd count ends half a tick past a tick and is rounded up to it.
  std::optional<Ticks> time(const pugi::xml_node& node, std::string_view name, int rate) const {
    const auto value = attribute(node, name);
    if (!value) return std::nullopt;
    const std::optional<std::int64_t> counts = countsOf(trimmed(*value), rate);
    if (!counts) {
      fail(node, quoted(name, *value) + " is not a time HH:MM:SS:FF (FF 00-" +
                     std::to_string(rate - 1) + " at " + std::to_string(rate) + "fps)");
    }
    return rate == 60 ? (*counts * 3003 + 1) / 2 : *counts * (kTicksPerSecond / rate);
  }

  std::optional<bool> flag(const pugi::xml_node& node, std::string_view name) const {
    const auto value = attribute(node, name);
    if (!value) return std::nullopt;
    const std::string_view v = trimmed(*value);
    if (sameName(v, "true") || v == "1") return true;
    if (sameName(v, "false") || v == "0") return false;
    fail(node, quoted(name, *value) + " is neither true nor false");
  }

  static std::string quoted(std::string_view name, std::string_view value) {
    std::string shown(value.substr(0, 64));
    if (value.size() > 64) shown += "...";
    return std::string(name) + " \"" + shown + "\"";
  }

 private:
  static std::optional<std::int64_t> countsOf(std::string_view text, int rate) {
    std::int64_t fields[4] = {};
    std::size_t field = 0;
    std::size_t digits = 0;
    for (const char c : text) {
      if (c == ':') {
        if (digits == 0 || ++field == 4) return std::nullopt;
        digits = 0;
      } else if (c >= '0' && c <= '9' && digits < 2) {
        fields[field] = fields[field] * 10 + (c - '0');
        ++digits;
      } else {
        return std::nullopt;
      }
    }
    if (field != 3 || digits == 0) return std::nullopt;
    if (fields[1] > 59 || fields[2] > 59 || fields[3] >= rate) return std::nullopt;
    return ((fields[0] * 60 + fields[1]) * 60 + fields[2]) * rate + fields[3];
  }

  std::string path_;
  std::string text_;
};

// ---- the elements ----

// The codings that the media attribute list names, by the item's index, per kind.
struct MediaAttributes {
  std::map<int, std::string> video, audio, subpicture;
};

std::string codecKey(std::string_view codec) {
  std::string key;
  for (const char c : codec) {
    if (c == '-' || c == '.' || c == '_' || c == ' ') continue;
    key += c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
  }
  return key;
}

std::optional<Coding> videoCoding(std::string_view codec) {
  const std::string key = codecKey(codec);
  if (key == "MPEG2") return Coding::Mpeg2;
  if (key == "VC1" || key == "SMPTEVC1") return Coding::Vc1;
  if (key == "AVC" || key == "H264" || key == "MPEG4AVC") return Coding::H264;
  return std::nullopt;
}

std::optional<Coding> audioCoding(std::string_view codec) {
  const std::string key = codecKey(codec);
  if (key == "DD+" || key == "DDPLUS" || key == "DDP" || key == "EAC3" || key == "DOLBYDIGITALPLUS")
    return Coding::DolbyDigitalPlus;
  if (key == "DTSHD" || key == "DTS") return Coding::DtsHd;
  if (key == "LPCM" || key == "PCM") return Coding::Lpcm;
  if (key == "MLP" || key == "TRUEHD" || key == "DOLBYTRUEHD") return Coding::Mlp;
  if (key == "AC3" || key == "DD" || key == "DOLBYDIGITAL") return Coding::DolbyDigital;
  return std::nullopt;
}

// The code `number` (from 1) of a coding's range; none outside it.
std::optional<StreamCode> codeOf(Coding coding, int number) {
  const CodeRange& range = rangeOf(coding);
  if (number < 1 || number > range.last - range.first + 1) return std::nullopt;
  return StreamCode{range.kind, coding, static_cast<std::uint8_t>(range.first + number - 1)};
}

MediaAttributes mediaAttributes(const Reader& r, const pugi::xml_node& list) {
  MediaAttributes media;
  for (const pugi::xml_node& item : list.children()) {
    std::map<int, std::string>* items = nullptr;
    if (isElement(item, "VideoAttributeItem")) items = &media.video;
    if (isElement(item, "AudioAttributeItem")) items = &media.audio;
    if (isElement(item, "SubpictureAttributeItem")) items = &media.subpicture;
    if (items == nullptr) continue;
    // Without an index, an item is numbered by its place among those of its kind.
    const int index = r.number(item, "index").value_or(static_cast<int>(items->size()) + 1);
    items->emplace(index, r.text(item, "codec"));
  }
  return media;
}

Track readTrack(const Reader& r, const MediaAttributes& media, const pugi::xml_node& node,
                TrackKind kind) {
  Track t;
  t.kind = kind;
  t.streamNumber = r.number(node, "streamNumber").value_or(1);
  t.angle = r.number(node, "angleNumber").value_or(0);
  // Without a track number, an audio or subtitle track is numbered by its stream.
  t.number = r.number(node, "track").value_or(kind == TrackKind::Video ? 1 : t.streamNumber);
  t.description = r.text(node, "description");
  const int attr = r.number(node, "mediaAttr").value_or(1);
  const auto codecAt = [attr](const std::map<int, std::string>& items) {
    const auto found = items.find(attr);
    return found == items.end() ? std::string() : found->second;
  };
  switch (kind) {
    case TrackKind::Video:
      if (const auto coding = videoCoding(codecAt(media.video))) {
        t.stream = codeOf(*coding, t.number);
      }
      t.codeIsHint = true;
      break;
    case TrackKind::Audio:
      if (const auto coding = audioCoding(codecAt(media.audio))) {
        t.stream = codeOf(*coding, t.streamNumber);
      }
      break;
    case TrackKind::Subtitle:
      t.stream = codeOf(Coding::Subpicture, t.streamNumber);
      break;
  }
  return t;
}

// "file:///dvddisc/HVDVD_TS/NAME.MAP" (or a path from the disc folder as it is) as the path
// from the disc folder.
std::string discRelative(std::string src) {
  std::replace(src.begin(), src.end(), '\\', '/');
  std::string_view s = trimmed(src);
  if (s.size() >= 7 && sameName(s.substr(0, 7), "file://")) s.remove_prefix(7);
  while (s.starts_with('/')) s.remove_prefix(1);
  if (s.size() >= 8 && sameName(s.substr(0, 8), "dvddisc/")) s.remove_prefix(8);
  return std::string(s);
}

// A clip's place on the title's timeline as the playlist gives it.
struct ClipTimes {
  pugi::xml_node node;
  std::optional<Ticks> begin, end;
};

std::string lowerCased(std::string_view text) {
  std::string lower(text);
  for (char& c : lower) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return lower;
}

// A langcode "xx:NN": an ISO 639-1 code (or "*") and a hex extension that says for whom the
// track is.
void applyLangcode(std::string_view langcode, Track& track) {
  const std::string_view code = trimmed(langcode);
  const std::size_t colon = code.find(':');
  const std::string_view language = trimmed(code.substr(0, colon));
  const bool letters = std::all_of(language.begin(), language.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
  });
  if (language == "*") {
    track.language = "*";
  } else if (letters && (language.size() == 2 || language.size() == 3)) {
    track.language = lowerCased(language);
  }
  if (colon == std::string_view::npos) return;
  const std::string_view hex = trimmed(code.substr(colon + 1));
  if (hex.empty() || hex.size() > 2) return;
  int value = 0;
  for (const char c : hex) {
    const int digit = c >= '0' && c <= '9'   ? c - '0'
                      : c >= 'a' && c <= 'f' ? c - 'a' + 10
                      : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                             : -1;
    if (digit < 0) return;
    value = value * 16 + digit;
  }
  track.extension = value;
  track.flags = {};
  if (track.kind == TrackKind::Audio) {
    track.flags.visuallyImpaired = value == 0x02;
    track.flags.commentary = value == 0x03 || value == 0x04;
  } else if (track.kind == TrackKind::Subtitle) {
    track.flags.hearingImpaired = value == 0x05;
    track.flags.forced = value == 0x09;
    track.flags.commentary = value == 0x0D;
  }
}

// The kind of track a navigation list's entry is for; none for another element.
std::optional<TrackKind> navigationKind(const pugi::xml_node& entry) {
  if (isElement(entry, "VideoTrack")) return TrackKind::Video;
  if (isElement(entry, "AudioTrack")) return TrackKind::Audio;
  if (isElement(entry, "SubtitleTrack")) return TrackKind::Subtitle;
  return std::nullopt;
}

class TitleReader {
 public:
  TitleReader(const Reader& r, const MediaAttributes& media, const std::string& discFolder,
              int rate)
      : r_(r), media_(media), discFolder_(discFolder), rate_(rate) {}

  Title read(const pugi::xml_node& node, std::optional<int> number) {
    Title t;
    t.number = number;
    t.id = r_.text(node, "id");
    t.name = r_.text(node, "displayName");
    const std::optional<Ticks> duration = r_.time(node, "titleDuration", rate_);
    std::vector<ClipTimes> times;
    // The langcode of each kind and number of track; the first entry for one counts.
    std::map<std::pair<TrackKind, int>, std::string> langcodes;
    for (const pugi::xml_node& child : node.children()) {
      if (isElement(child, "PrimaryAudioVideoClip")) {
        times.push_back({child, {}, {}});
        t.clips.push_back(clip(child, times.back()));
      } else if (isElement(child, "TrackNavigationList")) {
        for (const pugi::xml_node& entry : child.children()) {
          const std::optional<TrackKind> kind = navigationKind(entry);
          if (!kind) continue;
          langcodes.emplace(std::pair(*kind, r_.number(entry, "track").value_or(1)),
                            r_.text(entry, "langcode"));
        }
      } else if (isElement(child, "ChapterList")) {
        for (const pugi::xml_node& c : child.children()) {
          if (!isElement(c, "Chapter")) continue;
          const std::optional<Ticks> start = r_.time(c, "titleTimeBegin", rate_);
          if (!start) r_.fail(c, "Chapter without titleTimeBegin");
          t.chapters.push_back({*start, r_.text(c, "displayName")});
        }
      }
    }
    place(t, times, duration);
    t.duration = duration.value_or(t.clips.empty() ? 0 : t.clips.back().titleEnd);

    // The title's tracks: each kind and number once, with its language and flags.
    std::set<std::pair<TrackKind, int>> listed;
    for (Clip& c : t.clips) {
      for (Track& track : c.tracks) {
        const std::pair key(track.kind, track.number);
        if (const auto found = langcodes.find(key); found != langcodes.end()) {
          applyLangcode(found->second, track);
        }
        if (listed.insert(key).second) t.tracks.push_back(track);
      }
    }
    return t;
  }

 private:
  Clip clip(const pugi::xml_node& node, ClipTimes& times) {
    Clip c;
    const std::string relative = discRelative(r_.text(node, "src"));
    if (relative.empty()) r_.fail(node, "PrimaryAudioVideoClip without src");
    c.mapName = fileNameOf(relative);
    c.evoName = folderOf(relative) + c.mapName.substr(0, c.mapName.rfind('.')) + ".EVO";
    const std::string found = folders_.find(discFolder_, c.evoName);
    if (!found.empty() && fileExists(found)) {
      c.evoName = found.substr(discFolder_.size());
      c.present = true;
    }
    c.evoPath = discFolder_ + c.evoName;
    times.begin = r_.time(node, "titleTimeBegin", rate_);
    times.end = r_.time(node, "titleTimeEnd", rate_);
    c.clipBegin = r_.time(node, "clipTimeBegin", rate_).value_or(0);
    c.seamless = r_.flag(node, "seamless").value_or(false);
    for (const pugi::xml_node& child : node.children()) {
      if (isElement(child, "Video")) {
        c.tracks.push_back(readTrack(r_, media_, child, TrackKind::Video));
      } else if (isElement(child, "Audio")) {
        c.tracks.push_back(readTrack(r_, media_, child, TrackKind::Audio));
      } else if (isElement(child, "Subtitle")) {
        c.tracks.push_back(readTrack(r_, media_, child, TrackKind::Subtitle));
      }
    }
    return c;
  }

  // Each clip on the title's timeline. A clip without titleTimeBegin starts where the one
  // before ends (the first at 0); one without titleTimeEnd ends where the next starts (the
  // last at the title's end).
  void place(Title& t, const std::vector<ClipTimes>& times, std::optional<Ticks> duration) const {
    Ticks previousEnd = 0;
    for (std::size_t i = 0; i < t.clips.size(); ++i) {
      Clip& c = t.clips[i];
      c.titleBegin = times[i].begin.value_or(previousEnd);
      if (times[i].end) {
        c.titleEnd = *times[i].end;
      } else if (i + 1 < t.clips.size() && times[i + 1].begin) {
        c.titleEnd = *times[i + 1].begin;
      } else {
        c.titleEnd = std::max(c.titleBegin, duration.value_or(c.titleBegin));
      }
      if (c.titleEnd < c.titleBegin) {
        r_.fail(times[i].node, "PrimaryAudioVideoClip ends before it begins (titleTimeEnd)");
      }
      previousEnd = c.titleEnd;
    }
  }

  const Reader& r_;
  const MediaAttributes& media_;
  const std::string& discFolder_;
  int rate_;
  FolderNames folders_;
};

// The folder above the playlist's ADV_OBJ folder, or the playlist's own folder.
std::string discFolderOf(const std::string& path) {
  std::string folder = folderOf(path);
  if (folder.empty()) folder = folderOf(absolutePath(path));
  const std::string inner = folder.substr(0, folder.size() - 1);
  if (upperCased(fileNameOf(inner)) == "ADV_OBJ") return folderOf(inner);
  return folder;
}

}  // namespace

Playlist readPlaylist(const std::string& path) {
  return readPlaylist(path, discFolderOf(path));
}

Playlist readPlaylist(const std::string& path, const std::string& discFolder) {
  const Reader r(path, utf8Text(path, playlistBytes(path)));
  pugi::xml_document doc;
  // The parser's defaults: character and the five predefined entity references are resolved,
  // a document type declaration is passed over (its entities are never expanded), line ends
  // become LF.
  const pugi::xml_parse_result parsed =
      doc.load_buffer(r.text().data(), r.text().size(), pugi::parse_default, pugi::encoding_utf8);
  if (!parsed) {
    throw Error(
        path, "line " + std::to_string(lineAt(r.text(), static_cast<std::size_t>(parsed.offset))) +
                  ": not well-formed XML: " + parsed.description());
  }
  const pugi::xml_node root = doc.document_element();
  if (!isElement(root, "Playlist")) {
    r.fail(root, "the document is a " + std::string(localName(root.name())) + ", not a Playlist");
  }

  Playlist playlist;
  playlist.path = path;
  playlist.discFolder = discFolder;
  MediaAttributes media;
  for (const pugi::xml_node& child : root.children()) {
    if (isElement(child, "MediaAttributeList")) media = mediaAttributes(r, child);
  }
  for (const pugi::xml_node& set : root.children()) {
    if (!isElement(set, "TitleSet")) continue;
    if (const auto base = Reader::attribute(set, "timeBase")) {
      const std::string_view rate = trimmed(*base);
      if (sameName(rate, "60fps")) {
        playlist.fieldRate = 60;
      } else if (sameName(rate, "50fps")) {
        playlist.fieldRate = 50;
      } else {
        r.fail(set, Reader::quoted("timeBase", *base) + " is neither 60fps nor 50fps");
      }
    }
    TitleReader titles(r, media, discFolder, playlist.fieldRate);
    int position = 0;
    for (const pugi::xml_node& node : set.children()) {
      if (isElement(node, "FirstPlayTitle")) {
        playlist.firstPlay = titles.read(node, std::nullopt);
      } else if (isElement(node, "Title")) {
        // A title without a titleNumber is numbered by its place in the set.
        ++position;
        playlist.titles.push_back(
            titles.read(node, r.number(node, "titleNumber").value_or(position)));
      }
    }
    break;  // a playlist has one title set
  }
  playlist.selector = std::none_of(playlist.titles.begin(), playlist.titles.end(),
                                   [](const Title& t) { return !t.clips.empty(); });
  if (const Title* feature = featureTitle(playlist)) {
    playlist.titles[static_cast<std::size_t>(feature - playlist.titles.data())].feature = true;
  }
  return playlist;
}

}  // namespace trelvix::disc
