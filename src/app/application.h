// What the program tells Qt and the desktop about itself, and the two command-line questions
// that are answered before any window (and any display) is needed.
#pragma once

#include <iosfwd>
#include <optional>

namespace trelvix {

// The version the build was made as, e.g. "0.6".
const char* version();

// Names the program for Qt: organisation and application name (which also place the stored
// settings), version, and the desktop file name "trelvix", by which the desktop finds
// trelvix.desktop and shows its Name in the task bar. No display name is set, since Qt would
// append it to every window title. Call it after the QApplication is made.
void setUpApplication();

// Answers --help or --version on `out` and returns the exit status when one of them is among
// the arguments; otherwise returns nothing and the window starts.
std::optional<int> answerWithoutWindow(int argc, const char* const* argv, std::ostream& out);

}  // namespace trelvix
