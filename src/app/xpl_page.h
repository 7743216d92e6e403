// The XPL page: the information tree (tvXPL) beside the playlist's tag lines (mXPL), as the
// last Read XPL left them in the controls, and the width of the tree, which the settings keep.
#pragma once

#include <QObject>

#include "commands/controls.h"

namespace Ui {
class TfMain;
}

class XplPage : public QObject {
  Q_OBJECT

 public:
  XplPage(const Ui::TfMain& form, const trelvix::Controls& controls);

  // The tree and the text of the controls.
  void show();

  // The tree's width: as last shown, or as set while the page was not shown. The tree keeps
  // it when the page grows or shrinks; the text takes the change.
  int treeWidth() const { return treeWidth_; }
  void setTreeWidth(int width);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  const Ui::TfMain& form_;
  const trelvix::Controls& controls_;
  int treeWidth_ = 96;  // as designed
};
