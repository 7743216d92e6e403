#include "app/job_progress.h"

#include <algorithm>
#include <cstddef>
#include <numeric>
#include <utility>

#include "engine/progress.h"

namespace {

// Shares of the demuxed bytes: a conversion reads one stream's file, mkvmerge reads every file
// and writes them all once more.
constexpr double kConvertingShare = 0.05;
constexpr double kMuxingShare = 0.4;

constexpr std::string_view kRemaining = ", Remaining time: ";

}  // namespace

JobProgress::JobProgress(std::int64_t readBytes, std::vector<std::int64_t> partBytes,
                         std::function<Clock::time_point()> now)
    : now_(std::move(now)), start_(now_()), parts_(std::move(partBytes)) {
  const auto demuxed =
      static_cast<double>(std::accumulate(parts_.begin(), parts_.end(), std::int64_t{0}));
  weights_ = {static_cast<double>(std::max<std::int64_t>(readBytes, 0)), demuxed,
              demuxed * kConvertingShare, demuxed * kMuxingShare};
  if (std::accumulate(weights_.begin(), weights_.end(), 0.0) <= 0) weights_[kMuxing] = 1;
}

void JobProgress::state(std::string_view word) {
  int named = stage_;
  if (word == "Reading") named = kReading;
  if (word == "Writing stream(s)") named = kDemuxing;
  if (word == "Converting") named = kConverting;
  if (word == "Muxing") named = kMuxing;
  // The Demux has ended: what converts next (the subpictures) says no word of its own.
  if (word == "Ready" && stage_ == kDemuxing) named = kConverting;
  if (named <= stage_) return;
  stage_ = named;
  progress(0, 1);  // the stages before are done
}

void JobProgress::progress(std::int64_t position, std::int64_t size) {
  if (size <= 0) return;
  const double weight = weights_[static_cast<std::size_t>(stage_)];
  double within = static_cast<double>(position) / static_cast<double>(size);
  if (stage_ == kReading && weight > 0) {
    // A fast check stops the scan early: its bytes are what it reads of the file.
    within = static_cast<double>(position) / weight;
  } else if (stage_ == kDemuxing && !parts_.empty()) {
    // Each part's pass counts from 0 to its own size; a count that starts again, or another
    // size, is the next part's.
    if (size != parts_[part_] || position < lastPosition_) {
      for (std::size_t next = part_ + 1; next < parts_.size(); ++next) {
        if (parts_[next] == size) {
          part_ = next;
          break;
        }
      }
    }
    lastPosition_ = position;
    const auto before = std::accumulate(
        parts_.begin(), parts_.begin() + static_cast<std::ptrdiff_t>(part_), std::int64_t{0});
    within =
        weight > 0 ? static_cast<double>(before + std::min(position, parts_[part_])) / weight : 1;
  }
  const double earlier = std::accumulate(weights_.begin(), weights_.begin() + stage_, 0.0);
  const double total = std::accumulate(weights_.begin(), weights_.end(), 0.0);
  done_ = std::max(done_, (earlier + weight * std::clamp(within, 0.0, 1.0)) / total);
}

std::optional<double> JobProgress::remainingSeconds() const {
  if (done_ <= 0) return std::nullopt;
  const double elapsed = std::chrono::duration<double>(now_() - start_).count();
  return elapsed / done_ - elapsed + 1.0;
}

std::string JobProgress::withRemainingTime(std::string_view text) const {
  const std::optional<double> remaining = remainingSeconds();
  if (text.empty() || !remaining) return std::string(text);
  std::string out(text.substr(0, text.find(kRemaining)));
  out.append(kRemaining).append(trelvix::formatTimeOfDay(*remaining));
  return out;
}
