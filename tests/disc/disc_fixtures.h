// Playlists shaped as real discs write them, and disc folders to put them in: the XML
// declaration, the HD DVD namespace, a configuration, the media attribute list, a title set at
// 60fps; clips that name their time maps as file:///dvddisc/HVDVD_TS/NAME.MAP.
#pragma once

#include <filesystem>
#include <fstream>
#include <string>

namespace discfix {

// The media attribute list of a VC-1 disc with Dolby Digital Plus (1) and TrueHD (2) audio and
// 8-bit subpictures.
inline const std::string kMedia =
    "  <MediaAttributeList>\n"
    "    <VideoAttributeItem index=\"1\" codec=\"VC-1\" sampleAspectRatio=\"16:9\" "
    "horizontalResolution=\"1920\" verticalResolution=\"1080\" encodedFrameRate=\"24\" "
    "sourceFrameRate=\"24\"/>\n"
    "    <AudioAttributeItem index=\"1\" codec=\"DD+\" sampleFrequency=\"48\" "
    "numberOfChannels=\"6\" bitDepth=\"16\"/>\n"
    "    <AudioAttributeItem index=\"2\" codec=\"MLP\" sampleFrequency=\"48\" "
    "numberOfChannels=\"6\" bitDepth=\"24\"/>\n"
    "    <SubpictureAttributeItem index=\"1\" codec=\"8bitRLC\"/>\n"
    "  </MediaAttributeList>\n";

// A playlist around the title set's contents.
inline std::string playlist(const std::string& titles, const std::string& timeBase = "60fps",
                            const std::string& media = kMedia) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
         "<Playlist xmlns=\"http://www.dvdforum.org/2005/HDDVDVideo/Playlist\" "
         "majorVersion=\"1\" minorVersion=\"0\">\n"
         "  <Configuration>\n"
         "    <StreamingBuffer size=\"0\"/>\n"
         "    <Aperture width=\"1920\" height=\"1080\"/>\n"
         "  </Configuration>\n" +
         media + "  <TitleSet timeBase=\"" + timeBase + "\" defaultLanguage=\"en\">\n" + titles +
         "  </TitleSet>\n"
         "</Playlist>\n";
}

// The tracks of a feature's clips: the video, DD+ English, TrueHD English, one subtitle.
inline const std::string kFeatureTracks =
    "        <Video track=\"1\" mediaAttr=\"1\"/>\n"
    "        <Audio track=\"1\" streamNumber=\"1\" mediaAttr=\"1\" description=\"English\"/>\n"
    "        <Audio track=\"2\" streamNumber=\"2\" mediaAttr=\"2\" description=\"TrueHD\"/>\n"
    "        <Subtitle track=\"1\" streamNumber=\"1\" mediaAttr=\"1\" description=\"English\"/>\n";

// A warning or logo: the video, and on a first-play title audio track 1.
inline const std::string kVideoOnly = "        <Video track=\"1\" mediaAttr=\"1\"/>\n";

// One PrimaryAudioVideoClip of the time map NAME.MAP.
inline std::string clip(const std::string& name, const std::string& begin, const std::string& end,
                        const std::string& tracks = kFeatureTracks,
                        const std::string& clipBegin = "00:00:00:00") {
  return "      <PrimaryAudioVideoClip dataSource=\"Disc\" titleTimeBegin=\"" + begin +
         "\" titleTimeEnd=\"" + end + "\" clipTimeBegin=\"" + clipBegin +
         "\" src=\"file:///dvddisc/HVDVD_TS/" + name + ".MAP\" seamless=\"false\">\n" + tracks +
         "      </PrimaryAudioVideoClip>\n";
}

// A Title with its clips and whatever else it holds (navigation list, chapter list).
inline std::string title(int number, const std::string& duration, const std::string& contents,
                         const std::string& name = "") {
  const std::string n = std::to_string(number);
  return "    <Title id=\"Title" + n + "\" titleNumber=\"" + n + "\" displayName=\"" +
         (name.empty() ? "Title " + n : name) + "\" titleDuration=\"" + duration +
         "\" onEnd=\"Title1\">\n" + contents + "    </Title>\n";
}

inline std::string firstPlay(const std::string& name, const std::string& duration) {
  return "    <FirstPlayTitle titleDuration=\"" + duration + "\">\n" +
         clip(name, "00:00:00:00", duration,
              kVideoOnly + "        <Audio track=\"1\" streamNumber=\"1\" mediaAttr=\"1\"/>\n") +
         "    </FirstPlayTitle>\n";
}

// A language selector: a playlist whose titles map no clip.
inline std::string selector() {
  return playlist("    <Title id=\"Menu\" titleNumber=\"1\" titleDuration=\"00:00:10:00\"/>\n");
}

// A playlist with one feature title that plays NAME.EVO.
inline std::string feature(const std::string& name) {
  return playlist(title(1, "01:00:00:00", clip(name, "00:00:00:00", "01:00:00:00")));
}

inline void put(const std::filesystem::path& file, const std::string& bytes) {
  std::filesystem::create_directories(file.parent_path());
  std::ofstream out(file, std::ios::binary);
  out << bytes;
}

}  // namespace discfix
