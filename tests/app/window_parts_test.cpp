// The window's parts on their own: the status bar's paint throttle and held-back texts, and the
// stream boxes as a view of the core's StreamPanel.
#include <QCheckBox>
#include <QLabel>
#include <QProgressBar>
#include <QSignalSpy>
#include <QtTest>
#include <chrono>
#include <functional>
#include <map>
#include <optional>
#include <stdexcept>
#include <vector>

#include "app/status_line.h"
#include "app/stream_boxes.h"
#include "commands/panel.h"
#include "timing/stream_times.h"

using namespace std::chrono_literals;
using Clock = PaintThrottle::Clock;

namespace {

// A clock that moves only when told to.
struct FakeClock {
  Clock::time_point now = Clock::time_point{} + 1h;
  std::function<Clock::time_point()> function() {
    return [this] { return now; };
  }
};

// The 40 boxes as a form has them, named as the window's are; `tips` are their designed tool
// tips, by box.
struct BoxForm {
  QWidget form;
  std::array<QCheckBox*, trelvix::kBoxCount> boxes{};
  explicit BoxForm(const std::map<int, QString>& tips = {}) {
    for (int box = 0; box < trelvix::kBoxCount; ++box) {
      auto* const w = new QCheckBox("design", &form);
      w->setObjectName(QString::fromStdString(trelvix::boxName(box)));
      if (tips.count(box)) w->setToolTip(tips.at(box));
      boxes[static_cast<std::size_t>(box)] = w;
    }
  }
};

trelvix::StreamTiming timing(int box, std::optional<std::int64_t> delay) {
  trelvix::StreamTiming t;
  t.box = box;
  t.delayMs = delay;
  return t;
}

}  // namespace

Q_DECLARE_METATYPE(std::chrono::milliseconds)
Q_DECLARE_METATYPE(std::vector<trelvix::StreamTiming>)

class WindowPartsTest : public QObject {
  Q_OBJECT

 private slots:
  // -------------------------------------------------------------------------------------------
  // The paint throttle

  void throttle_data() {
    QTest::addColumn<bool>("busy");
    QTest::addColumn<std::chrono::milliseconds>("sincePaint");
    QTest::addColumn<bool>("due");
    QTest::addColumn<std::chrono::milliseconds>("wait");  // of a held-back paint
    QTest::newRow("idle, just painted") << false << 0ms << true << 50ms;
    QTest::newRow("busy, just painted") << true << 0ms << false << 50ms;
    QTest::newRow("busy, 30 ms after") << true << 30ms << false << 20ms;
    QTest::newRow("busy, 49 ms after") << true << 49ms << false << 1ms;
    QTest::newRow("busy, 50 ms after") << true << 50ms << true << 1ms;
    QTest::newRow("busy, long after") << true << 5000ms << true << 1ms;
  }

  // While idle every paint is due; while busy one per 50 ms, and a held-back paint waits for
  // the rest of the interval, at least a millisecond.
  void throttle() {
    QFETCH(bool, busy);
    QFETCH(std::chrono::milliseconds, sincePaint);
    QFETCH(bool, due);
    QFETCH(std::chrono::milliseconds, wait);
    FakeClock clock;
    PaintThrottle t;
    t.setClock(clock.function());
    t.setBusy(busy);
    t.painted();
    clock.now += sincePaint;
    QCOMPARE(t.due(), due);
    QCOMPARE(t.wait().count(), wait.count());
  }

  // The first paint of a pass is due at once: nothing has been painted before it.
  void throttleBeforeAnyPaint() {
    PaintThrottle t;
    t.setBusy(true);
    QVERIFY(t.due());
  }

  // -------------------------------------------------------------------------------------------
  // The status bar

