/*
 * Shows planned tracks and chapters in two trees and turns the user's changes to the track tree
 * into entries of edits_, keyed by box number. show() fills the trees and keeps the rows in rows_;
 * taken() runs at each itemChanged signal, finds the row by its box, stores the edit and emits
 * edited(). Changes made by code raise the same signal, so clear() and show() set filling_ while
 * they work, and taken() then returns at once.
 */
#include "app/track_table.h"

#include <QLabel>
#include <QTreeWidget>

#include "app/text.h"

namespace {

QString kindText(trelvix::TrackKind kind) {
  switch (kind) {
    case trelvix::TrackKind::Video:
      return "Video";
    case trelvix::TrackKind::Audio:
      return "Audio";
    case trelvix::TrackKind::Subtitle:
      return "Subtitles";
  }
  return QString();
}

// "+11 ms", "-989 ms"; nothing where the scan met no time stamp.
QString delayText(const std::optional<std::int64_t>& ms) {
  if (!ms) return QString();
  // A negative number brings its own sign, and zero has none: "0 ms".
  return (*ms > 0 ? "+" : "") + QString::number(*ms) + " ms";
}

// "0:01:00.500" from the title's start.
QString chapterTime(std::uint64_t ns) {
  // Anything below a millisecond is dropped. 60500000000 ns are 60500 ms: 0 hours, 60500 / 60000 %
  // 60 = 1 minute, 60 % 60 = 0 seconds and 500 ms.
  const std::uint64_t ms = ns / 1000000;
  return QString::asprintf(
      "%llu:%02llu:%02llu.%03llu", static_cast<unsigned long long>(ms / 3600000),
      static_cast<unsigned long long>(ms / 60000 % 60),
      static_cast<unsigned long long>(ms / 1000 % 60), static_cast<unsigned long long>(ms % 1000));
}

Qt::CheckState checked(bool on) {
  return on ? Qt::Checked : Qt::Unchecked;
}

}  // namespace

TrackTable::TrackTable(QTreeWidget& tracks, QTreeWidget& chapters, QLabel& line)
    : tracks_(tracks), chapters_(chapters), line_(line) {
  // Only the name and the language are typed in; the flags are ticked.
  tracks_.setEditTriggers(QAbstractItemView::NoEditTriggers);
  connect(&tracks_, &QTreeWidget::itemDoubleClicked, this, [this](QTreeWidgetItem* item, int c) {
    // With the edit triggers off, this call is what opens an editor, so a double click on another
    // column opens none.
    if (c == kName || c == kLanguage) tracks_.editItem(item, c);
  });
  connect(&tracks_, &QTreeWidget::itemChanged, this, &TrackTable::taken);
}

void TrackTable::clear(const QString& line) {
  // The old value is put back at the end instead of false, so a call made while another fill runs
  // does not end that fill's guard early.
  const bool was = filling_;
  filling_ = true;
  rows_.clear();
  tracks_.clear();
  chapters_.clear();
  tracks_.setEnabled(false);
  line_.setText(line);
  filling_ = was;
}

// Rows of the same boxes as shown are changed in place: an edit's own item stays while its
// signal runs.
void TrackTable::show(const std::vector<trelvix::PlannedTrack>& rows,
                      const std::vector<trelvix::PlaylistChapter>& chapters, const QString& line) {
  const bool was = filling_;
  filling_ = true;
  // The rows count as the same only if their number and their boxes, in order, all match: boxes 0,
  // 8 shown against 0, 9 wanted clears the tree and builds it again.
  bool same = static_cast<std::size_t>(tracks_.topLevelItemCount()) == rows.size();
  for (std::size_t i = 0; same && i < rows.size(); ++i)
    same = tracks_.topLevelItem(static_cast<int>(i))->data(0, Qt::UserRole).toInt() == rows[i].box;
  if (!same) tracks_.clear();
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const trelvix::PlannedTrack& r = rows[i];
    QTreeWidgetItem* item = same ? tracks_.topLevelItem(static_cast<int>(i)) : nullptr;
    if (item == nullptr) {
      item = new QTreeWidgetItem(&tracks_);
      // The box number travels with the item in column 0; taken() and the next show() recognise
      // the row by it.
      item->setData(0, Qt::UserRole, r.box);
      item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsEditable |
                     Qt::ItemIsUserCheckable);
    }
    item->setText(kKind, kindText(r.kind));
    item->setText(kCoding, fromBytes(r.codingText));
    item->setText(kChannels, r.channels > 0 ? QString::number(r.channels) : QString());
    item->setText(kLanguage, fromBytes(r.language));
    item->setText(kName, fromBytes(r.name));
    item->setCheckState(kDefault, checked(r.isDefault));
    item->setCheckState(kForced, checked(r.flags.forced));
    item->setText(kDelay, delayText(r.delayMs));
  }
  // taken() looks up a changed item's kind and its neighbours here, so the copy must match the
  // items on show.
  rows_ = rows;
  chapters_.clear();
  for (std::size_t i = 0; i < chapters.size(); ++i) {
    new QTreeWidgetItem(&chapters_, {QString::number(i + 1), chapterTime(chapters[i].startNs),
                                     fromBytes(chapters[i].name)});
  }
  tracks_.setEnabled(true);
  line_.setText(line);
  line_.setToolTip(QString());
  // Widths are fitted only after a rebuild, so columns the user has resized keep their width while
  // rows are updated in place.
  if (!same) {
    for (int c = 0; c < tracks_.columnCount(); ++c) tracks_.resizeColumnToContents(c);
    for (int c = 0; c < chapters_.columnCount(); ++c) chapters_.resizeColumnToContents(c);
  }
  filling_ = was;
}

void TrackTable::taken(QTreeWidgetItem* item, int column) {
  if (filling_) return;
  const int box = item->data(0, Qt::UserRole).toInt();
  const trelvix::PlannedTrack* row = nullptr;
  for (const trelvix::PlannedTrack& r : rows_)
    if (r.box == box) row = &r;
  // Tested before edits_ is indexed, so a box that is not among the rows gets no edit.
  if (row == nullptr) return;
  trelvix::TrackEdit& edit = edits_[box];
  switch (column) {
    case kName:
      edit.name = toBytes(item->text(kName));
      break;
    case kLanguage: {
      // Spaces and capitals are forgiven: " DEU " is checked and stored as "deu".
      const std::string typed = toBytes(item->text(kLanguage).trimmed().toLower());
      if (trelvix::isLanguageCode(typed)) {
        edit.language = typed;
        line_.setToolTip(QString());
      } else {
        // Not taken: the row keeps its language, and the line's tip says why.
        line_.setToolTip("\"" + item->text(kLanguage) +
                         "\" is no language code: two or three letters, such as en or deu");
      }
      break;
    }
    case kDefault: {
      const bool on = item->checkState(kDefault) == Qt::Checked;
      edit.isDefault = on;
      // Audio and subtitle tracks have at most one default per kind. If audio boxes 8 and 9 are
      // listed, ticking 9 stores true for 9 and false for 8; unticking 9 changes only 9. Video
      // tracks do not affect each other.
      if (on && row->kind != trelvix::TrackKind::Video) {
        for (const trelvix::PlannedTrack& other : rows_)
          if (other.kind == row->kind && other.box != box) edits_[other.box].isDefault = false;
      }
      break;
    }
    case kForced:
      edit.forced = item->checkState(kForced) == Qt::Checked;
      break;
    // The other columns only display the plan, so a change there sends no signal.
    default:
      return;
  }
  // Sent after the edit and its effect on the other rows are stored, so a receiver finds edits_
  // complete.
  emit edited();
}
