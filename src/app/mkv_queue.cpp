/*
 * Keeps the MKV jobs in order, stores them in the settings after a change, and makes them one
 * after another through a function that the caller of run supplies. Row n of the list is jobs_[n],
 * so a change to jobs_ is followed by save and then fill, which rebuilds the rows. run moves a job
 * from Waiting to Running to the state that its function returned, and stores both steps. The
 * progress bar and the buttons follow from the counters, running_ and the last idle_ given.
 */
#include "app/mkv_queue.h"

#include <QProgressBar>
#include <QPushButton>
#include <QSettings>
#include <QTreeWidget>
#include <cmath>
#include <exception>
#include <utility>

#include "app/text.h"
#include "engine/paths.h"

namespace {

// The settings store of settings.cpp; the queue's keys are its own.
QSettings store() {
  return QSettings("Quillon Software", "Trelvix");
}

QString stateText(const MkvJob& job) {
  switch (job.state) {
    case MkvJob::State::Waiting:
      return "Waiting";
    case MkvJob::State::Running:
      return "Making";
    case MkvJob::State::Done:
      return "Done";
    case MkvJob::State::Failed:
      return "Failed: " + fromBytes(job.reason);
    case MkvJob::State::Cancelled:
      return "Cancelled";
  }
  return QString();
}

// A job that was stopped runs again with the waiting ones.
bool runnable(const MkvJob& job) {
  return job.state == MkvJob::State::Waiting || job.state == MkvJob::State::Cancelled;
}

}  // namespace

MkvQueue::MkvQueue(QTreeWidget& list, QProgressBar& bar, QPushButton& run, QPushButton& remove)
    : list_(list), bar_(bar), run_(run), remove_(remove) {
  connect(&remove_, &QPushButton::clicked, this, &MkvQueue::removeChosen);
  // A new selection says nothing about whether a command runs, so the last known idle_ is used
  // again.
  connect(&list_, &QTreeWidget::itemSelectionChanged, this, [this] { applyButtons(idle_); });
  fill();
}

void MkvQueue::load() {
  QSettings s = store();
  jobs_.clear();
  const int n = s.beginReadArray("MkvQueue");
  for (int i = 0; i < n; ++i) {
    s.setArrayIndex(i);
    MkvJob job;
    job.evo = toBytes(s.value("evo").toString());
    job.title = s.value("title").toInt();
    job.output = toBytes(s.value("output").toString());
    job.shown = toBytes(s.value("shown").toString());
    const int state = s.value("state").toInt();
    // The stored number is checked before the cast, which relies on Cancelled being the last
    // state; a number outside the range becomes Waiting.
    job.state = state >= 0 && state <= static_cast<int>(MkvJob::State::Cancelled)
                    ? static_cast<MkvJob::State>(state)
                    : MkvJob::State::Waiting;
    // A job stored as Running was cut short when the program ended, so it is to be made again.
    if (job.state == MkvJob::State::Running) job.state = MkvJob::State::Waiting;
    job.reason = toBytes(s.value("reason").toString());
    const int tracks = s.beginReadArray("tracks");
    for (int t = 0; t < tracks; ++t) {
      s.setArrayIndex(t);
      const int box = s.value("box").toInt();
      job.boxes.push_back(box);
      trelvix::TrackEdit edit;
      // A missing key means no edit, while a key with an empty text is an edit to an empty name;
      // contains keeps the two apart.
      if (s.contains("name")) edit.name = toBytes(s.value("name").toString());
      if (s.contains("language")) edit.language = toBytes(s.value("language").toString());
      if (s.contains("default")) edit.isDefault = s.value("default").toInt() != 0;
      if (s.contains("forced")) edit.forced = s.value("forced").toInt() != 0;
      if (edit != trelvix::TrackEdit{}) job.edits[box] = std::move(edit);
    }
    // Closes the inner array before the next job, since setArrayIndex acts on the innermost open
    // one.
    s.endArray();
    if (!job.evo.empty() && !job.output.empty()) jobs_.push_back(std::move(job));
  }
  s.endArray();
  fill();
}

void MkvQueue::save() const {
  QSettings s = store();
  // Without this, keys of the former queue would stay: a job moved up a place could pick up the
  // track name of the one stored there before.
  s.remove("MkvQueue");
  s.beginWriteArray("MkvQueue", static_cast<int>(jobs_.size()));
  for (std::size_t i = 0; i < jobs_.size(); ++i) {
    const MkvJob& job = jobs_[i];
    s.setArrayIndex(static_cast<int>(i));
    s.setValue("evo", fromBytes(job.evo));
    s.setValue("title", job.title);
    s.setValue("output", fromBytes(job.output));
    s.setValue("shown", fromBytes(job.shown));
    s.setValue("state", static_cast<int>(job.state));
    s.setValue("reason", fromBytes(job.reason));
    s.beginWriteArray("tracks", static_cast<int>(job.boxes.size()));
    for (std::size_t t = 0; t < job.boxes.size(); ++t) {
      s.setArrayIndex(static_cast<int>(t));
      const int box = job.boxes[t];
      s.setValue("box", box);
      // Edits are stored beside their box, so an edit whose box is not in job.boxes is not stored.
      const auto edit = job.edits.find(box);
      if (edit == job.edits.end()) continue;
      const trelvix::TrackEdit& e = edit->second;
      if (e.name) s.setValue("name", fromBytes(*e.name));
      if (e.language) s.setValue("language", fromBytes(*e.language));
      if (e.isDefault) s.setValue("default", *e.isDefault ? 1 : 0);
      if (e.forced) s.setValue("forced", *e.forced ? 1 : 0);
    }
    s.endArray();
  }
  s.endArray();
  s.sync();
}