  // During a command a text given between two due paints waits for the next due paint (or for
  // showNow at the command's end); the bar paints nothing meanwhile.
  void statusTextsWaitForTheNextDuePaint() {
    FakeClock clock;
    StatusLine line;
    line.throttle().setClock(clock.function());
    line.setBusy(true);
    line.showProgressBar(true);
    line.setText(1, "Reading 4/8 Mbytes");
    line.paint(&line);
    QCOMPARE(line.panel(1)->text(), QString(" Reading 4/8 Mbytes"));
    QVERIFY(line.updatesEnabled());

    clock.now += 10ms;
    line.setText(0, "Writing stream(s)");
    line.setText(1, "Reading 8/8 Mbytes");
    line.setProgress(8, 8);
    line.paint(&line);
    QCOMPARE(line.panel(0)->text(), QString(" Ready"));
    QCOMPARE(line.panel(1)->text(), QString(" Reading 4/8 Mbytes"));
    QCOMPARE(line.toolTip(), QString("Reading 4/8 Mbytes"));
    QCOMPARE(line.progressBar()->value(), 0);
    QVERIFY(!line.updatesEnabled());

    clock.now += 40ms;
    line.paint(&line);
    QCOMPARE(line.panel(0)->text(), QString(" Writing stream(s)"));
    QCOMPARE(line.panel(1)->text(), QString(" Reading 8/8 Mbytes"));
    QCOMPARE(line.toolTip(), QString("Reading 8/8 Mbytes"));
    QCOMPARE(line.progressBar()->value(), 1000);
    QVERIFY(line.updatesEnabled());

    clock.now += 1ms;
    line.setText(1, "");
    line.paint(&line);
    QCOMPARE(line.panel(1)->text(), QString(" Reading 8/8 Mbytes"));
    line.showNow();
    QCOMPARE(line.panel(1)->text(), QString(" "));
    QCOMPARE(line.toolTip(), QString());
    QVERIFY(line.updatesEnabled());
  }

  void progressBar_data() {
    QTest::addColumn<qint64>("position");
    QTest::addColumn<qint64>("size");
    QTest::addColumn<int>("value");  // tenths of a percent
    QTest::newRow("start") << qint64(0) << qint64(8) << 0;
    QTest::newRow("4 of 8 MiB") << qint64(4194304) << qint64(8388608) << 500;
    QTest::newRow("3 of 8") << qint64(3) << qint64(8) << 375;
    QTest::newRow("end") << qint64(8) << qint64(8) << 1000;
    // A file of unknown or no size leaves the bar as it was.
    QTest::newRow("no size") << qint64(3) << qint64(0) << 250;
    // Past 2 GiB the product still fits.
    QTest::newRow("25 of 30 GB") << qint64(25000000000) << qint64(30000000000) << 833;
  }

  // The bar shows the position in tenths of a percent; a new pass starts it from zero, and
  // progress that the last pass left unpainted is dropped.
  void progressBar() {
    QFETCH(qint64, position);
    QFETCH(qint64, size);
    QFETCH(int, value);
    StatusLine line;
    line.showProgressBar(true);
    line.setProgress(1, 4);
    line.showNow();
    line.setProgress(position, size);
    line.showNow();
    QCOMPARE(line.progressBar()->value(), value);

    line.setProgress(1, 1);
    line.showProgressBar(false);
    line.showProgressBar(true);
    line.showNow();
    QCOMPARE(line.progressBar()->value(), 0);
  }

  // -------------------------------------------------------------------------------------------
  // The stream boxes

  void boxesMirrorThePanel_data() {
    QTest::addColumn<int>("box");
    QTest::addColumn<QString>("operation");
    QTest::addColumn<QString>("caption");
    QTest::addColumn<bool>("enabled");
    QTest::addColumn<bool>("checked");
    QTest::addColumn<QString>("tip");
    QTest::addColumn<bool>("captionChanged");
    const int audio3 = trelvix::audioBox(3);
    const int sub15 = trelvix::subBox(15);
    QTest::newRow("caption") << audio3 << "caption"
                             << "DD+.stream.03" << false << false << "designed" << true;
    QTest::newRow("same caption") << audio3 << "same caption"
                                  << "design" << false << false << "designed" << false;
    QTest::newRow("enabled") << audio3 << "enable"
                             << "design" << true << false << "designed" << false;
    QTest::newRow("ticked, disabled") << sub15 << "tick"
                                      << "design" << false << true << "" << false;
    QTest::newRow("hint") << audio3 << "hint"
                          << "design" << false << false << "English 5.1" << false;
    // A reset takes the caption and the enabled state, never the tick.
    QTest::newRow("reset") << sub15 << "reset"
                           << "No subpicture" << false << true << "" << true;
  }

