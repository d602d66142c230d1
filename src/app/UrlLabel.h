// TKVUrlLabel: a label drawn underlined with a hand cursor, blue while the pointer is over it and red while
// the mouse button is pressed on it; a click raises clicked().
#pragma once

#include <QLabel>

class TKVUrlLabel : public QLabel {
  Q_OBJECT

 public:
  explicit TKVUrlLabel(const QString& text, QWidget* parent = nullptr);

 signals:
  void clicked();

 protected:
  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  void setColor(const QColor& color);
};
