/*
 * Keeps status texts and progress as pending values and puts them into the widgets when a paint is
 * made. setText() and setProgress() only replace what is pending, so of several calls between two
 * paints the last one shows. paint() asks the throttle: a due paint is made at once, another is
 * left to a single-shot timer, and both ways end in showNow().
 */
#include "app/status_line.h"

#include <QLabel>
#include <QProgressBar>
#include <QTimer>
#include <algorithm>

bool PaintThrottle::due() const {
  // While busy with the last paint 30 ms ago, nothing is due and wait() gives 20 ms.
  return !busy_ || now_() - lastPaint_ >= kInterval;
}

std::chrono::milliseconds PaintThrottle::wait() const {
  const auto left =
      std::chrono::duration_cast<std::chrono::milliseconds>(kInterval - (now_() - lastPaint_));
  // The cast drops parts of a millisecond, and an interval already over gives zero or less; both
  // become 1.
  return std::max(left, std::chrono::milliseconds(1));
}

StatusLine::StatusLine(QWidget* parent) : QStatusBar(parent) {
  for (int i = 0; i < 2; ++i) {
    panels_[static_cast<std::size_t>(i)] = new QLabel(this);
    panels_[static_cast<std::size_t>(i)]->setObjectName(QString("StatusPanel%1").arg(i));
  }
  bar_ = new QProgressBar(this);
  bar_->setRange(0, 1000);  // tenths of a percent
  bar_->setTextVisible(false);
  bar_->setMaximumWidth(90);
  bar_->setMaximumHeight(panels_[0]->sizeHint().height());  // no taller than the status texts
  bar_->hide();
  addWidget(panels_[0]);
  addWidget(panels_[1], 1);
  addPermanentWidget(bar_);
  panels_[0]->setText(" Ready");
  panels_[0]->setFixedWidth(40);
  panels_[1]->setText(" Select or drop an EVO file to demux");
  panels_[1]->setMinimumWidth(50);
  paintLater_ = new QTimer(this);
  paintLater_->setSingleShot(true);
  connect(paintLater_, &QTimer::timeout, this, [this] {
    throttle_.painted();
    showNow();  // painted at the next turn of the event loop
  });
}

void StatusLine::setText(int panel, const QString& text) {
  pendingText_[panel == 0 ? 0 : 1] = text;
}

void StatusLine::setProgress(std::int64_t position, std::int64_t size) {
  // A size of zero or less leaves the pending value alone and avoids a division by zero. 1 of 4
  // GiB gives 250 of the bar's 1000 steps.
  if (size > 0) pendingBar_ = static_cast<int>(position * 1000 / size);
}

void StatusLine::showProgressBar(bool shown) {
  // Progress still pending from before would otherwise overwrite the 0 at the next apply().
  pendingBar_.reset();
  bar_->setValue(0);
  bar_->setVisible(shown);
}

void StatusLine::apply() {
  if (pendingBar_) bar_->setValue(*pendingBar_);
  pendingBar_.reset();
  for (std::size_t i = 0; i < 2; ++i) {
    std::optional<QString>& text = pendingText_[i];
    if (!text) continue;
    QLabel* const label = panels_[i];
    const QString shown = " " + *text;
    label->setText(shown);
    const int width = label->fontMetrics().horizontalAdvance(shown + "a");
    if (i == 0) {
      label->setFixedWidth(width);
    } else {
      // The last panel reaches to the window's right edge: this is the least it gets.
      label->setMinimumWidth(width);
      setToolTip(*text);
    }
    text.reset();
  }
}

void StatusLine::paint(QWidget* widget) {
  if (!throttle_.due()) {
    showLater();
    return;
  }
  showNow();
  // repaint() draws before it returns, so it works while a command keeps the event loop from
  // running.
  widget->repaint();
  throttle_.painted();
}

void StatusLine::showNow() {
  paintLater_->stop();
  apply();
  setUpdatesEnabled(true);
}

void StatusLine::showLater() {
  setUpdatesEnabled(false);
  // The running timer was already set to the end of the interval, so further calls need not
  // restart it.
  if (paintLater_->isActive()) return;
  paintLater_->start(throttle_.wait());
}
