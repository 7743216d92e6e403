#include "app/settings.h"

#include <QByteArray>
#include <QCheckBox>
#include <QDateTime>
#include <QLineEdit>
#include <QSettings>
#include <QtEndian>
#include <cstring>

#include "app/main_window.h"
#include "app/text.h"
#include "engine/files.h"

namespace {

QSettings store() {
  return QSettings("Quillon Software", "Trelvix");
}

// Integers and truth values are stored as numbers; a text that is not one is of the wrong kind.
int integer(const QSettings& s, const char* name) {
  bool ok = false;
  const int value = s.value(name).toInt(&ok);
  if (!ok) throw trelvix::Error(name, "the stored setting is not an integer");
  return value;
}

}  // namespace

QByteArray oleDate(const QDateTime& when) {
  const double days = static_cast<double>(QDate(1899, 12, 30).daysTo(when.date())) +
                      when.time().msecsSinceStartOfDay() / 86400000.0;
  quint64 bits = 0;
  std::memcpy(&bits, &days, sizeof bits);
  const quint64 le = qToLittleEndian(bits);
  return QByteArray(reinterpret_cast<const char*>(&le), sizeof le);
}

void RegRead(TfMain& w) {
  const QSettings s = store();
  if (s.allKeys().isEmpty()) return;  // first run: the design values stay
  const auto has = [&s](const char* name) { return s.contains(name); };
  const auto text = [&s](const char* name) { return s.value(name).toString(); };

  // Size and position before the state, so a maximised window keeps its normal bounds.
  const QSize frame = w.frameGeometry().size() - w.geometry().size();
  if (has("Width")) w.resize(integer(s, "Width") - frame.width(), w.height());
  if (has("Height")) w.resize(w.width(), integer(s, "Height") - frame.height());
  if (has("Top")) w.move(w.frameGeometry().x(), integer(s, "Top"));
  if (has("Left")) w.move(integer(s, "Left"), w.frameGeometry().y());
  if (has("WindowState")) {
    const int state = integer(s, "WindowState");
    w.setWindowState(state == 2   ? Qt::WindowMaximized
                     : state == 1 ? Qt::WindowMinimized
                                  : Qt::WindowNoState);
  }
  if (has("TreeWidth")) w.setTreeWidth(integer(s, "TreeWidth"));
  const auto edit = [&w](const char* name) { return w.findChild<QLineEdit*>(name); };
  if (has("AudioExt")) edit("eAudioExt")->setText(text("AudioExt"));
  if (has("VideoExt")) edit("eVideoExt")->setText(text("VideoExt"));
  if (has("SubExt")) edit("eSubExt")->setText(text("SubExt"));
  if (has("Workdir")) edit("eWorkdir")->setText(text("Workdir"));
  if (has("EVOdir")) w.state().EVOFolder = toBytes(text("EVOdir"));
  if (has("XPLdir")) w.state().XPLFolder = toBytes(text("XPLdir"));
  const auto truth = [&](const char* name, const char* box) {
    if (has(name)) w.findChild<QCheckBox*>(box)->setChecked(integer(s, name) != 0);
  };
  truth("Continue", "cbContinue");
  truth("FastCheck", "cbFastCheck");
  truth("CountFrames", "cbCountFr");
}

void RegWrite(TfMain& w) {
  QSettings s = store();
  const int state = w.isMaximized() ? 2 : w.isMinimized() ? 1 : 0;
  s.setValue("WindowState", state);
  if (state != 2) {
    const QRect outer = w.frameGeometry();
    s.setValue("Top", outer.y());
    s.setValue("Left", outer.x());
    s.setValue("Width", outer.width());
    s.setValue("Height", outer.height());
  }
  s.setValue("TreeWidth", w.treeWidth());
  const auto edit = [&w](const char* name) { return w.findChild<QLineEdit*>(name)->text(); };
  s.setValue("AudioExt", edit("eAudioExt"));
  s.setValue("VideoExt", edit("eVideoExt"));
  s.setValue("SubExt", edit("eSubExt"));
  s.setValue("Workdir", edit("eWorkdir"));
  s.setValue("EVOdir", fromBytes(w.state().EVOFolder));
  s.setValue("XPLdir", fromBytes(w.state().XPLFolder));
  const auto truth = [&](const char* name, const char* box) {
    s.setValue(name, w.findChild<QCheckBox*>(box)->isChecked() ? 1 : 0);
  };
  truth("Continue", "cbContinue");
  truth("FastCheck", "cbFastCheck");
  truth("CountFrames", "cbCountFr");
  if (!s.contains("Install")) s.setValue("Install", oleDate(QDateTime::currentDateTime()));
  s.sync();
  if (s.status() != QSettings::NoError) {
    throw trelvix::Error(s.fileName().toStdString(), "the settings cannot be written");
  }
}