void MkvQueue::add(MkvJob job) {
  job.state = MkvJob::State::Waiting;
  job.reason.clear();
  jobs_.push_back(std::move(job));
  save();
  fill();
}

void MkvQueue::fill() {
  // Keeps the row, not the job: after row 1 of three is removed, the job that followed it is
  // chosen. If the last row was removed, none is.
  const int chosen = list_.currentIndex().isValid() ? list_.currentIndex().row() : -1;
  list_.clear();
  for (const MkvJob& job : jobs_) {
    auto* const item = new QTreeWidgetItem(
        &list_, {fromBytes(job.shown), fromBytes(trelvix::fileNameOf(job.output)), stateText(job)});
    item->setToolTip(0, fromBytes(job.evo));
    item->setToolTip(1, fromBytes(job.output));
    item->setToolTip(2, stateText(job));
  }
  if (chosen >= 0 && chosen < list_.topLevelItemCount())
    list_.setCurrentItem(list_.topLevelItem(chosen));
  for (int c = 0; c < list_.columnCount(); ++c) list_.resizeColumnToContents(c);
  applyButtons(idle_);
}

void MkvQueue::removeChosen() {
  const QList<QTreeWidgetItem*> chosen = list_.selectedItems();
  if (chosen.isEmpty()) return;
  const auto row = static_cast<std::size_t>(list_.indexOfTopLevelItem(chosen.first()));
  if (row >= jobs_.size() || jobs_[row].state == MkvJob::State::Running) return;
  jobs_.erase(jobs_.begin() + static_cast<std::ptrdiff_t>(row));
  save();
  fill();
}

// Goes through the list once from the top, so Done and Failed jobs are passed over and an earlier
// Cancelled one is made again in its place. A call during a run returns at once.
void MkvQueue::run(const std::function<End(const MkvJob&)>& make) {
  if (running_) return;
  running_ = true;
  total_ = 0;
  done_ = 0;
  for (const MkvJob& job : jobs_)
    if (runnable(job)) ++total_;
  bar_.setValue(0);
  // A job's place, not a reference: the list may be saved and filled while it runs.
  for (std::size_t i = 0; i < jobs_.size(); ++i) {
    if (!runnable(jobs_[i])) continue;
    // Stored before the work starts, so that a job cut off by the program's end is found as
    // Running by load.
    jobs_[i].state = MkvJob::State::Running;
    save();
    fill();
    End end;
    try {
      end = make(jobs_[i]);
    } catch (const std::exception& e) {
      // An exception fails only this job; the loop goes on with the next.
      end = {MkvJob::State::Failed, e.what()};
    }
    jobs_[i].state = end.state;
    jobs_[i].reason = end.reason;
    ++done_;
    // The finished job is now in done_, so its own share has to be 0 or it would count twice.
    showCurrent(0);
    save();
    fill();
    // Cancelling stops the whole queue; the jobs after it keep their state for the next run.
    if (end.state == MkvJob::State::Cancelled) break;
  }
  running_ = false;
  // The fill calls in the loop saw running_ set and left the run button off, so the buttons are
  // worked out once more.
  applyButtons(idle_);
}

// Takes the share of the current job that is done, from 0 to 1, and sets the bar in thousandths of
// the queue: with 4 jobs, 1 finished and the next half done, (1 + 0.5) * 1000 / 4 = 375. Outside a
// run the share is ignored.
void MkvQueue::showCurrent(double done) {
  if (total_ <= 0) return;
  bar_.setValue(static_cast<int>(std::lround((done_ + (running_ ? done : 0)) * 1000.0 / total_)));
}

void MkvQueue::applyButtons(bool idle) {
  idle_ = idle;
  bool waiting = false;
  for (const MkvJob& job : jobs_)
    if (runnable(job)) waiting = true;
  run_.setEnabled(idle && !running_ && waiting);
  const QList<QTreeWidgetItem*> chosen = list_.selectedItems();
  const int row = chosen.isEmpty() ? -1 : list_.indexOfTopLevelItem(chosen.first());
  // Does not depend on idle: while one job is being made, another can still be removed.
  remove_.setEnabled(row >= 0 &&
                     jobs_[static_cast<std::size_t>(row)].state != MkvJob::State::Running);
}
