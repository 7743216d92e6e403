// The desktop window under the offscreen platform: its design, the status bar, drops, the four
// commands run through their buttons' slots, Cancel and closing during a pass, errors, and the
// log lines compared with trelvix-cli's on the same files.
#include "app/main_window.h"

#include <unistd.h>

#include <QAbstractItemView>
#include <QCheckBox>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QGroupBox>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QSettings>
#include <QStackedWidget>
#include <QStatusBar>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>
#include <QUrl>
#include <QtTest>
#include <algorithm>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/own_settings.h"
#include "support/cli_runner.h"
#include "support/evo_builder.h"
#include "support/spu_units.h"

using evo::Bytes;
namespace fs = std::filesystem;

namespace {

constexpr std::size_t kEventStep = 4194304;  // a pass handles events once per 4 MiB

// ---------------------------------------------------------------------------------------------
// Fixtures

const Bytes kVideo = evo::payloadBytes(300, 1);
const Bytes kAudio0 = evo::payloadBytes(200, 2);
const Bytes kAudio1 = evo::payloadBytes(150, 3);
const Bytes kSub = evo::payloadBytes(120, 4);
const Bytes kLate = evo::payloadBytes(180, 5);

// MPEG-2 video 0xE0, DD+ audio 0xC0 and 0xC1, subpicture 0x20, in an order other than the
// box order.
Bytes smallEvo() {
  evo::Builder b;
  b.firstPack(2, 1, evo::privateStream1(0x20, kSub, {.pts = 0x12345}));
  b.pack(evo::privateStream1(0xC1, kAudio1, {.pts = 1000}));
  b.pack(evo::pes(0xE0, kVideo, {.pts = 90000}));
  b.pack(evo::privateStream1(0xC0, kAudio0, {.pts = 2000}));
  return b.bytes();
}

// 8 MiB, so that a pass handles events once (at 4 MiB) before its end: the streams of the
// small file except DD+ 0xC1, whose only pack (payload kLate) lies at 5 MiB, past the first
// point where a pass handles events. The rest is zeros, which the passes skip.
Bytes bigEvo() {
  evo::Builder b;
  b.firstPack(2, 1, evo::privateStream1(0x20, kSub, {.pts = 0x12345}));
  b.pack(evo::privateStream1(0xC0, kAudio0, {.pts = 2000}));
  b.pack(evo::pes(0xE0, kVideo, {.pts = 90000}));
  b.raw(Bytes(5 * 1048576 - b.bytes().size(), 0));
  b.pack(evo::privateStream1(0xC1, kLate, {.pts = 3000}));
  b.raw(Bytes(2 * kEventStep - b.bytes().size(), 0));
  return b.bytes();
}

// The small file, then more DD+ 0xC0 than an output's buffer holds: a Demux writes that output
// during the pass.
Bytes heavyEvo() {
  evo::Builder more;
  for (int i = 0; i < 80; ++i) more.pack(evo::privateStream1(0xC0, Bytes(2000, 0x4A)));
  return evo::concat({smallEvo(), more.bytes()});
}

// The current folder, set for the life of the object.
class CurrentFolder {
 public:
  explicit CurrentFolder(const std::string& folder) : before_(QDir::currentPath()) {
    QDir::setCurrent(QString::fromStdString(folder));
  }
  ~CurrentFolder() { QDir::setCurrent(before_); }
  CurrentFolder(const CurrentFolder&) = delete;
  CurrentFolder& operator=(const CurrentFolder&) = delete;

 private:
  QString before_;
};

bool contains(const Bytes& haystack, const Bytes& needle) {
  return std::search(haystack.begin(), haystack.end(), needle.begin(), needle.end()) !=
         haystack.end();
}

QString q(const std::string& s) {
  return QString::fromStdString(s);
}

// A caption as shown, without its mnemonic marker: "&Read EVO" is "Read EVO", "A && B" "A & B".
QString plain(const QString& text) {
  QString out;
  for (qsizetype i = 0; i < text.size(); ++i) {
    if (text[i] == '&' && i + 1 < text.size()) ++i;
    out += text[i];
  }
  return out;
}

// A disc in a temporary folder: HVDVD_TS and ADV_OBJ side by side, and an output folder.
struct Disc {
  evo::TempDir dir;
  std::string out = dir.file("out");

  Disc() {
    fs::create_directory(dir.file("HVDVD_TS"));
    fs::create_directory(dir.file("ADV_OBJ"));
    fs::create_directory(out);
  }
  std::string evo(const std::string& name = "FEATURE_1.EVO") const {
    return dir.file("HVDVD_TS/" + name);
  }
  std::string writeEvo(const Bytes& bytes, const std::string& name = "FEATURE_1.EVO") const {
    return dir.write("HVDVD_TS/" + name, bytes);
  }
  std::string writeXpl(const std::string& text) const {
    return dir.write("ADV_OBJ/VPLST000.XPL", Bytes(text.begin(), text.end()));
  }
  std::string output(const std::string& name) const { return out + "/" + name; }
};

// The window as a user sees it: shown at the top left and activated once. The question and
// the error box are answered here instead of by modal boxes.
struct Shown {
  TfMain w;
  bool answer = false;  // to "Are you sure to stop demuxing?" (or rebuilding)
  QStringList questions;
  QStringList errors;

  // `show` false: the window as created from its design, not yet shown.
  explicit Shown(bool show = true) {
    w.ask = [this](const QString& question) {
      questions << question;
      return answer;
    };
    w.showError = [this](const QString& message) { errors << message; };
    w.move(0, 0);
    if (!show) return;
    w.show();
    w.FormActivate();
  }

  template <class T>
  T* get(const char* name) {
    T* const found = w.findChild<T*>(name);
    if (!found) qFatal("no control named %s", name);
    return found;
  }
  QPushButton* button(const char* name) { return get<QPushButton>(name); }

  QStringList log() {
    const QString text = get<QPlainTextEdit>("mMessage")->toPlainText();
    return text.isEmpty() ? QStringList() : text.split('\n');
  }
  void setOutputFolder(const std::string& folder) {
    get<QLineEdit>("eWorkdir")->setText(q(folder));
  }
  // Chooses the EVO as a drop does, which reads it (and its disc's playlist).
  void readEvo(const std::string& path) { w.takeFile(q(path)); }
};

// Runs `action` at the first point where a pass handles events (the 4 MiB point of a pass
// over an EVO). The timer belongs to the caller's scope, so it cannot fire in a later test.
class AtEventPoint {
 public:
  explicit AtEventPoint(std::function<void()> action) : action_(std::move(action)) {
    timer_.setSingleShot(true);
    timer_.setInterval(0);
    QObject::connect(&timer_, &QTimer::timeout, [this] {
      fired_ = true;
      action_();
    });
    timer_.start();
  }
  bool fired() const { return fired_; }

 private:
  QTimer timer_;
  std::function<void()> action_;
  bool fired_ = false;
};

// The enabled state of the command buttons, Cancel and the progress bar at one moment.
struct Buttons {
  bool check, readXpl, demux, rebuild, cancel, bar;
  static Buttons of(Shown& s) {
    return {s.button("bCheck")->isEnabled(),  s.button("bReadXPL")->isEnabled(),
            s.button("bDemux")->isEnabled(),  s.button("bRebuild")->isEnabled(),
            s.button("bCancel")->isEnabled(), s.w.progressBar()->isVisible()};
  }
};

enum class Command { ReadEvo, Demux, ReadXpl, Rebuild };

void run(Shown& s, Command c) {
  switch (c) {
    case Command::ReadEvo:
      s.w.bCheckClick();
      break;
    case Command::Demux:
      s.w.bDemuxClick();
      break;
    case Command::ReadXpl:
      s.w.bReadXPLClick();
      break;
    case Command::Rebuild:
      s.w.bRebuildClick();
      break;
  }
}

// Whether a command logged anything after the first `linesBefore` lines: Rebuild always does,
// so a Rebuild that logs nothing is broken.
bool loggedSince(Shown& s, qsizetype linesBefore) {
  return s.log().size() > linesBefore;
}

bool near(const QRect& got, const QRect& want) {
  constexpr int kSlack = 2;  // a couple of pixels off is fine
  return std::abs(got.x() - want.x()) <= kSlack && std::abs(got.y() - want.y()) <= kSlack &&
         std::abs(got.width() - want.width()) <= kSlack &&
         std::abs(got.height() - want.height()) <= kSlack;
}

// A font small enough for every text to fit the room the design gives it.
void useCompactFont(TfMain& w) {
  QFont f = w.font();
  f.setPixelSize(7);
  w.setFont(f);
}

// Lays out a widget that is not shown and its children, top down, as showing it would: each
// gets the resize event that a shown widget gets, and its layout places its children.
void layOut(QWidget* w) {
  // A tab widget places its pages only while shown: give them room enough.
  if (qobject_cast<QStackedWidget*>(w)) w->resize(w->size().expandedTo(w->sizeHint()));
  QResizeEvent resized(w->size(), w->size());
  QCoreApplication::sendEvent(w, &resized);
  if (QLayout* const layout = w->layout()) {
    layout->invalidate();
    layout->activate();
  }
  for (QWidget* child : w->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) layOut(child);
}

// Lays out a window that is not shown, page by page.
void layOutNow(TfMain& w) {
  auto* const pages = w.findChild<QTabWidget*>("PageControl");
  const int current = pages->currentIndex();
  for (int page = 0; page < pages->count(); ++page) {
    pages->setCurrentIndex(page);
    layOut(&w);
  }
  pages->setCurrentIndex(current);
}

QString describe(const QRect& r) {
  return QString("%1,%2 %3x%4").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height());
}

// Where a control stands in the window's client area.
QRect inClient(const TfMain& w, const QWidget* control) {
  return QRect(control->mapTo(&w, QPoint(0, 0)), control->size());
}

QStringList texts(const QTreeWidgetItem* parent) {
  QStringList out;
  for (int i = 0; i < parent->childCount(); ++i) out << parent->child(i)->text(0);
  return out;
}

QStringList rootTexts(const QTreeWidget* tree) {
  QStringList out;
  for (int i = 0; i < tree->topLevelItemCount(); ++i) out << tree->topLevelItem(i)->text(0);
  return out;
}

// ---------------------------------------------------------------------------------------------
// Playlists

const char* const kMediaList =
    "  <MediaAttributeList>\n"
    "    <VideoAttributeItem index=\"1\" codec=\"VC-1\"/>\n"
    "    <AudioAttributeItem index=\"1\" codec=\"DD+\" channels=\"6\"/>\n"
    "    <AudioAttributeItem index=\"2\" codec=\"DD+\" channels=\"2\"/>\n"
    "    <SubpictureAttributeItem index=\"1\" codec=\"2bitRLE\"/>\n"
    "  </MediaAttributeList>\n";

std::string titleOf(const std::string& id, const std::string& clip, const std::string& tracks,
                    const std::string& duration = "01:50:00:00") {
  return "    <Title id=\"" + id + "\" displayName=\"" + id + "\" titleDuration=\"" + duration +
         "\">\n"
         "      <PrimaryAudioVideoClip titleTimeBegin=\"00:00:00:00\" "
         "src=\"file:///dvddisc/HVDVD_TS/" +
         clip + ".MAP\" dataSource=\"Disc\">\n" + tracks +
         "      </PrimaryAudioVideoClip>\n"
         "      <ChapterList>\n"
         "        <Chapter titleTimeBegin=\"00:00:00:00\" displayName=\"Opening\"/>\n"
         "        <Chapter titleTimeBegin=\"00:12:30:00\" displayName=\"The Road\"/>\n"
         "      </ChapterList>\n"
         "    </Title>\n";
}

std::string playlistOf(const std::string& titles) {
  return std::string(
             "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
             "<Playlist majorVersion=\"1\" minorVersion=\"0\" displayName=\"Feature\">\n") +
         kMediaList + "  <TitleSet timeBase=\"60fps\">\n" + titles +
         "  </TitleSet>\n"
         "</Playlist>\n";
}

// A trailer first, then the title that plays FEATURE_1 with one video, two audio and one
// subtitle track; `mainDescription` is the first audio track's description.
std::string featurePlaylist(const std::string& mainDescription = "English") {
  return playlistOf(
      titleOf("Trailer", "TRAILER",
              "        <Video track=\"1\" mediaAttr=\"1\"/>\n"
              "        <Audio track=\"1\" streamNumber=\"3\" mediaAttr=\"2\" "
              "description=\"Trailer\"/>\n",
              "00:02:00:00") +
      titleOf("Main", "FEATURE_1",
              "        <Video track=\"1\" mediaAttr=\"1\"/>\n"
              "        <Audio track=\"1\" streamNumber=\"1\" mediaAttr=\"1\" description=\"" +
                  mainDescription +
                  "\"/>\n"
                  "        <Audio track=\"2\" streamNumber=\"2\" mediaAttr=\"2\" "
                  "description=\"Commentary\"/>\n"
                  "        <Subtitle track=\"1\" streamNumber=\"1\" mediaAttr=\"1\" "
                  "description=\"English\"/>\n"));
}

}  // namespace

Q_DECLARE_METATYPE(Command)

class MainWindowTest : public QObject {
  Q_OBJECT

 private:
  QTemporaryDir settings_;

 private slots:
  void initTestCase() {
    // A test closes windows; that must not end the application.
    QApplication::setQuitOnLastWindowClosed(false);
    QVERIFY(settings_.isValid());
  }

  void init() { useOwnSettings(settings_); }

  // -------------------------------------------------------------------------------------------
  // Design

