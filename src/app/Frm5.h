// Page 5: the summary of the choices before Start.
#pragma once

#include "app/WizardPage.h"

class QPlainTextEdit;

class Tfrm5 : public TWizardPage {
  Q_OBJECT

 public:
  explicit Tfrm5(QWidget* parent);

  QPlainTextEdit* memSettings;
};
