/*
 * A label that paints its own text, shortened in the middle to fit its current width. It may
 * shrink to zero width but always keeps the height of one line.
 */
#include "app/ElidedLabel.h"

#include <QPainter>

TElidedLabel::TElidedLabel(QWidget* parent) : QFrame(parent) {
  setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
}

void TElidedLabel::setText(const QString& text) {
  // Setting the same text again causes no repaint.
  if (text == FText) return;
  FText = text;
  update();
}

QString TElidedLabel::shownText() const {
  return fontMetrics().elidedText(FText, Qt::ElideMiddle, contentsRect().width());
}

QSize TElidedLabel::sizeHint() const {
  return {fontMetrics().horizontalAdvance(FText), fontMetrics().height()};
}

QSize TElidedLabel::minimumSizeHint() const { return {0, fontMetrics().height()}; }

void TElidedLabel::paintEvent(QPaintEvent* event) {
  QFrame::paintEvent(event);
  QPainter painter(this);
  // Uses the disabled text colour while the widget is disabled.
  painter.setPen(palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, QPalette::WindowText));
  painter.drawText(contentsRect(), Qt::AlignLeft | Qt::AlignVCenter, shownText());
}
