#include "app/logo.h"

#include <QPainter>

Logo::Logo(QWidget* parent) : QWidget(parent) {
  setAttribute(Qt::WA_TranslucentBackground);
}

// A disc and "HD DVD" beside it, in the colours of the palette, so that the logo reads on a
// light and on a dark desktop alike; the disc and the text lie wholly inside the widget.
void Logo::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const QPalette& pal = palette();
  const int h = height();
  const QRectF disc(1.5, 1.5, h - 3.0, h - 3.0);  // the pen's half width inside
  QRadialGradient shine(disc.center() - QPointF(h * 0.1, h * 0.1), h * 0.6);
  shine.setColorAt(0, pal.color(QPalette::Light));
  shine.setColorAt(1, pal.color(QPalette::Mid));
  p.setPen(QPen(pal.color(QPalette::Dark), 1));
  p.setBrush(shine);
  p.drawEllipse(disc);
  p.setBrush(pal.window());
  p.drawEllipse(disc.center(), 3, 3);

  const QRect room(h + 4, 0, width() - h - 4, h);
  QFont f = font();
  f.setBold(true);
  f.setPixelSize(h * 2 / 3);
  // Smaller where a wide font would not fit the room.
  while (f.pixelSize() > 6 && QFontMetrics(f).horizontalAdvance(kText) > room.width())
    f.setPixelSize(f.pixelSize() - 1);
  p.setFont(f);
  p.setPen(pal.color(QPalette::WindowText));
  p.drawText(room, Qt::AlignVCenter | Qt::AlignLeft, kText);
}