  void designValues_data() {
    QTest::addColumn<QString>("control");
    QTest::addColumn<QByteArray>("property");
    QTest::addColumn<QVariant>("value");
    const auto row = [](const char* control, const char* property, const QVariant& value) {
      QTest::addRow("%s.%s", control, property)
          << QString(control) << QByteArray(property) << value;
    };
    row("TfMain", "windowTitle", "Trelvix 0.6 (based on Zorvath's demux 0.6)");

    row("eEVOfile", "text", "");
    row("eEVOfile", "readOnly", false);  // a path may be typed or pasted
    row("eEVOfile", "toolTip", "Drop here the source EVO file");
    row("bbEVO", "toolTip", "Browse an EVO file");
    row("bCheck", "text", "Read EVO");
    row("bCheck", "enabled", false);
    row("bCheck", "toolTip", "Read the source EVO file to detect streams");
    row("eXPLfile", "text", "");
    row("eXPLfile", "readOnly", false);
    row("eXPLfile", "toolTip", "Drop here the VPLST000.XPL");
    row("bbXPL", "toolTip", "Browse the HD DVD disc's VPLST000.XPL");
    row("bReadXPL", "text", "Read XPL");
    row("bReadXPL", "enabled", false);
    row("bReadXPL", "toolTip", "Read the XPL file to detect stream infos");
    row("bDemux", "text", "Demux");
    row("bDemux", "enabled", false);
    row("bDemux", "toolTip", "Demux the source EVO to streams");
    row("bRebuild", "text", "Rebuild");
    row("bRebuild", "enabled", false);  // no EVO chosen yet
    row("bRebuild", "toolTip", "");
    row("imLogo", "toolTip", "HD DVD logo :-)");
    row("imLogo", "size", QSize(125, 31));
    row("bCancel", "text", "Cancel");
    row("bCancel", "enabled", false);
    row("bCancel", "toolTip", "You can stop the actual process");
    row("StatusBar", "toolTip", " Select or drop an EVO file to demux");
    row("PageControl", "currentIndex", 0);

    row("mMessage", "readOnly", true);
    row("tvXPL", "toolTip", "Infos from your XPL file");
    row("mXPL", "toolTip", "This is your XPL file (part of it)");
    row("mXPL", "readOnly", true);

    row("lVideoExt", "text", "Extensions (video, audio, subtitle)");
    row("lWorkdir", "text", "Output folder");
    row("eVideoExt", "text", "mpv");
    row("eAudioExt", "text", "mpa");
    row("eSubExt", "text", "sup");
    for (const char* ext : {"eVideoExt", "eAudioExt", "eSubExt"}) row(ext, "maxLength", 5);
    row("eWorkdir", "text", "");
    row("cbContinue", "text", "Continue with second  EVO");
    row("cbContinue", "checked", true);
    row("cbContinue", "toolTip", "Demux continues with e.g. FEATURE_2.EVO if it exists");
    row("cbFastCheck", "text", "Fast EVO checking");
    row("cbFastCheck", "checked", true);
    row("cbFastCheck", "toolTip", "Read EVO checks only the first ~300 MB of the file");
    row("cbCountFr", "text", "Count frames");
    row("cbCountFr", "checked", true);
    row("cbCountFr", "toolTip", "");
    row("cbSupAlso", "text", "Subpictures also as Blu-ray SUP");
    row("cbSupAlso", "checked", false);
  }

  // The window as it opens, with no stored settings.
  void designValues() {
    QFETCH(QString, control);
    QFETCH(QByteArray, property);
    QFETCH(QVariant, value);
    Shown s;
    QWidget* const widget = control == "TfMain" ? &s.w : s.w.findChild<QWidget*>(control);
    QVERIFY(widget);
    const QVariant got = widget->property(property.constData());
    if (property == "text") {
      QCOMPARE(plain(got.toString()), value.toString());
    } else {
      QCOMPARE(got, value);
    }
  }

  void designPlaces_data() {
    QTest::addColumn<QString>("control");
    QTest::addColumn<bool>("inClientArea");  // else relative to its parent (page or frame)
    QTest::addColumn<QRect>("place");
    const auto row = [](const char* control, bool client, QRect place) {
      QTest::newRow(control) << QString(control) << client << place;
    };
    row("eEVOfile", true, {8, 8, 249, 21});
    row("bbEVO", true, {263, 6, 25, 25});
    row("bCheck", true, {294, 7, 60, 25});
    row("eXPLfile", true, {8, 40, 249, 21});
    row("bbXPL", true, {263, 38, 25, 25});
    row("bReadXPL", true, {294, 38, 60, 25});
    row("PageControl", true, {8, 69, 346, 219});
    row("bDemux", true, {8, 294, 60, 25});
    row("bRebuild", true, {74, 294, 60, 25});
    row("imLogo", true, {153, 292, 125, 31});
    row("bCancel", true, {294, 294, 60, 25});
    row("gbFile", false, {3, 0, 320, 78});
    row("eVideoExt", false, {182, 16, 38, 21});
    row("eAudioExt", false, {226, 16, 38, 21});
    row("eSubExt", false, {270, 16, 38, 21});
    row("eWorkdir", false, {84, 45, 224, 21});
    row("cbContinue", false, {3, 84, 149, 17});
    row("cbFastCheck", false, {3, 107, 112, 17});
    row("cbCountFr", false, {3, 130, 91, 17});
  }

  // At the design client size 362 x 346, as created from the design, with a font whose texts
  // fit the design's room. (Shown, the window may grow to its minimum outer size; the anchors
  // test covers where the controls go then. Where texts need more room, layout_tests.)
  void designPlaces() {
    QFETCH(QString, control);
    QFETCH(bool, inClientArea);
    QFETCH(QRect, place);
    Shown s(false);
    useCompactFont(s.w);
    s.w.resize(362, 346);
    layOutNow(s.w);
    QCOMPARE(s.w.size(), QSize(362, 346));
    const QWidget* const widget = s.w.findChild<QWidget*>(control);
    QVERIFY(widget);
    const QRect got = inClientArea ? inClient(s.w, widget) : widget->geometry();
    QVERIFY2(near(got, place), qPrintable(describe(got)));
  }

  void labelsStandWhereDesigned_data() {
    QTest::addColumn<QString>("control");
    QTest::addColumn<QPoint>("place");
    QTest::newRow("lVideoExt") << QString("lVideoExt") << QPoint(13, 19);
    QTest::newRow("lWorkdir") << QString("lWorkdir") << QPoint(12, 48);
  }

  void labelsStandWhereDesigned() {
    QFETCH(QString, control);
    QFETCH(QPoint, place);
    Shown s;
    const QLabel* const label = s.get<QLabel>(control.toLatin1().constData());
    QCOMPARE(label->parentWidget()->objectName(), QString("gbFile"));
    QVERIFY2((label->pos() - place).manhattanLength() <= 2,
             qPrintable(describe(label->geometry())));
  }

  void fonts() {
    Shown s;
    QCOMPARE(QFontInfo(s.w.font()).pointSize(), 8);
    QVERIFY(s.button("bDemux")->font().bold());
    QVERIFY(!s.button("bRebuild")->font().bold());
    const QFontInfo xpl(s.get<QPlainTextEdit>("mXPL")->font());
    QVERIFY2(xpl.fixedPitch(), qPrintable(xpl.family()));
    QCOMPARE(xpl.pointSize(), 8);
  }

  void xplPage() {
    Shown s;
    const auto* tree = s.get<QTreeWidget>("tvXPL");
    QVERIFY(tree->selectionMode() == QAbstractItemView::ExtendedSelection ||
            tree->selectionMode() == QAbstractItemView::MultiSelection);
    QVERIFY(tree->minimumWidth() >= 50 || tree->minimumSizeHint().width() >= 50);
  }

  // Before any Read XPL the tree shows the four empty roots of the design.
  void xplTreeBeforeAnyRead() {
    Shown s;
    const auto* tree = s.get<QTreeWidget>("tvXPL");
    QCOMPARE(rootTexts(tree), (QStringList{"Video", "Audio", "Subpicture", "Chapter"}));
    for (int i = 0; i < tree->topLevelItemCount(); ++i)
      QCOMPARE(tree->topLevelItem(i)->childCount(), 0);
  }

  void pages_data() {
    QTest::addColumn<int>("index");
    QTest::addColumn<QString>("page");
    QTest::addColumn<QString>("caption");
    QTest::addColumn<QString>("hint");
    QTest::newRow("0") << 0 << "tsStatus"
                       << "Status"
                       << "";
    QTest::newRow("1") << 1 << "tsVideo"
                       << "Video"
                       << "Check the desired video stream";
    QTest::newRow("2") << 2 << "tsAudio"
                       << "Audio"
                       << "Check the desired audio streams";
    QTest::newRow("3") << 3 << "tsSubpicture"
                       << "Subpicture"
                       << "Check the desired subpicture streams";
    QTest::newRow("4") << 4 << "tsXPL"
                       << "XPL"
                       << "";
    QTest::newRow("5") << 5 << "tsOption"
                       << "Options"
                       << "";
    // The design's six pages keep their places; Make MKV has a page after them.
    QTest::newRow("6") << 6 << "tsMkv"
                       << "MKV"
                       << "";
  }

  void pages() {
    QFETCH(int, index);
    QFETCH(QString, page);
    QFETCH(QString, caption);
    QFETCH(QString, hint);
    Shown s;
    const auto* pages = s.get<QTabWidget>("PageControl");
    QCOMPARE(pages->count(), 7);
    QCOMPARE(pages->widget(index)->objectName(), page);
    QCOMPARE(plain(pages->tabText(index)), caption);
    QCOMPARE(pages->widget(index)->toolTip(), hint);
  }

  void streamBoxes_data() {
    QTest::addColumn<int>("index");  // in panel order: video 0-7, audio 0-15, subpicture 0-15
    QTest::addColumn<QString>("page");
    QTest::addColumn<QRect>("place");
    QTest::addColumn<QString>("caption");
    QTest::addColumn<QString>("resetCaption");
    QTest::addColumn<QString>("hint");
    const int tops[] = {9, 31, 53, 75, 98, 120, 142, 165};
    for (int slot = 0; slot < 8; ++slot) {
      QTest::newRow(qPrintable(QString("cbVideo%1").arg(slot)))
          << slot << "tsVideo" << QRect(9, tops[slot], 140, 17) << "Video stream"
          << "No video stream"
          << "";
    }
    for (int slot = 0; slot < 16; ++slot) {
      const QString n = QString("%1").arg(slot, 2, 10, QChar('0'));
      const QRect place(slot < 8 ? 9 : 165, tops[slot % 8], 140, 17);
      QTest::newRow(qPrintable("cbAudio" + n)) << 8 + slot << "tsAudio" << place << "Audio stream"
                                               << "No audio stream"
                                               << "";
      QTest::newRow(qPrintable("cbSub" + n))
          << 24 + slot << "tsSubpicture" << place << "Subpicture"
          << "No subpicture" << (slot == 0 ? "" : "Check the desired subpicture streams");
    }
  }

  // Each box of the selection panel: its page, place, design caption and state, and the
  // caption the first activation gives it.
  void streamBoxes() {
    QFETCH(int, index);
    QFETCH(QString, page);
    QFETCH(QRect, place);
    QFETCH(QString, caption);
    QFETCH(QString, resetCaption);
    QFETCH(QString, hint);
    Shown s(false);
    QCheckBox* const box = s.get<QCheckBox>(QTest::currentDataTag());
    QCOMPARE(s.w.streamBox(index), box);
    QCOMPARE(box->parentWidget()->objectName(), page);
    QVERIFY2(near(box->geometry(), place), qPrintable(describe(box->geometry())));
    QCOMPARE(box->toolTip(), hint);
    QCOMPARE(box->text(), caption);
    QVERIFY(!box->isEnabled());
    QVERIFY(!box->isChecked());

    s.w.show();
    s.w.FormActivate();
    QCOMPARE(box->text(), resetCaption);
    QVERIFY(!box->isEnabled());
    QVERIFY(!box->isChecked());
    QVERIFY(!s.button("bDemux")->isEnabled());
  }

  // After Read EVO each found stream's box tells its start against the video's in its tool
  // tip, after the tip it had; Read XPL's hint comes first where the playlist gives one.
  void streamDelaysInTheToolTips() {
    Disc disc;
    Shown s;
    s.readEvo(disc.writeEvo(smallEvo()));
    const auto tip = [&](int box) { return s.w.streamBox(box)->toolTip(); };
    QCOMPARE(tip(trelvix::videoBox(0)), QString("delay 0 ms"));
    QCOMPARE(tip(trelvix::audioBox(0)), QString("delay -978 ms"));  // (2000 - 90000) / 90
    QCOMPARE(tip(trelvix::audioBox(1)), QString("delay -989 ms"));
    QCOMPARE(tip(trelvix::subBox(0)), QString("delay -172 ms"));  // -171.5 rounds away from 0
    QCOMPARE(tip(trelvix::subBox(1)), QString("Check the desired subpicture streams"));
    QCOMPARE(tip(trelvix::audioBox(2)), QString());

    s.w.takeFile(q(disc.writeXpl(featurePlaylist())));
    s.w.bReadXPLClick();
    QCOMPARE(tip(trelvix::audioBox(0)), QString("DD+.6ch.stream.00.English\ndelay -978 ms"));
  }

  // The window may activate itself when shown; a second activation changes nothing.
  void activationResetsThePanelOnlyOnce() {
    Shown s;
    s.w.commands().tick(trelvix::audioBox(3), true);
    s.w.controls().panel.setCaption(trelvix::audioBox(3), "kept");
    s.w.FormActivate();
    QCOMPARE(s.w.streamBox(trelvix::audioBox(3))->text(), QString("kept"));
    QVERIFY(s.w.streamBox(trelvix::audioBox(3))->isChecked());
  }

  void statusBarAtStart() {
    Shown s;
    QCOMPARE(s.w.statusPanel(0)->text(), QString(" Ready"));
    QCOMPARE(s.w.statusPanel(0)->width(), 40);
    QCOMPARE(s.w.statusPanel(1)->text(), QString(" Select or drop an EVO file to demux"));
    QCOMPARE(s.w.statusPanel(1)->minimumWidth(), 50);
    QVERIFY(!s.w.progressBar()->isVisible());
    QCOMPARE(s.get<QPlainTextEdit>("mMessage")->toPlainText(), QString());
  }

  // The bottom row of buttons is not covered by the status bar.
  void statusBarBelowTheButtons() {
    Shown s;
    const QStatusBar* const bar = s.get<QStatusBar>("StatusBar");
    for (const char* name : {"bDemux", "bRebuild", "bCancel"}) {
      const QRect r = inClient(s.w, s.button(name));
      QVERIFY2(r.bottom() < bar->mapTo(&s.w, QPoint(0, 0)).y(), name);
    }
  }

  // With a font whose texts fit the design (layout_tests check the growth for larger ones).
  void minimumOuterSize() {
    Shown s;
    useCompactFont(s.w);
    s.w.resize(100, 100);
    QCoreApplication::processEvents();
    // Without a window frame (offscreen) the window guesses its frame; a wrong guess would let
    // the outer size shrink below 370 x 380.
    QCOMPARE(s.w.frameGeometry().size(), QSize(370, 380));
  }

  // -------------------------------------------------------------------------------------------
  // Resizing

  void logoPlacement_data() {
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("left");
    QTest::newRow("380") << 380 << 153;
    QTest::newRow("400") << 400 << 153;
    QTest::newRow("432") << 432 << 153;
    QTest::newRow("433") << 433 << 153;
    QTest::newRow("434") << 434 << 154;
    QTest::newRow("600") << 600 << 237;
    QTest::newRow("601") << 601 << 237;
    QTest::newRow("1000") << 1000 << 437;
  }

  // Each outer width is reached from another one, so the logo has to move there.
  void logoPlacement() {
    QFETCH(int, width);
    QFETCH(int, left);
    Shown s;
    useCompactFont(s.w);  // so that the window may be as narrow as 380
    const QWidget* const logo = s.get<QWidget>("imLogo");
    const int frame = s.w.frameGeometry().width() - s.w.width();
    for (const int outer : {width == 600 ? 400 : 600, width}) {
      s.w.resize(outer - frame, 386);
      QCoreApplication::processEvents();
    }
    QCOMPARE(s.w.frameGeometry().width(), width);
    QCOMPARE(logo->x(), left);
    QCOMPARE(logo->y(), 292 + 386 - 346);  // the logo follows the bottom edge
    QCOMPARE(logo->size(), QSize(125, 31));
  }

