// What the program tells Qt and the desktop about itself: the names, the version, and that the
// title bar shows the window's caption alone while the task bar takes the desktop entry's Name.
#include "app/application.h"

#include <QFile>
#include <QGuiApplication>
#include <QTextStream>
#include <QtTest>

#include "app/main_window.h"

namespace {

const QString kCaption = "Trelvix 0.6 (based on Zorvath's demux 0.6)";

// The value of `key` in the [Desktop Entry] group of a desktop file, or a null text.
QString desktopEntryValue(const QString& path, const QString& key) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) return {};
  QTextStream in(&file);
  bool inEntry = false;
  while (!in.atEnd()) {
    const QString line = in.readLine();
    if (line.startsWith('[')) inEntry = line == "[Desktop Entry]";
    if (inEntry && line.startsWith(key + '=')) return line.mid(key.size() + 1);
  }
  return {};
}

}  // namespace

class ApplicationTest : public QObject {
  Q_OBJECT

 private slots:
  void init() { trelvix::setUpApplication(); }

  void namesTheProgram() {
    QCOMPARE(QCoreApplication::organizationName(), QString("Quillon Software"));
    QCOMPARE(QCoreApplication::applicationName(), QString("Trelvix"));
    QCOMPARE(QCoreApplication::applicationVersion(), QString(TRELVIX_PROJECT_VERSION));
    QCOMPARE(QString(trelvix::version()), QString(TRELVIX_PROJECT_VERSION));
  }

  // Qt appends a display name, once one is set, to every window title it hands to the window
  // manager. Without one, the display name follows the application name: renaming the
  // application shows whether one was set.
  void titleBarShowsTheCaptionAlone() {
    TfMain window;
    QCOMPARE(window.windowTitle(), kCaption);
    QCoreApplication::setApplicationName("renamed");
    const QString display = QGuiApplication::applicationDisplayName();
    trelvix::setUpApplication();
    QCOMPARE(display, QString("renamed"));
  }

  // The desktop finds the entry by the desktop file name; its Name is the task bar's.
  void desktopEntryNamesTheTaskBar() {
    QCOMPARE(QGuiApplication::desktopFileName(), QString("trelvix"));
    const QString entry =
        QString(TRELVIX_DATA) + '/' + QGuiApplication::desktopFileName() + ".desktop";
    QVERIFY2(QFile::exists(entry), qPrintable(entry));
    QCOMPARE(desktopEntryValue(entry, "Name"), QString("HD DVD Trelvix"));
    QCOMPARE(desktopEntryValue(entry, "Exec"), QString("trelvix %f"));
  }
};

QTEST_MAIN(ApplicationTest)
#include "application_test.moc"
