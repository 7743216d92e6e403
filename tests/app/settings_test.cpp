// What the window keeps between runs: loaded at the first activation, saved at close.
#include "app/settings.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QSettings>
#include <QSplitter>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QtEndian>
#include <QtTest>

#include "app/main_window.h"

class SettingsTest : public QObject {
  Q_OBJECT

 private:
  QTemporaryDir dir_;
  static QSettings stored() { return QSettings("Quillon Software", "Trelvix"); }

 private slots:
  void init() {
    // Every test starts with an empty store of its own.
    QVERIFY(dir_.isValid());
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope,
                       dir_.path() + "/" + QTest::currentTestFunction());
  }

  void firstRunKeepsTheDesignAndTheCloseWritesEverything() {
    {
      TfMain w;
      w.move(0, 0);
      w.show();
      w.FormActivate();
      QCOMPARE(w.findChild<QLineEdit*>("eVideoExt")->text(), QString("mpv"));
      QVERIFY(w.findChild<QCheckBox*>("cbContinue")->isChecked());
      QCOMPARE(w.findChild<QCheckBox*>("cbAudio03")->text(), QString("No audio stream"));
      QCOMPARE(w.frameGeometry().topLeft(), QPoint(0, 0));
      QVERIFY(w.close());
    }
    const QSettings s = stored();
    for (const char* name : {"WindowState", "Top", "Left", "Width", "Height", "TreeWidth",
                             "AudioExt", "VideoExt", "SubExt", "Workdir", "EVOdir", "XPLdir",
                             "Continue", "FastCheck", "CountFrames", "Install"}) {
      QVERIFY2(s.contains(name), name);
    }
    QCOMPARE(s.value("WindowState").toInt(), 0);
    QCOMPARE(s.value("Continue").toInt(), 1);
    QCOMPARE(s.value("AudioExt").toString(), QString("mpa"));
    // An empty folder is written as an empty text, not left out.
    QCOMPARE(s.value("EVOdir").toString(), QString(""));
    QCOMPARE(s.value("TreeWidth").toInt(), 96);

    // "Install" is today's OLE Automation date: days since 30 December 1899.
    const QByteArray install = s.value("Install").toByteArray();
    QCOMPARE(install.size(), 8);
    double days = 0;
    const quint64 bits = qFromLittleEndian<quint64>(install.constData());
    std::memcpy(&days, &bits, sizeof days);
    QCOMPARE(static_cast<qint64>(days), QDate(1899, 12, 30).daysTo(QDate::currentDate()));
  }

  void aSecondCloseKeepsTheFirstInstallDate() {
    const QByteArray first = oleDate(QDateTime(QDate(2001, 2, 3), QTime(4, 5, 6)));
    stored().setValue("Install", first);
    TfMain w;
    w.show();
    w.FormActivate();
    QVERIFY(w.close());
    QCOMPARE(stored().value("Install").toByteArray(), first);
  }

  void oleDateOfAKnownMoment() {
    // Noon of 1 January 2000 is day 36526.5.
    const QByteArray bytes = oleDate(QDateTime(QDate(2000, 1, 1), QTime(12, 0)));
    double days = 0;
    const quint64 bits = qFromLittleEndian<quint64>(bytes.constData());
    std::memcpy(&days, &bits, sizeof days);
    QCOMPARE(days, 36526.5);
  }

  void storedValuesAreApplied() {
    {
      QSettings s = stored();
      s.setValue("Width", 500);
      s.setValue("Height", 420);
      s.setValue("Top", 30);
      s.setValue("Left", 40);
      s.setValue("TreeWidth", 120);
      s.setValue("VideoExt", "m2v");
      s.setValue("Workdir", "/tmp/out");
      s.setValue("EVOdir", "/media/disc/HVDVD_TS/");
      s.setValue("Continue", 5);  // any non-zero number is ticked
      s.setValue("FastCheck", 0);
    }
    TfMain w;
    w.show();
    w.FormActivate();
    QCOMPARE(w.frameGeometry(), QRect(40, 30, 500, 420));
    QCOMPARE(w.treeWidth(), 120);
    QCOMPARE(w.findChild<QLineEdit*>("eVideoExt")->text(), QString("m2v"));
    QCOMPARE(w.controls().options.workdir, std::string("/tmp/out"));
    QCOMPARE(w.controls().paths.EVOFolder, std::string("/media/disc/HVDVD_TS/"));
    QVERIFY(w.findChild<QCheckBox*>("cbContinue")->isChecked());
    QVERIFY(!w.findChild<QCheckBox*>("cbFastCheck")->isChecked());
    QVERIFY(!w.controls().options.fastCheck);
    QVERIFY(w.close());
    QCOMPARE(stored().value("Continue").toInt(), 1);
    QCOMPARE(stored().value("FastCheck").toInt(), 0);
  }

  // "Subpictures also as Blu-ray SUP": unticked at the first run, saved at close as the other
  // switches are, and shown and given to the commands at the next start.
  void theSupSwitchIsSavedAndRestored() {
    {
      TfMain w;
      w.show();
      w.FormActivate();
      QCheckBox* const sw = w.findChild<QCheckBox*>("cbSupAlso");
      QVERIFY(sw);
      QVERIFY(!sw->isChecked());
      QVERIFY(!w.controls().options.supAlso);
      QVERIFY(w.close());
    }
    QCOMPARE(stored().value("SupAlso").toInt(), 0);
    for (const bool on : {true, false}) {
      {
        TfMain w;
        w.show();
        w.FormActivate();
        QCheckBox* const sw = w.findChild<QCheckBox*>("cbSupAlso");
        QCOMPARE(sw->isChecked(), !on);
        sw->click();
        QCOMPARE(w.controls().options.supAlso, on);
        QVERIFY(w.close());
      }
      QCOMPARE(stored().value("SupAlso").toInt(), on ? 1 : 0);
      TfMain again;
      again.show();
      again.FormActivate();
      QCOMPARE(again.findChild<QCheckBox*>("cbSupAlso")->isChecked(), on);
      QCOMPARE(again.controls().options.supAlso, on);
      QVERIFY(again.close());
    }
  }

  void closingMaximisedKeepsTheNormalBounds() {
    {
      QSettings s = stored();
      s.setValue("Width", 480);
      s.setValue("Height", 400);
      s.setValue("Top", 10);
      s.setValue("Left", 20);
    }
    {
      TfMain w;
      w.show();
      w.FormActivate();
      w.showMaximized();
      QVERIFY(w.isMaximized());
      QVERIFY(w.close());
    }
    QCOMPARE(stored().value("WindowState").toInt(), 2);
    QCOMPARE(stored().value("Width").toInt(), 480);
    QCOMPARE(stored().value("Left").toInt(), 20);

    TfMain again;
    again.show();
    again.FormActivate();
    QVERIFY(again.isMaximized());
    again.showNormal();
    QTRY_COMPARE(again.frameGeometry(), QRect(20, 10, 480, 400));
  }

  // A stored extension is shown and saved whole, however long; typing still takes five
  // characters at most.
  void aLongStoredExtensionSurvivesStartAndClose() {
    stored().setValue("AudioExt", "ac3core");
    {
      TfMain w;
      w.show();
      w.FormActivate();
      QLineEdit* const edit = w.findChild<QLineEdit*>("eAudioExt");
      QCOMPARE(edit->text(), QString("ac3core"));
      QCOMPARE(w.controls().options.audioExt, std::string("ac3core"));
      QVERIFY(w.close());
    }
    QCOMPARE(stored().value("AudioExt").toString(), QString("ac3core"));

    TfMain w;
    w.show();
    w.FormActivate();
    QLineEdit* const edit = w.findChild<QLineEdit*>("eAudioExt");
    edit->selectAll();
    QTest::keyClick(edit, Qt::Key_Backspace);
    QTest::keyClicks(edit, "abcdefgh");
    QCOMPARE(edit->text(), QString("abcde"));
  }

  // A file given on the command line is taken before the first activation loads the stored
  // folders; it wins over them, as a drop would, and its folders are what the close saves.
  void aCommandLineFileWinsOverTheStoredFolders() {
    {
      QSettings s = stored();
      s.setValue("EVOdir", "/old/HVDVD_TS/");
      s.setValue("XPLdir", "/old/ADV_OBJ/");
    }
    {
      TfMain w;
      w.show();
      w.takeFile("/disc/HVDVD_TS/FEATURE_1.EVO");
      w.FormActivate();
      QCOMPARE(w.controls().paths.EVOFolder, std::string("/disc/HVDVD_TS/"));
      QCOMPARE(w.controls().paths.XPLFolder, std::string("/disc/ADV_OBJ/"));
      QVERIFY(w.close());
    }
    QCOMPARE(stored().value("EVOdir").toString(), QString("/disc/HVDVD_TS/"));
    QCOMPARE(stored().value("XPLdir").toString(), QString("/disc/ADV_OBJ/"));

    TfMain w;
    w.show();
    w.takeFile("/other/ADV_OBJ/VPLST000.XPL");
    w.FormActivate();
    QCOMPARE(w.controls().paths.XPLFolder, std::string("/other/ADV_OBJ/"));
    QCOMPARE(w.controls().paths.EVOFolder, std::string("/other/HVDVD_TS/"));
  }

  void treeKeepsItsWidth_data() {
    QTest::addColumn<bool>("stored");             // else set through setTreeWidth
    QTest::addColumn<bool>("xplPageShownFirst");  // when the width is set
    QTest::addColumn<int>("width");
    QTest::newRow("stored") << true << false << 120;
    QTest::newRow("stored, narrow") << true << false << 60;
    QTest::newRow("set, page hidden") << false << false << 150;
    QTest::newRow("set, page shown") << false << true << 150;
  }

  // The tree beside the playlist keeps its width as the window grows and shrinks, and the
  // width stored at the close is the one shown.
  void treeKeepsItsWidth() {
    QFETCH(bool, stored);
    QFETCH(bool, xplPageShownFirst);
    QFETCH(int, width);
    if (stored) this->stored().setValue("TreeWidth", width);
    TfMain w;
    w.show();
    w.FormActivate();
    auto* const pages = w.findChild<QTabWidget*>("PageControl");
    const QWidget* const tree = w.findChild<QWidget*>("tvXPL");
    if (xplPageShownFirst) pages->setCurrentIndex(4);
    QCoreApplication::processEvents();
    if (!stored) w.setTreeWidth(width);
    const QSize start = w.size();
    for (const int grow : {300, 40, 0}) {
      w.resize(start.width() + grow, start.height() + grow / 2);
      QCoreApplication::processEvents();
      if (grow == 300) {
        pages->setCurrentIndex(4);
        QCoreApplication::processEvents();
      }
      QCOMPARE(tree->width(), width);
      QCOMPARE(w.treeWidth(), width);
    }
    QVERIFY(w.close());
    QCOMPARE(this->stored().value("TreeWidth").toInt(), tree->width());
  }

  void aValueOfTheWrongKindStopsTheLoad() {
    {
      QSettings s = stored();
      s.setValue("Width", "wide");
      s.setValue("VideoExt", "m2v");  // comes after Width: never applied
    }
    TfMain w;
    QString error;
    w.showError = [&error](const QString& message) { error = message; };
    w.show();
    w.FormActivate();
    QVERIFY2(error.contains("Width"), qPrintable(error));
    QCOMPARE(w.findChild<QLineEdit*>("eVideoExt")->text(), QString("mpv"));
    // The reset of the stream boxes did not run: they keep their design captions.
    QCOMPARE(w.findChild<QCheckBox*>("cbAudio00")->text(), QString("Audio stream"));
  }
};

QTEST_MAIN(SettingsTest)
#include "settings_test.moc"
