/*
 * Layout helpers for the wizard pages. A page builds its frame with either withHeader or
 * withSideStrip, which installs the page's top layout and returns the body layout. The add helpers
 * then fill that body in order, with addFooter last, because its stretch pushes the footer to the
 * bottom.
 */
#include "app/WizardPage.h"

#include "app/ProductPicture.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

constexpr int kMargin = 12;
constexpr int kPictureSize = 32;

QFont Bold(QFont font) {
  font.setBold(true);
  return font;
}

}  // namespace

TWizardPage::TWizardPage(QWidget* parent) : QWidget(parent) {}

QVBoxLayout* TWizardPage::withHeader(const QString& title) {
  // The layout is installed on the page itself; a widget takes one top layout, so a page calls
  // only one of withHeader and withSideStrip.
  auto* page = new QVBoxLayout(this);
  page->setContentsMargins(0, 0, 0, 0);
  page->setSpacing(0);

  auto* band = new QFrame(this);
  band->setObjectName(QStringLiteral("headerBand"));
  band->setAutoFillBackground(true);
  // The white palette together with autoFillBackground makes the band white whatever the style's
  // window colour.
  QPalette white = band->palette();
  white.setColor(QPalette::Window, Qt::white);
  white.setColor(QPalette::WindowText, Qt::black);
  band->setPalette(white);
  auto* bandLayout = new QHBoxLayout(band);
  // The left margin is 24 and the other margins 12.
  bandLayout->setContentsMargins(kMargin * 2, kMargin, kMargin, kMargin);
  auto* titleLabel = new QLabel(title, band);
  titleLabel->setObjectName(QStringLiteral("lblHeader"));
  titleLabel->setFont(Bold(titleLabel->font()));
  bandLayout->addWidget(titleLabel, 1);
  auto* picture = new QLabel(band);
  picture->setObjectName(QStringLiteral("imgHeader"));
  // The picture is 32 logical pixels, rendered at the page's screen ratio.
  picture->setPixmap(ProductPicture(this, kPictureSize));
  bandLayout->addWidget(picture);
  page->addWidget(band);

  auto* line = new QFrame(this);
  line->setFrameShape(QFrame::HLine);
  line->setFrameShadow(QFrame::Sunken);
  page->addWidget(line);

  auto* body = new QVBoxLayout;
  // The body's margins are 36, 12, 24 and 6; its stretch of 1 gives it all the extra height.
  body->setContentsMargins(kMargin * 3, kMargin, kMargin * 2, kMargin / 2);
  page->addLayout(body, 1);
  return body;
}

QVBoxLayout* TWizardPage::withSideStrip() {
  auto* page = new QHBoxLayout(this);
  page->setContentsMargins(0, 0, 0, 0);
  auto* strip = new TPictureStrip(this);
  strip->setObjectName(QStringLiteral("sideStrip"));
  page->addWidget(strip);

  auto* body = new QVBoxLayout;
  // The margins here are 12, 24, 24 and 6, a narrower left margin because the strip already
  // separates the body from the edge.
  body->setContentsMargins(kMargin, kMargin * 2, kMargin * 2, kMargin / 2);
  page->addLayout(body, 1);
  return body;
}

QLabel* TWizardPage::addTitle(QVBoxLayout* body, const QString& title) {
  // The label is created without a parent; addWidget reparents it to the layout's widget.
  auto* label = new QLabel(title);
  label->setObjectName(QStringLiteral("lblTitle"));
  QFont font = Bold(label->font());
  // For example, 9 points becomes 11.7.
  font.setPointSizeF(font.pointSizeF() * 1.3);
  label->setFont(font);
  label->setWordWrap(true);
  body->addWidget(label);
  return label;
}

QLabel* TWizardPage::addText(QVBoxLayout* body, const QString& text) {
  auto* label = new QLabel(text);
  label->setWordWrap(true);
  body->addWidget(label);
  return label;
}

void TWizardPage::addPathRow(QVBoxLayout* body, QLineEdit*& field, const QString& fieldName,
                             QPushButton*& browse, const QString& browseName) {
  auto* row = new QHBoxLayout;
  row->setContentsMargins(kIndent, 0, 0, 0);
  field = new QLineEdit(this);
  field->setObjectName(fieldName);
  field->setEnabled(false);
  browse = new QPushButton(QStringLiteral("..."), this);
  browse->setObjectName(browseName);
  browse->setEnabled(false);
  // With autoDefault off, the button does not become the dialog's default button when it has
  // focus.
  browse->setAutoDefault(false);
  // The width is the advance of four dots plus 16 pixels: one dot more than the caption.
  browse->setFixedWidth(browse->fontMetrics().horizontalAdvance(QStringLiteral("....")) + 16);
  row->addWidget(field, 1);
  row->addWidget(browse);
  body->addLayout(row);
}

QLabel* TWizardPage::addFooter(QVBoxLayout* body, const QString& text) {
  // The stretch pushes the footer to the bottom, so the footer must be the last thing added to the
  // body.
  body->addStretch(1);
  auto* label = new QLabel(text);
  label->setObjectName(QStringLiteral("lblFooter"));
  label->setWordWrap(true);
  body->addWidget(label);
  return label;
}
