// Page 4: whether to open the destination at the end.
#pragma once

#include "app/WizardPage.h"

class QCheckBox;

class Tfrm4 : public TWizardPage {
  Q_OBJECT

 public:
  explicit Tfrm4(QWidget* parent);

  QCheckBox* cbOpenFolder;
};
