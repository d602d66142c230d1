// The product's own icon (the installed kvd-wizard.svg, built into the program): the window icon, the
// picture of the page headers, and the picture strip of the first and the last page.
#pragma once

#include <QIcon>
#include <QPixmap>
#include <QWidget>

// Drawn from the SVG at whatever size is asked, so also sharp on a scaled screen.
QIcon ProductIcon();
// A picture of size × size logical pixels for widget, drawn at the device pixel ratio of its screen.
QPixmap ProductPicture(const QWidget* widget, int size);

// The dark blue strip on the left of the first and the last page: a gradient of the product's blue with
// faint rings and the icon near the top, on a soft light. Painted on every paint for the screen it is on
// (vectors, and the icon drawn from its SVG at the device pixel ratio), so never a scaled bitmap.
class TPictureStrip final : public QWidget {
  Q_OBJECT

 public:
  static inline const QColor kBlue{0x10, 0x24, 0x6a};
  static constexpr int kWidth = 164;
  static constexpr int kIconSize = 80;

  explicit TPictureStrip(QWidget* parent);
  // Where the icon is drawn, in logical pixels.
  QRect iconRect() const;

 protected:
  void paintEvent(QPaintEvent* event) override;
};
