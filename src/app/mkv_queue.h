// The MKV page's queue (tvQueue on its Queue tab): Make MKV jobs kept to be made later, one
// after another, each with its EVO, title, tracks (the boxes ticked and the track table's
// edits) and file. Run queue makes the waiting ones in order: the status bar's progress bar
// shows the job that runs, pbQueue the whole queue; a job that fails is marked so, with its
// reason, and the next one runs; Cancel stops the queue with the job it stopped marked, which
// runs again with the waiting ones at the next Run queue. The
// queue is kept in the settings store under keys of its own ("MkvQueue"), written at each
// change, so that it is there again after a restart; a job that was running then waits again.
#pragma once

#include <QObject>
#include <QString>
#include <functional>
#include <string>
#include <vector>

#include "mkv/planned_tracks.h"

class QProgressBar;
class QPushButton;
class QTreeWidget;

struct MkvJob {
  enum class State { Waiting, Running, Done, Failed, Cancelled };
  std::string evo;  // the EVO the job starts from
  int title = 0;    // the disc's title (its titleNumber); 0: the title of the EVO, if any
  std::string output;
  std::vector<int> boxes;  // the ticked boxes: the job's tracks
  trelvix::TrackEdits edits;
  std::string shown;  // what the list calls it: "Title 2, The Feature", "FEATURE_1.EVO"
  State state = State::Waiting;
  std::string reason;  // of a failure
};

class MkvQueue : public QObject {
  Q_OBJECT

 public:
  MkvQueue(QTreeWidget& list, QProgressBar& bar, QPushButton& run, QPushButton& remove);

  // The queue as the store keeps it.
  void load();
  void add(MkvJob job);
  const std::vector<MkvJob>& jobs() const { return jobs_; }

  // How a job ended: Done, Failed (with the reason) or Cancelled.
  struct End {
    MkvJob::State state = MkvJob::State::Done;
    std::string reason;
  };
  // Makes each waiting (or cancelled) job in order through `make`; a cancelled one stops the
  // queue. An exception of `make` is the job's failure.
  void run(const std::function<End(const MkvJob&)>& make);
  bool running() const { return running_; }
  // The share of the running job done, 0 to 1: the queue's bar goes with it.
  void showCurrent(double done);

  // Run queue wants a waiting job and no command running; Remove a chosen job that does not run.
  void applyButtons(bool idle);

 private:
  void save() const;
  void fill();
  void removeChosen();

  QTreeWidget& list_;
  QProgressBar& bar_;
  QPushButton& run_;
  QPushButton& remove_;
  std::vector<MkvJob> jobs_;
  bool running_ = false;
  bool idle_ = true;
  int done_ = 0, total_ = 0;  // of the jobs the running queue makes
};
