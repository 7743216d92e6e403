/*
 * Ties each check box of the form to the panel entry with the same index. The user's clicks leave
 * as the clicked signal, and the panel's changes come in through its onChange callback, which runs
 * show(). The panel must outlive this object, as the destructor still clears that callback.
 */
#include "app/stream_boxes.h"

#include <QCheckBox>
#include <QWidget>
#include <optional>
#include <stdexcept>
#include <string>

#include "app/text.h"
#include "timing/stream_times.h"

StreamBoxes::StreamBoxes(const QWidget& form, trelvix::StreamPanel& panel) : panel_(panel) {
  for (int box = 0; box < trelvix::kBoxCount; ++box) {
    const std::string name = trelvix::boxName(box);
    QCheckBox* const w = form.findChild<QCheckBox*>(QString::fromStdString(name));
    if (!w) throw std::logic_error("the form has no stream box " + name);
    boxes_[static_cast<std::size_t>(box)] = w;
    designTips_[static_cast<std::size_t>(box)] = w->toolTip();
    // clicked is not emitted by setChecked(), so a change that show() makes is not handed on as
    // the user's.
    connect(w, &QCheckBox::clicked, this, [this, box](bool on) { emit clicked(box, on); });
  }
  panel_.onChange = [this](int box) { show(box); };
}

StreamBoxes::~StreamBoxes() {
  panel_.onChange = nullptr;
}

void StreamBoxes::show(int box) {
  const trelvix::StreamBox& b = panel_.box(box);
  QCheckBox* const w = boxes_[static_cast<std::size_t>(box)];
  const QString caption = fromBytes(b.caption);
  const bool changed = caption != w->text();
  w->setText(caption);
  if (changed) emit captionChanged(box);
  w->setEnabled(b.enabled);
  w->setChecked(b.ticked);
  if (!b.hint.empty()) w->setToolTip(fromBytes(b.hint));
}

void StreamBoxes::showDelays(const std::vector<trelvix::StreamTiming>& timings) {
  std::array<std::optional<std::int64_t>, trelvix::kBoxCount> delays;
  std::array<bool, trelvix::kBoxCount> found{};
  for (const trelvix::StreamTiming& t : timings) {
    // Entries without a box are skipped, and the first entry of a box wins: delays of 12 and then
    // 40 for one box show 12.
    if (t.box < 0 || found[static_cast<std::size_t>(t.box)]) continue;
    found[static_cast<std::size_t>(t.box)] = true;
    delays[static_cast<std::size_t>(t.box)] = t.delayMs;
  }
  for (std::size_t i = 0; i < boxes_.size(); ++i) {
    const std::string& hint = panel_.box(static_cast<int>(i)).hint;
    // Built anew from the hint or the design's tip, not from the tip on show, so a repeated call
    // does not add a second delay line.
    QString tip = hint.empty() ? designTips_[i] : fromBytes(hint);
    if (delays[i]) tip += (tip.isEmpty() ? "" : "\n") + QString("delay %1 ms").arg(*delays[i]);
    boxes_[i]->setToolTip(tip);
  }
}
