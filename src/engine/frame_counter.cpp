/*
 * Counts coded pictures in video runs by their start codes and adds them to the program state's
 * totals per slot. begin() decides whether a stored count of the same file can be used; payload()
 * then counts each run, or with a stored count only those after a change of choice. end() settles
 * the totals.
 */
#include "engine/frame_counter.h"

#include "engine/files.h"
#include "engine/frames.h"

namespace trelvix {
namespace {

// The last byte of the start code of each coded picture.
std::uint8_t pictureCode(Coding coding) {
  return coding == Coding::Mpeg2  ? kMpeg2Picture
         : coding == Coding::H264 ? kH264AccessUnit
                                  : kVc1Frame;
}

std::int32_t pictures(const PayloadRun& run) {
  return countStartCodes(run.data, run.length, pictureCode(run.coding));
}

}  // namespace

FrameCounter::FrameCounter(ProgramState& st, const Selection& chosen, Counts counts)
    : st_(st), chosen_(chosen), scan_(counts == Counts::EveryStream) {}

void FrameCounter::begin(const InputFile& in) {
  whole_ = in.position() == 0;
  if (scan_) {
    st_.countedFrames.reset();  // this scan's count replaces any before it
  } else if (whole_ && st_.countedFrames && st_.countedFrames->file == in.identity()) {
    known_ = st_.countedFrames->frames;
  }
}

void FrameCounter::payload(const PayloadRun& run) {
  if (run.kind != PayloadRun::Kind::Video) return;
  if (known_) {
    countKnown(run);
  } else if (chosen_.option(Option::CountFrames)) {
    count(run);
  } else {
    // One video run passed over makes the count partial, so end() will not store it.
    countedEvery_ = false;
  }
}

void FrameCounter::count(const PayloadRun& run) {
  if (run.slot != 0 && run.slot != 1) return;
  if (!scan_ && !chosen_.chosen(StreamKind::Video, run.slot)) return;  // only streams written
  const std::int32_t n = pictures(run);
  st_.FrameCounts[static_cast<std::size_t>(run.slot)] += n;
  counted_[static_cast<std::size_t>(run.slot)] += n;
}

void FrameCounter::countKnown(const PayloadRun& run) {
  if (run.slot != 0 && run.slot != 1) return;
  const bool counts =
      chosen_.option(Option::CountFrames) && chosen_.chosen(StreamKind::Video, run.slot);
  KnownSlot& k = knownSlots_[static_cast<std::size_t>(run.slot)];
  if (!k.seen) {
    k.seen = true;
    k.counts = counts;
  }
  if (!k.changed && counts == k.counts) return;  // the scan counted these bytes
  // Stays set even if the choice is switched back, as allSince must cover every picture from the
  // first change on.
  k.changed = true;
  const std::int32_t n = pictures(run);
  k.allSince += n;
  if (counts) k.countedSince += n;
}

void FrameCounter::end(const InputFile& in, bool stopped) {
  if (!stopped && scan_ && whole_ && countedEvery_)
    st_.countedFrames = ProgramState::CountedFile{in.identity(), counted_};
  if (!stopped && known_) {
    for (std::size_t slot = 0; slot < 2; ++slot) {
      const KnownSlot& k = knownSlots_[slot];
      // With 100 known pictures, a slot chosen at first and dropped for the last 30 gets 100 - 30
      // + 0 = 70; one chosen only for those 30 gets 0 + 30.
      st_.FrameCounts[slot] += (k.counts ? (*known_)[slot] - k.allSince : 0) + k.countedSince;
    }
  }
  if (stopped) st_.FrameCounts = {0, 0};
}

}  // namespace trelvix