  void anchors_data() {
    QTest::addColumn<QString>("control");
    QTest::addColumn<bool>("followsRight");
    QTest::addColumn<bool>("followsBottom");
    QTest::addColumn<bool>("stretchesWidth");
    QTest::addColumn<bool>("stretchesHeight");
    QTest::newRow("eEVOfile") << "eEVOfile" << false << false << true << false;
    QTest::newRow("bbEVO") << "bbEVO" << true << false << false << false;
    QTest::newRow("bCheck") << "bCheck" << true << false << false << false;
    QTest::newRow("eXPLfile") << "eXPLfile" << false << false << true << false;
    QTest::newRow("bbXPL") << "bbXPL" << true << false << false << false;
    QTest::newRow("bReadXPL") << "bReadXPL" << true << false << false << false;
    QTest::newRow("PageControl") << "PageControl" << false << false << true << true;
    QTest::newRow("bDemux") << "bDemux" << false << true << false << false;
    QTest::newRow("bRebuild") << "bRebuild" << false << true << false << false;
    QTest::newRow("bCancel") << "bCancel" << true << true << false << false;
  }

  void anchors() {
    QFETCH(QString, control);
    QFETCH(bool, followsRight);
    QFETCH(bool, followsBottom);
    QFETCH(bool, stretchesWidth);
    QFETCH(bool, stretchesHeight);
    Shown s;
    const QWidget* const widget = s.w.findChild<QWidget*>(control);
    QVERIFY(widget);
    const QRect before = inClient(s.w, widget);
    constexpr int dw = 150;
    constexpr int dh = 70;
    s.w.resize(s.w.width() + dw, s.w.height() + dh);
    QCoreApplication::processEvents();
    const QRect after = inClient(s.w, widget);
    QCOMPARE(after.x(), before.x() + (followsRight ? dw : 0));
    QCOMPARE(after.y(), before.y() + (followsBottom ? dh : 0));
    QCOMPARE(after.width(), before.width() + (stretchesWidth ? dw : 0));
    QCOMPARE(after.height(), before.height() + (stretchesHeight ? dh : 0));
  }

  // -------------------------------------------------------------------------------------------
  // Message log and status bar

  void slogTextWidthAndHint_data() {
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<int>("panel");
    QTest::addColumn<QString>("shown");
    QTest::newRow("empty progress") << QByteArray("") << 1 << " ";
    QTest::newRow("Ready") << QByteArray("Ready") << 0 << " Ready";
    QTest::newRow("two words") << QByteArray("Writing stream(s)") << 0 << " Writing stream(s)";
    QTest::newRow("progress") << QByteArray(
                                     "Reading FEATURE_1.EVO 4/8 Mbytes, Remaining time: 0:00:01")
                              << 1 << " Reading FEATURE_1.EVO 4/8 Mbytes, Remaining time: 0:00:01";
    QTest::newRow("UTF-8 name") << QByteArray("Reading F\xC3\xA9te.EVO") << 1
                                << QString(" Reading F") + QChar(0xE9) + "te.EVO";
    QTest::newRow("Latin-1 name") << QByteArray("Reading F\xE9te.EVO") << 1
                                  << QString(" Reading F") + QChar(0xE9) + "te.EVO";
  }

  // The panel shows " " + text and is as wide as " " + text + "a"; panel 1's text, without
  // the blank, is also the status bar's hint; panel 0 leaves the hint alone.
  void slogTextWidthAndHint() {
    QFETCH(QByteArray, text);
    QFETCH(int, panel);
    QFETCH(QString, shown);
    Shown s;
    const QStatusBar* const bar = s.get<QStatusBar>("StatusBar");
    const QString hintBefore = bar->toolTip();
    s.w.slog(std::string_view(text.constData(), static_cast<std::size_t>(text.size())),
             static_cast<std::uint8_t>(panel));
    const QLabel* const label = s.w.statusPanel(panel);
    QCOMPARE(label->text(), shown);
    const int width = bar->fontMetrics().horizontalAdvance(shown + "a");
    if (panel == 0) {
      QCOMPARE(label->width(), width);
      QCOMPARE(bar->toolTip(), hintBefore);
    } else {
      QCOMPARE(label->minimumWidth(), width);
      QCOMPARE(bar->toolTip(), shown.mid(1));
    }
    // The other panel keeps its text.
    QCOMPARE(s.w.statusPanel(1 - panel)->text(),
             panel == 0 ? QString(" Select or drop an EVO file to demux") : QString(" Ready"));
  }

  // The width is recomputed on every call: a long text widens a panel, a shorter one narrows
  // it again.
  void slogWidthFollowsEachText_data() {
    QTest::addColumn<int>("panel");
    QTest::newRow("panel 0") << 0;
    QTest::newRow("panel 1") << 1;
  }

  void slogWidthFollowsEachText() {
    QFETCH(int, panel);
    Shown s;
    const auto p = static_cast<std::uint8_t>(panel);
    const QLabel* const label = s.w.statusPanel(panel);
    const auto width = [&] { return panel == 0 ? label->width() : label->minimumWidth(); };
    const QFontMetrics fm = s.get<QStatusBar>("StatusBar")->fontMetrics();

    s.w.slog("Demuxing FEATURE_1.EVO 2048/20480 Mbytes, Remaining time: 0:41:17", p);
    const int wide = width();
    QCOMPARE(wide, fm.horizontalAdvance(
                       " Demuxing FEATURE_1.EVO 2048/20480 Mbytes, Remaining time: 0:41:17a"));
    s.w.slog("Ready", p);
    QCOMPARE(width(), fm.horizontalAdvance(" Readya"));
    QVERIFY(width() < wide);
    QCoreApplication::processEvents();
    QVERIFY(label->width() >= fm.horizontalAdvance(" Readya"));
  }

  void logAppendsLines_data() {
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<QString>("shown");
    QTest::newRow("plain") << QByteArray("Done.") << "Done.";
    QTest::newRow("empty") << QByteArray("") << "";
    QTest::newRow("UTF-8") << QByteArray("Opening file F\xC3\xA9te.EVO")
                           << QString("Opening file F") + QChar(0xE9) + "te.EVO";
    QTest::newRow("Latin-1") << QByteArray("Opening file F\xE9te.EVO")
                             << QString("Opening file F") + QChar(0xE9) + "te.EVO";
  }

  // Lines accumulate below what is there; a byte string shows as UTF-8 where valid, else as
  // Latin-1.
  void logAppendsLines() {
    QFETCH(QByteArray, line);
    QFETCH(QString, shown);
    Shown s;
    s.w.log("first");
    s.w.log(std::string_view(line.constData(), static_cast<std::size_t>(line.size())));
    s.w.log("last");
    QCOMPARE(s.log(), (QStringList{"first", shown, "last"}));
  }

  // -------------------------------------------------------------------------------------------
  // Input selection

  void takeFile_data() {
    // Paths are relative to a temporary folder, created for real; "" for an unchanged edit.
    QTest::addColumn<QStringList>("taken");
    QTest::addColumn<QString>("evoEdit");
    QTest::addColumn<QString>("xplEdit");
    QTest::addColumn<bool>("readEvo");
    QTest::addColumn<bool>("readXpl");
    // Read XPL only for a playlist that is there.
    QTest::newRow("EVO in HVDVD_TS")
        << QStringList{"HVDVD_TS/FEATURE_1.EVO"} << "HVDVD_TS/FEATURE_1.EVO"
        << "ADV_OBJ/VPLST000.XPL" << true << false;
    QTest::newRow("EVO in HVDVD_TS beside its playlist")
        << QStringList{"ADV_OBJ/VPLST000.XPL", "HVDVD_TS/FEATURE_1.EVO"} << "HVDVD_TS/FEATURE_1.EVO"
        << "ADV_OBJ/VPLST000.XPL" << true << true;
    QTest::newRow("lower-case extension")
        << QStringList{"HVDVD_TS/FEATURE_1.evo"} << "HVDVD_TS/FEATURE_1.evo"
        << "ADV_OBJ/VPLST000.XPL" << true << false;
    QTest::newRow("lower-case folder")
        << QStringList{"hvdvd_ts/FEATURE_1.EVO"} << "hvdvd_ts/FEATURE_1.EVO"
        << "=VPLST000.XPL" << true << false;
    QTest::newRow("playlist") << QStringList{"ADV_OBJ/VPLST000.XPL"} << ""
                              << "ADV_OBJ/VPLST000.XPL" << false << true;
    QTest::newRow("lower-case playlist") << QStringList{"ADV_OBJ/vplst000.xpl"} << ""
                                         << "ADV_OBJ/vplst000.xpl" << false << true;
    QTest::newRow("other extension") << QStringList{"HVDVD_TS/FEATURE_1.VOB"} << ""
                                     << "" << false << false;
    QTest::newRow("no extension") << QStringList{"HVDVD_TS/EVO"} << ""
                                  << "" << false << false;
    QTest::newRow("other extension after an EVO")
        << QStringList{"HVDVD_TS/FEATURE_1.EVO", "HVDVD_TS/notes.txt"} << "HVDVD_TS/FEATURE_1.EVO"
        << "ADV_OBJ/VPLST000.XPL" << true << false;
    QTest::newRow("playlist after an EVO")
        << QStringList{"hvdvd_ts/FEATURE_1.EVO", "ADV_OBJ/VPLST000.XPL"} << "hvdvd_ts/FEATURE_1.EVO"
        << "ADV_OBJ/VPLST000.XPL" << true << true;
    // The bare name left in the playlist edit is no file: Read XPL would fail on it.
    QTest::newRow("EVO after a playlist leaves a bare playlist name")
        << QStringList{"ADV_OBJ/VPLST000.XPL", "hvdvd_ts/FEATURE_1.EVO"} << "hvdvd_ts/FEATURE_1.EVO"
        << "=VPLST000.XPL" << true << false;
  }

  // A file taken as a drop (or "open with") lands in its edit by its extension; an EVO in a
  // HVDVD_TS folder points the playlist edit at the sibling ADV_OBJ folder. Read EVO and
  // Rebuild come with an EVO, which is read at once.
  void takeFile() {
    QFETCH(QStringList, taken);
    QFETCH(QString, evoEdit);
    QFETCH(QString, xplEdit);
    QFETCH(bool, readEvo);
    QFETCH(bool, readXpl);
    evo::TempDir dir;
    const QString root = q(dir.path()) + "/";
    const auto expected = [&root](const QString& edit) {
      if (edit.isEmpty()) return QString();
      return edit.startsWith('=') ? edit.mid(1) : root + edit;  // "=": a bare name
    };
    Shown s;
    for (const QString& path : taken) {
      fs::create_directories(dir.file(QFileInfo(path).path().toStdString()));
      dir.write(path.toStdString(), evo::Bytes{});
      s.w.takeFile(root + path);
    }
    QCOMPARE(s.get<QLineEdit>("eEVOfile")->text(), expected(evoEdit));
    QCOMPARE(s.get<QLineEdit>("eXPLfile")->text(), expected(xplEdit));
    QCOMPARE(s.button("bCheck")->isEnabled(), readEvo);
    QCOMPARE(s.button("bRebuild")->isEnabled(), readEvo);
    QCOMPARE(s.button("bReadXPL")->isEnabled(), readXpl);
    QCOMPARE(s.log().filter("Opening file ").isEmpty(), evoEdit.isEmpty());
    QVERIFY(!s.button("bDemux")->isEnabled());  // an empty file has no streams
  }

  // -------------------------------------------------------------------------------------------
  // Make MKV

  void makeMkv_data() {
    QTest::addColumn<bool>("playlist");   // Read XPL before: the title names the file
    QTest::addColumn<QString>("chosen");  // what the save dialog answers; empty: Cancel
    QTest::addColumn<bool>("cancelRun");  // the user cancels while mkvmerge runs
    QTest::newRow("EVO base") << false << "film.mkv" << false;
    QTest::newRow("playlist title") << true << "film.mkv" << false;
    QTest::newRow("dialog cancelled") << false << "" << false;
    QTest::newRow("run cancelled") << false << "film.mkv" << true;
  }

  // The save dialog suggests a file beside the disc's HVDVD_TS folder, named after the
  // playlist's title or else the EVO; Cancel there changes nothing. The run logs as the
  // commands do; a user's Cancel ends it quietly, with nothing left behind.
  void makeMkv() {
    QFETCH(bool, playlist);
    QFETCH(QString, chosen);
    QFETCH(bool, cancelRun);
    Disc disc;
    Shown s;
    QPushButton* const make = s.button("bMakeMkv");
    QVERIFY(!make->isEnabled());  // no EVO yet
    const std::string stub = disc.dir.file("mkvmerge");
    const std::string body = cancelRun ? "while :; do echo '#GUI#progress 10%'; sleep 0.05; done"
                                       : "echo '#GUI#progress 100%'";
    const std::string text = "#!/bin/sh\necho partial > \"$3\"\n" + body + "\n";
    evo::writeFile(stub, Bytes(text.begin(), text.end()));
    fs::permissions(stub, fs::perms::owner_all);
    s.w.mkvmerge = stub;
    QStringList suggested;
    const QString output = chosen.isEmpty() ? QString() : q(disc.dir.file(chosen.toStdString()));
    s.w.saveFile = [&](const QString&, const QString& path, const QString&) {
      suggested << path;
      return output;
    };

    s.readEvo(disc.writeEvo(smallEvo()));
    QVERIFY(make->isEnabled());
    if (playlist) {
      s.w.takeFile(q(disc.writeXpl(featurePlaylist())));
      s.w.bReadXPLClick();
    }
    const qsizetype before = s.log().size();
    AtEventPoint cancel([&] {
      if (cancelRun) s.w.bCancelClick();
    });
    s.answer = true;
    make->click();

    QCOMPARE(suggested, QStringList{q(disc.dir.file(playlist ? "Main.mkv" : "FEATURE_1.mkv"))});
    QCOMPARE(s.errors, QStringList());
    const QStringList log = s.log().mid(before);
    if (chosen.isEmpty()) {
      QVERIFY(log.isEmpty());
      return;
    }
    QCOMPARE(log.last(), QString("Done."));
    QCOMPARE(log.contains("Cancelled."), cancelRun);
    QCOMPARE(fs::exists(output.toStdString()), !cancelRun);
    if (cancelRun) {
      QCOMPARE(s.questions, QStringList{"Are you sure to stop making the MKV?"});
      QCOMPARE(log.at(log.size() - 2), QString("Cancelled."));
    }
    QVERIFY(!s.button("bCancel")->isEnabled());
    QVERIFY(make->isEnabled());
    // no temporary folder stays
    for (const auto& e : fs::directory_iterator(disc.dir.path()))
      QVERIFY2(e.path().filename().string().rfind(".trelvix-", 0) != 0, e.path().c_str());
  }

