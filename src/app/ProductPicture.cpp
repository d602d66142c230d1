#include "app/ProductPicture.h"

#include <QWidget>

QIcon ProductIcon() { return QIcon(QStringLiteral(":/kvd-wizard.svg")); }

QPixmap ProductPicture(const QWidget* widget, int size) {
  return ProductIcon().pixmap(QSize(size, size), widget->devicePixelRatioF());
}
