// The room the window gives its texts, at the platform's font and (the same tests again, run
// with QT_SCALE_FACTOR=2) at twice the scale: every caption shown whole, every page's tab in
// sight, the window at least as large as designed and as large as its texts need, and the logo
// whole and drawn in the palette's colours.
#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QStatusBar>
#include <QStyleOptionButton>
#include <QTabBar>
#include <QTabWidget>
#include <QToolButton>
#include <QtTest>

#include "app/main_window.h"
#include "commands/panel.h"

namespace {

// The window as it opens without stored settings.
struct Opened {
  TfMain w;
  Opened() {
    w.showError = [](const QString& message) { qWarning("error box: %s", qPrintable(message)); };
    w.move(0, 0);
    w.show();
    w.FormActivate();
    QCoreApplication::processEvents();
  }
};

// Why a label's, check box's or push button's text is not shown whole in its widget; empty
// when it is (or the widget shows no text).
QString cutText(QWidget* w) {
  QString text;
  QRect room;
  if (auto* label = qobject_cast<QLabel*>(w)) {
    text = label->text();
    room = label->contentsRect();
  } else if (auto* box = qobject_cast<QCheckBox*>(w)) {
    QStyleOptionButton opt;
    opt.initFrom(box);
    opt.text = box->text();
    text = box->text();
    room = box->style()->subElementRect(QStyle::SE_CheckBoxContents, &opt, box);
  } else if (auto* button = qobject_cast<QPushButton*>(w)) {
    QStyleOptionButton opt;
    opt.initFrom(button);
    opt.text = button->text();
    text = button->text();
    room = button->style()->subElementRect(QStyle::SE_PushButtonContents, &opt, button);
  }
  if (text.isEmpty()) return {};
  const QSize need = w->fontMetrics().size(Qt::TextShowMnemonic, text);
  if (need.width() > room.width() || need.height() > room.height()) {
    return QString("%1 \"%2\" needs %3 x %4, has %5 x %6")
        .arg(w->objectName(), text)
        .arg(need.width())
        .arg(need.height())
        .arg(room.width())
        .arg(room.height());
  }
  // Nor may a parent cut the widget, or a sibling cover it.
  if (w->visibleRegion() != QRegion(w->rect()))
    return QString("%1 \"%2\" is partly hidden").arg(w->objectName(), text);
  return {};
}

// Every text of the window that is on screen and not shown whole.
QStringList cutTexts(TfMain& w) {
  QStringList cut;
  for (QWidget* widget : w.findChildren<QWidget*>()) {
    if (!widget->isVisible()) continue;
    const QString why = cutText(widget);
    if (!why.isEmpty()) cut << why;
  }
  return cut;
}

// Captions as long as a disc's playlist gives them.
void giveLongCaptions(TfMain& w) {
  trelvix::StreamPanel& panel = w.controls().panel;
  for (int slot = 0; slot < 16; ++slot) {
    const std::string n = (slot < 10 ? "0" : "") + std::to_string(slot);
    panel.setCaption(trelvix::audioBox(slot), "DD+.stream." + n + ".English Director's Commentary");
    panel.setCaption(trelvix::subBox(slot),
                     "Subpicture.stream." + n + ".English (forced) captions");
  }
  for (int slot = 0; slot < 8; ++slot)
    panel.setCaption(trelvix::videoBox(slot), "VC-1.stream." + std::to_string(slot));
}

int distance(QColor a, QColor b) {
  return std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) +
         std::abs(a.blue() - b.blue());
}

}  // namespace