  // A Matroska file chosen over the EVO itself (or its second part) is refused in an error box
  // before anything is demuxed, and the EVO stays as it was.
  void makeMkvOverItsInput_data() {
    QTest::addColumn<QString>("chosen");
    QTest::newRow("the EVO") << "HVDVD_TS/FEATURE_1.EVO";
    QTest::newRow("the second part") << "HVDVD_TS/FEATURE_2.EVO";
  }
  void makeMkvOverItsInput() {
    QFETCH(QString, chosen);
    Disc disc;
    Shown s;
    const std::string stub = disc.dir.file("mkvmerge");
    const std::string text = "#!/bin/sh\necho partial > \"$3\"\n";
    evo::writeFile(stub, Bytes(text.begin(), text.end()));
    fs::permissions(stub, fs::perms::owner_all);
    s.w.mkvmerge = stub;
    const Bytes evo = smallEvo();
    s.readEvo(disc.writeEvo(evo));
    evo::writeFile(disc.dir.file("HVDVD_TS/FEATURE_2.EVO"), evo);
    const std::string output = disc.dir.file(chosen.toStdString());
    s.w.saveFile = [&](const QString&, const QString&, const QString&) { return q(output); };
    const qsizetype before = s.log().size();
    s.button("bMakeMkv")->click();
    QCOMPARE(s.errors, QStringList{q(output + ": is an input of this command")});
    QCOMPARE(s.log().mid(before), s.errors);
    QCOMPARE(evo::readFile(output), evo);
  }

  // A browse dialog puts what the user chose into its edit; Cancel in it changes nothing, also
  // after a drop or a command-line file.
  void browseDialogs() {
    Disc d;
    const QString disc = q(d.dir.path());
    d.writeXpl(featurePlaylist());
    Shown s;
    s.w.takeFile(disc + "/HVDVD_TS/FEATURE_1.EVO");
    s.w.takeFile(disc + "/ADV_OBJ/VPLST000.XPL");
    QString answer;
    QStringList folders;
    s.w.openFile = [&](const QString&, const QString& folder, const QString&) {
      folders << folder;
      return answer;
    };
    s.w.bbEVOClick();  // cancelled
    s.w.bbXPLClick();  // cancelled
    QCOMPARE(s.get<QLineEdit>("eEVOfile")->text(), disc + "/HVDVD_TS/FEATURE_1.EVO");
    QCOMPARE(s.get<QLineEdit>("eXPLfile")->text(), disc + "/ADV_OBJ/VPLST000.XPL");
    QVERIFY(s.button("bCheck")->isEnabled());
    QVERIFY(s.button("bReadXPL")->isEnabled());
    QCOMPARE(folders, (QStringList{disc + "/HVDVD_TS/", disc + "/ADV_OBJ/"}));

    answer = "/other/HVDVD_TS/FEATURE_2.EVO";
    s.w.bbEVOClick();
    QCOMPARE(s.get<QLineEdit>("eEVOfile")->text(), answer);
    QCOMPARE(s.get<QLineEdit>("eXPLfile")->text(), QString("/other/ADV_OBJ/VPLST000.XPL"));
    answer = "/third/VPLST000.XPL";
    s.w.bbXPLClick();
    QCOMPARE(s.get<QLineEdit>("eXPLfile")->text(), answer);
    // Each choice read the chosen EVO (the one that is not there, in vain): the EVO, then the
    // EVO again with the playlist.
    QCOMPARE(int(s.log().filter("Opening file FEATURE_2.EVO").size()), 2);
  }

  void dropEvent_data() {
    QTest::addColumn<QStringList>("dropped");
    QTest::addColumn<QString>("evoEdit");
    QTest::addColumn<QString>("xplEdit");
    QTest::newRow("one EVO") << QStringList{"HVDVD_TS/FEATURE_1.EVO"} << "HVDVD_TS/FEATURE_1.EVO"
                             << "ADV_OBJ/VPLST000.XPL";
    QTest::newRow("two EVOs: the first")
        << QStringList{"HVDVD_TS/FEATURE_1.EVO", "HVDVD_TS/FEATURE_2.EVO"}
        << "HVDVD_TS/FEATURE_1.EVO"
        << "ADV_OBJ/VPLST000.XPL";
    QTest::newRow("second EVO in lower case: the first")
        << QStringList{"HVDVD_TS/FEATURE_2.EVO", "HVDVD_TS/feature_1.evo"}
        << "HVDVD_TS/FEATURE_2.EVO"
        << "ADV_OBJ/VPLST000.XPL";
    QTest::newRow("other file first: nothing")
        << QStringList{"HVDVD_TS/notes.txt", "HVDVD_TS/FEATURE_1.EVO"} << ""
        << "";
    QTest::newRow("playlist first: only the playlist")
        << QStringList{"ADV_OBJ/VPLST000.XPL", "HVDVD_TS/FEATURE_1.EVO"} << ""
        << "ADV_OBJ/VPLST000.XPL";
  }

  // A real drop of files from a file manager: the window accepts it and takes the first file
  // only.
  void dropEvent() {
    QFETCH(QStringList, dropped);
    QFETCH(QString, evoEdit);
    QFETCH(QString, xplEdit);
    Disc d;
    const QString root = q(d.dir.path()) + "/";
    QList<QUrl> urls;
    for (const QString& path : dropped) {
      d.dir.write(path.toStdString(), evo::Bytes{});
      urls << QUrl::fromLocalFile(root + path);
    }
    Shown s;
    QVERIFY(s.w.acceptDrops());
    QMimeData mime;
    mime.setUrls(urls);
    const QPoint at(100, 100);
    QDragEnterEvent enter(at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&s.w, &enter);
    QVERIFY(enter.isAccepted());
    QDropEvent drop(QPointF(at), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&s.w, &drop);
    // Taken once the drop has ended.
    QTRY_COMPARE(s.get<QLineEdit>("eEVOfile")->text(), evoEdit.isEmpty() ? "" : root + evoEdit);
    QTRY_COMPARE(s.get<QLineEdit>("eXPLfile")->text(), xplEdit.isEmpty() ? "" : root + xplEdit);
  }

  // -------------------------------------------------------------------------------------------
  // Read EVO

  void readEvoFillsThePanel() {
    Disc d;
    d.writeEvo(smallEvo());
    Shown s;
    // A tick left from an earlier file is cleared; the page in front changes to Status.
    s.w.commands().tick(trelvix::audioBox(5), true);
    s.get<QTabWidget>("PageControl")->setCurrentIndex(5);
    s.readEvo(d.evo());

    QCOMPARE(s.errors, QStringList());
    const QMap<QString, QString> found = {{"cbVideo0", "MPEG-2.stream.0"},
                                          {"cbAudio00", "DD+.stream.00"},
                                          {"cbAudio01", "DD+.stream.01"},
                                          {"cbSub00", "Subpicture.00"}};
    for (int i = 0; i < trelvix::kBoxCount; ++i) {
      const QCheckBox* const box = s.w.streamBox(i);
      const QString name = box->objectName();
      const bool isFound = found.contains(name);
      QVERIFY2(box->isEnabled() == isFound, qPrintable(name));
      QVERIFY2(box->isChecked() == isFound, qPrintable(name));
      const QString reset = i < 8    ? "No video stream"
                            : i < 24 ? "No audio stream"
                                     : "No subpicture";
      QCOMPARE(box->text(), isFound ? found[name] : reset);
    }
    QVERIFY(s.button("bDemux")->isEnabled());
    QVERIFY(s.button("bCheck")->isEnabled());
    QVERIFY(!s.button("bCancel")->isEnabled());
    QVERIFY(!s.w.progressBar()->isVisible());
    QCOMPARE(s.get<QTabWidget>("PageControl")->currentIndex(), 0);
    QCOMPARE(s.w.statusPanel(0)->text(), QString(" Ready"));
    QCOMPARE(s.w.statusPanel(1)->text(), QString(" "));
    QCOMPARE(s.get<QStatusBar>("StatusBar")->toolTip(), QString());

    const QStringList log = s.log();
    QVERIFY(log.size() >= 4);
    QCOMPARE(log.first(), QString("Opening file FEATURE_1.EVO"));
    QCOMPARE(log.at(1), QString("File size: 0 Mbytes."));
    QCOMPARE(log.last(), QString("Done."));
    for (const char* line : {"MPEG-2 video stream 0 found!", "DD+ audio stream 0 found!",
                             "DD+ audio stream 1 found!", "Subpicture stream 0 found!"}) {
      QVERIFY2(log.contains(line), line);
    }

    // A second read adds below the first.
    s.w.bCheckClick();
    QCOMPARE(s.log().size(), 2 * log.size());
    QCOMPARE(s.log().mid(log.size()), log);
  }

  // A file name that is not ASCII goes from the drop to the file system and to the log intact.
  void nonAsciiFileName() {
    Disc d;
    const std::string name = "F\xC3\xAAte_1.EVO";
    d.writeEvo(smallEvo(), name);
    Shown s;
    const QString path = QString::fromStdString(d.evo(name));
    s.w.takeFile(path);
    QCOMPARE(s.get<QLineEdit>("eEVOfile")->text(), path);
    s.w.bCheckClick();
    QCOMPARE(s.errors, QStringList());
    QCOMPARE(s.log().first(), "Opening file " + QString::fromStdString(name));
    QCOMPARE(s.log().last(), QString("Done."));
  }

  // Clicks on the boxes are the user's choice: they reach the core and run the Demux-button
  // rule.
  void userTicksDriveTheDemuxButton() {
    Disc d;
    d.writeEvo(smallEvo());
    Shown s;
    s.readEvo(d.evo());
    const int found[] = {trelvix::videoBox(0), trelvix::audioBox(0), trelvix::audioBox(1),
                         trelvix::subBox(0)};
    for (const int box : found) {
      QVERIFY(s.button("bDemux")->isEnabled());
      s.w.streamBox(box)->click();
      QVERIFY(!s.w.streamBox(box)->isChecked());
      QVERIFY(!s.w.controls().panel.ticked(box));
    }
    QVERIFY(!s.button("bDemux")->isEnabled());
    s.w.streamBox(trelvix::audioBox(1))->click();
    QVERIFY(s.w.controls().panel.ticked(trelvix::audioBox(1)));
    QVERIFY(s.button("bDemux")->isEnabled());
    // A disabled box cannot be clicked.
    s.w.streamBox(trelvix::audioBox(7))->click();
    QVERIFY(!s.w.controls().panel.ticked(trelvix::audioBox(7)));
  }

  // A scan that Cancel stops ends at once, without a question, with what it found so far, and
  // says that it was cancelled.
  void cancelDuringReadEvo_data() {
    QTest::addColumn<bool>("cancel");
    QTest::newRow("not cancelled") << false;
    QTest::newRow("cancelled") << true;
  }

  void cancelDuringReadEvo() {
    QFETCH(bool, cancel);
    Disc d;
    d.writeEvo(bigEvo());
    Shown s;
    s.answer = true;
    s.w.takeFile(q(d.evo()));
    const AtEventPoint point([&] {
      if (cancel) s.w.bCancelClick();
    });
    s.w.bCheckClick();
    QVERIFY(point.fired());
    QCOMPARE(s.questions, QStringList());
    // DD+ 0xC1 lies after the point where Cancel takes effect.
    QCOMPARE(s.w.streamBox(trelvix::audioBox(1))->isChecked(), !cancel);
    QVERIFY(s.w.streamBox(trelvix::audioBox(0))->isChecked());
    QCOMPARE(s.log().last(), QString("Done."));
    QCOMPARE(s.log().contains("Cancelled."), cancel);
    if (cancel) QCOMPARE(s.log().at(s.log().size() - 2), QString("Cancelled."));
    QVERIFY(s.button("bCheck")->isEnabled());
    QVERIFY(!s.button("bCancel")->isEnabled());
  }

  // -------------------------------------------------------------------------------------------
  // Demux

  void demuxWritesTheTickedStreams_data() {
    QTest::addColumn<QString>("edit");  // an Options edit changed before Demux, or ""
    QTest::addColumn<QString>("editText");
    QTest::addColumn<QString>("untick");  // a box unticked before Demux, or ""
    QTest::addColumn<QStringList>("files");
    const QStringList all = {"FEATURE_1.MPEG-2.stream.0.mpv", "FEATURE_1.DD+.stream.00.mpa",
                             "FEATURE_1.DD+.stream.01.mpa", "FEATURE_1.Subpicture.00.sup",
                             "FEATURE_1.Subpicture.00.pts"};
    QTest::newRow("design values") << ""
                                   << ""
                                   << "" << all;
    QTest::newRow("audio extension ac3")
        << "eAudioExt"
        << "ac3"
        << ""
        << QStringList{"FEATURE_1.MPEG-2.stream.0.mpv", "FEATURE_1.DD+.stream.00.ac3",
                       "FEATURE_1.DD+.stream.01.ac3", "FEATURE_1.Subpicture.00.sup",
                       "FEATURE_1.Subpicture.00.pts"};
    QTest::newRow("video extension m2v")
        << "eVideoExt"
        << "m2v"
        << ""
        << QStringList{"FEATURE_1.MPEG-2.stream.0.m2v", "FEATURE_1.DD+.stream.00.mpa",
                       "FEATURE_1.DD+.stream.01.mpa", "FEATURE_1.Subpicture.00.sup",
                       "FEATURE_1.Subpicture.00.pts"};
    QTest::newRow("subpicture extension sub")
        << "eSubExt"
        << "sub"
        << ""
        << QStringList{"FEATURE_1.MPEG-2.stream.0.mpv", "FEATURE_1.DD+.stream.00.mpa",
                       "FEATURE_1.DD+.stream.01.mpa", "FEATURE_1.Subpicture.00.sub",
                       "FEATURE_1.Subpicture.00.pts"};
    QTest::newRow("audio 1 unticked")
        << ""
        << ""
        << "cbAudio01"
        << QStringList{"FEATURE_1.MPEG-2.stream.0.mpv", "FEATURE_1.DD+.stream.00.mpa",
                       "FEATURE_1.Subpicture.00.sup", "FEATURE_1.Subpicture.00.pts"};
  }

