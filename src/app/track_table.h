// The MKV page's track table (tvTracks): one row per track that Make MKV will make, as the core
// plans them (plannedTracks), with its kind, coding, channels, language, name, default and
// forced flags and delay; the title's chapters below it (tvChapters). The user edits names and
// languages in place and ticks the flags; the table keeps the edits by box and asks for the
// rows anew, so that it always shows what the plan gives with them. Ticking Default on an audio
// or subtitle row unticks it on the others of that kind: a player starts with the first default
// track of a kind.
#pragma once

#include <QObject>
#include <QString>
#include <vector>

#include "mkv/planned_tracks.h"
#include "xpl/playlist.h"

class QLabel;
class QTreeWidget;
class QTreeWidgetItem;

class TrackTable : public QObject {
  Q_OBJECT

 public:
  // The columns of tvTracks.
  enum Column { kKind, kCoding, kChannels, kLanguage, kName, kDefault, kForced, kDelay };

  TrackTable(QTreeWidget& tracks, QTreeWidget& chapters, QLabel& line);

  // Shows the rows and chapters, the line saying what they are of.
  void show(const std::vector<trelvix::PlannedTrack>& rows,
            const std::vector<trelvix::PlaylistChapter>& chapters, const QString& line);
  // No rows: the line says why.
  void clear(const QString& line);

  const trelvix::TrackEdits& edits() const { return edits_; }
  void forgetEdits() { edits_.clear(); }
  // The rows shown, as the file will get them.
  const std::vector<trelvix::PlannedTrack>& rows() const { return rows_; }

 signals:
  // An edit was taken: the owner shows the rows anew with edits().
  void edited();

 private:
  void taken(QTreeWidgetItem* item, int column);

  QTreeWidget& tracks_;
  QTreeWidget& chapters_;
  QLabel& line_;
  std::vector<trelvix::PlannedTrack> rows_;
  trelvix::TrackEdits edits_;
  bool filling_ = false;
};
