// Blu-ray presentation graphics (PGS): the display sets of a .sup stream. Each set is a run
// of segments, "PG", PTS, DTS, type and size: presentation composition, window, palette,
// object and end. A subtitle is one epoch start that shows one object in one window, and a
// composition with no object that takes it off the screen.
#pragma once

#include <cstdint>
#include <vector>

#include "subs/spu_decoder.h"

namespace trelvix {

// The canvas of HD DVD video.
constexpr int kPgsWidth = 1920;
constexpr int kPgsHeight = 1080;

// The PGS frame-rate code of a video frame rate num / den (23.976 when it is none of PGS's).
std::uint8_t pgsFrameRateCode(int num, int den);

// A subpicture's colour as a PGS entry: its Y/Cr/Cb as they stand (the palette is BT.709, as
// PGS at 1080 lines is), alpha 255 - transparency.
struct PgsColour {
  std::uint8_t y, cr, cb, alpha;
};
PgsColour pgsColour(const YCrCb& c, std::uint8_t transparency);

// The object's picture run-length coded as PGS codes it, line by line.
std::vector<std::uint8_t> pgsRunLength(const Subpicture& p);

class PgsWriter {
 public:
  explicit PgsWriter(std::uint8_t frameRateCode) : rate_(frameRateCode) {}

  // Appends the display set that shows `p` (whole, inside the canvas) at `pts`.
  void show(const Subpicture& p, std::uint32_t pts, std::vector<std::uint8_t>& out);
  // Appends the display set that empties the last shown window at `pts`.
  void clear(std::uint32_t pts, std::vector<std::uint8_t>& out);

 private:
  // The presentation composition: the window's one object from an epoch start, or none.
  void composition(std::vector<std::uint8_t>& out, std::uint32_t pts, bool shows);
  // Window 0, where the last subpicture shown is.
  void window(std::vector<std::uint8_t>& out, std::uint32_t pts) const;

  std::uint8_t rate_;
  std::uint16_t composition_ = 0;
  int x_ = 0, y_ = 0, width_ = 0, height_ = 0;  // the window shown last
};

}  // namespace trelvix
