// The window tests' stored settings: every test (and every row of its data) starts without
// any, in a folder of its own under `dir`, and never touches the user's own.
#pragma once

#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

inline void useOwnSettings(const QTemporaryDir& dir) {
  QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope,
                     dir.path() + "/" + QTest::currentTestFunction() + "-" +
                         (QTest::currentDataTag() ? QTest::currentDataTag() : ""));
}
