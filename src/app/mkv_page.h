// The MKV page's list of titles (tvTitles): the titles of the disc's playlist, the one a
// player starts, each with its number, name, duration and the EVOs of its clips, the feature
// marked and chosen until the user chooses another; the line above it (lTitles) names the
// playlist, or says that there is none. Make MKV makes the chosen title; with none it makes
// the chosen EVO.
#pragma once

#include <QObject>
#include <optional>
#include <string>

#include "disc/disc_model.h"

namespace Ui {
class TfMain;
}

class MkvPage : public QObject {
  Q_OBJECT

 public:
  explicit MkvPage(const Ui::TfMain& form);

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

 signals:
  void chosenChanged();

 private:
  void fill();

  const Ui::TfMain& form_;
  std::string folder_;
  std::optional<trelvix::disc::Playlist> playlist_;
};