  void demuxWritesTheTickedStreams() {
    QFETCH(QString, edit);
    QFETCH(QString, editText);
    QFETCH(QString, untick);
    QFETCH(QStringList, files);
    Disc d;
    d.writeEvo(smallEvo());
    Shown s;
    s.readEvo(d.evo());
    s.setOutputFolder(d.out);
    if (!edit.isEmpty()) s.get<QLineEdit>(edit.toLatin1().constData())->setText(editText);
    if (!untick.isEmpty()) s.get<QCheckBox>(untick.toLatin1().constData())->click();
    const qsizetype before = s.log().size();
    s.get<QTabWidget>("PageControl")->setCurrentIndex(2);
    s.w.bDemuxClick();

    QCOMPARE(s.errors, QStringList());
    QStringList onDisk = QDir(q(d.out)).entryList(QDir::Files);
    QStringList want = files;
    onDisk.sort();
    want.sort();
    QCOMPARE(onDisk, want);
    // The payload files hold exactly their stream's payload.
    const QMap<QString, Bytes> payloads = {{"MPEG-2.stream.0", kVideo},
                                           {"DD+.stream.00", kAudio0},
                                           {"DD+.stream.01", kAudio1},
                                           {"Subpicture.00", kSub}};
    for (const QString& file : files) {
      if (file.endsWith(".pts")) continue;
      for (auto it = payloads.begin(); it != payloads.end(); ++it) {
        if (file.contains(it.key()))
          QVERIFY2(evo::readFile(d.output(file.toStdString())) == it.value(), qPrintable(file));
      }
    }

    const QStringList log = s.log().mid(before);
    QCOMPARE(log.first(), QString("Opening file FEATURE_1.EVO"));
    QCOMPARE(log.last(), QString("Done."));
    for (const QString& file : files) {
      if (!file.endsWith(".pts"))
        QVERIFY2(log.contains("Creating " + q(d.output(file.toStdString()))), qPrintable(file));
    }
    QCOMPARE(s.get<QTabWidget>("PageControl")->currentIndex(), 0);
    QVERIFY(s.button("bDemux")->isEnabled());
    QCOMPARE(s.w.statusPanel(0)->text(), QString(" Ready"));
  }

  void continueOptionFromItsCheckBox_data() {
    QTest::addColumn<bool>("ticked");
    QTest::addColumn<QString>("base");
    QTest::newRow("ticked") << true << "FEATURE_1_2";
    QTest::newRow("unticked") << false << "FEATURE_1";
  }

  // The Options page's check box decides whether Demux goes on with FEATURE_2.EVO.
  void continueOptionFromItsCheckBox() {
    QFETCH(bool, ticked);
    QFETCH(QString, base);
    Disc d;
    d.writeEvo(smallEvo());
    evo::Builder second;
    second.firstPack(1, 0, evo::privateStream1(0xC0, kLate, {.pts = 5000}));
    d.writeEvo(second.bytes(), "FEATURE_2.EVO");
    Shown s;
    s.readEvo(d.evo());
    s.setOutputFolder(d.out);
    QCheckBox* const option = s.get<QCheckBox>("cbContinue");
    if (option->isChecked() != ticked) option->click();
    s.w.bDemuxClick();
    QCOMPARE(s.errors, QStringList());
    QCOMPARE(s.log().contains("Continue on FEATURE_2.EVO"), ticked);
    const Bytes audio = evo::readFile(d.output((base + ".DD+.stream.00.mpa").toStdString()));
    QCOMPARE(audio == evo::concat({kAudio0, kLate}), ticked);
    QCOMPARE(audio == kAudio0, !ticked);
  }

  // Ticked, Demux also converts each demuxed subpicture stream into a PGS stream beside it, as
  // trelvix-cli subs does (the disc's times), and logs it before "Done."; unticked, Demux is as
  // before. Another subpicture extension converts the same.
  void subpicturesAlsoAsBluRaySup_data() {
    QTest::addColumn<bool>("ticked");
    QTest::addColumn<QString>("ext");
    QTest::newRow("ticked") << true << "sup";
    QTest::newRow("unticked") << false << "sup";
    QTest::newRow("ticked, another extension") << true << "spu";
  }

  void subpicturesAlsoAsBluRaySup() {
    QFETCH(bool, ticked);
    QFETCH(QString, ext);
    Disc d;
    evo::Builder b;
    const trelvix::test::Picture shown =
        trelvix::test::picture(20, 4, [](int x, int) { return static_cast<std::uint8_t>(x % 3); });
    b.firstPack(2, 1, evo::pes(0xE0, kVideo, {.pts = 90000}));
    b.pack(evo::privateStream1(0x20, trelvix::test::encodeUnit(shown), {.pts = 450000}));
    d.writeEvo(b.bytes());
    Shown s;
    s.readEvo(d.evo());
    s.setOutputFolder(d.out);
    s.get<QLineEdit>("eSubExt")->setText(ext);
    QCheckBox* const option = s.get<QCheckBox>("cbSupAlso");
    QVERIFY(!option->isChecked());
    if (ticked) option->click();
    QCOMPARE(s.w.controls().options.supAlso, ticked);
    s.w.bDemuxClick();
    QCOMPARE(s.errors, QStringList());

    const std::string name = d.output("FEATURE_1.Subpicture.00");
    const std::string sup = name + "." + ext.toStdString();
    const std::string pgs = name + ".pgs.sup";
    const bool converts = ticked;
    QVERIFY(fs::file_size(sup) > 0);
    QCOMPARE(fs::exists(pgs), converts);
    const QStringList log = s.log();
    const qsizetype converted = log.indexOf("1 subpictures converted.");
    QCOMPARE(converted >= 0, converts);
    QCOMPARE(log.contains(q("Creating " + pgs)), converts);
    QCOMPARE(evo::listing(d.out).size(), std::size_t{converts ? 4u : 3u});  // video, .sup, .pts
    if (!converts) return;
    QVERIFY(converted < log.lastIndexOf("Done."));
    QVERIFY(log.indexOf(q("Creating " + pgs)) > log.indexOf(q("Creating " + sup)));
    // The first display set shows at the subpicture's start.
    const Bytes stream = evo::readFile(pgs);
    QVERIFY(stream.size() > 13);
    QCOMPARE(stream[0], 'P');
    QCOMPARE(stream[1], 'G');
    const std::uint32_t pts = std::uint32_t{stream[2]} << 24 | std::uint32_t{stream[3]} << 16 |
                              std::uint32_t{stream[4]} << 8 | stream[5];
    QCOMPARE(pts, 450000u + 2 * 1024);
  }

  void optionsReachTheCore_data() {
    QTest::addColumn<QString>("box");
    QTest::addColumn<int>("option");
    QTest::newRow("cbFastCheck") << "cbFastCheck" << int(trelvix::Option::FastCheck);
    QTest::newRow("cbCountFr") << "cbCountFr" << int(trelvix::Option::CountFrames);
    QTest::newRow("cbContinue") << "cbContinue" << int(trelvix::Option::Continue);
  }

  void optionsReachTheCore() {
    QFETCH(QString, box);
    QFETCH(int, option);
    Shown s;
    QCheckBox* const check = s.get<QCheckBox>(box.toLatin1().constData());
    const auto which = static_cast<trelvix::Option>(option);
    QVERIFY(s.w.controls().option(which));
    check->click();
    QVERIFY(!s.w.controls().option(which));
    check->click();
    QVERIFY(s.w.controls().option(which));
  }

  // -------------------------------------------------------------------------------------------
  // Passes that write: Cancel asks first

  void cancelDuringAWritingPass_data() {
    QTest::addColumn<Command>("command");
    QTest::addColumn<bool>("answer");
    QTest::newRow("Demux, No") << Command::Demux << false;
    QTest::newRow("Demux, Yes") << Command::Demux << true;
    QTest::newRow("Rebuild, No") << Command::Rebuild << false;
    QTest::newRow("Rebuild, Yes") << Command::Rebuild << true;
  }

  void cancelDuringAWritingPass() {
    QFETCH(Command, command);
    QFETCH(bool, answer);
    Disc d;
    d.writeEvo(bigEvo());
    Shown s;
    s.readEvo(d.evo());
    QVERIFY(s.w.streamBox(trelvix::audioBox(1))->isChecked());
    s.setOutputFolder(d.out);
    s.answer = answer;
    const qsizetype before = s.log().size();
    const AtEventPoint point([&] { s.w.bCancelClick(); });
    run(s, command);
    if (command == Command::Rebuild) QVERIFY2(loggedSince(s, before), "Rebuild logged nothing");
    QVERIFY(point.fired());
    QCOMPARE(s.questions,
             QStringList{command == Command::Demux ? "Are you sure to stop demuxing?"
                                                   : "Are you sure to stop rebuilding?"});
    QCOMPARE(s.errors, QStringList());
    // A pass that goes on writes the pack of DD+ 0xC1 at 5 MiB and DD+ 0xC0 before 4 MiB; a
    // cancelled one leaves no output, each removed with a line that says so.
    const bool demux = command == Command::Demux;
    const std::string early =
        d.output(demux ? "FEATURE_1.DD+.stream.00.mpa" : "FEATURE_1.rebuilt.EVO");
    const std::string late =
        d.output(demux ? "FEATURE_1.DD+.stream.01.mpa" : "FEATURE_1.rebuilt.EVO");
    const QStringList log = s.log();
    if (answer) {
      QVERIFY(!std::filesystem::exists(early));
      QVERIFY(!std::filesystem::exists(late));
      QVERIFY(log.contains(QString::fromStdString("Removed unfinished " + late)));
      QVERIFY(log.contains(QString::fromStdString("Removed unfinished " + early)));
      QCOMPARE(std::distance(std::filesystem::directory_iterator(d.out),
                             std::filesystem::directory_iterator()),
               0);
    } else {
      QVERIFY(contains(evo::readFile(late), kLate));
      QVERIFY(contains(evo::readFile(early), kAudio0));
    }
    // "Done." ends the log either way; a cancelled pass says so just before.
    QCOMPARE(log.last(), QString("Done."));
    QCOMPARE(log.at(log.size() - 2) == "Cancelled.", answer);
    QCOMPARE(log.contains("Cancelled."), answer);
    QVERIFY(!s.button("bCancel")->isEnabled());
  }

  // While a pass runs no command can start: the four command buttons are off (Cancel is on),
  // a click that reaches a command's slot anyway does nothing, and afterwards the buttons are
  // as the commands' rules leave them.
  void commandButtonsDuringAPass_data() {
    QTest::addColumn<Command>("command");
    QTest::addColumn<QString>("progress");
    QTest::newRow("Read EVO") << Command::ReadEvo << " Reading FEATURE_1.EVO 4/8 Mbytes";
    QTest::newRow("Demux") << Command::Demux << " Demuxing FEATURE_1.EVO 4/8 Mbytes";
    QTest::newRow("Rebuild") << Command::Rebuild << " Rebuilding FEATURE_1.EVO 4/8 Mbytes";
  }

  void commandButtonsDuringAPass() {
    QFETCH(Command, command);
    QFETCH(QString, progress);
    Disc d;
    d.writeEvo(bigEvo());
    d.writeXpl(featurePlaylist());  // so that Read XPL is on before and after
    Shown s;
    s.readEvo(d.evo());
    s.setOutputFolder(d.out);
    const qsizetype before = s.log().size();

    Buttons during{};
    QString panel1;
    int bar = -1;
    const AtEventPoint point([&] {
      during = Buttons::of(s);
      QTest::qWait(100);  // a status text shows within 50 ms of the last paint
      panel1 = s.w.statusPanel(1)->text();
      bar = s.w.progressBar()->value();
      for (const Command other :
           {Command::ReadEvo, Command::Demux, Command::ReadXpl, Command::Rebuild}) {
        run(s, other);
      }
    });
    run(s, command);
    if (command == Command::Rebuild) QVERIFY2(loggedSince(s, before), "Rebuild logged nothing");
    QVERIFY(point.fired());
    QCOMPARE(s.errors, QStringList());

    QVERIFY(!during.check);
    QVERIFY(!during.readXpl);
    QVERIFY(!during.demux);
    QVERIFY(!during.rebuild);
    QVERIFY(during.cancel);
    QVERIFY(during.bar);
    QVERIFY2(panel1.startsWith(progress), qPrintable(panel1));

    // The slots called during the pass started nothing: one run's lines only.
    const QStringList log = s.log().mid(before);
    QCOMPARE(int(log.filter("Opening file ").size()), 1);
    QVERIFY(log.filter("Open VPLST000.XPL").isEmpty());
    QCOMPARE(log.last(), QString("Done."));

    const Buttons after = Buttons::of(s);
    QVERIFY(after.check);
    QVERIFY(after.readXpl);
    QVERIFY(after.demux);
    QVERIFY(after.rebuild);
    QVERIFY(!after.cancel);
    QVERIFY(!after.bar);

    QCOMPARE(bar, 500);  // 4 of 8 MiB
    // Paints held back during the pass are let through at its end.
    QVERIFY(s.get<QStatusBar>("StatusBar")->updatesEnabled());
  }

  // While a pass runs, what it reads cannot change: the boxes, the Options page and the browse
  // buttons are off, and a click on a box does nothing, so a ticked stream's file is written
  // whole. A file dropped meanwhile waits for the pass's end and is read then, its own boxes
  // replacing those of the file before.
  void choicesWaitDuringAPass() {
    Disc d;
    d.writeEvo(bigEvo());
    const std::string other = d.writeEvo(smallEvo(), "FEATURE_3.EVO");
    Shown s;
    s.readEvo(d.evo());
    s.setOutputFolder(d.out);
    bool boxOn = true, optionsOn = true, browseOn = true, pathsEditable = true;
    const AtEventPoint point([&] {
      boxOn = s.get<QCheckBox>("cbAudio01")->isEnabled();
      optionsOn = s.get<QLineEdit>("eWorkdir")->isEnabled();
      browseOn = s.get<QToolButton>("bbEVO")->isEnabled() ||
                 s.get<QToolButton>("bbXPL")->isEnabled() ||
                 s.get<QToolButton>("bbOutput")->isEnabled();
      pathsEditable = !s.get<QLineEdit>("eEVOfile")->isReadOnly();
      s.get<QCheckBox>("cbAudio01")->click();
      s.w.takeFile(q(other));
    });
    s.w.bDemuxClick();
    QVERIFY(point.fired());
    QCOMPARE(s.errors, QStringList());
    QVERIFY(!boxOn);
    QVERIFY(!optionsOn);
    QVERIFY(!browseOn);
    QVERIFY(!pathsEditable);
    QCOMPARE(evo::readFile(d.output("FEATURE_1.DD+.stream.01.mpa")), kLate);
    QCOMPARE(evo::readFile(d.output("FEATURE_1.DD+.stream.00.mpa")), kAudio0);
    QVERIFY(s.log().contains("FEATURE_3.EVO is taken when the running command has ended"));
    QTRY_VERIFY(s.log().contains("Opening file FEATURE_3.EVO"));
    QCOMPARE(s.get<QLineEdit>("eEVOfile")->text(), q(other));
    QCOMPARE(s.log().last(), QString("Done."));
    // smallEvo has DD+ 0xC1 too; bigEvo's boxes are gone with bigEvo.
    QVERIFY(s.w.streamBox(trelvix::audioBox(1))->isChecked());
    QVERIFY(s.get<QCheckBox>("cbAudio01")->isEnabled());
  }

