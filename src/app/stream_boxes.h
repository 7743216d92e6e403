// The 40 check boxes of the stream selection panel, cbVideo0..7, cbAudio00..15 and
// cbSub00..15: a view of the core's StreamPanel. Every change of the model shows in its box at
// once; a user's click is handed on, and the model stays the truth.
#pragma once

#include <QObject>
#include <QString>
#include <array>
#include <vector>

#include "commands/panel.h"

class QCheckBox;
class QWidget;

namespace trelvix {
struct StreamTiming;
}

class StreamBoxes : public QObject {
  Q_OBJECT

 public:
  // Takes the boxes of `form` by their names and mirrors `panel` while it lives.
  StreamBoxes(const QWidget& form, trelvix::StreamPanel& panel);
  ~StreamBoxes() override;
  StreamBoxes(const StreamBoxes&) = delete;
  StreamBoxes& operator=(const StreamBoxes&) = delete;

  // In panel order: video 0-7, audio 0-15, subpicture 0-15.
  QCheckBox* box(int index) const { return boxes_[static_cast<std::size_t>(index)]; }
  const std::array<QCheckBox*, trelvix::kBoxCount>& all() const { return boxes_; }

  // A box's tool tip is the playlist's hint, or else the tip it was designed with; once a pass
  // has found the box's stream it ends with that stream's start against the video's
  // ("delay -24 ms"). Where a slot had several streams, its first one tells.
  void showDelays(const std::vector<trelvix::StreamTiming>& timings);

 signals:
  // The user clicked a box (a change in code does not come here).
  void clicked(int box, bool ticked);
  // A box shows another caption, which may need other room.
  void captionChanged(int box);

 private:
  void show(int box);

  trelvix::StreamPanel& panel_;
  std::array<QCheckBox*, trelvix::kBoxCount> boxes_{};
  std::array<QString, trelvix::kBoxCount> designTips_;
};
