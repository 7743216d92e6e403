/*
 * Converts between stored outer bounds and Qt's calls: resize() takes the size without the frame,
 * move() the frame's corner, so only sizes are corrected.
 */
#include "app/window_place.h"

#include <QWidget>

void placeWindow(QWidget& window, const WindowPlace& place) {
  // With a frame 16 wider than its contents, a stored Width of 816 resizes to 800.
  const QSize frame = window.frameGeometry().size() - window.geometry().size();
  if (place.Width) window.resize(*place.Width - frame.width(), window.height());
  if (place.Height) window.resize(window.width(), *place.Height - frame.height());
  if (place.Top) window.move(window.frameGeometry().x(), *place.Top);
  if (place.Left) window.move(*place.Left, window.frameGeometry().y());
  if (place.WindowState) {
    window.setWindowState(*place.WindowState == 2   ? Qt::WindowMaximized
                          : *place.WindowState == 1 ? Qt::WindowMinimized
                                                    : Qt::WindowNoState);
  }
}

WindowPlace placeOf(const QWidget& window) {
  WindowPlace place;
  // Maximised is tested first: a window minimised while maximised gives 2, so its bounds stay
  // unset.
  place.WindowState = window.isMaximized() ? 2 : window.isMinimized() ? 1 : 0;
  if (place.WindowState != 2) {
    const QRect outer = window.frameGeometry();
    place.Top = outer.y();
    place.Left = outer.x();
    place.Width = outer.width();
    place.Height = outer.height();
  }
  return place;
}
