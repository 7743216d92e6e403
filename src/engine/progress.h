// Progress of a long pass: the remaining-time estimate and the status text shown every 4 MiB.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

namespace trelvix {

constexpr std::int64_t kProgressStep = 4194304;      // 4 MiB: status text and pending events
constexpr std::int64_t kRepaintStep = 67108864;      // 64 MiB: repaint the window
constexpr std::int64_t kFastCheckLimit = 300000000;  // a fast scan stops past this byte
constexpr std::int64_t kMbyte = 1048576;

using Clock = std::chrono::system_clock;

// Remaining time of a pass that started at `start`, has read `position` of `size` bytes and
// is asked at `elapsedNow` and again (afresh) at `elapsedAgain`, plus one second, in seconds.
double remainingSeconds(double elapsedNow, double elapsedAgain, std::int64_t position,
                        std::int64_t size);

// A time of day as H:MM:SS, whole days dropped; negative times show as 0:00:00.
std::string formatTimeOfDay(double seconds);

// "<verb> <file> P/S Mbytes, Remaining time: H:MM:SS"
std::string progressText(std::string_view verb, std::string_view fileName, std::int64_t position,
                         std::int64_t size, double remaining);

// Measures a pass from its start and gives the status text at a progress point.
class PassClock {
 public:
  PassClock() : start_(Clock::now()) {}
  std::string progress(std::string_view verb, std::string_view fileName, std::int64_t position,
                       std::int64_t size) const;

 private:
  double elapsed() const;
  Clock::time_point start_;
};

}  // namespace trelvix
