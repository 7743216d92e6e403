// The MKV page under the offscreen platform: the list of a disc's titles after Read EVO and
// after a disc folder is taken, Make MKV of the chosen title on a disc shaped as retail ones
// (evo-mux --real: a scene preview before the feature, a warning after it) read back by
// mkvmerge and set against trelvix-cli's file of the same title, Cancel at each stage of the
// job, and the job's one progress bar over its passes.
#include <QCheckBox>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSettings>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTimer>
#include <QTreeWidget>
#include <QUrl>
#include <QtTest>
#include <filesystem>
#include <functional>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <vector>

#include "app/job_progress.h"
#include "app/main_window.h"
#include "app/own_settings.h"
#include "app/track_table.h"
#include "e2e/e2e_support.h"
#include "support/evo_builder.h"

namespace fs = std::filesystem;
using Json = nlohmann::json;

namespace {

QString q(const std::string& s) {
  return QString::fromStdString(s);
}

// The window as a user sees it, its question and error boxes answered here.
struct Shown {
  TfMain w;
  bool answer = true;  // to "Are you sure to stop making the MKV?"
  QStringList questions;
  QStringList errors;
  QStringList suggested;  // what the save dialog was offered
  std::string saveAs;     // what it answers

  Shown() {
    w.ask = [this](const QString& question) {
      questions << question;
      return answer;
    };
    w.showError = [this](const QString& message) { errors << message; };
    w.saveFile = [this](const QString&, const QString& path, const QString&) {
      suggested << path;
      return q(saveAs);
    };
    w.move(0, 0);
    w.show();
    w.FormActivate();
  }

