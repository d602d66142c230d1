/*
 * Renders every row picture once, at construction. For each kind, with and without the error mark,
 * it draws pixmaps from the resource SVGs at whole-number scale ratios and gathers them into one
 * QIcon. rowPicture then returns that icon by reference, with no drawing per call.
 */
#include "app/ItemPictures.h"

#include <QGuiApplication>
#include <QPainter>
#include <QPixmap>
#include <QSvgRenderer>

#include <cmath>
#include <memory>

namespace {

// Indexed by picture number: 0 is the database, 1 to 11 are the kinds, and 12 is the error mark,
// so kFiles[kErrorMark] names the mark's file.
const char* const kFiles[] = {
    "database",           "kind-01-folder",          "kind-02-construction",
    "kind-03-stage",      "kind-04-substage",        "kind-05-object",
    "kind-06-estimate",   "kind-07-object-estimate", "kind-08-summary-calc",
    "kind-09-price-list", "kind-10-indexes",         "kind-11-resource-summary",
    "error-mark",
};

}  // namespace

TItemPictures::TItemPictures() {
  std::array<std::unique_ptr<QSvgRenderer>, kKinds + 1> svg;
  for (int i = 0; i <= kKinds; ++i)
    svg[i] =
        std::make_unique<QSvgRenderer>(QStringLiteral(":/pictures/%1.svg").arg(QLatin1String(kFiles[i])));
  // Rounds the screen's ratio up; without an application object it uses 1. For example, 1.5 gives
  // 2 and 2.5 gives 3.
  const int beyond = static_cast<int>(std::ceil(qApp ? qApp->devicePixelRatio() : 1.0));
  for (int kind = 0; kind < kKinds; ++kind) {
    for (const bool mark : {false, true}) {
      // The plain picture goes in slot 2 * kind and the marked one in 2 * kind + 1; for example,
      // kind 5 with the mark uses slot 11.
      QIcon& icon = FRows[2 * kind + (mark ? 1 : 0)];
      // Ratios run from 1 up to at least 2. On a screen at 1.0 the pixmaps are for 1 and 2; at 2.5
      // they are for 1, 2 and 3.
      for (int ratio = 1; ratio <= std::max(2, beyond); ++ratio) {
        QPixmap row(rowPictureSize() * ratio);
        row.fill(Qt::transparent);
        QPainter painter(&row);
        const int size = kSize * ratio;
        if (mark) svg[kErrorMark]->render(&painter, QRectF(0, 0, size, size));
        // The kind's picture sits after the mark's place at x = (16 + 2) * ratio, which is 36 at
        // ratio 2, on a row 34 * ratio wide.
        svg[kind]->render(&painter, QRectF((kSize + kGap) * ratio, 0, size, size));
        painter.end();
        row.setDevicePixelRatio(ratio);
        icon.addPixmap(row);
      }
    }
  }
}

const QIcon& TItemPictures::rowPicture(int kind, bool errorMark) const {
  // Out-of-range kinds fall back to 0 so that the slot index stays inside FRows.
  if (kind < 0 || kind >= kKinds) kind = 0;
  return FRows[2 * kind + (errorMark ? 1 : 0)];
}
