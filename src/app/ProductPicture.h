// The product's own icon (the installed kvd-wizard.svg, built into the program): the window icon and the
// picture of the page headers and the picture strip.
#pragma once

#include <QIcon>
#include <QPixmap>

class QWidget;

// Drawn from the SVG at whatever size is asked, so also sharp on a scaled screen.
QIcon ProductIcon();
// A picture of size × size logical pixels for widget, drawn at the device pixel ratio of its screen.
QPixmap ProductPicture(const QWidget* widget, int size);
