// Packs elementary streams into EVO files: 2048-byte packs, one PES packet per pack.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "mux/access_units.h"

namespace evomux {

enum class Kind { Mpeg2, H264, Vc1, Ac3, Eac3, Dts, Mlp, Lpcm, Subpicture };

bool isVideo(Kind kind);

struct Stream {
  Kind kind = Kind::Mpeg2;
  // The code that names the stream: PES stream id E0-E3 for MPEG-2 and H.264, the
  // stream_id_extension 55/56 for VC-1 (stream id FD), the private stream 1 sub-stream id
  // (stream id BD) for audio and subpicture.
  std::uint8_t code = 0xE0;
  Bytes data;
  UnitList units;
  int bits = 16;            // LPCM sample size
  std::string description;  // for the playlist
  std::string langcode;     // the track's langcode xx:NN in a disc-shaped playlist
  // Audio of a two-part feature: how its end in part 1 and its start in part 2 meet the cut
  // (90 kHz). Above 0, a gap: part 2 leaves out the units that begin in [cut, cut + join).
  // Below 0, an overlap: part 1 also carries the units that begin in [cut, cut - join), which
  // part 2 carries too. Unset or 0: both parts meet at the cut.
  std::optional<std::int64_t> join;
};

// Packs whose packets carry PES_scrambling_control 01, as an encrypted disc's do (the bytes stay
// clear): none, every pack of a stream, or every second one, as a partly decrypted copy has them.
enum class Scrambling { None, All, Half };

struct Layout {
  std::vector<std::string> parts;  // one EVO, or the two parts of a two-part feature
  std::int64_t splitAt = 0;        // content time (90 kHz) from which part 2 holds the streams
  std::uint64_t repeatUntil = 0;   // repeat the content until the output holds this many bytes
  // The PTS of content time kStartDelay, where the time stamps begin; they wrap at 2^33, and the
  // SCR keeps kStartDelay before it.
  std::int64_t startPts = kClock / 2;
  // Navigation packs as HD DVD lays them out (general control information, a reserved area and
  // the data search information) instead of DVD's presentation and search information.
  bool hdNavigation = false;
  Scrambling scrambling = Scrambling::None;
};

// Content time (90 kHz) from the first video picture shown to the end of the last one.
struct Span {
  std::int64_t begin = 0;
  std::int64_t end = 0;
  std::int64_t length() const { return end - begin; }
};

// The units of a stream that one part holds: how many, the PTS of the first and the last (as
// written, 33 bits), and where the last one ends.
struct PartUnits {
  std::size_t units = 0;
  std::int64_t firstPts = 0;
  std::int64_t lastPts = 0;
  std::int64_t lastEnd = 0;
};

struct MuxResult {
  std::vector<std::uint64_t> partBytes;
  int repetitions = 1;
  std::int64_t duration = 0;   // content time of the longest stream, 90 kHz
  std::int64_t splitTime = 0;  // content time where part 2 begins (two parts)
  std::vector<Span> video;     // per part: the pictures of the first video stream that it holds
  std::int64_t cutPts = 0;     // two parts: the PTS of the cut, where part 2 begins
  std::vector<std::vector<PartUnits>> units;  // per stream, per part
};

// Time stamps start at this content offset (the first SCR is 0).
constexpr std::int64_t kStartDelay = kClock / 2;
// A navigation pack at least this often, in content time.
constexpr std::int64_t kNavInterval = kClock / 2;

MuxResult writeEvo(const std::vector<Stream>& streams, const Layout& layout);

}  // namespace evomux