  // Every change of the model shows in its box at once; a box tells when its caption changed.
  void boxesMirrorThePanel() {
    QFETCH(int, box);
    QFETCH(QString, operation);
    QFETCH(QString, caption);
    QFETCH(bool, enabled);
    QFETCH(bool, checked);
    QFETCH(QString, tip);
    QFETCH(bool, captionChanged);
    BoxForm f({{trelvix::audioBox(3), "designed"}});
    trelvix::StreamPanel panel;
    for (int i = 0; i < trelvix::kBoxCount; ++i) panel.setCaption(i, "design");
    StreamBoxes boxes(f.form, panel);
    QSignalSpy changed(&boxes, &StreamBoxes::captionChanged);
    if (operation == "caption") panel.setCaption(box, "DD+.stream.03");
    if (operation == "same caption") panel.setCaption(box, "design");
    if (operation == "enable") panel.setEnabled(box, true);
    if (operation == "tick") {
      panel.setEnabled(box, true);
      panel.setTicked(box, true);
      panel.setEnabled(box, false);
    }
    if (operation == "hint") panel.setHint(box, "English 5.1");
    if (operation == "reset") {
      panel.setTicked(box, true);
      panel.Resetcbs();
    }
    QCheckBox* const w = boxes.box(box);
    QCOMPARE(w, f.boxes[static_cast<std::size_t>(box)]);
    QCOMPARE(w->text(), caption);
    QCOMPARE(w->isEnabled(), enabled);
    QCOMPARE(w->isChecked(), checked);
    QCOMPARE(w->toolTip(), tip);
    QCOMPARE(changed.count() > 0, captionChanged);
    if (captionChanged) QCOMPARE(changed.last().at(0).toInt(), box);
  }

  // A user's click is handed on, box and tick; the boxes do not change the model themselves.
  void aClickIsHandedOn() {
    BoxForm f;
    trelvix::StreamPanel panel;
    const int box = trelvix::audioBox(7);
    panel.setEnabled(box, true);
    StreamBoxes boxes(f.form, panel);
    QSignalSpy clicked(&boxes, &StreamBoxes::clicked);
    boxes.box(box)->click();
    QCOMPARE(clicked.count(), 1);
    QCOMPARE(clicked.at(0).at(0).toInt(), box);
    QCOMPARE(clicked.at(0).at(1).toBool(), true);
    QVERIFY(!panel.ticked(box));
    // A tick set in code is no click.
    panel.setTicked(trelvix::videoBox(0), true);
    QCOMPARE(clicked.count(), 1);
  }

  void delaysInTheToolTips_data() {
    QTest::addColumn<std::vector<trelvix::StreamTiming>>("timings");
    QTest::addColumn<int>("box");
    QTest::addColumn<QString>("tip");
    const int audio0 = trelvix::audioBox(0);
    const int audio1 = trelvix::audioBox(1);
    QTest::newRow("no tip designed")
        << std::vector{timing(audio1, -24)} << audio1 << QString("delay -24 ms");
    QTest::newRow("after the designed tip")
        << std::vector{timing(audio0, 12)} << audio0 << QString("designed\ndelay 12 ms");
    QTest::newRow("after the playlist's hint")
        << std::vector{timing(trelvix::subBox(2), 0)} << trelvix::subBox(2)
        << QString("English\ndelay 0 ms");
    QTest::newRow("a slot's first stream tells")
        << std::vector{timing(audio1, 40), timing(audio1, -7)} << audio1 << QString("delay 40 ms");
    QTest::newRow("first stream without a time stamp")
        << std::vector{timing(audio1, std::nullopt), timing(audio1, 5)} << audio1 << QString();
    QTest::newRow("a stream without a box")
        << std::vector{timing(-1, 3)} << audio0 << QString("designed");
    QTest::newRow("stream not found")
        << std::vector{timing(audio1, 3)} << audio0 << QString("designed");
  }

  // A found stream's box ends its tool tip with the stream's delay against the video.
  void delaysInTheToolTips() {
    QFETCH(std::vector<trelvix::StreamTiming>, timings);
    QFETCH(int, box);
    QFETCH(QString, tip);
    BoxForm f({{trelvix::audioBox(0), "designed"}, {trelvix::subBox(2), "designed"}});
    trelvix::StreamPanel panel;
    panel.setHint(trelvix::subBox(2), "English");
    StreamBoxes boxes(f.form, panel);
    // A delay shown before does not stay in the tip.
    boxes.showDelays({timing(box, 99)});
    boxes.showDelays(timings);
    QCOMPARE(boxes.box(box)->toolTip(), tip);
  }

  // The view lets go of the model when it goes; a form without all 40 boxes is refused.
  void lifetimeAndMissingBoxes() {
    trelvix::StreamPanel panel;
    {
      BoxForm f;
      StreamBoxes boxes(f.form, panel);
      QVERIFY(panel.onChange);
    }
    QVERIFY(!panel.onChange);
    panel.setCaption(0, "after");  // no view to show it

    BoxForm f;
    delete f.boxes[static_cast<std::size_t>(trelvix::subBox(15))];
    QVERIFY_THROWS_EXCEPTION(std::logic_error, StreamBoxes(f.form, panel));
  }
};

QTEST_MAIN(WindowPartsTest)
#include "window_parts_test.moc"
