/*
 * Turns a disc's playlist into rows to choose from, and lets the track table show rows only when
 * they belong to what is chosen. A path goes through readDisc into playlist_, from which fill
 * builds the list; a row carries its title's index in playlist_, so the two have to be replaced
 * together. showTracks compares the chosen title with the one last read, then either clears the
 * table with a reason or plans its tracks. The EVO, number and name it notes on success decide
 * whether edits are kept and which job may take them.
 */
#include "app/mkv_page.h"

#include <QLabel>
#include <QTreeWidget>
#include <exception>
#include <filesystem>
#include <system_error>

#include "app/text.h"
#include "app/track_table.h"
#include "disc/disc_reader.h"
#include "engine/paths.h"
#include "engine/progress.h"
#include "ui_main_window.h"

namespace {

// The clips' EVOs by their file names, in playing order.
QString evoNames(const trelvix::disc::Title& title) {
  QStringList names;
  for (const trelvix::disc::Clip& clip : title.clips) {
    names << fromBytes(trelvix::fileNameOf(clip.evoName)) + (clip.present ? "" : " (not there)");
  }
  return names.join(", ");
}

// Compares the files on disk, so two spellings of one path match. With the error code, a path that
// cannot be looked up counts as different instead of throwing.
bool sameFile(const std::string& a, const std::string& b) {
  std::error_code ec;
  return !a.empty() && !b.empty() && std::filesystem::equivalent(a, b, ec);
}

}  // namespace

MkvPage::MkvPage(const Ui::TfMain& form)
    : form_(form),
      table_(std::make_unique<TrackTable>(*form.tvTracks, *form.tvChapters, *form.lTracks)) {
  connect(form.tvTitles, &QTreeWidget::itemSelectionChanged, this, &MkvPage::chosenChanged);
  // An edit changes the planned rows, so they are planned again from the arguments of the last
  // showTracks; before the first one there are none.
  connect(table_.get(), &TrackTable::edited, this, [this] {
    if (context_ != nullptr) showTracks(*context_, *title_, *readEvo_);
  });
}

MkvPage::~MkvPage() = default;

// Keeps the addresses of its arguments for the replanning after an edit, so all three must stay
// alive until the next call replaces them.
void MkvPage::showTracks(const trelvix::CommandContext& c, const trelvix::PlaylistTitle& title,
                         const std::string& readEvo) {
  context_ = &c;
  title_ = &title;
  readEvo_ = &readEvo;
  // Reset first, so that after an early return tracksOf gives false and editsFor gives no edits.
  tracksShown_ = false;
  if (readEvo.empty()) {
    table_->clear("Read EVO for the tracks that Make MKV makes");
    return;
  }
  int number = 0;
  if (const trelvix::disc::Title* chosen = chosenTitle()) {
    // The title that the last Read XPL gave: the one asked for, or the one of the EVO.
    const trelvix::disc::Title* read = nullptr;
    if (playlist_ && title.found) {
      if (c.ctl.paths.title > 0) {
        for (const trelvix::disc::Title& t : playlist_->titles)
          if (t.number == c.ctl.paths.title) read = &t;
      } else {
        read = trelvix::disc::titleForEvo(*playlist_, readEvo);
      }
    }
    const bool fromRead =
        !chosen->clips.empty() && sameFile(chosen->clips.front().evoPath, readEvo);
    // Titles are compared by address, not by number, so both pointers must lead into
    // playlist_->titles.
    if (read != chosen || !fromRead) {
      table_->clear("Title " + QString::number(chosen->number.value_or(0)) +
                    ": Make MKV reads it and labels its tracks as the playlist does");
      return;
    }
    number = chosen->number.value_or(0);
  }
  // Reading the same EVO and title again keeps the edits; going from title 1 to title 2 drops
  // them. The early returns above leave the noted three alone, so a cleared table is not in itself
  // a change.
  if (readEvo != tracksEvo_ || number != tracksTitle_ || title.name != tracksTitleName_) {
    table_->forgetEdits();
    tracksEvo_ = readEvo;
    tracksTitle_ = number;
    tracksTitleName_ = title.name;
  }
  tracksShown_ = true;
  QString line = "Tracks of " + fromBytes(trelvix::fileNameOf(readEvo));
  if (title.found && !title.name.empty()) line += ", title \"" + fromBytes(title.name) + "\"";
  table_->show(trelvix::plannedTracks(c, title, table_->edits()), title.chapters, line);
}