  // Closing the window while a pass runs stops the pass as Cancel would (asking first when
  // output is written) and closes the window when the pass has ended.
  void closeDuringAPass_data() {
    QTest::addColumn<Command>("command");
    QTest::addColumn<bool>("answer");
    QTest::addColumn<bool>("asked");
    QTest::addColumn<bool>("closed");
    QTest::newRow("Read EVO") << Command::ReadEvo << true << false << true;
    QTest::newRow("Demux, No") << Command::Demux << false << true << false;
    QTest::newRow("Demux, Yes") << Command::Demux << true << true << true;
    QTest::newRow("Rebuild, No") << Command::Rebuild << false << true << false;
    QTest::newRow("Rebuild, Yes") << Command::Rebuild << true << true << true;
  }

  void closeDuringAPass() {
    QFETCH(Command, command);
    QFETCH(bool, answer);
    QFETCH(bool, asked);
    QFETCH(bool, closed);
    Disc d;
    d.writeEvo(bigEvo());
    Shown s;
    if (command != Command::ReadEvo) s.readEvo(d.evo());
    s.w.takeFile(q(d.evo()));
    s.setOutputFolder(d.out);
    s.answer = answer;
    const AtEventPoint point([&] { s.w.close(); });
    run(s, command);
    QVERIFY(point.fired());
    QCOMPARE(s.questions, !asked ? QStringList()
                          : command == Command::Rebuild
                              ? QStringList{"Are you sure to stop rebuilding?"}
                              : QStringList{"Are you sure to stop demuxing?"});
    QCOMPARE(s.w.isVisible(), !closed);
    QCOMPARE(s.log().last(), QString("Done."));
    QCOMPARE(s.log().contains("Cancelled."), closed);
    if (command == Command::ReadEvo) {
      QVERIFY(!s.w.streamBox(trelvix::audioBox(1))->isChecked());  // stopped at 4 MiB
    } else {
      // Closed during the pass, it leaves no output; left open, the pass went on to the end.
      const std::string late =
          command == Command::Demux ? "FEATURE_1.DD+.stream.01.mpa" : "FEATURE_1.rebuilt.EVO";
      if (closed) {
        QVERIFY(!std::filesystem::exists(d.output(late)));
      } else {
        QVERIFY(contains(evo::readFile(d.output(late)), kLate));
      }
    }
    // A window left open still works.
    if (!closed) {
      QVERIFY(s.button("bDemux")->isEnabled());
      QVERIFY(s.w.close());
      QVERIFY(!s.w.isVisible());
    }
  }

  // -------------------------------------------------------------------------------------------
  // Read XPL

  void readXplFillsTreeTextAndBoxes() {
    Disc d;
    d.writeEvo(smallEvo());
    const std::string xpl = featurePlaylist();
    d.writeXpl(xpl);
    Shown s;
    s.w.takeFile(q(d.evo()));  // reads the EVO, then the playlist
    const qsizetype before = s.log().size();
    s.w.bReadXPLClick();
    QCOMPARE(s.errors, QStringList());

    const auto* tree = s.get<QTreeWidget>("tvXPL");
    QCOMPARE(rootTexts(tree), (QStringList{"Info", "Video", "Audio", "Subtitle", "Chapter"}));
    QCOMPARE(texts(tree->topLevelItem(0)),
             (QStringList{"Title: Feature", "Name: Main", "Duration: 01:50:00:00"}));
    QCOMPARE(texts(tree->topLevelItem(1)), QStringList{"MPEG-2.stream.0"});
    QCOMPARE(texts(tree->topLevelItem(2)),
             (QStringList{"DD+.6ch.stream.00.English", "DD+.2ch.stream.01.Commentary"}));
    QCOMPARE(texts(tree->topLevelItem(3)), QStringList{"2bitRLE.stream.00.English"});
    QCOMPARE(texts(tree->topLevelItem(4)),
             (QStringList{"00:00:00:00: Opening", "00:12:30:00: The Road"}));

    // The text view shows the matched title's block only.
    const auto* view = s.get<QPlainTextEdit>("mXPL");
    const QStringList shown = view->toPlainText().split('\n');
    QCOMPARE(shown.first(), QString("    <Title id=\"Main\" displayName=\"Main\" "
                                    "titleDuration=\"01:50:00:00\">"));
    QCOMPARE(shown.last(), QString("    </Title>"));
    QCOMPARE(int(shown.filter("<Title ").size()), 1);
    QVERIFY(!view->isHidden());
    QCOMPARE(s.get<QTabWidget>("PageControl")->currentIndex(), 4);

    const QMap<QString, QString> labelled = {{"cbVideo0", "MPEG-2.stream.0"},
                                             {"cbAudio00", "DD+.6ch.stream.00.English"},
                                             {"cbAudio01", "DD+.2ch.stream.01.Commentary"},
                                             {"cbSub00", "2bitRLE.stream.00.English"}};
    for (int i = 0; i < trelvix::kBoxCount; ++i) {
      const QCheckBox* const box = s.w.streamBox(i);
      const QString name = box->objectName();
      const bool isLabelled = labelled.contains(name);
      QVERIFY2(box->isEnabled() == isLabelled, qPrintable(name));
      QVERIFY2(box->isChecked() == isLabelled, qPrintable(name));
      if (isLabelled) QCOMPARE(box->text(), labelled[name]);
    }
    // Audio and subtitle boxes carry the label as their hint too, before the delay the scan
    // found; the video box does not.
    QCOMPARE(s.get<QCheckBox>("cbAudio01")->toolTip(),
             QString("DD+.2ch.stream.01.Commentary\ndelay -989 ms"));
    QCOMPARE(s.get<QCheckBox>("cbSub00")->toolTip(),
             QString("2bitRLE.stream.00.English\ndelay -172 ms"));
    QCOMPARE(s.get<QCheckBox>("cbVideo0")->toolTip(), QString("delay 0 ms"));

    // The playlist lists the video as VC-1; the scan found MPEG-2, which wins.
    QCOMPARE(
        s.log().mid(before),
        (QStringList{"Open VPLST000.XPL", "Filesize: " + QString::number(xpl.size()) + " bytes",
                     "MPEG-2.stream.0 found!", "DD+.6ch.stream.00.English found!",
                     "DD+.2ch.stream.01.Commentary found!", "2bitRLE.stream.00.English found!",
                     "Done."}));
    QVERIFY(s.button("bReadXPL")->isEnabled());
    QVERIFY(s.button("bDemux")->isEnabled());
    QCOMPARE(s.w.statusPanel(0)->text(), QString(" Ready"));
  }

  // A playlist read without a matching title shows every tag line and keeps the tree.
  void readXplWithoutAMatchingTitle() {
    Disc d;
    const std::string xpl = featurePlaylist();
    d.writeXpl(xpl);
    Shown s;
    s.w.takeFile(q(d.dir.file("ADV_OBJ/VPLST000.XPL")));
    s.w.bReadXPLClick();
    QCOMPARE(s.errors, QStringList());
    const auto* view = s.get<QPlainTextEdit>("mXPL");
    QCOMPARE(int(view->toPlainText().split('\n').filter("<Title ").size()), 2);
    QVERIFY(!view->isHidden());
    for (int i = 0; i < trelvix::kBoxCount; ++i) QVERIFY(!s.w.streamBox(i)->isEnabled());
    QCOMPARE(s.log().last(), QString("Done."));
    QVERIFY(s.button("bReadXPL")->isEnabled());
  }

  // -------------------------------------------------------------------------------------------
  // Choosing a file

  // Another EVO chosen after a disc was read with its playlist: the old file's boxes, labels,
  // title and tree are gone, the new one is read at once, and Demux writes the new file's
  // streams under their own names.
  void aNewFileForgetsTheOldOne() {
    Disc first;
    first.writeEvo(smallEvo());
    first.writeXpl(featurePlaylist());
    Disc second;
    evo::Builder b;  // H.264 video and one AC-3 audio stream, no subpicture
    b.firstPack(2, 1, evo::pes(0xE2, kVideo, {.pts = 90000}));
    b.pack(evo::privateStream1(0x80, kAudio1, {.pts = 1000}));
    const std::string other = second.writeEvo(b.bytes(), "LONG.EVO");
    Shown s;
    s.readEvo(first.evo());
    QVERIFY(s.log().contains("Open VPLST000.XPL"));  // read along with the EVO
    QCOMPARE(s.get<QCheckBox>("cbAudio01")->text(), QString("DD+.2ch.stream.01.Commentary"));

    const qsizetype before = s.log().size();
    s.w.takeFile(q(other));
    QCOMPARE(s.errors, QStringList());
    const QStringList log = s.log().mid(before);
    QCOMPARE(log.first(), QString("Opening file LONG.EVO"));
    QVERIFY(log.filter("VPLST000.XPL").isEmpty());
    QStringList ticked;
    for (int i = 0; i < trelvix::kBoxCount; ++i) {
      if (s.w.streamBox(i)->isChecked()) ticked << s.w.streamBox(i)->text();
    }
    QCOMPARE(ticked, (QStringList{"H.264.stream.0", "DD.stream.00"}));
    QCOMPARE(s.get<QCheckBox>("cbAudio01")->text(), QString("No audio stream"));
    QCOMPARE(s.get<QCheckBox>("cbAudio00")->toolTip().contains("English"), false);
    QCOMPARE(rootTexts(s.get<QTreeWidget>("tvXPL")),
             (QStringList{"Video", "Audio", "Subpicture", "Chapter"}));

    s.setOutputFolder(second.out);
    s.w.bDemuxClick();
    QCOMPARE(s.errors, QStringList());
    QCOMPARE(QDir(q(second.out)).entryList(QDir::Files),
             (QStringList{"LONG.DD.stream.00.mpa", "LONG.H.264.stream.0.mpv"}));
  }

  // An EVO whose disc playlist has no title for it: one line says so, and the boxes stay as
  // Read EVO left them.
  void aPlaylistThatDoesNotPlayTheEvo() {
    Disc d;
    d.writeXpl(featurePlaylist());
    Shown s;
    s.readEvo(d.writeEvo(smallEvo(), "EXTRAS.EVO"));
    QCOMPARE(s.errors, QStringList());
    const QStringList log = s.log();
    QCOMPARE(log.last(), QString("VPLST000.XPL has no title that plays EXTRAS.EVO"));
    QVERIFY(log.filter("Open VPLST000.XPL").isEmpty());
    QCOMPARE(s.get<QCheckBox>("cbAudio01")->text(), QString("DD+.stream.01"));
    QVERIFY(s.get<QCheckBox>("cbAudio01")->isChecked());
    QVERIFY(s.get<QCheckBox>("cbAudio01")->isEnabled());
    QVERIFY(s.button("bDemux")->isEnabled());
  }

  // A playlist opened on its own comes with the EVO its feature starts from: both are read and
  // the tree shows the feature.
  void aPlaylistAloneShowsItsFeature() {
    Disc d;
    d.writeEvo(smallEvo());
    Shown s;
    s.w.takeFile(q(d.writeXpl(featurePlaylist())));
    QCOMPARE(s.errors, QStringList());
    QCOMPARE(s.get<QLineEdit>("eEVOfile")->text(), q(d.evo()));
    QCOMPARE(s.get<QLineEdit>("eXPLfile")->text(), q(d.dir.file("ADV_OBJ/VPLST000.XPL")));
    const auto* tree = s.get<QTreeWidget>("tvXPL");
    QVERIFY2(texts(tree->topLevelItem(0)).contains("Name: Main"),
             qPrintable(texts(tree->topLevelItem(0)).join('|')));
    QCOMPARE(s.get<QCheckBox>("cbAudio01")->text(), QString("DD+.2ch.stream.01.Commentary"));
  }

  // A file named relative to the current folder, as on a command line started inside
  // HVDVD_TS, is taken by its absolute path, so that its disc's playlist is found; it is read
  // once the window is up.
  void aRelativePathKeepsThePlaylist() {
    Disc d;
    d.writeEvo(smallEvo());
    d.writeXpl(featurePlaylist());
    const CurrentFolder inside(d.dir.file("HVDVD_TS"));
    Shown s(false);
    s.w.takeFile("FEATURE_1.EVO");
    s.w.show();
    s.w.FormActivate();
    QCOMPARE(s.get<QLineEdit>("eEVOfile")->text(), q(d.evo()));
    QCOMPARE(s.get<QLineEdit>("eXPLfile")->text(), q(d.dir.file("ADV_OBJ/VPLST000.XPL")));
    QTRY_VERIFY(s.log().contains("Open VPLST000.XPL"));
    QCOMPARE(s.get<QCheckBox>("cbAudio01")->text(), QString("DD+.2ch.stream.01.Commentary"));
  }

  // A path typed or pasted into an input line is chosen with Enter (a file URL too).
  void aTypedPathIsChosenWithEnter_data() {
    QTest::addColumn<QString>("line");
    QTest::addColumn<bool>("asUrl");
    QTest::newRow("EVO path") << "eEVOfile" << false;
    QTest::newRow("EVO as a file URL") << "eEVOfile" << true;
    QTest::newRow("playlist path") << "eXPLfile" << false;
  }
  void aTypedPathIsChosenWithEnter() {
    QFETCH(QString, line);
    QFETCH(bool, asUrl);
    Disc d;
    d.writeEvo(smallEvo());
    const std::string xpl = d.writeXpl(featurePlaylist());
    Shown s;
    auto* const edit = s.get<QLineEdit>(line.toLatin1().constData());
    const QString path = q(line == "eEVOfile" ? d.evo() : xpl);
    edit->setFocus();
    edit->selectAll();
    QTest::keyClicks(edit, asUrl ? QUrl::fromLocalFile(path).toString() : path);
    QVERIFY(s.log().isEmpty());  // nothing until Enter
    QTest::keyClick(edit, Qt::Key_Return);
    QCOMPARE(s.errors, QStringList());
    QCOMPARE(s.get<QLineEdit>("eEVOfile")->text(), q(d.evo()));
    QVERIFY(s.log().contains("Opening file FEATURE_1.EVO"));
    QVERIFY(s.log().contains("Open VPLST000.XPL"));
  }

  // -------------------------------------------------------------------------------------------
  // Where the outputs go

  void destination_data() {
    QTest::addColumn<QString>("option");  // the Output folder option; "" for none
    QTest::addColumn<bool>("evo");        // an EVO of the disc chosen
    QTest::addColumn<bool>("discWritable");
    QTest::addColumn<QString>("shown");  // <disc>, <videos> or <option>
    QTest::newRow("beside the disc") << "" << true << true << "<disc>";
    QTest::newRow("the option") << "<option>" << true << true << "<option>";
    QTest::newRow("read-only disc: Videos") << "" << true << false << "<videos>";
    QTest::newRow("no EVO: Videos") << "" << false << true << "<videos>";
  }

