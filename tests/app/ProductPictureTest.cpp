// The product's icon, built in, on the picture strip of page 1 and in the headers of the other pages, drawn
// for the screen's device pixel ratio (the suite also runs with QT_SCALE_FACTOR=2).
#include "WizardFixture.h"

#include "app/ProductPicture.h"
#include "app/WizardPage.h"

#include <QApplication>
#include <QLabel>
#include <QStyle>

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

using ProductPictureTest = WizardTest;

TEST_F(ProductPictureTest, IsOnTheStripOfPageOneAndInTheHeaderOfPageTwo) {
  Open();
  ExpectTheProductIcon(FWizard->currentPage()->findChild<QLabel*>(QStringLiteral("imgStrip")), 64);
  Next();
  ExpectTheProductIcon(FWizard->currentPage()->findChild<QLabel*>(QStringLiteral("imgHeader")), 32);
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
