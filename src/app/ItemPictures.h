// The correction tree's pictures: the database, the eleven item kinds and the error mark, drawn from the
// SVG files of the application's resources, and the row picture that puts the error mark beside a kind.
#pragma once

#include <QPixmap>

#include <array>

class TItemPictures {
 public:
  static constexpr int kKinds = 12;  // 0 the database, 1 to 11 the item kinds
  static constexpr int kErrorMark = 12;
  static constexpr int kSize = 16;
  static constexpr int kGap = 2;

  TItemPictures();

  // Picture 0 to 12 of the image list.
  const QPixmap& picture(int number) const;
  // What a row shows: the error mark's place (empty without it), then the kind's picture; kinds out of
  // range show the database's.
  const QPixmap& rowPicture(int kind, bool errorMark) const;
  static QSize rowPictureSize() { return {2 * kSize + kGap, kSize}; }

 private:
  std::array<QPixmap, kKinds + 1> FPictures;
  std::array<QPixmap, 2 * kKinds> FRows;
};
