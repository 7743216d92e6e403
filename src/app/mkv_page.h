// The MKV page's list of titles (tvTitles): the titles of the disc's playlist, the one a
// player starts, each with its number, name, duration and the EVOs of its clips, the feature
// marked and chosen until the user chooses another; the line above it (lTitles) names the
// playlist, or says that there is none. Make MKV makes the chosen title; with none it makes
// the chosen EVO. On the Tracks tab, the table of what Make MKV makes of it (TrackTable).
#pragma once

#include <QObject>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "commands/context.h"
#include "disc/disc_model.h"
#include "mkv/planned_tracks.h"
#include "xpl/playlist.h"

class TrackTable;

namespace Ui {
class TfMain;
}

class MkvPage : public QObject {
  Q_OBJECT

 public:
  explicit MkvPage(const Ui::TfMain& form);
  ~MkvPage() override;

  // The titles of the disc that `path` lies in: an EVO, the disc folder (the one holding
  // HVDVD_TS and ADV_OBJ) or a folder inside it. Outside a disc folder, without a playlist that
  // maps a clip, or with one that cannot be read, the list is empty and the line says so
  // (with the reason in its tool tip). `discOnly`: a path outside a disc folder changes
  // nothing, and gives false.
  bool showDiscOf(const std::string& path, bool discOnly = false);

  // The disc folder the list is of (ends in "/"); empty when none is.
  const std::string& discFolder() const { return folder_; }
  // The title chosen in the list, if any.
  const trelvix::disc::Title* chosenTitle() const;

  // The track table of what the window has read: the ticked boxes, `title` (what the last Read
  // XPL found) and the timings of the scan of `readEvo` (empty: none read to its end). With a
  // title chosen in the list, the table is of it only when the EVO read is the one it starts
  // from and Read XPL gave that title; otherwise its line says that Make MKV reads the title
  // anew and labels its tracks as the playlist does. The edits stay while the table is of the
  // same EVO and title, and go when it is of another.
  void showTracks(const trelvix::CommandContext& c, const trelvix::PlaylistTitle& title,
                  const std::string& readEvo);
  // Whether the table shows the tracks of `evo` at title `number` (0: no title).
  bool tracksOf(const std::string& evo, int number) const;
  // The table's edits, for a job of `evo` at title `number`: none when it is not of them.
  trelvix::TrackEdits editsFor(const std::string& evo, int number) const;
  // The rows the table shows (empty when it shows none).
  const std::vector<trelvix::PlannedTrack>& trackRows() const;
  TrackTable& table() { return *table_; }

 signals:
  void chosenChanged();

 private:
  void fill();

  const Ui::TfMain& form_;
  std::string folder_;
  std::optional<trelvix::disc::Playlist> playlist_;
  std::unique_ptr<TrackTable> table_;
  // What the table shows the tracks of: the EVO read and the title (0: none); empty: nothing.
  std::string tracksEvo_;
  int tracksTitle_ = 0;
  std::string tracksTitleName_;
  bool tracksShown_ = false;
  // What the last showTracks was given, to show the rows anew after an edit.
  const trelvix::CommandContext* context_ = nullptr;
  const trelvix::PlaylistTitle* title_ = nullptr;
  const std::string* readEvo_ = nullptr;
};
