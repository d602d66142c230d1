// The correction tree's pictures: the database, the eleven item kinds and the error mark, drawn from the
// SVG files of the application's resources, and the row picture that puts the error mark beside a kind.
#pragma once

#include <QIcon>

#include <array>

class TItemPictures {
 public:
  static constexpr int kKinds = 12;  // 0 the database, 1 to 11 the item kinds
  static constexpr int kErrorMark = 12;
  static constexpr int kSize = 16;
  static constexpr int kGap = 2;

  TItemPictures();

  // What a row shows: the error mark's place (empty without it), then the kind's picture; kinds out of
  // range show the database's. Drawn from the SVG files for 100 % and 200 % (and a screen scaled
  // further), so that the view takes the one for its screen instead of scaling a bitmap.
  const QIcon& rowPicture(int kind, bool errorMark) const;
  static QSize rowPictureSize() { return {2 * kSize + kGap, kSize}; }

 private:
  std::array<QIcon, 2 * kKinds> FRows;
};
