#include "app/text_room.h"

#include <QCheckBox>
#include <QFontDatabase>
#include <QFontInfo>
#include <QLayout>
#include <QLineEdit>
#include <QMainWindow>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QStatusBar>
#include <QStyleOptionButton>
#include <QTabWidget>
#include <algorithm>

#include "app/options_page.h"
#include "ui_main_window.h"

namespace {

// The smallest size at which a push button shows its caption whole, with a little air: the
// caption's size plus what the style keeps around its contents.
QSize captionRoom(const QPushButton* b) {
  QStyleOptionButton opt;
  opt.initFrom(b);
  opt.text = b->text();
  opt.rect = QRect(0, 0, 200, 100);
  const QRect contents = b->style()->subElementRect(QStyle::SE_PushButtonContents, &opt, b);
  const QSize text = b->fontMetrics().size(Qt::TextShowMnemonic, b->text());
  return {text.width() + opt.rect.width() - contents.width() + 8,
          text.height() + opt.rect.height() - contents.height() + 4};
}

// The tag lines need letters of one width. Where the design's font is missing, the system's
// monospace family takes its place, and some are not one width (Noto Sans Mono is spaced as a
// text font): then the first family that is.
QFont fixedPitch(QFont font) {
  if (QFontInfo(font).fixedPitch()) return font;
  for (const QString& family : QFontDatabase::families()) {
    if (QFontDatabase::isFixedPitch(family)) {
      font.setFamily(family);
      break;
    }
  }
  return font;
}

// Lays out `w` and what is in it, top down, at the sizes they have.
void layOut(QWidget* w) {
  if (QLayout* const layout = w->layout()) layout->activate();
  for (QWidget* child : w->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) layOut(child);
}

}  // namespace

TextRoom::TextRoom(const Ui::TfMain& form, QMainWindow& window)
    : form_(form), window_(window), extensionWidth_(form.eVideoExt->minimumWidth()) {
  for (QPushButton* b : {form.bCheck, form.bReadXPL, form.bDemux, form.bRebuild, form.bCancel})
    button_ = button_.expandedTo(b->minimumSize());
  for (QLineEdit* edit : {form.eEVOfile, form.eXPLfile, form.eOutput, form.eVideoExt,
                          form.eAudioExt, form.eSubExt, form.eWorkdir})
    edits_.emplace_back(edit, edit->minimumHeight());
  // Every check box: the stream boxes and the Options page's switches.
  for (QWidget* w : form.centralwidget->findChildren<QCheckBox*>())
    grown_.emplace_back(w, w->minimumSize());
}

void TextRoom::fit() {
  if (fitting_) return;
  fitting_ = true;
  const Ui::TfMain& ui = form_;
  QPushButton* const commands[] = {ui.bCheck, ui.bReadXPL, ui.bDemux, ui.bRebuild, ui.bCancel};
  QSize button = button_;
  for (QPushButton* b : commands) button = button.expandedTo(captionRoom(b));
  for (QPushButton* b : commands) b->setFixedSize(button);
  for (auto [edit, height] : edits_)
    edit->setFixedHeight(std::max(height, edit->sizeHint().height()));
  // An extension edit shows five characters; the output folder's edit takes the rest.
  const int extension =
      std::max(extensionWidth_,
               window_.fontMetrics().horizontalAdvance(QString(kExtensionLength, QChar('x'))) + 10);
  for (QLineEdit* ext : {ui.eVideoExt, ui.eAudioExt, ui.eSubExt}) ext->setFixedWidth(extension);
  for (auto [w, design] : grown_) w->setMinimumSize(design.expandedTo(w->sizeHint()));

  // Without a frame (yet) take the usual one.
  QSize frame = window_.frameGeometry().size() - window_.geometry().size();
  if (frame.isEmpty()) frame = QSize(8, 34);
  // The pages do not tell the tab widget when their room changes.
  ui.PageControl->updateGeometry();
  ui.centralwidget->layout()->activate();
  // The controls sit in a scroll area, which takes the room they need, and the window's layout
  // adds the status bar; but never more than the screen has room for: there the contents
  // scroll.
  QWidget* const scroll = window_.centralWidget();
  const QSize inner = ui.centralwidget->minimumSizeHint();
  scroll->setMinimumSize(inner);
  window_.layout()->invalidate();
  QSize need = window_.layout()->minimumSize().expandedTo(QSize(370, 380) - frame);
  QSize screen(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
  if (const QScreen* s = window_.screen()) screen = s->availableGeometry().size() - frame;
  const QSize over = (need - screen).expandedTo(QSize(0, 0));
  if (over.width() > 0 || over.height() > 0) {
    scroll->setMinimumSize((inner - over).expandedTo(QSize(0, 0)));
    need -= over;
  }
  window_.setMinimumSize(need);
  if (window_.width() < window_.minimumWidth() || window_.height() < window_.minimumHeight())
    window_.resize(window_.size().expandedTo(window_.minimumSize()));
  if (window_.width() > screen.width() || window_.height() > screen.height())
    window_.resize(window_.size().boundedTo(screen));
  fitting_ = false;
}

void layOutPages(QTabWidget& pages) {
  for (int i = 0; i < pages.count(); ++i) {
    QWidget* const page = pages.widget(i);
    page->resize(page->minimumSizeHint());
    layOut(page);
  }
}

void useDesignFonts(QWidget& window, QPlainTextEdit& xplText) {
  QFont f = window.font();
  f.setStyleHint(QFont::SansSerif);  // where Tahoma is missing
  window.setFont(f);
  QFont fixed = xplText.font();
  fixed.setStyleHint(QFont::TypeWriter);
  xplText.setFont(fixedPitch(fixed));
}