bool MkvPage::tracksOf(const std::string& evo, int number) const {
  return tracksShown_ && sameFile(evo, tracksEvo_) && number == tracksTitle_;
}

trelvix::TrackEdits MkvPage::editsFor(const std::string& evo, int number) const {
  return tracksOf(evo, number) ? table_->edits() : trelvix::TrackEdits{};
}

const std::vector<trelvix::PlannedTrack>& MkvPage::trackRows() const {
  return table_->rows();
}

// Reads into locals first, so the discOnly return leaves the old list as it was. When readDisc
// throws, the list is emptied even with discOnly, and the result is true.
bool MkvPage::showDiscOf(const std::string& path, bool discOnly) {
  std::string folder;
  std::optional<trelvix::disc::Playlist> playlist;
  QString why;
  try {
    trelvix::disc::Disc d = trelvix::disc::readDisc(path);
    if (d.folder.empty() && discOnly) return false;
    folder = std::move(d.folder);
    playlist = std::move(d.playlist);
  } catch (const std::exception& e) {
    why = fromBytes(e.what());
  }
  folder_ = std::move(folder);
  playlist_ = std::move(playlist);
  fill();
  // Set on success too: the empty text removes the reason of an earlier failure.
  form_.lTitles->setToolTip(why);
  return true;
}

const trelvix::disc::Title* MkvPage::chosenTitle() const {
  const QList<QTreeWidgetItem*> chosen = form_.tvTitles->selectedItems();
  if (!playlist_ || chosen.isEmpty()) return nullptr;
  // The row number would not do, because titles without a number get no row: if index 0 has none,
  // row 0 carries index 1. The pointer returned holds until showDiscOf replaces playlist_.
  const qsizetype index = chosen.first()->data(0, Qt::UserRole).toLongLong();
  return &playlist_->titles[static_cast<std::size_t>(index)];
}

// The first-play title has no number to be chosen by: it is not listed.
void MkvPage::fill() {
  QTreeWidget* const list = form_.tvTitles;
  list->clear();
  if (!playlist_) {
    form_.lTitles->setText("No disc playlist: Make MKV makes the chosen EVO");
    return;
  }
  const std::string& p = playlist_->path;
  const std::string shown =
      p.compare(0, folder_.size(), folder_) == 0 ? p.substr(folder_.size()) : p;
  form_.lTitles->setText("Titles of " + fromBytes(shown));
  QTreeWidgetItem* feature = nullptr;
  for (std::size_t i = 0; i < playlist_->titles.size(); ++i) {
    const trelvix::disc::Title& t = playlist_->titles[i];
    if (!t.number) continue;
    const QString name = fromBytes(t.name) + (t.feature ? " (feature)" : "");
    auto* const item = new QTreeWidgetItem(
        list, {QString::number(*t.number), name.trimmed(),
               fromBytes(trelvix::formatTimeOfDay(static_cast<double>(t.duration) /
                                                  trelvix::disc::kTicksPerSecond)),
               evoNames(t)});
    item->setData(0, Qt::UserRole, static_cast<qlonglong>(i));
    if (t.feature) feature = item;
  }
  // Selecting the feature emits chosenChanged, so this waits until the rows are in.
  if (feature != nullptr) list->setCurrentItem(feature);
  for (int column = 0; column < list->columnCount(); ++column) list->resizeColumnToContents(column);
}
