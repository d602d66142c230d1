/*
 * Implements the link label. The font is set underlined and the cursor to a hand once, in the
 * constructor. The mouse events change the text colour through the palette, and a left press and
 * release inside the label raises clicked.
 */
#include "app/UrlLabel.h"

#include <QMouseEvent>

TKVUrlLabel::TKVUrlLabel(const QString& text, QWidget* parent) : QLabel(text, parent) {
  QFont underlined = font();
  underlined.setUnderline(true);
  setFont(underlined);
  setCursor(Qt::PointingHandCursor);
}

void TKVUrlLabel::setColor(const QColor& color) {
  QPalette colored = palette();
  colored.setColor(QPalette::WindowText, color);
  setPalette(colored);
}

void TKVUrlLabel::enterEvent(QEnterEvent* event) {
  setColor(Qt::blue);
  QLabel::enterEvent(event);
}

void TKVUrlLabel::leaveEvent(QEvent* event) {
  // A default-constructed palette drops the colour set on enter or press.
  setPalette(QPalette());
  QLabel::leaveEvent(event);
}

void TKVUrlLabel::mousePressEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton) setColor(Qt::red);
  QLabel::mousePressEvent(event);
}

void TKVUrlLabel::mouseReleaseEvent(QMouseEvent* event) {
  // Only left releases are handled here; they are not passed on to QLabel.
  if (event->button() != Qt::LeftButton) return QLabel::mouseReleaseEvent(event);
  const bool inside = rect().contains(event->position().toPoint());
  // A release inside turns the label blue again because the pointer is still over it. A release
  // outside keeps the current colour, which is red after a press.
  setColor(inside ? Qt::blue : palette().color(QPalette::WindowText));
  if (inside) emit clicked();
}
