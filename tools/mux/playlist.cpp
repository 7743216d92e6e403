/*
 * Turns a list of streams, EVO names and times into the XML text of an HD DVD playlist, and can
 * re-encode such text. There are three kinds of playlist: a plain one, a fuller one with logo,
 * scene previews, feature and tail, and one that only starts an application. The first two number
 * the distinct codecs as attribute items, then write track elements that point at those numbers,
 * so both steps must see the same streams in the same order. The fuller one converts times from 90
 * kHz ticks to frame counts before it adds them up. Nothing here touches files; results are
 * returned as strings.
 */
#include "mux/playlist.h"

#include <cstdio>
#include <map>
#include <stdexcept>
#include <utility>

namespace evomux {

namespace {

// HH:MM:SS:FF with 60 frames a second.
std::string titleTime(std::int64_t t) {
  // Integer division drops a part frame: 135000 ticks, 1.5 s, become 90 frames and the text
  // 00:00:01:30.
  const std::int64_t frames = t * 60 / kClock;
  char text[32];
  std::snprintf(text, sizeof text, "%02lld:%02lld:%02lld:%02lld",
                static_cast<long long>(frames / 216000), static_cast<long long>(frames / 3600 % 60),
                static_cast<long long>(frames / 60 % 60), static_cast<long long>(frames % 60));
  return text;
}

std::string codecName(Kind kind) {
  switch (kind) {
    case Kind::Mpeg2:
      return "MPEG-2";
    case Kind::H264:
      return "AVC";
    case Kind::Vc1:
      return "VC-1";
    case Kind::Ac3:
      return "AC-3";
    case Kind::Eac3:
      return "DD+";
    case Kind::Dts:
      return "DTS-HD";
    case Kind::Mlp:
      return "MLP";
    case Kind::Lpcm:
      return "LPCM";
    case Kind::Subpicture:
      return "2bitRLE";
  }
  return "";
}

// One pass over the input, so the & of an entity just added is not escaped again. The results go
// into double-quoted attributes, where > and ' may stand as they are.
std::string escaped(const std::string& text) {
  std::string out;
  for (const char c : text) {
    if (c == '&') {
      out += "&amp;";
    } else if (c == '<') {
      out += "&lt;";
    } else if (c == '"') {
      out += "&quot;";
    } else {
      out += c;
    }
  }
  return out;
}

}  // namespace

// The stream's place within its family, counted from 0; the track writers add 1. MPEG-2 code E1
// gives 1 and so becomes track 2.
int slotOf(Kind kind, std::uint8_t code) {
  switch (kind) {
    case Kind::Mpeg2:
    case Kind::H264:
      return code & 1;
    case Kind::Vc1:
      // Masking the low bit would swap the two: 55 has it set and 56 has not. Subtracting gives 0
      // and 1.
      return code - 0x55;
    case Kind::Eac3:
    case Kind::Lpcm:
      return code & 0x0F;
    case Kind::Subpicture:
      return code & 0x1F;
    default:
      return code & 7;  // Dolby Digital 80-87, DTS 88-8F, MLP B0-B7
  }
}

// Times are 90 kHz ticks. The track elements are built once and repeated in each clip, one clip
// per EVO name. The chapters double as part boundaries: chapters[1] is where the second EVO
// begins.
std::string playlistText(const std::vector<Stream>& streams,
                         const std::vector<std::string>& evoNames, const std::string& title,
                         std::int64_t duration, const std::vector<std::int64_t>& chapters) {
  // one attribute item per distinct codec (and channel count) of each family
  std::map<std::pair<std::string, int>, int> video;
  std::map<std::pair<std::string, int>, int> audio;
  std::map<std::pair<std::string, int>, int> subpicture;
  std::string items;
  // Runs parallel to `streams`: attr[i] is the item index for streams[i], counted within its own
  // family.
  std::vector<int> attr;
  for (const Stream& s : streams) {
    const bool sub = s.kind == Kind::Subpicture;
    auto& family = isVideo(s.kind) ? video : sub ? subpicture : audio;
    // Zero for video and subpicture keys them by codec alone and later suppresses the audio
    // attributes. Audio without a known channel count is listed as stereo.
    const int channels = isVideo(s.kind) || sub ? 0 : (s.units.channels > 0 ? s.units.channels : 2);
    const auto key = std::make_pair(codecName(s.kind), channels);
    auto found = family.find(key);
    if (found == family.end()) {
      // The size before insertion plus 1, so indexes start at 1 in order of first use. AC-3 with
      // 6, 2 and again 6 channels gets 1, 2, 1, and only two items are written.
      const int index = static_cast<int>(family.size()) + 1;
      found = family.emplace(key, index).first;
      const std::string element = isVideo(s.kind) ? "VideoAttributeItem"
                                  : sub           ? "SubpictureAttributeItem"
                                                  : "AudioAttributeItem";
      items += "    <" + element + " index=\"" + std::to_string(index) + "\" codec=\"" + key.first +
               "\"";
      if (channels > 0) {
        items += " sampleFrequency=\"" + std::to_string(s.units.sampleRate / 1000) +
                 "\" channels=\"" + std::to_string(channels) + "\"";
      }
      items += "/>\n";
    }
    attr.push_back(found->second);
  }

  std::string tracks;
  // Audio and subtitle tracks are numbered by their order in `streams`, while streamNumber comes
  // from the stream's code. The two differ when codes skip a slot or are out of order.
  int audioTrack = 0;
  int subTrack = 0;
  for (std::size_t i = 0; i < streams.size(); ++i) {
    const Stream& s = streams[i];
    const std::string number = std::to_string(slotOf(s.kind, s.code) + 1);
    const std::string media = std::to_string(attr[i]);
    const std::string description = escaped(s.description);
    if (isVideo(s.kind)) {
      tracks += "        <Video track=\"" + number + "\" mediaAttr=\"" + media + "\"/>\n";
    } else if (s.kind == Kind::Subpicture) {
      tracks += "        <Subtitle track=\"" + std::to_string(++subTrack) + "\" streamNumber=\"" +
                number + "\" mediaAttr=\"" + media + "\" description=\"" + description + "\"/>\n";
    } else {
      tracks += "        <Audio track=\"" + std::to_string(++audioTrack) + "\" streamNumber=\"" +
                number + "\" mediaAttr=\"" + media + "\" description=\"" + description + "\"/>\n";
    }
  }

  const std::string name = escaped(title);
  std::string text =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      "<Playlist xmlns=\"http://www.dvdforum.org/2005/HDDVDVideo/Playlist\" majorVersion=\"1\" "
      "minorVersion=\"0\" displayName=\"" +
      name +
      "\">\n"
      "  <Configuration>\n"
      "    <StreamingBuffer size=\"0\"/>\n"
      "    <Aperture width=\"1920\" height=\"1080\"/>\n"
      "  </Configuration>\n"
      "  <MediaAttributeList>\n" +
      items +
      "  </MediaAttributeList>\n"
      "  <TitleSet>\n"
      "    <Title id=\"Title1\" titleNumber=\"1\" displayName=\"" +
      name + "\" titleDuration=\"" + titleTime(duration) + "\">\n";
  for (std::size_t part = 0; part < evoNames.size(); ++part) {
    std::string base = evoNames[part];
    // Takes off a four-character extension such as .EVO, since the clip refers to the .MAP of the
    // same name. A name of four characters or fewer stays whole.
    if (base.size() > 4) base.resize(base.size() - 4);
    const std::int64_t begin = part == 0 ? 0 : (chapters.size() > part ? chapters[part] : 0);
    // A part ends where the next one's chapter begins, the last at the full duration. With two
    // EVOs and chapters 0 and 5400000, the first clip runs from 00:00:00:00 to 00:01:00:00 and the
    // second from there on.
    const std::int64_t end =
        part + 1 < evoNames.size() && chapters.size() > part + 1 ? chapters[part + 1] : duration;
    text += "      <PrimaryAudioVideoClip titleTimeBegin=\"" + titleTime(begin) +
            "\" titleTimeEnd=\"" + titleTime(end) + "\" src=\"file:///dvddisc/HVDVD_TS/" + base +
            ".MAP\" dataSource=\"Disc\">\n" + tracks + "      </PrimaryAudioVideoClip>\n";
  }
  text += "      <ChapterList>\n";
  for (std::size_t c = 0; c < chapters.size(); ++c) {
    text += "        <Chapter titleTimeBegin=\"" + titleTime(chapters[c]) +
            "\" displayName=\"Chapter " + std::to_string(c + 1) + "\"/>\n";
  }
  text +=
      "      </ChapterList>\n"
      "    </Title>\n"
      "  </TitleSet>\n"
      "</Playlist>\n";
  return text;
}

namespace {

// A title set's clock: times count 1.001/60 s at 60fps (1501.5 ticks), 1/50 s at 50fps.
struct TimeBase {
  // Must be 60 or 50: counts() treats a rate other than 60 as 50fps, while text() divides by the
  // rate itself.
  int rate = 60;
  std::int64_t counts(std::int64_t t) const {
    // Both forms round to the nearest count. A 60fps count is 3003/2 ticks, so t / 1501.5 + 1/2
    // becomes (4t + 3003) / 6006 in whole numbers: 750 ticks give 0, 751 give 1, and 90000 give
    // 60.
    return rate == 60 ? (4 * t + 3003) / 6006 : (t + 900) / 1800;
  }
  std::string text(std::int64_t counts) const {
    // Seconds here are groups of `rate` counts, not real seconds: at 60fps, 3600 counts read
    // 00:01:00:00 although they last 60.06 s.
    const std::int64_t seconds = counts / rate;
    char out[64];
    std::snprintf(out, sizeof out, "%02lld:%02lld:%02lld:%02lld",
                  static_cast<long long>(seconds / 3600), static_cast<long long>(seconds / 60 % 60),
                  static_cast<long long>(seconds % 60), static_cast<long long>(counts % rate));
    return out;
  }
};

// The codec that a disc's attribute list names for a stream, or for video with
// `wrongVideoCodec` the one that such a list names in its place.
std::string realCodecName(Kind kind, bool wrongVideoCodec) {
  if (kind == Kind::Subpicture) return "8bitRLC";
  if (!wrongVideoCodec || !isVideo(kind)) return codecName(kind);
  // The name differs from the true codec in each case: VC-1 is listed as MPEG-2, and both MPEG-2
  // and H.264 as VC-1.
  return kind == Kind::Vc1 ? "MPEG-2" : "VC-1";
}

// The streams' attribute items and, per stream, its item's index.
struct AttributeList {
  std::string items;
  // Parallel to the streams the list was built from; realTracks reads it by stream position, so it
  // needs that same vector.
  std::vector<int> index;
};

AttributeList realAttributes(const std::vector<Stream>& streams, bool wrongVideoCodec) {
  std::map<std::pair<std::string, int>, int> video;
  std::map<std::pair<std::string, int>, int> audio;
  std::map<std::pair<std::string, int>, int> subpicture;
  AttributeList list;
  for (const Stream& s : streams) {
    const bool sub = s.kind == Kind::Subpicture;
    auto& family = isVideo(s.kind) ? video : sub ? subpicture : audio;
    const int channels = isVideo(s.kind) || sub ? 0 : (s.units.channels > 0 ? s.units.channels : 2);
    // Keyed by the true codec, not by the name that is printed. An MPEG-2 and an H.264 stream thus
    // keep separate items even when `wrongVideoCodec` makes both read VC-1.
    const auto key = std::make_pair(codecName(s.kind), channels);
    auto found = family.find(key);
    if (found == family.end()) {
      const int index = static_cast<int>(family.size()) + 1;
      found = family.emplace(key, index).first;
      // Starts inside the index attribute: each branch below writes the opening index=\" before
      // it.
      const std::string head =
          std::to_string(index) + "\" codec=\"" + realCodecName(s.kind, wrongVideoCodec) + "\"";
      if (isVideo(s.kind)) {
        list.items += "    <VideoAttributeItem index=\"" + head +
                      " sampleAspectRatio=\"16:9\" size=\"1920x1080\"/>\n";
      } else if (sub) {
        list.items += "    <SubpictureAttributeItem index=\"" + head + "/>\n";
      } else {
        list.items += "    <AudioAttributeItem index=\"" + head + " sampleFrequency=\"" +
                      std::to_string(s.units.sampleRate / 1000) + "\" channels=\"" +
                      std::to_string(channels) + "\"/>\n";
      }
    }
    list.index.push_back(found->second);
  }
  return list;
}

// Which streams a clip lists.
enum class ClipTracks { All, VideoAndFirstAudio, Video };

// The Video, Audio and Subtitle elements of a clip (with the TrackNavigationList's elements in
// `navigation`): tracks numbered within their family, streamNumber the stream's slot + 1.
std::string realTracks(const std::vector<Stream>& streams, const AttributeList& attrs,
                       ClipTracks which, std::string* navigation) {
  // Elements are appended to `navigation` in the same pass that numbers the tracks, so both lists
  // agree. A null pointer leaves them out.
  std::string tracks;
  int audioTrack = 0;
  int subTrack = 0;
  bool videoDone = false;
  for (std::size_t i = 0; i < streams.size(); ++i) {
    const Stream& s = streams[i];
    const std::string number = std::to_string(slotOf(s.kind, s.code) + 1);
    const std::string media = std::to_string(attrs.index[i]);
    const std::string description = escaped(s.description);
    const std::string langcode = escaped(s.langcode);
    if (isVideo(s.kind)) {
      // A restricted clip lists only the first video stream; a full one lists them all.
      if (which != ClipTracks::All && videoDone) continue;
      videoDone = true;
      tracks += "        <Video track=\"" + number + "\" mediaAttr=\"" + media + "\"/>\n";
      if (navigation)
        *navigation +=
            "        <VideoTrack track=\"" + number + "\" langcode=\"" + langcode + "\"/>\n";
    } else if (s.kind == Kind::Subpicture) {
      if (which != ClipTracks::All) continue;
      const std::string track = std::to_string(++subTrack);
      tracks += "        <Subtitle track=\"" + track + "\" streamNumber=\"" + number +
                "\" mediaAttr=\"" + media + "\" description=\"" + description + "\"/>\n";
      if (navigation) {
        *navigation += "        <SubtitleTrack track=\"" + track + "\" langcode=\"" + langcode +
                       "\" selectable=\"true\"/>\n";
      }
    } else {
      // The counter moves only when an audio track is listed, so above 0 means that the first one
      // is already in.
      if (which == ClipTracks::Video || (which == ClipTracks::VideoAndFirstAudio && audioTrack > 0))
        continue;
      const std::string track = std::to_string(++audioTrack);
      if (which == ClipTracks::VideoAndFirstAudio) {
        tracks += "        <Audio track=\"1\" streamNumber=\"" + number + "\" mediaAttr=\"" +
                  media + "\"/>\n";
        continue;
      }
      tracks += "        <Audio track=\"" + track + "\" streamNumber=\"" + number +
                "\" mediaAttr=\"" + media + "\" description=\"" + description + "\"/>\n";
      if (navigation) {
        *navigation += "        <AudioTrack track=\"" + track + "\" langcode=\"" + langcode +
                       "\" selectable=\"true\"/>\n";
      }
    }
  }
  return tracks;
}

// One clip on a title's timeline, in counts: [begin, end) of the title from `clipBegin` of the EVO.
std::string realClip(const TimeBase& base, const std::string& evo, std::int64_t begin,
                     std::int64_t end, std::int64_t clipBegin, bool seamless,
                     const std::string& tracks) {
  // `evo` is a name without extension and gets escaped here. `tracks` is finished XML and goes in
  // as it is.
  return "      <PrimaryAudioVideoClip src=\"file:///dvddisc/HVDVD_TS/" + escaped(evo) +
         ".MAP\" titleTimeBegin=\"" + base.text(begin) + "\" titleTimeEnd=\"" + base.text(end) +
         "\" clipTimeBegin=\"" + base.text(clipBegin) + "\" seamless=\"" +
         (seamless ? "true" : "false") + "\" dataSource=\"Disc\">\n" + tracks +
         "      </PrimaryAudioVideoClip>\n";
}

// Chapter times are in counts, unlike the ticks that playlistText takes. `names` chooses between a
// display name and an id for each chapter.
std::string realChapters(const TimeBase& base, const std::vector<std::int64_t>& chapters,
                         bool names) {
  std::string text = "      <ChapterList>\n";
  for (std::size_t c = 0; c < chapters.size(); ++c) {
    const std::string number = std::to_string(c + 1);
    text += names ? "        <Chapter titleTimeBegin=\"" + base.text(chapters[c]) +
                        "\" displayName=\"Chapter " + number + "\"/>\n"
                  : "        <Chapter id=\"Chapter" + number + "\" titleTimeBegin=\"" +
                        base.text(chapters[c]) + "\"/>\n";
  }
  return text + "      </ChapterList>\n";
}

// `name` must be escaped already. The TitleSet element is left open for the caller to add titles
// and then kRealEnd, which closes it.
std::string realHead(const std::string& name, const std::string& items, int timeBase) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
         "<Playlist xmlns=\"http://www.dvdforum.org/2005/HDDVDVideo/Playlist\" majorVersion=\"1\" "
         "minorVersion=\"0\" displayName=\"" +
         name +
         "\">\n"
         "  <Configuration>\n"
         "    <StreamingBuffer size=\"0\"/>\n"
         "    <Aperture width=\"1920\" height=\"1080\"/>\n"
         "    <MainVideoDefaultColor color=\"108080\"/>\n"
         "  </Configuration>\n"
         "  <MediaAttributeList>\n" +
         items +
         "  </MediaAttributeList>\n"
         "  <TitleSet timeBase=\"" +
         std::to_string(timeBase) + "fps\">\n";
}

const char* const kRealEnd =
    "  </TitleSet>\n"
    "</Playlist>\n";

}  // namespace

