// What the program tells Qt and the desktop about itself.
#pragma once

namespace trelvix {

// The version the build was made as, e.g. "0.6".
const char* version();

// Names the program for Qt: organisation and application name (which also place the stored
// settings), version, and the desktop file name "trelvix", by which the desktop finds
// trelvix.desktop and shows its Name in the task bar. No display name is set, since Qt would
// append it to every window title. Call it after the QApplication is made.
void setUpApplication();

}  // namespace trelvix
