// The per-user settings: window geometry, the Options page and the last folders, kept under
// "Quillon Software" / "Trelvix" (the registry on Windows, a configuration file elsewhere).
#pragma once

class TfMain;

// Loads the stored values into the window in their fixed order. A value of the wrong kind
// stops the load there with trelvix::Error naming the value; what was applied stays.
void RegRead(TfMain& window);

// Saves the values; "Install" is written once, at the first close. Throws trelvix::Error when
// the store cannot be written.
void RegWrite(TfMain& window);

// The 8-byte little-endian OLE Automation date of a moment: days since 30 December 1899, the
// time of day as the fraction.
class QDateTime;
class QByteArray;
QByteArray oleDate(const QDateTime& when);
