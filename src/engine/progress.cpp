/*
 * Estimates the time left in a pass by straight proportion and wraps it in the status text.
 * PassClock::progress reads the clock, remainingSeconds scales that reading up to the whole size,
 * and progressText puts the result, formatted as hours, minutes and seconds, behind the megabyte
 * counts.
 */
#include "engine/progress.h"

#include <cmath>
#include <cstdio>

namespace trelvix {

double remainingSeconds(double elapsedNow, double elapsedAgain, std::int64_t position,
                        std::int64_t size) {
  // The position divides here, so it must be above zero. With 10 s spent on 100 of 400 bytes the
  // total is 40 s, and 40 - 10 + 1 leaves 31 s.
  const double total = elapsedNow * static_cast<double>(size) / static_cast<double>(position);
  return total - elapsedAgain + 1.0;
}

std::string formatTimeOfDay(double seconds) {
  // Round to whole milliseconds first, then cut to seconds, as a clock display does.
  long long ms = std::llround(seconds * 1000.0);
  if (ms < 0) ms = 0;
  // 90061 s leaves 3661 after the whole day is dropped, shown as 1:01:01.
  const long long secs = (ms / 1000) % 86400;
  char text[16];
  std::snprintf(text, sizeof text, "%lld:%02lld:%02lld", secs / 3600, secs / 60 % 60, secs % 60);
  return text;
}

std::string progressText(std::string_view verb, std::string_view fileName, std::int64_t position,
                         std::int64_t size, double remaining) {
  std::string text;
  text.reserve(96);
  text.append(verb).append(" ").append(fileName).append(" ");
  text.append(std::to_string(position / kMbyte)).append("/").append(std::to_string(size / kMbyte));
  text.append(" Mbytes, Remaining time: ").append(formatTimeOfDay(remaining));
  return text;
}

double PassClock::elapsed() const {
  return std::chrono::duration<double>(Clock::now() - start_).count();
}

std::string PassClock::progress(std::string_view verb, std::string_view fileName,
                                std::int64_t position, std::int64_t size) const {
  const double now = elapsed();
  const double again = elapsed();
  return progressText(verb, fileName, position, size, remainingSeconds(now, again, position, size));
}

}  // namespace trelvix
