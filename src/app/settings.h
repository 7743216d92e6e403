// The per-user settings: window geometry, the Options page and the last folders, kept under
// "Quillon Software" / "Trelvix" (the registry on Windows, a configuration file elsewhere).
// They are read into and written from the models (the Options model and the program state),
// never from the widgets; the window shows the models.
#pragma once

#include <QByteArray>
#include <QDateTime>
#include <optional>

#include "commands/controls.h"

// The window's place as the store keeps it: the outer bounds, the state (0 normal, 1
// minimised, 2 maximised) and the width of the information tree. Unset: not stored.
struct WindowPlace {
  std::optional<int> Width, Height, Top, Left, WindowState, TreeWidth;
};

// Loads the stored values in their fixed order. A value of the wrong kind stops the load
// there with trelvix::Error naming the value; what was loaded before it stays loaded.
void RegRead(WindowPlace& place, trelvix::Options& options, trelvix::ChosenPaths& paths);

// Saves the values; "Install" is written once, at the first close. Throws trelvix::Error when
// the store cannot be written.
void RegWrite(const WindowPlace& place, const trelvix::Options& options,
              const trelvix::ChosenPaths& paths);

// The 8-byte little-endian OLE Automation date of a moment: days since 30 December 1899, the
// time of day as the fraction.
QByteArray oleDate(const QDateTime& when);
