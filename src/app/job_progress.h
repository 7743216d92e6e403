// One progress bar over Make MKV's whole job. Its passes report each on its own: Read EVO
// ("Reading"), the Demux of each part ("Writing stream(s)"), the conversions ("Converting",
// and the subpictures' after the Demux has ended), mkvmerge ("Muxing"), each from 0 to its own
// size. Here each pass's progress becomes its stage's share of the job: the bytes it reads for
// Read EVO and the Demux, shares of the demuxed bytes for the conversions and for mkvmerge.
// The remaining time is the job's, estimated as a pass estimates its own.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

class JobProgress {
 public:
  using Clock = std::chrono::steady_clock;

  // `readBytes`: what the job's Read EVO reads (0: it reads none); `partBytes`: the size of
  // each part that the Demux reads, in order. The job starts now.
  JobProgress(std::int64_t readBytes, std::vector<std::int64_t> partBytes,
              std::function<Clock::time_point()> now = &Clock::now);

  // A status word (panel 0): the stage it names begins. A stage once left does not come back.
  void state(std::string_view word);
  // A pass's progress: `position` of `size` of the running stage.
  void progress(std::int64_t position, std::int64_t size);

  // How much of the job is done, 0 to 1; never less than before.
  double done() const { return done_; }
  // The job's remaining time, in seconds; none before anything is done.
  std::optional<double> remainingSeconds() const;
  // A pass's status text with the job's remaining time in place of the pass's own
  // ("Demuxing FEATURE_1.EVO 512/8000 Mbytes, Remaining time: 0:07:12"); as it is before
  // anything is done, and when empty.
  std::string withRemainingTime(std::string_view text) const;

 private:
  enum Stage { kReading, kDemuxing, kConverting, kMuxing, kStages };

  std::function<Clock::time_point()> now_;
  Clock::time_point start_;
  std::vector<std::int64_t> parts_;
  std::vector<double> weights_;  // of each stage
  int stage_ = kReading;
  std::size_t part_ = 0;  // the part the Demux reads
  std::int64_t lastPosition_ = 0;
  double done_ = 0;
};
