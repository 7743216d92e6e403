/*
 * Moves the window's place, the options and the last folders between QSettings and the program's
 * structs, one named value at a time. RegRead() and RegWrite() each open the store through store()
 * and must agree on every name and form: truth values are the numbers 0 and 1, and texts pass
 * through fromBytes() and toBytes(). A name that is not stored leaves its field as the caller set
 * it, so defaults belong in the structs before the load.
 */
#include "app/settings.h"

#include <QSettings>
#include <QtEndian>
#include <cstring>

#include "app/text.h"
#include "engine/files.h"

namespace {

QSettings store() {
  return QSettings("Quillon Software", "Trelvix");
}

// Integers and truth values are stored as numbers; a text that is not one is of the wrong kind.
int integer(const QSettings& s, const char* name) {
  // toInt() gives 0 for a text such as "abc", which could pass for a stored 0; only the flag tells
  // them apart. A number kept as text, such as "12", still converts.
  bool ok = false;
  const int value = s.value(name).toInt(&ok);
  if (!ok) throw trelvix::Error(name, "the stored setting is not an integer");
  return value;
}

}  // namespace

QByteArray oleDate(const QDateTime& when) {
  // Whole days plus the share of the day gone: noon on 1 January 1900 is 2 + 43200000 / 86400000 =
  // 2.5.
  const double days = static_cast<double>(QDate(1899, 12, 30).daysTo(when.date())) +
                      when.time().msecsSinceStartOfDay() / 86400000.0;
  quint64 bits = 0;
  // The double's bits are copied into an integer so that their byte order can be fixed on a
  // big-endian machine too. The QByteArray takes its own copy of the eight bytes, so the local may
  // end with the function.
  std::memcpy(&bits, &days, sizeof bits);
  const quint64 le = qToLittleEndian(bits);
  return QByteArray(reinterpret_cast<const char*>(&le), sizeof le);
}

void RegRead(WindowPlace& place, trelvix::Options& options, trelvix::ChosenPaths& paths) {
  const QSettings s = store();
  if (s.allKeys().isEmpty()) return;  // first run: the design values stay
  const auto has = [&s](const char* name) { return s.contains(name); };
  const auto number = [&](const char* name, std::optional<int>& into) {
    if (has(name)) into = integer(s, name);
  };
  const auto text = [&](const char* name, std::string& into) {
    if (has(name)) into = toBytes(s.value(name).toString());
  };
  const auto truth = [&](const char* name, bool& into) {
    if (has(name)) into = integer(s, name) != 0;
  };
  // Size and position before the state, so a maximised window keeps its normal bounds.
  number("Width", place.Width);
  number("Height", place.Height);
  number("Top", place.Top);
  number("Left", place.Left);
  number("WindowState", place.WindowState);
  number("TreeWidth", place.TreeWidth);
  text("AudioExt", options.audioExt);
  text("VideoExt", options.videoExt);
  text("SubExt", options.subExt);
  text("Workdir", options.workdir);
  text("EVOdir", paths.EVOFolder);
  text("XPLdir", paths.XPLFolder);
  truth("Continue", options.continueParts);
  truth("FastCheck", options.fastCheck);
  truth("CountFrames", options.countFrames);
  truth("SupAlso", options.supAlso);
}

void RegWrite(const WindowPlace& place, const trelvix::Options& options,
              const trelvix::ChosenPaths& paths) {
  QSettings s = store();
  const auto number = [&s](const char* name, const std::optional<int>& value) {
    // An unset value is skipped, not removed: what the store held under that name stays.
    if (value) s.setValue(name, *value);
  };
  number("WindowState", place.WindowState);
  number("Top", place.Top);
  number("Left", place.Left);
  number("Width", place.Width);
  number("Height", place.Height);
  number("TreeWidth", place.TreeWidth);
  s.setValue("AudioExt", fromBytes(options.audioExt));
  s.setValue("VideoExt", fromBytes(options.videoExt));
  s.setValue("SubExt", fromBytes(options.subExt));
  s.setValue("Workdir", fromBytes(options.workdir));
  s.setValue("EVOdir", fromBytes(paths.EVOFolder));
  s.setValue("XPLdir", fromBytes(paths.XPLFolder));
  s.setValue("Continue", options.continueParts ? 1 : 0);
  s.setValue("FastCheck", options.fastCheck ? 1 : 0);
  s.setValue("CountFrames", options.countFrames ? 1 : 0);
  s.setValue("SupAlso", options.supAlso ? 1 : 0);
  if (!s.contains("Install")) s.setValue("Install", oleDate(QDateTime::currentDateTime()));
  // QSettings may put off its writing, so the status tells of a failed write only after sync().
  s.sync();
  if (s.status() != QSettings::NoError) {
    throw trelvix::Error(s.fileName().toStdString(), "the settings cannot be written");
  }
}
