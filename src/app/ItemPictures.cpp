#include "app/ItemPictures.h"

#include <QPainter>
#include <QSvgRenderer>

namespace {

const char* const kFiles[] = {
    "database",           "kind-01-folder",          "kind-02-construction",
    "kind-03-stage",      "kind-04-substage",        "kind-05-object",
    "kind-06-estimate",   "kind-07-object-estimate", "kind-08-summary-calc",
    "kind-09-price-list", "kind-10-indexes",         "kind-11-resource-summary",
    "error-mark",
};

QPixmap Render(const QString& file, int size) {
  QSvgRenderer renderer(QStringLiteral(":/pictures/%1.svg").arg(file));
  QPixmap pixmap(size, size);
  pixmap.fill(Qt::transparent);
  QPainter painter(&pixmap);
  renderer.render(&painter);
  return pixmap;
}

}  // namespace

TItemPictures::TItemPictures() {
  for (int i = 0; i <= kKinds; ++i) FPictures[i] = Render(QString::fromLatin1(kFiles[i]), kSize);
  for (int kind = 0; kind < kKinds; ++kind) {
    for (const bool mark : {false, true}) {
      QPixmap row(rowPictureSize());
      row.fill(Qt::transparent);
      QPainter painter(&row);
      if (mark) painter.drawPixmap(0, 0, FPictures[kErrorMark]);
      painter.drawPixmap(kSize + kGap, 0, FPictures[kind]);
      FRows[2 * kind + (mark ? 1 : 0)] = row;
    }
  }
}

const QPixmap& TItemPictures::picture(int number) const { return FPictures.at(number); }

const QPixmap& TItemPictures::rowPicture(int kind, bool errorMark) const {
  if (kind < 0 || kind >= kKinds) kind = 0;
  return FRows[2 * kind + (errorMark ? 1 : 0)];
}
