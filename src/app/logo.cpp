#include "app/logo.h"

#include <QPainter>

Logo::Logo(QWidget* parent) : QWidget(parent) {
  setAttribute(Qt::WA_TranslucentBackground);
}

void Logo::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const int h = height();
  // A disc: an outer ring and its hole.
  QRadialGradient shine(QPointF(h * 0.4, h * 0.4), h * 0.6);
  shine.setColorAt(0, QColor(235, 240, 250));
  shine.setColorAt(1, QColor(150, 160, 185));
  p.setPen(QPen(QColor(90, 100, 125), 1));
  p.setBrush(shine);
  p.drawEllipse(QRectF(1, 1, h - 2, h - 2));
  p.setBrush(palette().window());
  p.drawEllipse(QRectF(h / 2.0 - 3, h / 2.0 - 3, 6, 6));

  QFont f = font();
  f.setBold(true);
  f.setPixelSize(h * 2 / 3);
  p.setFont(f);
  p.setPen(QColor(40, 60, 120));
  p.drawText(QRect(h + 4, 0, width() - h - 4, h), Qt::AlignVCenter | Qt::AlignLeft, "HD DVD");
}
