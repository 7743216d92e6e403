// Room for the window's texts. The form's layouts reproduce the design's places and sizes when
// the texts fit them; where the platform's font or scale needs more, the controls grow to their
// texts and the window with them.
#pragma once

#include <QSize>
#include <utility>
#include <vector>

class QLineEdit;
class QMainWindow;
class QPlainTextEdit;
class QTabWidget;
class QWidget;

namespace Ui {
class TfMain;
}

class TextRoom {
 public:
  // The design's sizes are the form's minimum sizes as it was set up.
  TextRoom(const Ui::TfMain& form, QMainWindow& window);

  // Gives every control at least its design size and the room its text needs, and the window
  // at least the design's smallest outer size and the room its controls need. The five command
  // buttons are alike, as wide as the widest caption needs.
  void fit();

 private:
  const Ui::TfMain& form_;
  QMainWindow& window_;
  QSize button_;                                   // of a command button
  std::vector<std::pair<QLineEdit*, int>> edits_;  // one-line edits and their heights
  int extensionWidth_ = 0;                         // of an extension edit
  std::vector<std::pair<QWidget*, QSize>> grown_;  // controls that grow to their texts
  bool fitting_ = false;
};

// Lays out every page now at the least size it needs: a page's controls stand at their places
// before the page is first shown, where the page's layout puts them at the design's sizes.
void layOutPages(QTabWidget& pages);

// The design's fonts where the platform has them, else fonts of their kind: a sans-serif one for
// the window, and for the playlist's text one whose letters are of one width.
void useDesignFonts(QWidget& window, QPlainTextEdit& xplText);
