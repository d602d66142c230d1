// A one-line label that keeps its whole text but shows a long one shortened in the middle with an ellipsis.
#pragma once

#include <QFrame>
#include <QString>

class TElidedLabel : public QFrame {
  Q_OBJECT

 public:
  explicit TElidedLabel(QWidget* parent = nullptr);

  void setText(const QString& text);
  const QString& text() const { return FText; }
  // What the label shows at its present width.
  QString shownText() const;

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QString FText;
};
