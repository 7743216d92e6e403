/*
 * Builds the playlist XML as one string, in passes that depend on each other. The first pass over
 * the streams gives each distinct codec and channel count an index within its family and remembers
 * that index per stream. The second turns the streams into track elements that refer to those
 * indexes, with stream numbers taken from slotOf. The same track text then goes into the clip of
 * every part, and the chapters follow. Times are clock ticks until titleTime formats them.
 */
#include "mux/playlist.h"

#include <cstdio>
#include <map>
#include <utility>

namespace evomux {

namespace {

// HH:MM:SS:FF with 60 frames a second.
std::string titleTime(std::int64_t t) {
  // Multiplying before dividing keeps the fraction of a second; what is left below one frame is
  // cut off. At 90 kHz, 135000 ticks give 90 frames, printed as 00:00:01:30.
  const std::int64_t frames = t * 60 / kClock;
  char text[32];
  std::snprintf(text, sizeof text, "%02lld:%02lld:%02lld:%02lld",
                static_cast<long long>(frames / 216000), static_cast<long long>(frames / 3600 % 60),
                static_cast<long long>(frames / 60 % 60), static_cast<long long>(frames % 60));
  return text;
}

// The name is printed in the attribute item and is also part of the key that decides which streams
// share an item, so two kinds given the same name would be merged within a family.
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
  // Reached only by a value that is no enumerator. Without a default case, a compiler that warns
  // about switches can point out a newly added Kind.
  return "";
}

// Makes text fit for a double-quoted attribute value. Working character by character means the
// ampersand of an inserted entity is not escaped again. A greater-than sign or an apostrophe may
// stand unescaped there.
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

int slotOf(Kind kind, std::uint8_t code) {
  switch (kind) {
    case Kind::Mpeg2:
    case Kind::H264:
      // Only the lowest bit counts: E0 gives 0 and E1 gives 1.
      return code & 1;
    case Kind::Vc1:
      // Expects 0x55 or 0x56, which give 0 and 1.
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

std::string playlistText(const std::vector<Stream>& streams,
                         const std::vector<std::string>& evoNames, const std::string& title,
                         std::int64_t duration, const std::vector<std::int64_t>& chapters) {
  // one attribute item per distinct codec (and channel count) of each family
  std::map<std::pair<std::string, int>, int> video;
  std::map<std::pair<std::string, int>, int> audio;
  std::map<std::pair<std::string, int>, int> subpicture;
  std::string items;
  // Runs parallel to streams: attr[i] is the item index of streams[i], so one entry must be pushed
  // per stream.
  std::vector<int> attr;
  for (const Stream& s : streams) {
    const bool sub = s.kind == Kind::Subpicture;
    auto& family = isVideo(s.kind) ? video : sub ? subpicture : audio;
    // Video and subpicture use 0, which also suppresses the audio attributes below. Audio without
    // a known channel count is listed as stereo.
    const int channels = isVideo(s.kind) || sub ? 0 : (s.units.channels > 0 ? s.units.channels : 2);
    const auto key = std::make_pair(codecName(s.kind), channels);
    auto found = family.find(key);
    if (found == family.end()) {
      // Indexes start at 1 separately in each family. The size is read before the new entry goes
      // in, so the first video item and the first audio item both get 1.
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
  int audioTrack = 0;
  int subTrack = 0;
  for (std::size_t i = 0; i < streams.size(); ++i) {
    const Stream& s = streams[i];
    // Slots count from 0, stream numbers from 1. Audio and subtitle tracks are instead numbered in
    // list order, so a lone audio stream in slot 3 becomes track 1 with stream number 4.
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
    // Drops the last four characters, meant for an extension such as .EVO, so that .MAP can take
    // its place. Shorter names stay whole.
    if (base.size() > 4) base.resize(base.size() - 4);
    // A later part begins at the chapter with its own index, so with two parts chapters[1] has to
    // be the split time. With chapters at 0 and 900000 and a duration of 1800000, the clips run
    // from 0 to 10 s and from 10 to 20 s at 90 kHz.
    const std::int64_t begin = part == 0 ? 0 : (chapters.size() > part ? chapters[part] : 0);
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

}  // namespace evomux
