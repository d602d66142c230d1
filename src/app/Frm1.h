// Page 1: the welcome page.
#pragma once

#include "app/WizardPage.h"

class Tfrm1 : public TWizardPage {
  Q_OBJECT

 public:
  explicit Tfrm1(QWidget* parent);
};