std::string realPlaylistText(const std::vector<Stream>& streams, const RealDisc& disc) {
  // The previews read feature[0] without a further check.
  if (disc.feature.empty()) throw std::runtime_error("a playlist without a feature");
  const TimeBase base{disc.timeBase};
  const AttributeList attrs = realAttributes(streams, disc.wrongVideoCodec);
  const std::string name = escaped(disc.title);
  std::string navigation;
  // This call also fills `navigation`, so it has to come before the navigation list is put
  // together. The previews and the main title share both results.
  const std::string tracks = realTracks(streams, attrs, ClipTracks::All, &navigation);
  const std::string navigationList =
      "      <TrackNavigationList>\n" + navigation + "      </TrackNavigationList>\n";
  std::string text = realHead(name, attrs.items, disc.timeBase);

  // An empty base name means no logo. This title carries no number, so the numbering below does
  // not depend on it.
  if (!disc.logo.base.empty()) {
    const std::int64_t length = base.counts(disc.logo.length);
    text += "    <FirstPlayTitle titleDuration=\"" + base.text(length) + "\">\n" +
            realClip(base, disc.logo.base, 0, length, 0, false,
                     realTracks(streams, attrs, ClipTracks::VideoAndFirstAudio, nullptr)) +
            "    </FirstPlayTitle>\n";
  }
  auto title = [&](int number, const std::string& displayName, std::int64_t duration) {
    return "    <Title id=\"Title" + std::to_string(number) + "\" titleNumber=\"" +
           std::to_string(number) + "\" displayName=\"" + displayName + "\" titleDuration=\"" +
           base.text(duration) + "\">\n";
  };
  // scene previews: part 1 from a point inside it to its end
  const std::int64_t first = base.counts(disc.feature[0].length);
  for (int k = 1; k <= disc.previews; ++k) {
    // Spreads the starting points evenly: with 3 previews and 24000 counts they are 6000, 12000
    // and 18000. Dividing by one more than the number of previews keeps the last start before the
    // end of the part.
    const std::int64_t from = first * k / (disc.previews + 1);
    text += title(k, "Scene " + std::to_string(k), first - from) +
            realClip(base, disc.feature[0].base, 0, first - from, from, false, tracks) +
            navigationList + realChapters(base, {0}, disc.chapterNames) + "    </Title>\n";
  }

  std::string clips;
  std::vector<std::int64_t> chapters;
  // Running position in counts. Each length is rounded first and then added, so that a clip begins
  // exactly where the last one ended. Rounding the sums could differ: two lengths of 751 ticks
  // make 2 counts here, but 1502 ticks make 1.
  std::int64_t at = 0;
  for (std::size_t part = 0; part < disc.feature.size(); ++part) {
    const std::int64_t length = base.counts(disc.feature[part].length);
    clips += realClip(base, disc.feature[part].base, at, at + length, 0, part > 0, tracks);
    // One chapter for each feature part, at its start; the tail below adds none.
    chapters.push_back(at);
    at += length;
  }
  if (!disc.tail.base.empty()) {
    const std::int64_t length = base.counts(disc.tail.length);
    clips += realClip(base, disc.tail.base, at, at + length, 0, true,
                      realTracks(streams, attrs, ClipTracks::Video, nullptr));
    at += length;
  }
  // Comes after the previews' numbers 1 to `previews`. It is written last because its duration is
  // the final value of `at`, tail included.
  text += title(disc.previews + 1, name, at) + clips + navigationList +
          realChapters(base, chapters, disc.chapterNames) + "    </Title>\n";
  return text + kRealEnd;
}

