/*
 * Supplies the product icon from a built-in SVG resource and paints the side strip. The strip is a
 * vertical blue gradient with faint rings centred outside the lower left corner, and the icon on a
 * radial glow near the top. Everything is repainted at the widget's current size and screen ratio.
 */
#include "app/ProductPicture.h"

#include <QLinearGradient>
#include <QPainter>
#include <QRadialGradient>

#include <cmath>

namespace {

constexpr int kIconTop = 36;
constexpr int kRingStep = 14;

}  // namespace

QIcon ProductIcon() { return QIcon(QStringLiteral(":/kvd-wizard.svg")); }

QPixmap ProductPicture(const QWidget* widget, int size) {
  // Passing the widget's device pixel ratio makes QIcon render the SVG at the screen's real
  // resolution.
  return ProductIcon().pixmap(QSize(size, size), widget->devicePixelRatioF());
}

TPictureStrip::TPictureStrip(QWidget* parent) : QWidget(parent) {
  setFixedWidth(kWidth);
  // paintEvent fills the whole rect, so Qt can skip erasing the background first.
  setAttribute(Qt::WA_OpaquePaintEvent);
}

// The icon is centred across the width, (164 − 80) / 2 = 42, and 36 pixels from the top.
QRect TPictureStrip::iconRect() const { return {(width() - kIconSize) / 2, kIconTop, kIconSize, kIconSize}; }

void TPictureStrip::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  QLinearGradient ground(0, 0, 0, height());
  ground.setColorAt(0, kBlue.lighter(150));
  ground.setColorAt(0.45, kBlue);
  ground.setColorAt(1, kBlue.darker(160));
  painter.fillRect(rect(), ground);

  // Rings round a point below the bottom left corner, as of a disk, barely lighter than the ground.
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setBrush(Qt::NoBrush);
  painter.setPen(QPen(QColor(255, 255, 255, 14), 1.0));
  const QPointF centre(-width() * 0.3, height() * 1.05);
  // This is the distance from the centre to the top right corner, the farthest point of the strip,
  // so the rings reach every part of it.
  const double farthest = std::hypot(width() - centre.x(), centre.y());
  for (double radius = kRingStep; radius < farthest; radius += kRingStep)
    painter.drawEllipse(centre, radius, radius);

  const QRect icon = iconRect();
  QRadialGradient light(icon.center(), kIconSize);
  light.setColorAt(0, QColor(255, 255, 255, 70));
  light.setColorAt(1, QColor(255, 255, 255, 0));
  painter.setPen(Qt::NoPen);
  painter.setBrush(light);
  // The glow's radius is the whole icon size, twice the icon's half-width, and it fades to
  // transparent at its edge.
  painter.drawEllipse(QPointF(icon.center()), kIconSize, kIconSize);
  painter.drawPixmap(icon.topLeft(), ProductPicture(this, kIconSize));
}