  // The Status page shows where Demux and Rebuild write: the Output folder option, else beside
  // the disc when it can be written, else the user's Videos folder (never the current folder),
  // and Demux writes there.
  void destination() {
    QFETCH(QString, option);
    QFETCH(bool, evo);
    QFETCH(bool, discWritable);
    QFETCH(QString, shown);
    Disc d;
    evo::TempDir elsewhere;
    const std::string videos = elsewhere.file("Films");
    fs::create_directory(videos);
    const std::string dirs = "XDG_VIDEOS_DIR=\"" + videos + "\"\n";
    const QString config = qEnvironmentVariable("XDG_CONFIG_HOME");
    QVERIFY(!config.isEmpty());
    fs::create_directories(config.toStdString());
    evo::writeFile(config.toStdString() + "/user-dirs.dirs", Bytes(dirs.begin(), dirs.end()));
    const CurrentFolder here(elsewhere.path());
    d.writeEvo(smallEvo());
    if (!discWritable) {
      fs::permissions(d.dir.path(), fs::perms::owner_write, fs::perm_options::remove);
      if (::access(d.dir.path().c_str(), W_OK) == 0) {
        fs::permissions(d.dir.path(), fs::perms::owner_write, fs::perm_options::add);
        QSKIP("the disc folder stays writable (run as root)");
      }
    }
    Shown s;
    if (evo) s.readEvo(d.evo());
    if (!option.isEmpty()) s.setOutputFolder(d.out);
    const QString expected = shown == "<disc>"     ? q(d.dir.path())
                             : shown == "<option>" ? q(d.out)
                                                   : q(videos);
    QCOMPARE(s.w.destinationFolder(), expected);
    QCOMPARE(s.get<QLineEdit>("eOutput")->text(), expected);
    if (evo) {
      s.w.bDemuxClick();
      QCOMPARE(s.errors, QStringList());
      QVERIFY(QFileInfo(expected + "/FEATURE_1.DD+.stream.00.mpa").isFile());
      QVERIFY(QDir(q(elsewhere.path())).entryList(QDir::Files).isEmpty());
    }
    if (!discWritable) fs::permissions(d.dir.path(), fs::perms::owner_write, fs::perm_options::add);
  }

  // A missing output folder is made when the user says Yes; No writes nothing and says so.
  // The browse button sets the Output folder option.
  void missingOutputFolder_data() {
    QTest::addColumn<bool>("answer");
    QTest::newRow("Yes") << true;
    QTest::newRow("No") << false;
  }
  void missingOutputFolder() {
    QFETCH(bool, answer);
    Disc d;
    Shown s;
    s.readEvo(d.writeEvo(smallEvo()));
    const std::string gone = d.dir.file("new/films");
    s.w.chooseFolder = [&](const QString&, const QString& from) {
      return from == q(d.dir.path()) ? q(gone) : QString();
    };
    s.get<QToolButton>("bbOutput")->click();
    QCOMPARE(s.get<QLineEdit>("eWorkdir")->text(), q(gone));
    QCOMPARE(s.get<QLineEdit>("eOutput")->text(), q(gone));
    s.answer = answer;
    s.w.bRebuildClick();
    QCOMPARE(s.questions,
             QStringList{"The output folder " + q(gone) + " does not exist. Create it?"});
    QCOMPARE(s.errors, QStringList());
    QCOMPARE(QFileInfo(q(gone + "/FEATURE_1.rebuilt.EVO")).isFile(), answer);
    if (!answer) {
      QCOMPARE(s.log().last(), q(gone + ": the output folder does not exist; nothing written"));
      QVERIFY(!fs::exists(gone));
    }
    QVERIFY(s.button("bRebuild")->isEnabled());
  }

  void playlistTextsAsUtf8OrLatin1_data() {
    QTest::addColumn<QByteArray>("description");
    QTest::addColumn<QString>("caption");
    const QString francais = QString("DD+.6ch.stream.00.Fran") + QChar(0xE7) + "ais";
    QTest::newRow("UTF-8") << QByteArray(
                                  "Fran\xC3\xA7"
                                  "ais")
                           << francais;
    QTest::newRow("Latin-1") << QByteArray(
                                    "Fran\xE7"
                                    "ais")
                             << francais;
    QTest::newRow("ASCII") << QByteArray("English") << "DD+.6ch.stream.00.English";
  }

  void playlistTextsAsUtf8OrLatin1() {
    QFETCH(QByteArray, description);
    QFETCH(QString, caption);
    Disc d;
    d.writeXpl(featurePlaylist(description.toStdString()));
    Shown s;
    s.w.takeFile(q(d.evo()));
    s.w.bReadXPLClick();
    QCOMPARE(s.get<QCheckBox>("cbAudio00")->text(), caption);
    QCOMPARE(s.get<QCheckBox>("cbAudio00")->toolTip(), caption);
    QVERIFY(s.log().contains(caption + " found!"));
    QCOMPARE(texts(s.get<QTreeWidget>("tvXPL")->topLevelItem(2)).first(), caption);
    QVERIFY(s.get<QPlainTextEdit>("mXPL")->toPlainText().contains(caption.mid(18)));
  }

  // -------------------------------------------------------------------------------------------
  // Rebuild

  void rebuildWritesTheRebuiltFile() {
    Disc d;
    d.writeEvo(smallEvo());
    Shown s;
    s.readEvo(d.evo());
    s.setOutputFolder(d.out);
    s.get<QCheckBox>("cbAudio01")->click();  // its pack is left out
    const qsizetype before = s.log().size();
    s.w.bRebuildClick();
    QVERIFY2(loggedSince(s, before), "Rebuild logged nothing");
    QCOMPARE(s.errors, QStringList());

    const std::string rebuilt = d.output("FEATURE_1.rebuilt.EVO");
    QCOMPARE(QDir(q(d.out)).entryList(QDir::Files), QStringList{"FEATURE_1.rebuilt.EVO"});
    const Bytes bytes = evo::readFile(rebuilt);
    QCOMPARE(bytes.size(), 3 * evo::kPackSize);
    QVERIFY(contains(bytes, kVideo));
    QVERIFY(contains(bytes, kAudio0));
    QVERIFY(contains(bytes, kSub));
    QVERIFY(!contains(bytes, kAudio1));

    const QStringList log = s.log().mid(before);
    QCOMPARE(log.first(), QString("Opening file FEATURE_1.EVO"));
    QVERIFY(log.contains("Creating " + q(rebuilt)));
    QCOMPARE(log.last(), QString("Done."));
    QVERIFY(s.button("bRebuild")->isEnabled());
    QCOMPARE(s.w.statusPanel(0)->text(), QString(" Ready"));
  }

  // -------------------------------------------------------------------------------------------
  // Errors

  void errorsNameTheFileAndTheReason_data() {
    QTest::addColumn<Command>("command");
    QTest::addColumn<QString>("named");   // relative to the disc folder
    QTest::addColumn<QString>("reason");  // the system's reason, or the window's words
    QTest::newRow("Read EVO, missing input") << Command::ReadEvo << "HVDVD_TS/FEATURE_1.EVO"
                                             << "No such file or directory";
    QTest::newRow("Read XPL, missing playlist") << Command::ReadXpl << "ADV_OBJ/VPLST000.XPL"
                                                << "No such file or directory";
    // The output folder option names a file: the folder is named, not a file in it.
    QTest::newRow("Demux, output folder is a file") << Command::Demux << "notes.txt"
                                                    << "the output folder is not a folder";
    QTest::newRow("Rebuild, output folder is a file") << Command::Rebuild << "notes.txt"
                                                      << "the output folder is not a folder";
  }

  // A failing command shows the error box once, naming the file or folder and the reason, and
  // writes it into the log too; it skips its normal end; the status bar says so; the commands
  // are available again at once.
  void errorsNameTheFileAndTheReason() {
    QFETCH(Command, command);
    QFETCH(QString, named);
    QFETCH(QString, reason);
    Disc d;
    Shown s;
    if (command == Command::Demux || command == Command::Rebuild) {
      d.writeEvo(smallEvo());
      s.readEvo(d.evo());
      s.setOutputFolder(d.dir.write("notes.txt", Bytes{'x'}));
    } else {
      s.w.takeFile(q(d.evo()));  // its own Read EVO fails already
      s.errors.clear();
    }
    const qsizetype before = s.log().size();
    run(s, command);
    QCOMPARE(int(s.errors.size()), 1);
    const QString error = s.errors.first();
    QVERIFY2(error.contains(q(d.dir.file(named.toStdString()))), qPrintable(error));
    QVERIFY2(error.contains(reason), qPrintable(error));
    QCOMPARE(s.log().mid(before).filter(error).size(), 1);
    QVERIFY(!s.log().mid(before).contains("Done."));
    QCOMPARE(s.w.statusPanel(0)->text(), QString(" Failed"));
    QCOMPARE(s.w.statusPanel(1)->text(), " " + error);
    QVERIFY(s.button("bCheck")->isEnabled());
    QVERIFY(s.button("bRebuild")->isEnabled());
    QCOMPARE(s.button("bDemux")->isEnabled(),
             command == Command::Demux || command == Command::Rebuild);
    QVERIFY(!s.button("bCancel")->isEnabled());
    QVERIFY(!s.w.progressBar()->isVisible());
    QCOMPARE(QDir(q(d.out)).entryList(QDir::Files | QDir::Hidden), QStringList());

    // The window goes on working: a good file can be read.
    s.errors.clear();
    s.w.takeFile(q(d.writeEvo(smallEvo())));
    QVERIFY(s.button("bCheck")->isEnabled());
    s.w.bCheckClick();
    QCOMPARE(s.errors, QStringList());
    QCOMPARE(s.log().last(), QString("Done."));
    QVERIFY(s.button("bRebuild")->isEnabled());
  }

  void failureLeavesTheWindowAtRest_data() {
    QTest::addColumn<Command>("command");
    QTest::addColumn<QString>("failure");
    QTest::addColumn<QStringList>("message");  // parts of the error, paths relative to the disc
    QTest::newRow("Read EVO, input unreadable in the pass")
        << Command::ReadEvo << "unreadable input"
        << QStringList{"HVDVD_TS/FEATURE_1.EVO", "Is a directory"};
    QTest::newRow("Demux, output full in the pass")
        << Command::Demux << "full output"
        << QStringList{"out/FEATURE_1.DD+.stream.00.mpa", "No space left on device"};
    QTest::newRow("Rebuild, output full in the pass")
        << Command::Rebuild << "full output"
        << QStringList{"out/FEATURE_1.rebuilt.EVO", "No space left on device"};
    QTest::newRow("Demux without an EVO")
        << Command::Demux << "no EVO" << QStringList{"No EVO file chosen"};
    QTest::newRow("Rebuild without an EVO")
        << Command::Rebuild << "no EVO" << QStringList{"No EVO file chosen"};
  }

  // Whatever failed and wherever, the window is at rest afterwards: no pass runs (Cancel off,
  // no progress bar), the status bar says what failed, and the error names its file (or that
  // there is none).
  void failureLeavesTheWindowAtRest() {
    QFETCH(Command, command);
    QFETCH(QString, failure);
    QFETCH(QStringList, message);
    if (failure == "full output" && !fs::exists("/dev/full")) QSKIP("/dev/full is missing");
    Disc d;
    Shown s;
    s.setOutputFolder(d.out);
    std::optional<AtEventPoint> point;
    if (failure == "no EVO") {
      // Both buttons are off; their slots run all the same.
      QVERIFY(!s.button("bDemux")->isEnabled());
      QVERIFY(!s.button("bRebuild")->isEnabled());
      s.w.controls().panel.setEnabled(trelvix::audioBox(0), true);
      s.w.commands().tick(trelvix::audioBox(0), true);
    } else if (failure == "unreadable input") {
      d.writeEvo(bigEvo());
      s.w.takeFile(q(d.evo()));
      point.emplace([&] { evo::failReadsOf(d.evo()); });
    } else {
      d.writeEvo(command == Command::Demux ? heavyEvo() : bigEvo());
      s.readEvo(d.evo());
      fs::create_symlink("/dev/full", d.dir.file(message.first().toStdString()));
    }
    const qsizetype before = s.log().size();
    run(s, command);
    if (point) QVERIFY(point->fired());

    QCOMPARE(int(s.errors.size()), 1);
    const QString error = s.errors.first();
    for (QString part : message) {
      if (part.contains('/')) part = q(d.dir.file(part.toStdString()));
      QVERIFY2(error.contains(part), qPrintable(error));
    }
    QVERIFY2(!error.startsWith(':'), qPrintable(error));
    if (failure == "no EVO") QCOMPARE(s.log().mid(before), QStringList{error});
    QCOMPARE(s.log().mid(before).filter(error).size(), 1);
    QVERIFY(!s.log().mid(before).contains("Done."));
    QVERIFY(!s.button("bCancel")->isEnabled());
    QVERIFY(!s.w.progressBar()->isVisible());
    QCOMPARE(s.w.statusPanel(0)->text(), QString(" Failed"));
    QCOMPARE(s.w.statusPanel(1)->text(), " " + error);
  }

  void aFailedOrCancelledCommandKeepsTheChoice_data() {
    QTest::addColumn<Command>("command");
    // "full": an output's disk is full; "unreadable": the EVO cannot be read on mid-pass;
    // "cancel"; "gone": the playlist is gone
    QTest::addColumn<QString>("how");
    QTest::newRow("Demux, disk full") << Command::Demux << "full";
    QTest::newRow("Demux, input unreadable") << Command::Demux << "unreadable";
    QTest::newRow("Rebuild, input unreadable") << Command::Rebuild << "unreadable";
    QTest::newRow("Demux, cancelled") << Command::Demux << "cancel";
    QTest::newRow("Rebuild, cancelled") << Command::Rebuild << "cancel";
    QTest::newRow("Read XPL, playlist gone") << Command::ReadXpl << "gone";
  }