  template <class T>
  T* get(const char* name) {
    T* const found = w.findChild<T*>(name);
    if (!found) qFatal("no control named %s", name);
    return found;
  }
  QTreeWidget* titles() { return get<QTreeWidget>("tvTitles"); }
  QTreeWidget* tracks() { return get<QTreeWidget>("tvTracks"); }
  // Each job of the queue: what it makes, its file's name, its state.
  QStringList queue() {
    QStringList jobs;
    QTreeWidget* const list = get<QTreeWidget>("tvQueue");
    for (int i = 0; i < list->topLevelItemCount(); ++i) {
      const QTreeWidgetItem* item = list->topLevelItem(i);
      jobs << item->text(0) + " | " + item->text(1) + " | " + item->text(2);
    }
    return jobs;
  }
  QString titlesLine() { return get<QLabel>("lTitles")->text(); }
  QStringList log() {
    const QString text = get<QPlainTextEdit>("mMessage")->toPlainText();
    return text.isEmpty() ? QStringList() : text.split('\n');
  }
  // Each row of the list: number, name, duration, EVOs.
  QList<QStringList> rows() {
    QList<QStringList> out;
    for (int i = 0; i < titles()->topLevelItemCount(); ++i) {
      const QTreeWidgetItem* item = titles()->topLevelItem(i);
      out << QStringList{item->text(0), item->text(1), item->text(2), item->text(3)};
    }
    return out;
  }
  // The number of the chosen title, or "" when none is chosen.
  QString chosen() {
    const QList<QTreeWidgetItem*> items = titles()->selectedItems();
    return items.isEmpty() ? QString() : items.first()->text(0);
  }
  void choose(int number) {
    for (int i = 0; i < titles()->topLevelItemCount(); ++i) {
      if (titles()->topLevelItem(i)->text(0) == QString::number(number))
        titles()->setCurrentItem(titles()->topLevelItem(i));
    }
  }
};

// The file manager's drop of one folder, and the window's taking it once the drop has ended.
void drop(TfMain& w, const std::string& folder) {
  QMimeData mime;
  mime.setUrls({QUrl::fromLocalFile(q(folder))});
  QDragEnterEvent enter(QPoint(100, 100), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
  QCoreApplication::sendEvent(&w, &enter);
  QDropEvent event(QPointF(100, 100), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
  QCoreApplication::sendEvent(&w, &event);
  QCoreApplication::processEvents();
}

// ---------------------------------------------------------------------------------------------
// A small disc written here: a trailer (title 1) and the feature (title 2), FEATURE_1.EVO of
// MPEG-2 video and DD+ audio there, TRAILER.EVO not.

evo::Bytes smallEvo() {
  evo::Builder b;
  b.firstPack(1, 1, evo::pes(0xE0, evo::payloadBytes(300, 1), {.pts = 90000}));
  b.pack(evo::privateStream1(0xC0, evo::payloadBytes(200, 2), {.pts = 92000}));
  return b.bytes();
}

std::string titleXml(int number, const std::string& name, const std::string& duration,
                     const std::string& clip) {
  return "    <Title id=\"" + name + "\" titleNumber=\"" + std::to_string(number) +
         "\" displayName=\"" + name + "\" titleDuration=\"" + duration +
         "\">\n"
         "      <PrimaryAudioVideoClip src=\"file:///dvddisc/HVDVD_TS/" +
         clip + ".MAP\" titleTimeBegin=\"00:00:00:00\" titleTimeEnd=\"" + duration +
         "\" dataSource=\"Disc\">\n"
         "        <Video track=\"1\" mediaAttr=\"1\"/>\n"
         "        <Audio track=\"1\" streamNumber=\"1\" mediaAttr=\"1\" description=\"English\"/>\n"
         "      </PrimaryAudioVideoClip>\n"
         "    </Title>\n";
}

const std::string kSmallPlaylist =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<Playlist majorVersion=\"1\" minorVersion=\"0\">\n"
    "  <MediaAttributeList>\n"
    "    <VideoAttributeItem index=\"1\" codec=\"MPEG-2\"/>\n"
    "    <AudioAttributeItem index=\"1\" codec=\"DD+\" channels=\"6\"/>\n"
    "  </MediaAttributeList>\n"
    "  <TitleSet timeBase=\"60fps\">\n" +
    titleXml(1, "Trailer", "00:02:10:30", "TRAILER") +
    titleXml(2, "Main", "01:52:03:00", "FEATURE_1") +
    "  </TitleSet>\n"
    "</Playlist>\n";

// `playlist` empty: ADV_OBJ holds none.
struct SmallDisc {
  evo::TempDir dir;
  std::string path = dir.file("DISC");
  explicit SmallDisc(const std::string& playlist = kSmallPlaylist) {
    fs::create_directories(path + "/HVDVD_TS");
    fs::create_directories(path + "/ADV_OBJ");
    evo::writeFile(evo(), smallEvo());
    if (!playlist.empty())
      evo::writeFile(path + "/ADV_OBJ/VPLST000.XPL", evo::Bytes(playlist.begin(), playlist.end()));
  }
  std::string evo() const { return path + "/HVDVD_TS/FEATURE_1.EVO"; }
};

const QList<QStringList> kSmallRows = {{"1", "Trailer", "0:02:10", "TRAILER.EVO (not there)"},
                                       {"2", "Main (feature)", "1:52:09", "FEATURE_1.EVO"}};

// ---------------------------------------------------------------------------------------------
// A disc as retail discs are, made by evo-mux: the first-play title's logo, a scene preview
// (title 1, "Scene 1") that plays FEATURE_1.EVO from inside it, and the feature (title 2, "The
// Feature") in FEATURE_1.EVO and FEATURE_2.EVO with WARNING.EVO after it. FEATURE_1.EVO is
// larger than 4 MiB, so that each pass over it handles events.
struct RetailDisc {
  evo::TempDir dir;
  std::string path = dir.file("DISC");
  std::string out = dir.file("out");
  evo::ProgramRun made;

  RetailDisc() {
    fs::create_directory(out);
    made = evo::evoMux({"--disc", path, "--real", "--preview-title", "--tail-clip", "--title",
                        "The Feature", "--split", "30", "--repeat-until", "9M", "--video",
                        "mpeg2:" + evo::clipPath(evo::Clip::Mpeg2Frames), "--audio",
                        "eac3,lang=English:" + evo::clipPath(evo::Clip::Eac3High)});
  }
  std::string evo(const std::string& name) const { return path + "/HVDVD_TS/" + name; }
};

// A two-part disc of one title: MPEG-2 video, English DD+ (track 1, the default one) and a
// French commentary in AC-3.
struct TwoPartDisc {
  evo::TempDir dir;
  std::string path = dir.file("DISC");
  std::string out = dir.file("out");
  evo::ProgramRun made;

  explicit TwoPartDisc(const std::string& title = "The Feature") {
    fs::create_directory(out);
    made =
        evo::evoMux({"--disc", path, "--real", "--title", title, "--split", "0.4", "--repeat-until",
                     "1M", "--video", "mpeg2:" + evo::clipPath(evo::Clip::Mpeg2Frames), "--audio",
                     "eac3,lang=English:" + evo::clipPath(evo::Clip::Eac3High), "--audio",
                     "ac3,id=0x81,langcode=fr-03:" + evo::clipPath(evo::Clip::Ac3_48k)});
  }
  std::string evo(const std::string& name) const { return path + "/HVDVD_TS/" + name; }
};

// A track as the table shows it and as mkvmerge reads it back: kind, name, language and the
// default and forced flags.
QString trackRow(const QString& kind, const QString& name, const QString& language, bool isDefault,
                 bool forced) {
  return kind + " \"" + name + "\" " + language + (isDefault ? " default" : "") +
         (forced ? " forced" : "");
}

QStringList tableRows(QTreeWidget* table) {
  QStringList rows;
  for (int i = 0; i < table->topLevelItemCount(); ++i) {
    const QTreeWidgetItem* item = table->topLevelItem(i);
    rows << trackRow(item->text(TrackTable::kKind), item->text(TrackTable::kName),
                     item->text(TrackTable::kLanguage),
                     item->checkState(TrackTable::kDefault) == Qt::Checked,
                     item->checkState(TrackTable::kForced) == Qt::Checked);
  }
  return rows;
}

QStringList fileRows(const std::string& mkv) {
  const evo::ProgramRun r = evo::runProgram({"mkvmerge", "-J", mkv});
  if (r.status != 0) return {"mkvmerge -J failed: " + q(r.out)};
  QStringList rows;
  const Json j = Json::parse(r.out);
  for (const Json& t : j.at("tracks")) {
    const Json& p = t.at("properties");
    const std::string type = t.at("type").get<std::string>();
    rows << trackRow(type == "video"   ? "Video"
                     : type == "audio" ? "Audio"
                                       : "Subtitles",
                     q(p.value("track_name", "")),
                     q(p.value("language_ietf", p.value("language", ""))),
                     p.value("default_track", false), p.value("forced_track", false));
  }
  return rows;
}

// The row of the table for a box.
QTreeWidgetItem* rowOf(QTreeWidget* table, const QString& kind, int nth) {
  for (int i = 0; i < table->topLevelItemCount(); ++i) {
    QTreeWidgetItem* item = table->topLevelItem(i);
    if (item->text(TrackTable::kKind) == kind && nth-- == 0) return item;
  }
  qFatal("no such row");
}

#define SKIP_WITHOUT(program) \
  if (!evo::installed(program)) QSKIP(program " is not installed")

// What mkvmerge reads of a Matroska file: its title and duration, each track's codec, name and
// language.
QStringList identified(const std::string& mkv) {
  const evo::ProgramRun r = evo::runProgram({"mkvmerge", "-J", mkv});
  if (r.status != 0) return {"mkvmerge -J failed: " + q(r.out)};
  const Json j = Json::parse(r.out);
  const Json& container = j.at("container").at("properties");
  QStringList out = {q(container.value("title", "")),
                     QString::number(container.value("duration", 0LL) / 1000000)};
  for (const Json& t : j.at("tracks")) {
    out << q(t.at("codec").get<std::string>() + " " + t.at("properties").value("track_name", "") +
             " " + t.at("properties").value("language", ""));
  }
  return out;
}

// Counts the events of one type that an object gets.
class EventCounter : public QObject {
 public:
  EventCounter(QObject* watched, QEvent::Type type, int& count) : type_(type), count_(count) {
    watched->installEventFilter(this);
  }
  bool eventFilter(QObject*, QEvent* e) override {
    if (e->type() == type_) ++count_;
    return false;
  }

 private:
  QEvent::Type type_;
  int& count_;
};

// Runs `action` once, at the first point where a pass handles events and `when` holds.
class AtEventPoint {
 public:
  AtEventPoint(std::function<bool()> when, std::function<void()> action)
      : when_(std::move(when)), action_(std::move(action)) {
    timer_.setInterval(0);
    QObject::connect(&timer_, &QTimer::timeout, [this] {
      if (fired_ || !when_()) return;
      fired_ = true;
      action_();
    });
    timer_.start();
  }
  bool fired() const { return fired_; }

 private:
  QTimer timer_;
  std::function<bool()> when_;
  std::function<void()> action_;
  bool fired_ = false;
};

}  // namespace

class MkvPageTest : public QObject {
  Q_OBJECT

 private:
  QTemporaryDir settings_;

 private slots:
  void initTestCase() {
    QApplication::setQuitOnLastWindowClosed(false);
    QVERIFY(settings_.isValid());
  }

  void init() { useOwnSettings(settings_); }

  // -------------------------------------------------------------------------------------------
  // The list

  void titlesOfADisc_data() {
    QTest::addColumn<QString>("how");
    QTest::newRow("Read EVO of its EVO") << "read";
    QTest::newRow("the disc folder taken") << "DISC";
    QTest::newRow("its HVDVD_TS folder taken") << "DISC/HVDVD_TS";
    QTest::newRow("the disc folder dropped") << "drop";
  }

  // Every numbered title with its number, name, duration and EVOs, the feature marked and
  // chosen; a disc folder taken chooses the EVO that the feature starts from, and reads it.
  void titlesOfADisc() {
    QFETCH(QString, how);
    SmallDisc disc;
    Shown s;
    QVERIFY(!s.get<QPushButton>("bMakeMkv")->isEnabled());
    if (how == "read") {
      s.w.takeFile(q(disc.evo()));
      s.w.bCheckClick();
    } else if (how == "drop") {
      drop(s.w, disc.path);
    } else {
      s.w.takeFile(q(disc.dir.file(how.toStdString())));
    }
    QCOMPARE(s.errors, QStringList());
    QCOMPARE(s.rows(), kSmallRows);
    QCOMPARE(s.chosen(), QString("2"));
    QCOMPARE(s.titlesLine(), QString("Titles of ADV_OBJ/VPLST000.XPL"));
    QCOMPARE(s.get<QLineEdit>("eEVOfile")->text(), q(disc.evo()));
    QCOMPARE(s.get<QLineEdit>("eXPLfile")->text(), q(disc.path + "/ADV_OBJ/VPLST000.XPL"));
    // Read EVO and Read XPL when chosen, and the Read EVO asked for
    QCOMPARE(s.log().count("Done."), how == "read" ? 3 : 2);
    // A title is all Make MKV needs: it reads the EVO itself.
    QVERIFY(s.get<QPushButton>("bMakeMkv")->isEnabled());
  }

  void noTitles_data() {
    QTest::addColumn<QString>("how");
    QTest::addColumn<QString>("playlist");  // of the disc that the EVO is read from
    QTest::addColumn<QString>("tip");       // part of the line's tool tip
    QTest::newRow("an EVO in no disc folder") << "outside"
                                              << ""
                                              << "";
    QTest::newRow("a disc without playlists") << "disc"
                                              << ""
                                              << "";
    QTest::newRow("a playlist that maps no clip")
        << "disc"
        << "<Playlist><TitleSet timeBase=\"60fps\"><Title titleNumber=\"1\"/></TitleSet>"
           "</Playlist>"
        << "";
    QTest::newRow("a playlist cut short")
        << "disc" << QString::fromStdString(kSmallPlaylist.substr(0, 400)) << "VPLST000.XPL";
  }

  // Read EVO of an EVO without a disc playlist empties the list of an earlier disc, and the
  // line says so; Make MKV then makes the EVO, as it was read.
  void noTitles() {
    QFETCH(QString, how);
    QFETCH(QString, playlist);
    QFETCH(QString, tip);
    SmallDisc listed;
    SmallDisc other(playlist.toStdString());
    evo::TempDir plain;
    const std::string evo =
        how == "outside" ? plain.write("FEATURE_1.EVO", smallEvo()) : other.evo();
    Shown s;
    s.w.takeFile(q(listed.path));
    QCOMPARE(s.rows(), kSmallRows);
    s.w.takeFile(q(evo));
    s.w.bCheckClick();
    QCOMPARE(s.errors, QStringList());
    QCOMPARE(s.rows(), QList<QStringList>());
    QCOMPARE(s.titlesLine(), QString("No disc playlist: Make MKV makes the chosen EVO"));
    const QString shownTip = s.get<QLabel>("lTitles")->toolTip();
    QVERIFY2(tip.isEmpty() ? shownTip.isEmpty() : shownTip.contains(tip), qPrintable(shownTip));
    QVERIFY(s.get<QPushButton>("bMakeMkv")->isEnabled());  // the ticked streams of the EVO
    // The save dialog offers the file after the EVO, where outputs go: beside the disc's
    // HVDVD_TS folder, or else beside the EVO.
    s.saveAs.clear();  // Cancel
    s.get<QPushButton>("bMakeMkv")->click();
    const fs::path folder = fs::path(evo).parent_path();
    QCOMPARE(s.suggested,
             QStringList{q((how == "outside" ? folder : folder.parent_path()).string() +
                           "/FEATURE_1.mkv")});
    QCOMPARE(s.w.destinationFolder() + "/FEATURE_1.mkv", s.suggested.first());
  }

  // A folder outside any disc is no input: the list and the edits stay as they were.
  void aFolderOfNoDisc() {
    SmallDisc disc;
    evo::TempDir plain;
    fs::create_directory(plain.file("HVDVD"));
    Shown s;
    s.w.takeFile(q(disc.path));
    s.w.takeFile(q(plain.file("HVDVD")));
    QCOMPARE(s.rows(), kSmallRows);
    QCOMPARE(s.get<QLineEdit>("eEVOfile")->text(), q(disc.evo()));
  }

  // The list shows what trelvix-cli titles lists of a retail disc: its numbered titles, their
  // names, durations and EVOs, the feature marked.
  void titlesAsTheCliListsThem() {
    SKIP_WITHOUT("ffmpeg");
    RetailDisc disc;
    QVERIFY2(disc.made.status == 0, disc.made.err.c_str());
    Shown s;
    s.w.takeFile(q(disc.evo("FEATURE_1.EVO")));
    s.w.bCheckClick();
    const evo::ProgramRun listed = evo::trelvix({"titles", "--json", disc.path});
    QVERIFY2(listed.status == 0, listed.err.c_str());
    const Json report = Json::parse(listed.out);
    QList<QStringList> want;
    for (const Json& t : report.at("titles")) {
      if (t.at("number").is_null()) continue;  // the first-play title: no number to choose
      QStringList evos;
      for (const Json& c : t.at("clips"))
        evos << q(fs::path(c.at("evo").get<std::string>()).filename().string());
      const long long seconds = t.at("duration_ms").get<long long>() / 1000;
      want << QStringList{
          QString::number(t.at("number").get<int>()),
          q(t.at("name").get<std::string>()) + (t.at("feature").get<bool>() ? " (feature)" : ""),
          QString::asprintf("%lld:%02lld:%02lld", seconds / 3600, seconds / 60 % 60, seconds % 60),
          evos.join(", ")};
    }
    QCOMPARE(want.size(), 2);
    QCOMPARE(want[1][1], QString("The Feature (feature)"));
    QCOMPARE(want[1][3], QString("FEATURE_1.EVO, FEATURE_2.EVO, WARNING.EVO"));
    QCOMPARE(s.rows(), want);
    QCOMPARE(s.chosen(), QString("2"));
  }

  // -------------------------------------------------------------------------------------------
  // Make MKV of the chosen title

  void makeTheChosenTitle_data() {
    QTest::addColumn<QString>("start");    // a disc folder taken, or the EVO read
    QTest::addColumn<int>("title");        // chosen in the list; 0: the one chosen at first
    QTest::addColumn<bool>("untick");      // the audio box unticked before
    QTest::addColumn<QStringList>("cli");  // trelvix-cli mkv's arguments for the same file
    QTest::addColumn<QString>("name");     // the file's title
    QTest::addColumn<bool>("continued");   // with FEATURE_2.EVO
    QTest::addColumn<int>("tracks");
    QTest::newRow("the feature of a disc folder")
        << "DISC" << 0 << false << QStringList{"DISC"} << "The Feature" << true << 2;
    QTest::newRow("the preview, its EVO read, the audio unticked")
        << "FEATURE_1.EVO" << 1 << true << QStringList{"--title", "1", "--streams", "v0", "DISC"}
        << "Scene 1" << false << 1;
    // The feature starts from another EVO than the one read: read anew, every box ticked.
    QTest::newRow("the feature, FEATURE_2.EVO read, the audio unticked")
        << "FEATURE_2.EVO" << 0 << true << QStringList{"DISC"} << "The Feature" << true << 2;
  }

  // The file is named after the title, is the title's as mkvmerge reads it, and matches
  // trelvix-cli's of the same title; one progress bar shows over the whole job, never going
  // back.
  void makeTheChosenTitle() {
    QFETCH(QString, start);
    QFETCH(int, title);
    QFETCH(bool, untick);
    QFETCH(QStringList, cli);
    QFETCH(QString, name);
    QFETCH(bool, continued);
    QFETCH(int, tracks);
    SKIP_WITHOUT("ffmpeg");
    SKIP_WITHOUT("mkvmerge");
    RetailDisc disc;
    QVERIFY2(disc.made.status == 0, disc.made.err.c_str());
    Shown s;
    if (start == "DISC") {
      s.w.takeFile(q(disc.path));
    } else {
      s.w.takeFile(q(disc.evo(start.toStdString())));
      s.w.bCheckClick();
    }
    if (untick) s.w.streamBox(trelvix::audioBox(0))->click();
    if (title > 0) s.choose(title);
    s.saveAs = disc.out + "/" + name.toStdString() + ".mkv";

    // Every paint due: the bar shows each value it is given.
    PaintThrottle::Clock::time_point paintTime = PaintThrottle::Clock::now();
    s.w.statusLine()->throttle().setClock(
        [&paintTime] { return paintTime += PaintThrottle::kInterval; });
    QProgressBar* const bar = s.w.progressBar();
    QList<int> values;
    connect(bar, &QProgressBar::valueChanged, this, [&](int v) { values << v; });
    int hidden = 0;
    EventCounter hides(bar, QEvent::Hide, hidden);
    const qsizetype before = s.log().size();
    s.get<QPushButton>("bMakeMkv")->click();

    QCOMPARE(s.errors, QStringList());
    QCOMPARE(s.suggested, QStringList{q(disc.path + "/" + name.toStdString() + ".mkv")});
    const QStringList log = s.log().mid(before);
    QCOMPARE(log.last(), QString("Done."));
    QVERIFY(log.contains("Playlist ADV_OBJ/VPLST000.XPL"));
    QCOMPARE(log.contains("Continue on FEATURE_2.EVO"), continued);
    QVERIFY(!log.contains("Continue on WARNING.EVO"));
    const QStringList made = identified(s.saveAs);
    QCOMPARE(made.first(), name);
    QCOMPARE(made.size(), 2 + tracks);

    std::vector<std::string> args = {"mkv", "-o", "cli.mkv"};
    for (const QString& a : cli) args.push_back(a.toStdString());
    const evo::ProgramRun r = evo::trelvix(args, disc.dir.path());
    QVERIFY2(r.status == 0, r.err.c_str());
    QCOMPARE(made, identified(disc.dir.file("cli.mkv")));

    // The bar went on from one pass to the next: hidden only at the job's end, its values
    // rising until then.
    QCOMPARE(hidden, 1);
    QVERIFY(!bar->isVisible());
    while (!values.isEmpty() && values.last() == 0) values.removeLast();
    QVERIFY2(!values.isEmpty(), "the bar never moved");
    for (qsizetype i = 1; i < values.size(); ++i) QVERIFY(values[i - 1] <= values[i]);
  }

  // -------------------------------------------------------------------------------------------
  // Cancel

  void cancelLeavesNothing_data() {
    QTest::addColumn<QString>("stage");  // the log line after which Cancel comes
    QTest::addColumn<bool>("asked");     // a pass that writes asks first
    QTest::newRow("in the job's Read EVO") << "Opening file" << false;
    QTest::newRow("in the Demux") << "Creating" << true;
    QTest::newRow("while mkvmerge runs") << "Muxing" << true;
  }

  // Cancel at any stage of the job ends it as a cancelled command ends, with no file, staged
  // file or temporary folder left beside the chosen one, and the window at rest.
  void cancelLeavesNothing() {
    QFETCH(QString, stage);
    QFETCH(bool, asked);
    SKIP_WITHOUT("ffmpeg");
    RetailDisc disc;
    QVERIFY2(disc.made.status == 0, disc.made.err.c_str());
    // A muxer that writes its output and goes on until it is stopped.
    const std::string stub = disc.dir.file("mkvmerge");
    const std::string text =
        "#!/bin/sh\necho partial > \"$3\"\n"
        "while :; do echo '#GUI#progress 10%'; sleep 0.05; done\n";
    evo::writeFile(stub, evo::Bytes(text.begin(), text.end()));
    fs::permissions(stub, fs::perms::owner_all);
    Shown s;
    s.w.mkvmerge = stub;
    // FEATURE_2.EVO is read when chosen; the feature starts from FEATURE_1.EVO, which the job
    // reads.
    s.w.takeFile(q(disc.evo("FEATURE_2.EVO")));
    QCOMPARE(s.chosen(), QString("2"));
    s.saveAs = disc.out + "/film.mkv";
    const std::set<std::string> discBefore = evo::listing(disc.path);
    const qsizetype before = s.log().size();
    // The stage has begun when its line is the last of its kind so far.
    const AtEventPoint cancel(
        [&] {
          const QStringList log = s.log().mid(before);
          qsizetype opening = -1, creating = -1, muxing = -1;
          for (qsizetype i = 0; i < log.size(); ++i) {
            if (log[i].startsWith("Opening file")) opening = i;
            if (log[i].startsWith("Creating")) creating = i;
            if (log[i].startsWith("Muxing")) muxing = i;
          }
          if (stage == "Opening file") return opening >= 0 && creating < 0;
          if (stage == "Creating") return creating >= 0 && muxing < 0;
          return muxing >= 0;
        },
        [&] { s.w.bCancelClick(); });
    s.get<QPushButton>("bMakeMkv")->click();

    QVERIFY(cancel.fired());
    QCOMPARE(s.errors, QStringList());
    QCOMPARE(s.questions,
             asked ? QStringList{"Are you sure to stop making the MKV?"} : QStringList());
    const QStringList log = s.log().mid(before);
    QCOMPARE(log.last(), QString("Done."));
    QCOMPARE(log.at(log.size() - 2), QString("Cancelled."));
    QCOMPARE(log.contains("Muxing " + q(s.saveAs)), stage == "Muxing");
    QCOMPARE(evo::listing(disc.out), std::set<std::string>());
    QCOMPARE(evo::listing(disc.path), discBefore);
    QVERIFY(!s.get<QPushButton>("bCancel")->isEnabled());
    QVERIFY(!s.w.progressBar()->isVisible());
    QVERIFY(s.get<QPushButton>("bMakeMkv")->isEnabled());
  }

  // -------------------------------------------------------------------------------------------
  // The track table and the queue

  void trackTableIsWhatTheFileGets_data() {
    QTest::addColumn<bool>("edited");
    QTest::addColumn<QStringList>("want");  // the table's rows, and the file's
    QTest::newRow("as the playlist labels them")
        << false
        << QStringList{trackRow("Video", "", "und", true, false),
                       trackRow("Audio", "English", "en", true, false),
                       trackRow("Audio", "Track 2", "fr", false, false)};
    // The default ticked on the commentary leaves the English track without it.
    QTest::newRow("a name, a language and the default audio edited")
        << true
        << QStringList{trackRow("Video", "", "und", true, false),
                       trackRow("Audio", "English 5.1", "de", false, false),
                       trackRow("Audio", "Track 2", "fr", true, false)};
  }

  // Once the EVO is chosen (and so read, with its playlist), the MKV page's table shows the
  // tracks the file gets, and the file gets what the table shows, edits included.
  void trackTableIsWhatTheFileGets() {
    QFETCH(bool, edited);
    QFETCH(QStringList, want);
    SKIP_WITHOUT("ffmpeg");
    SKIP_WITHOUT("mkvmerge");
    TwoPartDisc disc;
    QVERIFY2(disc.made.status == 0, disc.made.err.c_str());
    Shown s;
    s.w.takeFile(q(disc.evo("FEATURE_1.EVO")));
    QCOMPARE(s.errors, QStringList());
    QVERIFY(s.tracks()->isEnabled());
    QCOMPARE(s.get<QLabel>("lTracks")->text(),
             QString("Tracks of FEATURE_1.EVO, title \"The Feature\""));
    if (edited) {
      QTreeWidgetItem* const english = rowOf(s.tracks(), "Audio", 0);
      english->setText(TrackTable::kName, "English 5.1");
      english->setText(TrackTable::kLanguage, "DE ");
      rowOf(s.tracks(), "Audio", 1)->setCheckState(TrackTable::kDefault, Qt::Checked);
      // A language that is no code is not taken.
      rowOf(s.tracks(), "Audio", 1)->setText(TrackTable::kLanguage, "French");
    }
    QCOMPARE(tableRows(s.tracks()), want);
    QCOMPARE(s.get<QTreeWidget>("tvChapters")->topLevelItemCount() > 0, true);
    s.saveAs = disc.out + "/film.mkv";
    s.get<QPushButton>("bMakeMkv")->click();
    QCOMPARE(s.errors, QStringList());
    QCOMPARE(s.log().last(), QString("Done."));
    QCOMPARE(fileRows(s.saveAs), want);
    // The table stays as it was, edits and all.
    QCOMPARE(tableRows(s.tracks()), want);
  }

  // The queue keeps each job with its tracks and file, is there again after a restart, makes
  // the jobs one after another with a bar over them all, and marks a job that fails, going on
  // with the next; the marks are kept too.
  void queueRunsEachJobAndOutlivesARestart() {
    SKIP_WITHOUT("ffmpeg");
    SKIP_WITHOUT("mkvmerge");
    TwoPartDisc first("First Film");
    TwoPartDisc second("Second Film");
    QVERIFY2(first.made.status == 0 && second.made.status == 0, first.made.err.c_str());
    const std::string missing = first.dir.file("gone/film.mkv");
    {
      Shown s;
      s.w.takeFile(q(first.evo("FEATURE_1.EVO")));
      rowOf(s.tracks(), "Audio", 0)->setText(TrackTable::kName, "Edited");
      s.saveAs = first.out + "/first.mkv";
      s.get<QPushButton>("bAddToQueue")->click();
      s.saveAs = missing;  // a folder that is not there
      s.get<QPushButton>("bAddToQueue")->click();
      s.w.takeFile(q(second.evo("FEATURE_1.EVO")));
      s.saveAs = second.out + "/second.mkv";
      s.get<QPushButton>("bAddToQueue")->click();
      QCOMPARE(s.queue(), (QStringList{"Title 1, First Film | first.mkv | Waiting",
                                       "Title 1, First Film | film.mkv | Waiting",
                                       "Title 1, Second Film | second.mkv | Waiting"}));
      QVERIFY(!fs::exists(first.out + "/first.mkv"));  // nothing made yet
      s.w.close();
    }
    {
      Shown s;
      const QStringList waiting = s.queue();
      QCOMPARE(waiting.size(), 3);
      QVERIFY(s.get<QPushButton>("bRunQueue")->isEnabled());
      s.get<QPushButton>("bRunQueue")->click();
      const QStringList jobs = s.queue();
      QCOMPARE(jobs.size(), 3);
      QCOMPARE(jobs[0], QString("Title 1, First Film | first.mkv | Done"));
      QVERIFY2(jobs[1].startsWith("Title 1, First Film | film.mkv | Failed: " +
                                  q(first.dir.file("gone"))),
               qPrintable(jobs[1]));
      QCOMPARE(jobs[2], QString("Title 1, Second Film | second.mkv | Done"));
      QCOMPARE(s.errors, QStringList());  // the failure is the job's, in the log
      QVERIFY(!s.log().filter(q(first.dir.file("gone"))).isEmpty());
      QCOMPARE(s.get<QProgressBar>("pbQueue")->value(), 1000);
      QVERIFY(!s.get<QPushButton>("bRunQueue")->isEnabled());
      QCOMPARE(fileRows(first.out + "/first.mkv").at(1),
               trackRow("Audio", "Edited", "en", true, false));
      QCOMPARE(fileRows(second.out + "/second.mkv").at(1),
               trackRow("Audio", "English", "en", true, false));
      s.w.close();
    }
    Shown s;
    QCOMPARE(s.queue().size(), 3);
    QVERIFY(s.queue()[1].contains("| Failed: "));
    QVERIFY(s.queue()[2].endsWith("| Done"));
  }

  // The whole job as a user does it, also on an X server: a disc folder dropped is read with
  // its playlist; a name and the default audio edited in the table; Make MKV into the folder
  // the main page shows; a second disc queued and made after it.
  void wholeJobOnTwoDiscs() {
    SKIP_WITHOUT("ffmpeg");
    SKIP_WITHOUT("mkvmerge");
    TwoPartDisc first("First Film");
    TwoPartDisc second("Second Film");
    QVERIFY2(first.made.status == 0 && second.made.status == 0, first.made.err.c_str());
    Shown s;
    drop(s.w, first.path);
    QCOMPARE(s.errors, QStringList());
    QVERIFY(s.log().contains("Done."));
    s.get<QTabWidget>("PageControl")->setCurrentWidget(s.get<QWidget>("tsMkv"));
    s.get<QTabWidget>("tabsMkv")->setCurrentWidget(s.get<QWidget>("tsTracks"));
    rowOf(s.tracks(), "Audio", 1)->setText(TrackTable::kName, "Director's commentary");
    rowOf(s.tracks(), "Audio", 1)->setCheckState(TrackTable::kDefault, Qt::Checked);
    const QString shown = s.get<QLineEdit>("eOutput")->text();
    QCOMPARE(shown, q(first.path));  // beside the disc's HVDVD_TS folder
    s.saveAs.clear();
    s.w.saveFile = [&](const QString&, const QString& path, const QString&) {
      s.suggested << path;
      return path;
    };
    s.get<QPushButton>("bMakeMkv")->click();
    QCOMPARE(s.suggested, QStringList{shown + "/First Film.mkv"});
    QCOMPARE(s.errors, QStringList());
    const QStringList made = fileRows(first.path + "/First Film.mkv");
    QCOMPARE(made.size(), 3);
    QCOMPARE(made[1], trackRow("Audio", "English", "en", false, false));
    QCOMPARE(made[2], trackRow("Audio", "Director's commentary", "fr", true, false));

    drop(s.w, second.path);
    s.get<QPushButton>("bAddToQueue")->click();
    QCOMPARE(s.suggested.last(), q(second.path + "/Second Film.mkv"));
    s.get<QTabWidget>("tabsMkv")->setCurrentWidget(s.get<QWidget>("tsQueue"));
    s.get<QPushButton>("bRunQueue")->click();
    QCOMPARE(s.queue(), QStringList{"Title 1, Second Film | Second Film.mkv | Done"});
    QCOMPARE(fileRows(second.path + "/Second Film.mkv").size(), 3);
    QCOMPARE(s.errors, QStringList());
  }

  // -------------------------------------------------------------------------------------------
  // The job's progress

  // The passes of a job as the window is told of them, one by one, and the share of the job
  // done after each: a Read EVO that a fast check stops at 100 of the EVO's 300 bytes, the
  // Demux of a part of 300 and one of 100, conversions and mkvmerge. Weights: 100 read, 400
  // demuxed, 20 converting (5% of the demuxed), 160 muxing (40%): 680 in all.
  void jobProgress() {
    struct Step {
      const char* word;  // a status word, else progress
      std::int64_t position, size;
      double done;  // of 680
    };
    struct Case {
      const char* name;
      std::int64_t read;
      std::vector<std::int64_t> parts;
      std::vector<Step> steps;
    };
    const Case cases[] = {
        {"a feature in two parts",
         100,
         {300, 100},
         {{"Opening", 0, 0, 0},
          {"Reading", 0, 0, 0},
          {nullptr, 50, 300, 50},
          {"Ready", 0, 0, 50},  // the scan's end; Read XPL says no word of its own
          {"Opening", 0, 0, 50},
          {"Writing stream(s)", 0, 0, 100},
          {nullptr, 150, 300, 250},
          {nullptr, 300, 300, 400},
          {nullptr, 50, 100, 450},  // the second part
          {"Ready", 0, 0, 500},     // the Demux has ended: the subpictures convert
          {nullptr, 1, 2, 510},
          {"Converting", 0, 0, 510},
          {nullptr, 0, 10, 510},  // a conversion that starts: never back
          {"Muxing", 0, 0, 520},
          {nullptr, 50, 100, 600},
          {nullptr, 100, 100, 680}}},
        // Parts of one size: the count that starts again is the second part's.
        {"parts of one size",
         100,
         {200, 200},
         {{"Writing stream(s)", 0, 0, 100},
          {nullptr, 200, 200, 300},
          {nullptr, 100, 200, 400},
          {"Muxing", 0, 0, 520}}},
        // A first part shorter than a pass's step tells nothing: the next count is the second's.
        {"a first part too short for progress",
         100,
         {3, 397},
         {{"Writing stream(s)", 0, 0, 100}, {nullptr, 197, 397, 300}}},
        // The EVO was read before: the job starts with the Demux, which has all 680 less 100.
        {"no Read EVO",
         0,
         {300, 100},
         {{"Writing stream(s)", 0, 0, 0}, {nullptr, 150, 300, 150 * 680.0 / 580}}},
    };
    for (const Case& c : cases) {
      JobProgress::Clock::time_point now{};
      JobProgress job(c.read, c.parts, [&now] { return now; });
      double before = 0;
      for (std::size_t i = 0; i < c.steps.size(); ++i) {
        const Step& step = c.steps[i];
        if (step.word != nullptr) {
          job.state(step.word);
        } else {
          job.progress(step.position, step.size);
        }
        const QString where = QString("%1, step %2").arg(c.name).arg(i);
        QVERIFY2(qAbs(job.done() * 680 - step.done) < 1e-9,
                 qPrintable(where + QString(": %1 of 680").arg(job.done() * 680)));
        QVERIFY2(job.done() >= before, qPrintable(where));
        before = job.done();
      }
    }
  }

  // The status texts tell the job's remaining time in place of the pass's own, as a pass
  // estimates it: after 60 s at 600 of 680, 60 / (600/680) - 60 + 1 = 9 s.
  void jobRemainingTime() {
    JobProgress::Clock::time_point now{};
    JobProgress job(100, {300, 100}, [&now] { return now; });
    QCOMPARE(job.withRemainingTime("Reading FEATURE_1.EVO 0/0 Mbytes, Remaining time: 0:00:01"),
             std::string("Reading FEATURE_1.EVO 0/0 Mbytes, Remaining time: 0:00:01"));
    job.state("Muxing");
    job.progress(50, 100);
    now += std::chrono::seconds(60);
    QCOMPARE(job.withRemainingTime("Muxing 50%"),
             std::string("Muxing 50%, Remaining time: 0:00:09"));
    QCOMPARE(job.withRemainingTime("Converting a01.mpa 40/80 Mbytes, Remaining time: 0:00:30"),
             std::string("Converting a01.mpa 40/80 Mbytes, Remaining time: 0:00:09"));
    QCOMPARE(job.withRemainingTime(""), std::string());  // a command's end empties the panel
  }
};

QTEST_MAIN(MkvPageTest)
#include "mkv_page_test.moc"
