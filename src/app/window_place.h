// The window's place as the settings keep it: its outer bounds and its state, put on a window
// and taken from it.
#pragma once

#include "app/settings.h"

class QWidget;

// The stored outer bounds, then the state: a window stored as maximised gets its last normal
// bounds first. What is not stored stays as it is. The tree width is not the window's.
void placeWindow(QWidget& window, const WindowPlace& place);

// A maximised window's bounds are not kept: the next start restores the normal ones.
WindowPlace placeOf(const QWidget& window);