  // After a failed or cancelled command no output is left (the log names each one removed),
  // and every command is available again with the boxes as the user left them: the playlist's
  // labels, an unticked box still unticked.
  void aFailedOrCancelledCommandKeepsTheChoice() {
    QFETCH(Command, command);
    QFETCH(QString, how);
    if (how == "full" && !fs::exists("/dev/full")) QSKIP("/dev/full is missing");
    Disc d;
    d.writeEvo(how == "full" && command == Command::Demux ? heavyEvo() : bigEvo());
    const std::string xpl = d.writeXpl(featurePlaylist());
    Shown s;
    s.readEvo(d.evo());  // and its playlist
    s.setOutputFolder(d.out);
    const trelvix::StreamPanel& panel = s.w.controls().panel;
    QCOMPARE(panel.box(trelvix::audioBox(1)).caption, std::string("DD+.2ch.stream.01.Commentary"));
    s.get<QCheckBox>("cbSub00")->click();
    std::vector<trelvix::StreamBox> before;
    for (int i = 0; i < trelvix::kBoxCount; ++i) before.push_back(panel.box(i));
    std::string blocked;
    if (how == "full") {
      blocked = command == Command::Demux
                    ? d.output("FEATURE_1." + panel.box(trelvix::audioBox(0)).caption + ".mpa")
                    : d.output("FEATURE_1.rebuilt.EVO");
      fs::create_symlink("/dev/full", blocked);
    } else if (how == "gone") {
      fs::remove(xpl);
    }
    s.answer = true;
    const AtEventPoint point([&] {
      if (how == "cancel") s.w.bCancelClick();
      if (how == "unreadable") evo::failReadsOf(d.evo());
    });
    const qsizetype logged = s.log().size();
    run(s, command);
    const QStringList log = s.log().mid(logged);

    QCOMPARE(int(s.errors.size()), how == "cancel" ? 0 : 1);
    if (!s.errors.isEmpty()) QCOMPARE(log.filter(s.errors.first()).size(), 1);
    if (command != Command::ReadXpl) {
      QVERIFY2(!log.filter("Removed unfinished ").isEmpty(), qPrintable(log.join('\n')));
      QStringList left = QDir(q(d.out)).entryList(QDir::Files | QDir::Hidden | QDir::System);
      left.removeAll(QFileInfo(q(blocked)).fileName());
      QCOMPARE(left, QStringList());
    }
    for (int i = 0; i < trelvix::kBoxCount; ++i) {
      const trelvix::StreamBox& b = panel.box(i);
      const trelvix::StreamBox& was = before[static_cast<std::size_t>(i)];
      QCOMPARE(b.caption, was.caption);
      QCOMPARE(b.ticked, was.ticked);
      QCOMPARE(b.enabled, was.enabled);
    }
    QCOMPARE(s.w.streamBox(trelvix::audioBox(1))->text(), QString("DD+.2ch.stream.01.Commentary"));
    QVERIFY(s.button("bCheck")->isEnabled());
    QVERIFY(s.button("bDemux")->isEnabled());
    QVERIFY(s.button("bRebuild")->isEnabled());
    QVERIFY(s.button("bMakeMkv")->isEnabled());
    QCOMPARE(s.button("bReadXPL")->isEnabled(), how != "gone");
    QVERIFY(!s.button("bCancel")->isEnabled());
  }

  void creatingNamesWhereTheFileIs_data() {
    QTest::addColumn<Command>("command");
    QTest::addColumn<QString>("workdir");  // the output folder option
    QTest::addColumn<QString>("logged");   // "<cwd>" for the current folder
    const QString video = "FEATURE_1.MPEG-2.stream.0.mpv";
    const QString rebuilt = "FEATURE_1.rebuilt.EVO";
    QTest::newRow("Demux, no output folder") << Command::Demux << ""
                                             << "<cwd>/" + video;
    QTest::newRow("Demux, relative folder") << Command::Demux << "out"
                                            << "out/" + video;
    QTest::newRow("Demux, relative folder with slash") << Command::Demux << "out/"
                                                       << "out/" + video;
    QTest::newRow("Demux, absolute folder") << Command::Demux << "<cwd>/out"
                                            << "<cwd>/out/" + video;
    QTest::newRow("Rebuild, no output folder") << Command::Rebuild << ""
                                               << "<cwd>/" + rebuilt;
    QTest::newRow("Rebuild, relative folder") << Command::Rebuild << "out"
                                              << "out/" + rebuilt;
  }

  // With no output folder the outputs land in the current folder, which the window does not
  // show: its "Creating" line names them in full. An output folder is named as typed.
  void creatingNamesWhereTheFileIs() {
    QFETCH(Command, command);
    QFETCH(QString, workdir);
    QFETCH(QString, logged);
    Disc d;
    d.writeEvo(smallEvo());
    const CurrentFolder here(d.dir.path());
    const QString cwd = QDir::currentPath();
    Shown s;
    s.readEvo(d.evo());
    s.get<QLineEdit>("eWorkdir")->setText(QString(workdir).replace("<cwd>", cwd));
    const qsizetype before = s.log().size();
    run(s, command);
    QCOMPARE(s.errors, QStringList());
    const QString name = QString(logged).replace("<cwd>", cwd);
    const QStringList creating = s.log().mid(before).filter(QRegularExpression("^Creating "));
    QVERIFY2(creating.contains("Creating " + name), qPrintable(creating.join('\n')));
    QVERIFY(QFileInfo(QDir(cwd).filePath(name)).isFile());
  }

  // -------------------------------------------------------------------------------------------
  // Keyboard

  void focusStaysWhereTheUserLeftIt_data() {
    QTest::addColumn<Command>("command");
    QTest::addColumn<QString>("focused");
    QTest::newRow("Read EVO, its button") << Command::ReadEvo << "bCheck";
    QTest::newRow("Read XPL, its button") << Command::ReadXpl << "bReadXPL";
    QTest::newRow("Demux, its button") << Command::Demux << "bDemux";
    QTest::newRow("Rebuild, its button") << Command::Rebuild << "bRebuild";
    QTest::newRow("Read EVO, Read XPL's button") << Command::ReadEvo << "bReadXPL";
    QTest::newRow("Demux, the log") << Command::Demux << "mMessage";
  }

  // A command turns the command buttons off while it runs; the focus is where it was after.
  void focusStaysWhereTheUserLeftIt() {
    QFETCH(Command, command);
    QFETCH(QString, focused);
    Disc d;
    d.writeEvo(smallEvo());
    d.writeXpl(featurePlaylist());
    Shown s;
    s.w.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&s.w));
    s.readEvo(d.evo());
    s.setOutputFolder(d.out);
    QWidget* const widget = s.get<QWidget>(focused.toLatin1().constData());
    widget->setFocus(Qt::TabFocusReason);
    QCOMPARE(QApplication::focusWidget(), widget);
    run(s, command);
    QCOMPARE(s.errors, QStringList());
    QCOMPARE(QApplication::focusWidget(), widget);
  }

  // No two controls share an Alt key: a letter taken twice would only move the focus between
  // them (the MKV tab and Make MKV both had M).
  void oneControlPerAltKey() {
    Shown s;
    QMap<QChar, QStringList> owners;
    const auto take = [&](const QString& text, const QString& owner) {
      for (qsizetype i = 0; i + 1 < text.size(); ++i) {
        if (text[i] != '&') continue;
        if (text[i + 1] != '&') owners[text[i + 1].toUpper()] << owner;
        ++i;
      }
    };
    for (const QAbstractButton* b : s.w.findChildren<QAbstractButton*>())
      take(b->text(), b->objectName());
    const auto* pages = s.get<QTabWidget>("PageControl");
    for (int i = 0; i < pages->count(); ++i)
      take(pages->tabText(i), pages->widget(i)->objectName());
    for (auto it = owners.cbegin(); it != owners.cend(); ++it)
      QVERIFY2(it.value().size() == 1,
               qPrintable(QString(it.key()) + ": " + it.value().join(", ")));
    QCOMPARE(owners.value('M'), QStringList{"tsMkv"});
  }

  void keys_data() {
    QTest::addColumn<QKeySequence>("keys");
    QTest::addColumn<QString>("effect");
    QTest::addColumn<QString>("detail");
    QTest::newRow("Alt+R: Read EVO") << QKeySequence("Alt+R") << "log"
                                     << "Opening file FEATURE_1.EVO";
    QTest::newRow("Alt+X: Read XPL") << QKeySequence("Alt+X") << "log"
                                     << "Open VPLST000.XPL";
    QTest::newRow("Alt+D: Demux") << QKeySequence("Alt+D") << "log"
                                  << "stream.0.mpv";
    QTest::newRow("Alt+B: Rebuild") << QKeySequence("Alt+B") << "log"
                                    << "rebuilt.EVO";
    QTest::newRow("Alt+C: Cancel") << QKeySequence("Alt+C") << "cancel"
                                   << "";
    const char* const tabs[] = {"Alt+S", "Alt+V", "Alt+A", "Alt+U", "Alt+L", "Alt+O", "Alt+M"};
    for (int page = 0; page < 7; ++page) {
      QTest::addRow("%s: page %d", tabs[page], page)
          << QKeySequence(tabs[page]) << "page" << QString::number(page);
    }
    QTest::newRow("Ctrl+O: browse") << QKeySequence("Ctrl+O") << "browse"
                                    << "";
    QTest::newRow("Ctrl+Q: close") << QKeySequence("Ctrl+Q") << "close"
                                   << "";
    QTest::newRow("Ctrl+W: close") << QKeySequence("Ctrl+W") << "close"
                                   << "";
  }

  // Each mnemonic and shortcut runs its action in the active window.
  void keys() {
    QFETCH(QKeySequence, keys);
    QFETCH(QString, effect);
    QFETCH(QString, detail);
    Disc d;
    d.writeEvo(bigEvo());
    d.writeXpl(featurePlaylist());
    Shown s;
    QStringList browsed;
    s.w.openFile = [&](const QString& caption, const QString&, const QString&) {
      browsed << caption;
      return QString();
    };
    s.w.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&s.w));
    s.readEvo(d.evo());
    s.setOutputFolder(d.out);
    auto* const pages = s.get<QTabWidget>("PageControl");

    if (effect == "log") {
      const auto lines = [&] { return s.log().filter(detail).size(); };
      const qsizetype before = lines();
      QTest::keySequence(&s.w, keys);
      QTRY_VERIFY(lines() > before);
      QCOMPARE(s.log().last(), QString("Done."));
    } else if (effect == "cancel") {
      s.answer = true;
      const AtEventPoint point([&] {
        QTest::keySequence(&s.w, keys);
        QTRY_COMPARE(s.questions, QStringList{"Are you sure to stop demuxing?"});
      });
      s.w.bDemuxClick();
      QVERIFY(point.fired());
      QCOMPARE(s.log().mid(s.log().size() - 2), (QStringList{"Cancelled.", "Done."}));
    } else if (effect == "page") {
      const int page = detail.toInt();
      pages->setCurrentIndex((page + 1) % pages->count());
      QTest::keySequence(&s.w, keys);
      QTRY_COMPARE(pages->currentIndex(), page);
    } else if (effect == "browse") {
      QTest::keySequence(&s.w, keys);
      QTRY_COMPARE(browsed, QStringList{"Choose the EVO file to demux"});
    } else {
      QTest::keySequence(&s.w, keys);
      QTRY_VERIFY(!s.w.isVisible());
    }
    QCOMPARE(s.errors, QStringList());
  }

  // -------------------------------------------------------------------------------------------
  // The window and trelvix-cli

  void sameLogLinesAsTheCli_data() {
    QTest::addColumn<QString>("cliCommand");
    QTest::newRow("scan") << "scan";
    QTest::newRow("demux") << "demux";
    QTest::newRow("rebuild") << "rebuild";
    QTest::newRow("xpl") << "xpl";
  }

  // Both front ends run the same commands on the same two-part feature (with frames to count
  // and a Dolby Digital Plus header to report) and log the same lines. trelvix-cli's demux and
  // rebuild read the EVO first, as a user of the window does.
  void sameLogLinesAsTheCli() {
    QFETCH(QString, cliCommand);
    const QString eac3Path = QFINDTESTDATA("../data/eac3_48k_192k_51.eac3");
    QVERIFY(!eac3Path.isEmpty());
    const Bytes eac3 = evo::readFile(eac3Path.toStdString());
    const Bytes twoFrames(eac3.begin(), eac3.begin() + 1536);  // two 768-byte frames
    const Bytes picture = {0x00, 0x00, 0x01, 0x00, 0x12, 0x34};

    Disc d;
    evo::Builder first;
    first.firstPack(2, 1, evo::privateStream1(0x20, kSub, {.pts = 0x12345}));
    first.pack(evo::pes(0xE0, evo::concat({picture, kVideo, picture}), {.pts = 90000}));
    first.pack(evo::privateStream1(0xC0, twoFrames, {.pts = 1000}));
    first.pack(evo::privateStream1(0xC1, kAudio1, {.pts = 1000}));
    first.raw(Bytes(65536 - first.bytes().size(), 0));  // a whole first block
    d.writeEvo(first.bytes());
    evo::Builder second;
    second.firstPack(2, 1, evo::pes(0xE0, evo::concat({picture, kLate}), {.pts = 90000}));
    second.pack(evo::privateStream1(0xC0, kAudio0, {.pts = 2000}));
    d.writeEvo(second.bytes(), "FEATURE_2.EVO");
    // The window reads the playlist along with the EVO; trelvix-cli's scan, demux and rebuild
    // do not: only the xpl run has one. Its video codec is the stream's, which the window's
    // scan knows and trelvix-cli xpl does not.
    if (cliCommand == "xpl") {
      std::string xpl = featurePlaylist();
      xpl.replace(xpl.find("VC-1"), 4, "MPEG-2");
      d.writeXpl(xpl);
    }
    const std::string cliOut = d.dir.file("cli-out");
    fs::create_directory(cliOut);

    std::vector<std::string> args{cliCommand.toStdString()};
    if (cliCommand == "xpl") {
      args.insert(args.end(), {"--evo", d.evo(), d.dir.file("ADV_OBJ/VPLST000.XPL")});
    } else {
      if (cliCommand != "scan") args.insert(args.end(), {"-o", cliOut});
      args.push_back(d.evo());
    }
    const evo::ProgramRun cli = evo::runCli(d.dir.path(), args, {.limitSeconds = 60});
    QVERIFY(!cli.hung);
    QCOMPARE(cli.status, 0);
    QStringList cliLines = q(cli.out).split('\n');
    QCOMPARE(cliLines.takeLast(), QString());

    Shown s;
    s.setOutputFolder(d.out);
    s.w.takeFile(q(d.evo()));
    const qsizetype before = s.log().size();
    if (cliCommand == "xpl") {
      s.w.bReadXPLClick();
    } else {
      s.w.bCheckClick();
      if (cliCommand == "demux") s.w.bDemuxClick();
      if (cliCommand == "rebuild") s.w.bRebuildClick();
    }
    QCOMPARE(s.errors, QStringList());
    QStringList windowLines = s.log().mid(before);
    windowLines.replaceInStrings(q(d.out) + "/", q(cliOut) + "/");
    QCOMPARE(windowLines, cliLines);
    // The run is worth comparing: the system header line, the header report and the frame
    // count of a scan, and the second part of a demux or rebuild are in it.
    if (cliCommand != "xpl") {
      for (const char* line :
           {"It contains 1 video stream and 2 audio streams.", "   Stream 0 is Dolby Digital Plus",
            "2 frames count in video stream 0."}) {
        QVERIFY2(windowLines.contains(line), line);
      }
    }
    // Both front ends rebuilt the feature (an empty Rebuild would log the same nothing twice).
    if (cliCommand == "rebuild") QVERIFY(!windowLines.filter(".rebuilt.EVO").isEmpty());
    if (cliCommand == "demux" || cliCommand == "rebuild")
      QVERIFY(windowLines.contains("Continue on FEATURE_2.EVO"));

    // The same files, byte for byte.
    const QStringList files = QDir(q(cliOut)).entryList(QDir::Files);
    QCOMPARE(QDir(q(d.out)).entryList(QDir::Files), files);
    for (const QString& file : files) {
      QVERIFY2(evo::readFile(d.output(file.toStdString())) ==
                   evo::readFile(cliOut + "/" + file.toStdString()),
               qPrintable(file));
    }
  }
};

QTEST_MAIN(MainWindowTest)
#include "main_window_test.moc"
