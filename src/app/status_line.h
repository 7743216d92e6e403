// The window's status bar: two panels of text and, while a pass over an EVO runs, a progress
// bar beside them. Status texts come every 4 MiB of a pass, far more often than anyone can read
// them when the input is cached, so while a command keeps the thread busy the bar is painted at
// most once per paint interval and the texts given in between wait for the next paint.
#pragma once

#include <QStatusBar>
#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>

class QLabel;
class QProgressBar;
class QTimer;

// When the next paint is due: at once while idle; while busy, once per interval.
class PaintThrottle {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr std::chrono::milliseconds kInterval{50};

  // Tests give a clock of their own.
  void setClock(std::function<Clock::time_point()> now) { now_ = std::move(now); }
  void setBusy(bool busy) { busy_ = busy; }

  bool due() const;
  // A paint has just been made.
  void painted() { lastPaint_ = now_(); }
  // How long a held-back paint waits: until the interval since the last paint is over, and at
  // least a millisecond.
  std::chrono::milliseconds wait() const;

 private:
  std::function<Clock::time_point()> now_ = &Clock::now;
  Clock::time_point lastPaint_{};
  bool busy_ = false;
};

class StatusLine : public QStatusBar {
  Q_OBJECT

 public:
  explicit StatusLine(QWidget* parent = nullptr);

  QLabel* panel(int index) const { return panels_[index == 0 ? 0 : 1]; }
  QProgressBar* progressBar() const { return bar_; }
  PaintThrottle& throttle() { return throttle_; }

  // Panel 0 or 1 shows " " + text and is as wide as " " + text + "a"; panel 1's text is also
  // the status bar's hint. Both this and the progress show at the next paint.
  void setText(int panel, const QString& text);
  void setProgress(std::int64_t position, std::int64_t size);
  // The progress bar shows while a pass runs, from the start each time.
  void showProgressBar(bool shown);
  // While a command keeps the thread busy, paints are throttled.
  void setBusy(bool busy) { throttle_.setBusy(busy); }

  // Paints `widget` (this bar, or the whole window) now, with the held-back texts and
  // progress, even while a command keeps the thread busy; or, if a paint is not due yet, holds
  // the bar's paints back and shows everything a little later.
  void paint(QWidget* widget);
  // Puts the held-back texts and progress into the bar and lets it paint again.
  void showNow();

 private:
  void apply();
  void showLater();

  std::array<QLabel*, 2> panels_{};
  QProgressBar* bar_ = nullptr;
  PaintThrottle throttle_;
  QTimer* paintLater_ = nullptr;
  std::array<std::optional<QString>, 2> pendingText_;  // texts not yet in the panels
  std::optional<int> pendingBar_;                      // progress not yet in the bar
};
