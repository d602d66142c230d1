// The product's icon, built in, on the picture strip of pages 1 and 7 and in the headers of the other pages,
// drawn for the screen's device pixel ratio (the suite also runs with QT_SCALE_FACTOR=2).
#include "WizardFixture.h"

#include "app/Frm7.h"
#include "app/ProductPicture.h"
#include "app/WizardPage.h"

#include <QApplication>
#include <QLabel>
#include <QStyle>
#include <QTest>

namespace {

// The icon's background, which fills its middle column near the top.
const QColor kIconBlue(0x10, 0x24, 0x6a);

void ExpectTheProductIcon(const QLabel* label, int logicalSize) {
  ASSERT_NE(label, nullptr);
  const QPixmap shown = label->pixmap();
  const qreal ratio = label->devicePixelRatioF();
  EXPECT_EQ(shown.devicePixelRatio(), ratio);
  EXPECT_EQ(shown.size(), QSize(logicalSize, logicalSize) * ratio);
  const QImage image = shown.toImage();
  EXPECT_EQ(image, ProductIcon().pixmap(QSize(logicalSize, logicalSize), ratio).toImage());
  EXPECT_EQ(image.pixelColor(image.width() / 2, image.height() * 15 / 100).rgb(), kIconBlue.rgb());
  const QImage generic = QApplication::style()
                             ->standardIcon(QStyle::SP_DriveHDIcon)
                             .pixmap(QSize(logicalSize, logicalSize), ratio)
                             .toImage();
  EXPECT_NE(image, generic);
}

// Brightness of a colour, 0 to 255.
int Luma(QColor colour) { return qGray(colour.rgb()); }

// The strip as painted on its screen: every physical pixel of it, the icon's opaque pixels exactly those of
// the icon drawn from the SVG at that ratio, the rest a dark blue that darkens downwards.
void ExpectThePictureStrip(TPictureStrip* strip) {
  ASSERT_NE(strip, nullptr);
  const qreal ratio = strip->devicePixelRatioF();
  const QPixmap grabbed = strip->grab();
  EXPECT_EQ(grabbed.devicePixelRatio(), ratio);
  EXPECT_EQ(grabbed.size(), strip->size() * ratio);
  EXPECT_EQ(strip->width(), TPictureStrip::kWidth);
  const QImage shown = grabbed.toImage().convertToFormat(QImage::Format_ARGB32);

  const QRect place = strip->iconRect();
  const QImage icon =
      ProductIcon().pixmap(place.size(), ratio).toImage().convertToFormat(QImage::Format_ARGB32);
  ASSERT_EQ(icon.size(), place.size() * ratio);
  const QPoint origin = place.topLeft() * ratio;
  int opaque = 0;
  int different = 0;
  for (int y = 0; y < icon.height(); ++y) {
    for (int x = 0; x < icon.width(); ++x) {
      if (qAlpha(icon.pixel(x, y)) != 255) continue;
      ++opaque;
      different += shown.pixel(origin + QPoint(x, y)) != icon.pixel(x, y) ? 1 : 0;
    }
  }
  EXPECT_GT(opaque, icon.width() * icon.height() / 2);
  EXPECT_EQ(different, 0);

  // Left edge, away from the icon: top, middle, bottom.
  const int x = 2;
  const QColor top = shown.pixelColor(x, 2);
  const QColor middle = shown.pixelColor(x, shown.height() / 2);
  const QColor bottom = shown.pixelColor(x, shown.height() - 3);
  for (const QColor& colour : {top, middle, bottom}) {
    EXPECT_GT(colour.blue(), colour.red() + 30) << colour.name().toStdString();
    EXPECT_LT(Luma(colour), 90) << colour.name().toStdString();
  }
  EXPECT_GT(Luma(top), Luma(middle));
  EXPECT_GT(Luma(middle), Luma(bottom));
}

using ProductPictureTest = WizardTest;

TEST_F(ProductPictureTest, IsOnTheStripOfPageOneAndInTheHeaderOfPageTwo) {
  Open();
  ExpectThePictureStrip(FWizard->currentPage()->findChild<TPictureStrip*>(QStringLiteral("sideStrip")));
  Next();
  ExpectTheProductIcon(FWizard->currentPage()->findChild<QLabel*>(QStringLiteral("imgHeader")), 32);
}

TEST(PictureStrip, IsOnTheFinalPage) {
  Tfrm7 page(nullptr);
  page.resize(520, 350);
  page.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&page));
  ExpectThePictureStrip(page.findChild<TPictureStrip*>(QStringLiteral("sideStrip")));
}

// Built into the program, so a build that is not installed has it too; drawn from the SVG at any size.
TEST(ProductIcon, IsBuiltInAndDrawnAtEverySize) {
  const QIcon icon = ProductIcon();
  ASSERT_FALSE(icon.isNull());
  for (const int size : {16, 48, 256}) {
    const QImage image = icon.pixmap(QSize(size, size), 1.0).toImage();
    EXPECT_EQ(image.size(), QSize(size, size));
    EXPECT_EQ(image.pixelColor(size / 2, size * 15 / 100).rgb(), kIconBlue.rgb()) << size;
  }
}

}  // namespace