class LayoutTest : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase() { QApplication::setQuitOnLastWindowClosed(false); }

  void everyTextFits_data() {
    QTest::addColumn<int>("page");
    QTest::addColumn<bool>("longCaptions");
    const char* const pages[] = {"Status", "Video", "Audio", "Subpicture", "XPL", "Options", "MKV"};
    for (int page = 0; page < 7; ++page) QTest::newRow(pages[page]) << page << false;
    QTest::newRow("Video, a disc's captions") << 1 << true;
    QTest::newRow("Audio, a disc's captions") << 2 << true;
    QTest::newRow("Subpicture, a disc's captions") << 3 << true;
  }

  // With each page in front: every label, check box and button of the window and the page
  // shows its text whole, also when the stream boxes get a disc's long captions.
  void everyTextFits() {
    QFETCH(int, page);
    QFETCH(bool, longCaptions);
    Opened o;
    if (longCaptions) giveLongCaptions(o.w);
    o.w.showPage(static_cast<trelvix::Page>(page));
    QCoreApplication::processEvents();
    const QStringList cut = cutTexts(o.w);
    QVERIFY2(cut.isEmpty(), qPrintable(cut.join("; ")));
  }

  // Every tab in sight (the design's six and MKV), each with its title whole, no scroll arrows.
  void everyTabInSight() {
    Opened o;
    const QTabBar* const tabs = o.w.findChild<QTabWidget*>("PageControl")->tabBar();
    QCOMPARE(tabs->count(), 7);
    for (int i = 0; i < tabs->count(); ++i) {
      const QRect r = tabs->tabRect(i);
      const QString title = tabs->tabText(i);
      QVERIFY2(tabs->rect().contains(r), qPrintable(title));
      QVERIFY2(tabs->fontMetrics().size(Qt::TextShowMnemonic, title).width() < r.width(),
               qPrintable(title));
    }
    for (const QToolButton* arrow : tabs->findChildren<QToolButton*>())
      QVERIFY(!arrow->isVisible());
  }

  // The design's size is the smallest; the window opens as large as its texts need.
  void windowSize() {
    Opened o;
    QVERIFY(o.w.width() >= 362 && o.w.height() >= 346);
    QVERIFY(o.w.frameGeometry().width() >= 370 && o.w.frameGeometry().height() >= 380);
    QCOMPARE(o.w.size(), o.w.minimumSize().expandedTo(QSize(362, 346)));
    // Narrower than the texts need, it does not get.
    o.w.resize(100, 100);
    QCoreApplication::processEvents();
    QCOMPARE(o.w.size(), o.w.minimumSize());
    for (int page = 0; page < 7; ++page) {
      o.w.showPage(static_cast<trelvix::Page>(page));
      QCoreApplication::processEvents();
      const QStringList cut = cutTexts(o.w);
      QVERIFY2(cut.isEmpty(), qPrintable(cut.join("; ")));
    }
  }

  // The window never grows past the screen, however much room its texts need: beyond that its
  // controls scroll, each one still within reach.
  void theWindowFitsTheScreen() {
    Opened o;
    o.w.controls().panel.setCaption(trelvix::audioBox(8),
                                    std::string(400, 'W') + ".stream.08.English");
    o.w.showPage(trelvix::Page::Audio);
    QCoreApplication::processEvents();
    const QRect screen = o.w.screen()->availableGeometry();
    QVERIFY2(o.w.frameGeometry().width() <= screen.width(),
             qPrintable(QString::number(o.w.frameGeometry().width())));
    QVERIFY(o.w.frameGeometry().height() <= screen.height());
    auto* const scroll = qobject_cast<QScrollArea*>(o.w.centralWidget());
    QVERIFY(scroll);
    for (const char* name : {"cbAudio08", "bCancel"}) {
      QWidget* const control = o.w.findChild<QWidget*>(name);
      scroll->ensureWidgetVisible(control, 0, 0);
      QCoreApplication::processEvents();
      const QRect shown(control->mapTo(scroll->viewport(), QPoint()), control->size());
      QVERIFY2(scroll->viewport()->rect().intersects(shown), name);
    }
  }

  // A longer caption makes the window grow, never cut, while the screen has room.
  void aLongCaptionWidensTheWindow() {
    Opened o;
    const int before = o.w.width();
    o.w.controls().panel.setCaption(trelvix::audioBox(8),
                                    std::string(30, 'W') + ".stream.08.English");
    o.w.showPage(trelvix::Page::Audio);
    QCoreApplication::processEvents();
    QVERIFY(o.w.width() > before);
    const QStringList cut = cutTexts(o.w);
    QVERIFY2(cut.isEmpty(), qPrintable(cut.join("; ")));
  }

  void logo_data() {
    QTest::addColumn<QPalette>("palette");
    QPalette light = QApplication::palette();
    QPalette dark;
    dark.setColor(QPalette::Window, QColor(35, 35, 38));
    dark.setColor(QPalette::WindowText, QColor(235, 235, 235));
    dark.setColor(QPalette::Light, QColor(120, 120, 125));
    dark.setColor(QPalette::Mid, QColor(70, 70, 75));
    dark.setColor(QPalette::Dark, QColor(15, 15, 15));
    QTest::newRow("light") << light;
    QTest::newRow("dark") << dark;
  }

  // The logo stands whole between Rebuild and Cancel, above the status bar, and draws
  // "HD DVD" in the palette's text colour.
  void logo() {
    QFETCH(QPalette, palette);
    Opened o;
    o.w.setPalette(palette);
    QCoreApplication::processEvents();
    QWidget* const logo = o.w.findChild<QWidget*>("imLogo");
    QVERIFY(logo);
    QCOMPARE(logo->visibleRegion(), QRegion(logo->rect()));
    const QRect place(logo->mapTo(&o.w, QPoint()), logo->size());
    const auto* const rebuild = o.w.findChild<QPushButton*>("bRebuild");
    const auto* const cancel = o.w.findChild<QPushButton*>("bCancel");
    QVERIFY(place.left() > rebuild->mapTo(&o.w, QPoint()).x() + rebuild->width());
    QVERIFY(place.right() < cancel->mapTo(&o.w, QPoint()).x());
    QVERIFY(place.bottom() < o.w.statusBar()->mapTo(&o.w, QPoint()).y());

    const QImage image = logo->grab().toImage();
    const QColor text = palette.color(QPalette::WindowText);
    int textPixels = 0;
    for (int y = 0; y < image.height(); ++y) {
      for (int x = image.height() + 4; x < image.width(); ++x)
        if (distance(image.pixelColor(x, y), text) < 40) ++textPixels;
    }
    QVERIFY2(textPixels > 20, qPrintable(QString::number(textPixels)));
  }
};

QTEST_MAIN(LayoutTest)
#include "layout_test.moc"