std::string selectorPlaylistText(const std::string& title, int timeBase) {
  const TimeBase base{timeBase};
  // Ten times the rate in counts, which reads 00:00:10:00 at either rate.
  const std::string end = base.text(10 * timeBase);
  return realHead(escaped(title), "", timeBase) +
         "    <Title id=\"LanguageSelect\" titleNumber=\"1\" displayName=\"Language\" "
         "titleDuration=\"" +
         end +
         "\">\n"
         "      <ApplicationSegment src=\"file:///dvddisc/ADV_OBJ/LANGSEL.XMF\" "
         "titleTimeBegin=\"00:00:00:00\" titleTimeEnd=\"" +
         end +
         "\" sync=\"soft\" autorun=\"true\"/>\n"
         "    </Title>\n" +
         kRealEnd;
}

std::string encodedText(const std::string& utf8, TextEncoding encoding, bool crlf) {
  std::string text;
  for (const char c : utf8) {
    // Expects bare \n line ends, as the functions above write them; an existing \r\n would get a
    // second \r.
    if (c == '\n' && crlf) text += '\r';
    text += c;
  }
  if (encoding == TextEncoding::Utf8) return text;
  if (encoding == TextEncoding::Utf8Bom) return "\xEF\xBB\xBF" + text;
  const std::string from = "encoding=\"UTF-8\"";
  // Only a match before the first > counts, which is the XML declaration; the same words further
  // on, in a title say, stay untouched.
  if (const std::size_t at = text.find(from); at != std::string::npos && at < text.find('>'))
    text.replace(at, from.size(), "encoding=\"UTF-16\"");

  const bool little = encoding == TextEncoding::Utf16Le;
  std::string out;
  auto unit = [&](unsigned u) {
    const char high = static_cast<char>(u >> 8);
    const char low = static_cast<char>(u & 0xFF);
    out += little ? low : high;
    out += little ? high : low;
  };
  // The byte order mark goes through the same lambda as the text, so it comes out as FF FE for
  // little endian and FE FF for big.
  unit(0xFEFF);
  for (std::size_t i = 0; i < text.size();) {
    const auto lead = static_cast<unsigned char>(text[i]);
    const std::size_t n = lead < 0x80    ? 1
                          : lead >= 0xF0 ? 4
                          : lead >= 0xE0 ? 3
                          : lead >= 0xC0 ? 2
                                         : 0;
    // A stray continuation byte has n == 0. The length test also keeps the loop below from reading
    // past the end of a cut-off sequence.
    if (n == 0 || i + n > text.size()) throw std::runtime_error("the playlist text is not UTF-8");
    // Keeps the lead byte's payload: 5, 4 or 3 bits for n = 2, 3 or 4. E2 82 AC starts with 2,
    // grows to 82 and ends as 20AC.
    unsigned code = n == 1 ? lead : lead & (0x7Fu >> n);
    for (std::size_t k = 1; k < n; ++k) {
      const auto next = static_cast<unsigned char>(text[i + k]);
      if ((next & 0xC0) != 0x80) throw std::runtime_error("the playlist text is not UTF-8");
      code = (code << 6) | (next & 0x3F);
    }
    i += n;
    if (code >= 0x10000) {
      // Beyond 16 bits a code becomes a surrogate pair, 10 bits in each half: 1F600 leaves F600,
      // which gives D83D and DE00.
      code -= 0x10000;
      unit(0xD800 | (code >> 10));
      unit(0xDC00 | (code & 0x3FF));
    } else {
      unit(code);
    }
  }
  return out;
}

}  // namespace evomux
